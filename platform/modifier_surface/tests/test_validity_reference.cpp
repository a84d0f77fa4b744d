#include <random>

#include <gtest/gtest.h>

#include "reference_validity.hpp"
#include "surface_fixtures.hpp"

namespace quarn
{
    namespace
    {
        using test::TriangleSoup;

        struct Edited
        {
            explicit Edited( const TriangleSoup& soup )
                : surface( soup.build_with_edges() ),
                  builder( TriangulatedSurfaceBuilder< 3 >::create( surface ) ),
                  modifier( surface, *builder )
            {
            }
            TriangulatedSurface< 3 > surface;
            std::unique_ptr< TriangulatedSurfaceBuilder< 3 > > builder;
            TriangulatedSurfaceModifier< 3 > modifier;
        };

        /// Every edge (removed ones too), onto either end and onto a point
        /// that is neither: the validity test answers as the reference.
        void expect_same_answers( const TriangulatedSurface< 3 >& surface,
            index_t& nb_valid,
            index_t stride = 1,
            index_t offset = 0 )
        {
            for( index_t e = offset; e < surface.edges().nb_edges(); e += stride )
            {
                const auto ends = surface.edges().edge_vertices( e );
                if( ends[0] >= surface.nb_vertices() || ends[1] >= surface.nb_vertices() )
                {
                    continue;
                }
                const auto middle =
                    ( surface.point( ends[0] ) + surface.point( ends[1] ) ) * 0.5;
                for( const auto& point :
                    { surface.point( ends[0] ), surface.point( ends[1] ), middle } )
                {
                    const auto expected = test::reference_collapse_valid( surface, e, point );
                    ASSERT_EQ( is_collapse_edge_valid< 3 >( surface, e, point ), expected )
                        << "edge " << e << " (" << ends[0] << ", " << ends[1] << ")";
                    nb_valid += expected;
                }
            }
        }

        // The validity test walks the two fans side by side and refuses as
        // soon as a rule fails; its answers must be those of the rules read
        // literally, on sound and defective surfaces and all along a
        // simplification.
        TEST( CollapseValidity, AnswersAsTheLiteralRules )
        {
            struct Case
            {
                const char* name;
                TriangleSoup soup;
                CollapseLimits limits;
            };
            const CollapseLimits bounded;
            const auto unbounded = CollapseLimits::unbounded();
            // As a target's last passes run: relaxed turns, folds refused.
            auto relaxed = CollapseLimits::unbounded();
            relaxed.max_normal_turn_degrees = 45;
            relaxed.refuse_folds = true;
            std::mt19937 random( 11 );
            const auto spoil = [&random]( TriangleSoup& soup ) {
                const auto nb_points = static_cast< index_t >( soup.coordinates.size() / 3 );
                std::uniform_int_distribution< index_t > vertex( 0, nb_points - 1 );
                for( index_t extra = 0; extra < 6; extra++ )
                {
                    const auto a = vertex( random );
                    const auto b = vertex( random );
                    const auto c = vertex( random );
                    if( a != b && b != c && a != c )
                    {
                        soup.add_triangle( a, b, c );
                    }
                }
            };
            const auto bumpy = []( double x, double y ) {
                return 0.1 * std::sin( 7 * x ) * std::cos( 5 * y );
            };
            auto spoiled_grid =
                test::height_field( 12, 12, bumpy, []( index_t, index_t ) { return false; } );
            spoil( spoiled_grid );
            auto spoiled_sphere = test::uv_sphere( 8, 10, 1 );
            spoil( spoiled_sphere );
            const std::vector< Case > cases{
                { "bumpy grid with holes",
                    test::height_field( 24, 20, bumpy,
                        []( index_t i, index_t j ) { return ( i * 7 + j * 3 ) % 11 == 0; } ),
                    bounded },
                { "flat grid, unbounded", test::flat_grid( 16, 16 ), unbounded },
                { "sphere, unbounded", test::uv_sphere( 10, 16, 1 ), unbounded },
                { "torus, unbounded", test::torus( 20, 12, 1, 0.3 ), unbounded },
                { "torus, relaxed, folds refused", test::torus( 20, 12, 1, 0.3 ),
                    relaxed },
                { "grid with random extra triangles", spoiled_grid, unbounded },
                { "sphere with random extra triangles", spoiled_sphere, relaxed },
                { "Wuson (seams, non-manifold vertices)",
                    test::read_off( QUARN_DATA_DIR "/Wuson.off" ), bounded },
            };
            for( const auto& c : cases )
            {
                SCOPED_TRACE( c.name );
                Edited edited( c.soup );
                edited.modifier.set_limits( c.limits );
                index_t nb_valid = 0;
                expect_same_answers( edited.surface, nb_valid );
                const auto nb_collapses = test::collapse_all( edited.surface,
                    edited.modifier, [&]( index_t done ) {
                        // A sample of the edges after each collapse, all of
                        // them now and then.
                        if( done % 50 == 0 )
                        {
                            expect_same_answers( edited.surface, nb_valid );
                        }
                        else
                        {
                            expect_same_answers( edited.surface, nb_valid, 23, done % 23 );
                        }
                    } );
                EXPECT_GT( nb_collapses, 0u );
                EXPECT_GT( nb_valid, 0u );
                expect_same_answers( edited.surface, nb_valid );
            }
        }
    } // namespace
} // namespace quarn
