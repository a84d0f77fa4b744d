#include <cmath>

#include <gtest/gtest.h>

#include "surface_fixtures.hpp"

namespace quarn
{
    namespace
    {
        // A tent: 8 x 8 cells of the unit square folded along x = 1/2,
        // z = slope * (1/2 - |x - 1/2|); ridge vertices have i = 4.
        //
        //          ridge
        //   ______/\______       moving a ridge vertex along the ridge
        //  /      ||      \      keeps every plane it lay in; moving it
        //         ||             across, onto a side, pulls the other side
        //   i = 3 i=4 i = 5      down by slope / 4 (1.8% of the diagonal)
        constexpr index_t cells = 8;
        constexpr double slope = 0.1;

        index_t vertex( index_t i, index_t j )
        {
            return j * ( cells + 1 ) + i;
        }

        test::TriangleSoup tent( double scale = 1, double offset = 0 )
        {
            auto soup = test::height_field(
                cells, cells,
                []( double x, double ) {
                    return slope * ( 0.5 - std::abs( x - 0.5 ) );
                },
                []( index_t, index_t ) { return false; } );
            for( auto& c : soup.coordinates )
            {
                c = c * scale + offset;
            }
            return soup;
        }

        struct Tent
        {
            explicit Tent( double scale = 1, double offset = 0 )
                : Tent( tent( scale, offset ) )
            {
            }
            explicit Tent(
                const test::TriangleSoup& soup, PlaneWeights weights = PlaneWeights::at_least_one )
                : surface( soup.build_with_edges() ),
                  builder( TriangulatedSurfaceBuilder< 3 >::create( surface ) ),
                  modifier( surface, *builder, weights )
            {
            }
            index_t edge( index_t a, index_t b ) const
            {
                return surface.edge_from_vertices( a, b );
            }
            bool valid( index_t from, index_t onto ) const
            {
                return modifier.is_collapse_valid( edge( from, onto ), onto );
            }
            double error( index_t from, index_t onto ) const
            {
                return modifier.collapse_error(
                    edge( from, onto ), surface.point( onto ) );
            }
            TriangulatedSurface< 3 > surface;
            std::unique_ptr< TriangulatedSurfaceBuilder< 3 > > builder;
            TriangulatedSurfaceModifier< 3 > modifier;
        };

        TEST( ErrorBound, RefusesWhatMovesTheSurfaceTooFarAndAcceptsItsNeighbour )
        {
            Tent tent;
            const auto ridge = vertex( 4, 4 );
            EXPECT_TRUE( tent.valid( ridge, vertex( 4, 5 ) ) );
            EXPECT_NEAR( tent.error( ridge, vertex( 4, 5 ) ), 0, 1e-12 );
            EXPECT_FALSE( tent.valid( ridge, vertex( 3, 4 ) ) );
            EXPECT_GT( tent.error( ridge, vertex( 3, 4 ) ),
                tent.modifier.limits().max_error );
            // A side vertex slides in its own plane.
            EXPECT_TRUE( tent.valid( vertex( 3, 4 ), ridge ) );

            // The same collapse is sound otherwise: the bound alone refused it.
            auto limits = tent.modifier.limits();
            limits.max_error = 0.1;
            tent.modifier.set_limits( limits );
            EXPECT_TRUE( tent.valid( ridge, vertex( 3, 4 ) ) );
            tent.modifier.set_limits( CollapseLimits::unbounded() );
            EXPECT_TRUE( tent.valid( ridge, vertex( 3, 4 ) ) );
        }

        TEST( ErrorBound, IsRelativeToTheSurfacesSize )
        {
            Tent unit;
            Tent large( 1000, 1e6 );
            for( index_t j = 1; j < cells; j++ )
            {
                for( index_t i = 1; i < cells; i++ )
                {
                    for( const auto& step : { std::make_pair( 1, 0 ),
                             std::make_pair( 0, 1 ), std::make_pair( -1, 0 ),
                             std::make_pair( 0, -1 ) } )
                    {
                        const auto from = vertex( i, j );
                        const auto onto = vertex( i + step.first, j + step.second );
                        SCOPED_TRACE( std::to_string( from ) + " onto "
                                      + std::to_string( onto ) );
                        EXPECT_EQ( unit.valid( from, onto ), large.valid( from, onto ) );
                        EXPECT_NEAR( unit.error( from, onto ),
                            large.error( from, onto ), 1e-9 );
                    }
                }
            }
        }

        TEST( ErrorBound, TheRemainingVertexCarriesBothQuadrics )
        {
            Tent tent;
            // Ridge vertices r (4, 4) and s (4, 5) share the side vertex x
            // (3, 4). Merging r into s must leave s with r's planes too.
            const auto r = vertex( 4, 4 );
            const auto s = vertex( 4, 5 );
            const auto x = vertex( 3, 4 );
            ASSERT_NE( tent.edge( s, x ), NO_ID );
            tent.modifier.set_limits( CollapseLimits::unbounded() );
            const auto r_to_x = tent.error( r, x );
            const auto s_to_x = tent.error( s, x );
            ASSERT_TRUE( tent.valid( r, s ) );
            const auto info = tent.modifier.collapse_edge( tent.edge( r, s ), s );
            ASSERT_EQ( info.remaining_vertex, s );
            EXPECT_NEAR( tent.error( s, x ),
                std::sqrt( r_to_x * r_to_x + s_to_x * s_to_x ), 1e-12 );

            // And keeps them through clean().
            const auto before_clean = tent.error( s, x );
            const auto mappings = tent.modifier.clean();
            const auto& vertices = mappings.vertices;
            EXPECT_NEAR( tent.error( vertices[s], vertices[x] ), before_clean, 1e-15 );
        }

        TEST( ErrorBound, PlanesMayWeighByAreaAlone )
        {
            // The tent's left side squeezed to half its width, the right one
            // stretched to 1.5 times: the left triangles have about half the
            // mean area, the right ones about 1.5 times.
            auto soup = tent();
            for( std::size_t c = 0; c < soup.coordinates.size(); c += 3 )
            {
                auto& x = soup.coordinates[c];
                x = x <= 0.5 ? x * 0.5 : 0.25 + ( x - 0.5 ) * 1.5;
            }
            const Tent floored{ soup, PlaneWeights::at_least_one };
            const Tent by_area{ soup, PlaneWeights::by_area };
            const auto left = 0.5 * std::sqrt( 1 + std::pow( slope / 0.5, 2 ) );
            const auto right = 1.5 * std::sqrt( 1 + std::pow( slope / 1.5, 2 ) );
            const auto ridge = vertex( 4, 4 );
            // Onto the right side, away from the left planes: below the mean
            // area, they weigh their area by area, 1 otherwise.
            const auto to_right = floored.error( ridge, vertex( 5, 4 ) );
            ASSERT_GT( to_right, 0 );
            EXPECT_NEAR( by_area.error( ridge, vertex( 5, 4 ) ),
                to_right * std::sqrt( left / ( ( left + right ) / 2 ) ), 1e-12 );
            // Onto the left side, away from the right planes: above the mean
            // area, they weigh the same either way.
            EXPECT_NEAR( by_area.error( ridge, vertex( 3, 4 ) ),
                floored.error( ridge, vertex( 3, 4 ) ), 1e-12 );
        }

        TEST( ErrorBound, LargeSurfacesSumTheSamePlanes )
        {
            // A bumpy grid of 400 x 400 vertices, past one thread's share of
            // the seeding: every vertex carries the planes of its triangles,
            // no more, no fewer, whichever range it fell in.
            constexpr index_t n = 400;
            const Tent grid{ test::height_field(
                n - 1, n - 1,
                []( double x, double y ) { return 0.05 * std::sin( 40 * x ) * std::cos( 31 * y ); },
                []( index_t, index_t ) { return false; } ) };
            const auto& surface = grid.surface;
            std::vector< std::pair< Vector< 3 >, double > > planes;
            double total = 0;
            Point< 3 > low = surface.point( 0 );
            Point< 3 > high = low;
            for( index_t v = 0; v < surface.nb_vertices(); v++ )
            {
                for( index_t i = 0; i < 3; i++ )
                {
                    low.set_value( i, std::min( low.value( i ), surface.point( v ).value( i ) ) );
                    high.set_value( i, std::max( high.value( i ), surface.point( v ).value( i ) ) );
                }
            }
            const auto diagonal = Vector< 3 >{ low, high }.length();
            for( index_t t = 0; t < surface.nb_polygons(); t++ )
            {
                const auto v = surface.triangle_vertices( t );
                const auto cross = Vector< 3 >{ surface.point( v[0] ), surface.point( v[1] ) }.cross(
                    Vector< 3 >{ surface.point( v[0] ), surface.point( v[2] ) } );
                planes.emplace_back( cross / cross.length(), cross.length() );
                total += cross.length();
            }
            const auto mean = total / surface.nb_polygons();
            // Sum of w (n.(x - p))^2 over the triangles around a vertex p.
            const auto error2 = [&]( index_t vertex, const Point< 3 >& x ) {
                double sum = 0;
                for( const auto& corner : surface.polygons_around_vertex( vertex ) )
                {
                    const auto& plane = planes[corner.polygon];
                    const auto d = plane.first.dot( Vector< 3 >{ surface.point( vertex ), x } );
                    sum += std::max( 1., plane.second / mean ) * d * d;
                }
                return sum;
            };
            index_t checked = 0;
            for( index_t v = 0; v + 1 < surface.nb_vertices(); v++ )
            {
                const auto edge = grid.edge( v, v + 1 );
                if( edge == NO_ID )
                {
                    continue;
                }
                auto x = ( surface.point( v ) + surface.point( v + 1 ) ) * 0.5;
                x.set_value( 2, x.value( 2 ) + 0.01 );
                const auto expected = std::sqrt( error2( v, x ) + error2( v + 1, x ) ) / diagonal;
                EXPECT_NEAR( grid.modifier.collapse_error( edge, x ), expected, 1e-9 * expected ) << v;
                checked++;
            }
            EXPECT_GT( checked, n * ( n - 2 ) );
        }

        // The bound is the modifier's own: nothing on the surface, and the
        // free test, which knows no modifier, answers by the local rules
        // whether one is editing the surface or not.
        TEST( ErrorBound, IsTheModifiersAlone )
        {
            auto surface = tent().build_with_edges();
            const auto names = surface.vertex_attribute_manager().attribute_names();
            const auto ridge_to_side =
                surface.edge_from_vertices( vertex( 4, 4 ), vertex( 3, 4 ) );
            const auto side_point = surface.point( vertex( 3, 4 ) );
            EXPECT_TRUE( is_collapse_edge_valid< 3 >( surface, ridge_to_side, side_point ) );
            {
                auto builder = TriangulatedSurfaceBuilder< 3 >::create( surface );
                TriangulatedSurfaceModifier< 3 > modifier( surface, *builder );
                EXPECT_EQ( surface.vertex_attribute_manager().attribute_names(), names );
                EXPECT_FALSE( modifier.is_collapse_valid( ridge_to_side, vertex( 3, 4 ) ) );
                EXPECT_TRUE(
                    is_collapse_edge_valid< 3 >( surface, ridge_to_side, side_point ) );
            }
        }

        /// The volume under the tent's remaining triangles.
        double volume_under( const Tent& tent )
        {
            double volume = 0;
            for( index_t t = 0; t < tent.surface.nb_polygons(); t++ )
            {
                if( !tent.modifier.is_polygon_active( t ) )
                {
                    continue;
                }
                const auto v = tent.surface.triangle_vertices( t );
                const auto& a = tent.surface.point( v[0] );
                const auto& b = tent.surface.point( v[1] );
                const auto& c = tent.surface.point( v[2] );
                const auto dx = [&a]( const Point< 3 >& p ) { return p.value( 0 ) - a.value( 0 ); };
                const auto dy = [&a]( const Point< 3 >& p ) { return p.value( 1 ) - a.value( 1 ); };
                const double area = 0.5 * ( dx( b ) * dy( c ) - dx( c ) * dy( b ) );
                volume += area * ( a.value( 2 ) + b.value( 2 ) + c.value( 2 ) ) / 3;
            }
            return volume;
        }

        TEST( ErrorBound, MovedVerticesMayKeepTheVolume )
        {
            // Merging a ridge vertex with a side one at their midpoint pulls
            // the ridge down; with a share to spare, the merged vertex goes
            // on to where the volume under the tent stays as it was. Next to
            // the border, where the volume is open, it takes the midpoint.
            const auto midpoint = []( const Point< 3 >& a, const Point< 3 >& b ) {
                return ( a + b ) * 0.5;
            };
            for( const double share : { 0., 1. } )
            {
                for( const auto& ends : { std::make_pair( vertex( 3, 4 ), vertex( 4, 4 ) ),
                         std::make_pair( vertex( 3, 1 ), vertex( 4, 1 ) ) } )
                {
                    SCOPED_TRACE( std::to_string( share ) + " " + std::to_string( ends.first ) );
                    Tent tent;
                    tent.modifier.remember_borders();
                    auto limits = CollapseLimits::unbounded();
                    limits.vertices_move = true;
                    limits.keep_volume_share = share;
                    tent.modifier.set_limits( limits );
                    const auto before = volume_under( tent );
                    const auto point = midpoint(
                        tent.surface.point( ends.first ), tent.surface.point( ends.second ) );
                    TriangulatedSurfaceModifier< 3 >::CollapseEdgeInfo info;
                    ASSERT_TRUE( tent.modifier.collapse_edge_if_valid(
                        tent.edge( ends.first, ends.second ), ends.second, point, info ) );
                    EXPECT_EQ( tent.surface.point( info.remaining_vertex ), info.point );
                    const bool moves = share > 0 && ends.first == vertex( 3, 4 );
                    EXPECT_EQ( info.point != point, moves );
                    if( moves )
                    {
                        EXPECT_NEAR( volume_under( tent ), before, 1e-12 * before );
                    }
                    else
                    {
                        EXPECT_NE( volume_under( tent ), before );
                    }
                }
            }
        }

        TEST( ErrorBound, RefusesNonsenseLimits )
        {
            Tent tent;
            for( const double bad : { 0., -1., std::nan( "" ) } )
            {
                auto limits = tent.modifier.limits();
                limits.max_error = bad;
                EXPECT_THROW( tent.modifier.set_limits( limits ), CorvaneException );
            }
            auto limits = tent.modifier.limits();
            limits.max_normal_turn_degrees = 200;
            EXPECT_THROW( tent.modifier.set_limits( limits ), CorvaneException );
        }
    } // namespace
} // namespace quarn
