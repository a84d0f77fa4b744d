#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "surface_fixtures.hpp"

namespace quarn
{
    namespace
    {
        using test::TriangleSoup;

        index_t edge_of( const TriangulatedSurface< 3 >& surface, index_t a, index_t b )
        {
            const auto edge = surface.edge_from_vertices( a, b );
            EXPECT_NE( edge, NO_ID ) << "no edge " << a << "-" << b;
            return edge;
        }

        bool valid( const TriangulatedSurface< 3 >& surface,
            index_t a,
            index_t b,
            const Point< 3 >& point )
        {
            return is_collapse_edge_valid< 3 >( surface, edge_of( surface, a, b ), point );
        }

        bool valid_onto( const TriangulatedSurface< 3 >& surface, index_t a, index_t b, index_t onto )
        {
            return valid( surface, a, b, surface.point( onto ) );
        }

        // A tetrahedron a b c d whose face a c b is split at its centre m.
        //
        //        d
        //       /|\          collapsing m onto a restores the face a c b;
        //      / | \         after that every collapse would take the
        //     a--|--b        closed surface below four vertices
        //      \ m /
        //       \|/
        //        c
        TriangleSoup split_tetrahedron()
        {
            TriangleSoup soup;
            const auto a = soup.add_point( 0, 0, 0 );
            const auto b = soup.add_point( 1, 0, 0 );
            const auto c = soup.add_point( 0, 1, 0 );
            const auto d = soup.add_point( 0, 0, 1 );
            const auto m = soup.add_point( 1. / 3, 1. / 3, 0 );
            soup.add_triangle( a, b, d );
            soup.add_triangle( b, c, d );
            soup.add_triangle( c, a, d );
            soup.add_triangle( a, c, m );
            soup.add_triangle( c, b, m );
            soup.add_triangle( b, a, m );
            return soup;
        }

        TEST( CollapseRules, TetrahedronIsTheSmallestClosedSurface )
        {
            auto surface = split_tetrahedron().build_with_edges();
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( surface );
            TriangulatedSurfaceModifier< 3 > modifier( surface, *builder );
            const auto m_to_a = edge_of( surface, 4, 0 );
            ASSERT_TRUE( is_collapse_edge_valid< 3 >( surface, m_to_a, surface.point( 0 ) ) );
            const auto info = modifier.collapse_edge( m_to_a, 0 );
            EXPECT_EQ( info.remaining_vertex, 0u );
            EXPECT_EQ( info.removed_vertex, 4u );
            for( index_t e = 0; e < surface.edges().nb_edges(); e++ )
            {
                if( !modifier.is_edge_active( e ) )
                {
                    EXPECT_FALSE( is_collapse_edge_valid< 3 >( surface, e, surface.point( 0 ) ) );
                    continue;
                }
                for( const auto v : surface.edges().edge_vertices( e ) )
                {
                    EXPECT_FALSE( is_collapse_edge_valid< 3 >( surface, e, surface.point( v ) ) )
                        << "edge " << e;
                }
            }
            modifier.clean();
            EXPECT_EQ( surface.check_integrity(), "" );
            EXPECT_EQ( surface.nb_vertices(), 4u );
            EXPECT_EQ( surface.nb_polygons(), 4u );
        }

        // A flat 2 x 2 grid: every vertex but 4 is on the border.
        //
        //  6 --- 7 --- 8
        //  |   / |   / |
        //  | /   | /   |
        //  3 --- 4 --- 5
        //  |   / |   / |
        //  | /   | /   |
        //  0 --- 1 --- 2
        TEST( CollapseRules, Borders )
        {
            const auto surface = test::flat_grid( 2, 2 ).build_with_edges();
            // 1-5 is interior but joins two border vertices: a pinch.
            EXPECT_FALSE( valid_onto( surface, 1, 5, 1 ) );
            EXPECT_FALSE( valid_onto( surface, 1, 5, 5 ) );
            // 1-4: the border vertex 1 keeps its position.
            EXPECT_TRUE( valid_onto( surface, 1, 4, 1 ) );
            EXPECT_FALSE( valid_onto( surface, 1, 4, 4 ) );
            EXPECT_FALSE( valid( surface, 1, 4, Point< 3 >{ { 0.5, 0.375, 0 } } ) );
            // Whichever end of its edges the inner vertex 4 is.
            for( const auto border : { 0, 1, 2, 3, 5, 6, 7, 8 } )
            {
                if( surface.edge_from_vertices( 4, border ) != NO_ID )
                {
                    EXPECT_FALSE( valid_onto( surface, 4, border, 4 ) ) << border;
                }
            }
            // 0-1 on the border would remove a border vertex, even where
            // the border is straight.
            EXPECT_FALSE( valid_onto( surface, 0, 1, 0 ) );
            EXPECT_FALSE( valid_onto( surface, 0, 1, 1 ) );
            EXPECT_FALSE( valid( surface, 0, 1, Point< 3 >{ { 0.25, 0, 0 } } ) );
        }

        // The same grid under a modifier whose limits let vertices move and
        // borders slide.
        //
        //  6 - 7 - 8
        //  | \ | \ |      (every cell split along the same diagonal)
        //  3 - 4 - 5
        //  | \ | \ |
        //  0 - 1 - 2
        TEST( CollapseRules, SlidingBordersAndMovingVertices )
        {
            auto surface = test::flat_grid( 2, 2 ).build_with_edges();
            const auto builder = TriangulatedSurfaceBuilder< 3 >::create( surface );
            TriangulatedSurfaceModifier< 3 > modifier( surface, *builder );
            const auto between = [&surface]( index_t a, index_t b, double t ) {
                Point< 3 > p;
                for( index_t i = 0; i < 3; i++ )
                {
                    p.set_value( i, ( 1 - t ) * surface.point( a ).value( i )
                                        + t * surface.point( b ).value( i ) );
                }
                return p;
            };
            // Keeping a, moved to the point t of the way to b; keeping kept.
            const auto moving = [&]( index_t a, index_t b, double t ) {
                return modifier.is_collapse_valid( edge_of( surface, a, b ), a, between( a, b, t ) );
            };
            const auto keeping = [&]( index_t a, index_t b, index_t kept ) {
                return modifier.is_collapse_valid( edge_of( surface, a, b ), kept );
            };
            auto limits = modifier.limits();
            // Off: points off the ends and border collapses are refused.
            EXPECT_FALSE( moving( 4, 5, 0.5 ) );
            EXPECT_FALSE( moving( 0, 1, 0.5 ) );
            limits.vertices_move = true;
            modifier.set_limits( limits );
            EXPECT_TRUE( keeping( 4, 5, 5 ) );
            EXPECT_FALSE( moving( 4, 5, 0.5 ) )
                << "the border vertex 5 moved inside";
            EXPECT_FALSE( moving( 0, 1, 0.5 ) );
            limits.borders_slide = true;
            modifier.set_limits( limits );
            EXPECT_TRUE( moving( 0, 1, 0.5 ) );
            EXPECT_TRUE( moving( 1, 2, 0.25 ) );
            // Still refused: a pinch across the surface (cutting off the
            // corner 2, an ear with no copy to stand in for it), and a
            // border vertex leaving the border.
            EXPECT_FALSE( moving( 1, 5, 0.5 ) );
            EXPECT_FALSE( moving( 1, 4, 0.5 ) );
            // A locked vertex neither moves nor goes, but takes its inner
            // neighbour.
            modifier.lock_vertex( 1 );
            EXPECT_FALSE( moving( 0, 1, 0.5 ) );
            EXPECT_FALSE( keeping( 0, 1, 1 ) );
            EXPECT_FALSE( moving( 1, 4, 0.5 ) );
            EXPECT_TRUE( keeping( 1, 4, 1 ) );
            // Placements follow the same rules: the border edge 2-5 only on
            // itself, 1-4 only onto the locked vertex.
            TriangulatedSurfaceModifier< 3 >::Placements placements;
            const auto nb = modifier.collapse_placements( edge_of( surface, 2, 5 ), placements );
            ASSERT_GE( nb, 2u );
            for( index_t k = 0; k < nb; k++ )
            {
                EXPECT_EQ( placements[k].point.value( 0 ), 1. );
                EXPECT_EQ( placements[k].error2, 0. );
            }
            ASSERT_EQ( modifier.collapse_placements( edge_of( surface, 1, 4 ), placements ), 1u );
            EXPECT_EQ( placements[0].point, surface.point( 1 ) );
            EXPECT_EQ( placements[0].kept, 1u );
        }

        // An open fan around h whose slit runs from h to two copies p and
        // q of one vertex: the border runs q y x p h. Sliding the border
        // edge y-x would leave q-m and m-p, two border edges on top of each
        // other.
        //
        //        y
        //        |  \_
        //    m - h --- p,q      (h lifted above the others)
        //        |  _/
        //        x
        TEST( CollapseRules, SlidingBorderKeepsCopiesApart )
        {
            for( const double gap : { 0., 0.25 } )
            {
                SCOPED_TRACE( gap );
                const double s = std::sqrt( 3. ) / 2;
                test::TriangleSoup soup;
                const auto h = soup.add_point( 0, 0, 0.5 );
                const auto q = soup.add_point( 1, 0, 0 );
                const auto y = soup.add_point( -0.5, s, 0 );
                const auto x = soup.add_point( -0.5, -s, 0 );
                const auto p = soup.add_point( 1, -gap, 0 );
                soup.add_triangle( h, q, y );
                soup.add_triangle( h, y, x );
                soup.add_triangle( h, x, p );
                auto surface = soup.build_with_edges();
                const auto builder = TriangulatedSurfaceBuilder< 3 >::create( surface );
                TriangulatedSurfaceModifier< 3 > modifier( surface, *builder );
                auto limits = CollapseLimits::unbounded();
                limits.vertices_move = true;
                limits.borders_slide = true;
                limits.max_normal_turn_degrees = 180;
                limits.min_angle_degrees = 0;
                modifier.set_limits( limits );
                EXPECT_EQ( modifier.is_collapse_valid( edge_of( surface, y, x ), y,
                               Point< 3 >{ { -0.5, 0, 0 } } ),
                    gap > 0 );
            }
        }

        // A cone cut along its rulings, as a texture splits a pole: each
        // top triangle p_i v_i v_i+1 has a top of its own, all at one
        // point, above a band of triangles v_i w_i w_i+1, v_i w_i+1 v_i+1.
        // Each p_i is an ear on the rim edge v_i v_i+1, a tooth of the comb
        // that the border draws from v_i to the tops and back.
        TEST( CollapseRules, TeethOfAPolesCombGoWithTheirEar )
        {
            constexpr index_t n = 8;
            const double pi = std::acos( -1.0 );
            test::TriangleSoup soup;
            std::array< index_t, n > top;
            std::array< index_t, n > rim;
            std::array< index_t, n > foot;
            for( index_t i = 0; i < n; i++ )
            {
                const auto a = 2 * pi * i / n;
                top[i] = soup.add_point( 0, 0, 1 );
                rim[i] = soup.add_point( 0.5 * std::cos( a ), 0.5 * std::sin( a ), 0.5 );
                foot[i] = soup.add_point( std::cos( a ), std::sin( a ), 0 );
            }
            for( index_t i = 0; i < n; i++ )
            {
                const auto j = ( i + 1 ) % n;
                soup.add_triangle( top[i], rim[i], rim[j] );
                soup.add_triangle( rim[i], foot[i], foot[j] );
                soup.add_triangle( rim[i], foot[j], rim[j] );
            }
            auto surface = soup.build_with_edges();
            const auto builder = TriangulatedSurfaceBuilder< 3 >::create( surface );
            TriangulatedSurfaceModifier< 3 > modifier( surface, *builder );
            auto limits = CollapseLimits::unbounded();
            limits.vertices_move = true;
            limits.max_normal_turn_degrees = 90;
            modifier.set_limits( limits );
            const auto rim_edge = edge_of( surface, rim[0], rim[1] );
            const auto middle = Point< 3 >{ { 0.25 * ( 1 + std::cos( pi / 4 ) ),
                0.25 * std::sin( pi / 4 ), 0.5 } };
            // Borders fixed: both ends are border vertices.
            EXPECT_FALSE( modifier.is_collapse_valid( rim_edge, rim[0], middle ) );
            limits.borders_slide = true;
            modifier.set_limits( limits );
            // Locked tops may still vanish with their ear; locked ends not.
            modifier.lock_vertex( top[0] );
            modifier.lock_vertex( rim[2] );
            EXPECT_FALSE( modifier.is_collapse_valid(
                edge_of( surface, rim[1], rim[2] ), rim[1], surface.point( rim[1] ) ) );
            const auto info = modifier.collapse_edge( rim_edge, rim[0], middle );
            EXPECT_EQ( info.removed_apex, top[0] );
            EXPECT_EQ( info.nb_removed_triangles, 2u );
            EXPECT_FALSE( modifier.is_vertex_active( top[0] ) );
            EXPECT_FALSE( modifier.is_vertex_active( rim[1] ) );
            // The edge, the ear's two other sides, the band's merged side.
            EXPECT_EQ( info.removed_edges.size(), 4u );
            // The merged rim vertex holds the neighbours' teeth and its band:
            // one fan from border to border.
            EXPECT_TRUE( surface.is_vertex_manifold( rim[0] ) );
            EXPECT_TRUE( surface.is_vertex_on_border( rim[0] ) );
            // Three more teeth go the same way, each surface sound.
            modifier.unlock_vertex( rim[2] );
            index_t collapsed = 1;
            for( index_t i = 2; i <= 4; i++ )
            {
                const auto edge = edge_of( surface, rim[0], rim[i] );
                ASSERT_TRUE( modifier.is_collapse_valid( edge, rim[0] ) ) << i;
                EXPECT_NE( modifier.collapse_edge( edge, rim[0] ).removed_apex, NO_ID );
                collapsed++;
            }
            EXPECT_EQ( collapsed, 4u );
            for( index_t v = 0; v < surface.nb_vertices(); v++ )
            {
                if( modifier.is_vertex_active( v ) )
                {
                    EXPECT_TRUE( surface.is_vertex_manifold( v ) ) << v;
                }
            }
        }

        // Two triangles; the collapse of 0-1 (which the border rule refuses,
        // the topology allows) leaves the triangle 0 3 2, the last one of
        // its component.
        //
        //  2
        //  | \  \_
        //  |  \    \_
        //  0 - 1 --- 3
        TEST( CollapseRules, LastTriangleOfAComponent )
        {
            TriangleSoup soup;
            soup.add_point( 0, 0, 0 );
            soup.add_point( 1, 0, 0 );
            soup.add_point( 0, 1, 0 );
            soup.add_point( 2, 0, 0 );
            soup.add_triangle( 0, 1, 2 );
            soup.add_triangle( 1, 3, 2 );
            auto surface = soup.build_with_edges();
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( surface );
            TriangulatedSurfaceModifier< 3 > modifier( surface, *builder );
            EXPECT_FALSE( valid_onto( surface, 1, 2, 1 ) ); // pinch
            EXPECT_THROW(
                modifier.collapse_edge( edge_of( surface, 1, 2 ), 1 ), CorvaneException );
            modifier.collapse_edge( edge_of( surface, 0, 1 ), 0 );
            for( const auto& pair : { std::array< index_t, 2 >{ { 0, 3 } },
                     std::array< index_t, 2 >{ { 3, 2 } },
                     std::array< index_t, 2 >{ { 2, 0 } } } )
            {
                EXPECT_FALSE( valid_onto( surface, pair[0], pair[1], pair[0] ) );
                EXPECT_THROW(
                    modifier.collapse_edge( edge_of( surface, pair[0], pair[1] ), pair[0] ),
                    CorvaneException );
            }
            modifier.clean();
            EXPECT_EQ( surface.check_integrity(), "" );
            EXPECT_EQ( surface.nb_polygons(), 1u );
        }

        // A 4 x 4 grid with the triangle 6 7 12 cut out: a triangular hole.
        //
        //  10 -- 11 -- 12 -- 13
        //   |   / |  / .|   / |     12 is joined to both 6 and 7 but is
        //   | /   | / . |  /  |     not opposite to 6-7 (the link
        //   5 --- 6 ... 7 --- 8     condition fails): collapsing 6-7
        //   |   / |   / |   / |     would fold the hole's other sides
        //   | /   | /   | /   |     6-12 and 7-12 into one edge
        //   0 --- 1 --- 2 --- 3
        TEST( CollapseRules, LinkCondition )
        {
            auto soup = test::height_field(
                4, 4, []( double, double ) { return 0.; },
                []( index_t, index_t ) { return false; } );
            // Remove triangle (6, 7, 12) of cell (1, 1).
            for( std::size_t t = 0; t < soup.triangles.size(); t += 3 )
            {
                if( soup.triangles[t] == 6 && soup.triangles[t + 1] == 7 )
                {
                    soup.triangles.erase( soup.triangles.begin() + t,
                        soup.triangles.begin() + t + 3 );
                    break;
                }
            }
            auto surface = soup.build_with_edges();
            EXPECT_FALSE( valid_onto( surface, 6, 7, 6 ) );
            EXPECT_FALSE( valid_onto( surface, 6, 7, 7 ) );
            EXPECT_FALSE( valid_onto( surface, 7, 12, 12 ) );
            // 11 is inside; its common neighbours with 6 are the opposite
            // vertices 5 and 12.
            EXPECT_TRUE( valid_onto( surface, 11, 6, 6 ) );
            // The corners of the hole also bend the border; the collapse
            // itself, which tests the topology only, tells the link
            // condition apart.
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( surface );
            TriangulatedSurfaceModifier< 3 > modifier( surface, *builder );
            EXPECT_THROW( modifier.collapse_edge( edge_of( surface, 6, 7 ), 6 ), CorvaneException );
            EXPECT_THROW( modifier.collapse_edge( edge_of( surface, 7, 12 ), 7 ), CorvaneException );
            // Along the outer border: refused by the border rule only.
            EXPECT_FALSE( valid_onto( surface, 0, 1, 1 ) );
            EXPECT_NO_THROW( modifier.collapse_edge( edge_of( surface, 0, 1 ), 1 ) );
            modifier.clean();
            EXPECT_EQ( surface.check_integrity(), "" );
        }

        // A fan of five triangles around m on the plane z = 0; the ring
        // vertices r2 and r3 lie at (-1, +-spread).
        //
        //        r1
        //   r2  /  \         (the sketch is flattened: the ring is convex)
        //    | m --- r0     collapsing m onto r0 turns m r2 r3 into the
        //   r3  \  /        thin r0 r2 r3
        //        r4
        TriangleSoup fan( double spread, double lift )
        {
            TriangleSoup soup;
            const auto m = soup.add_point( 0, 0, lift );
            soup.add_point( 1, 0, 0 );
            soup.add_point( 0, 1, 0 );
            soup.add_point( -1, spread, 0 );
            soup.add_point( -1, -spread, 0 );
            soup.add_point( 0, -1, 0 );
            for( index_t i = 1; i <= 5; i++ )
            {
                soup.add_triangle( m, i, i % 5 + 1 );
            }
            return soup;
        }

        TEST( CollapseRules, NeedlesAndNormalTurns )
        {
            struct Case
            {
                const char* name;
                double spread;
                double lift;
                bool valid;
            };
            for( const auto& c : { Case{ "wide", 0.3, 0, true },
                     Case{ "needle", 0.01, 0, false },
                     Case{ "low bump", 0.3, 0.05, true },
                     Case{ "high bump", 0.3, 0.5, false } } )
            {
                SCOPED_TRACE( c.name );
                const auto surface = fan( c.spread, c.lift ).build_with_edges();
                EXPECT_EQ( valid_onto( surface, 0, 1, 1 ), c.valid );
            }
        }

        // A 4 x 4 flat grid: 6 and 7 are inside.
        // A flat fan around c whose ring dents in at q.
        //
        //   s ------ q        collapsing c onto w: c q s becomes w q s,
        //   |  \     \ ---w    which folds over (w lies beyond q-s);
        //   |    c --------|  onto t, every triangle keeps its side
        //   t ------ u ----
        TriangleSoup dented_fan()
        {
            TriangleSoup soup;
            const auto c = soup.add_point( 0, 0, 0 );
            const auto w = soup.add_point( 1, 0, 0 );
            const auto q = soup.add_point( 0.5, 0.1, 0 );
            const auto s = soup.add_point( -1, 0.5, 0 );
            const auto t = soup.add_point( -1, -0.5, 0 );
            const auto u = soup.add_point( 0.5, -1, 0 );
            soup.add_triangle( c, w, q );
            soup.add_triangle( c, q, s );
            soup.add_triangle( c, s, t );
            soup.add_triangle( c, t, u );
            soup.add_triangle( c, u, w );
            return soup;
        }

        TEST( CollapseRules, FlippedTriangles )
        {
            const auto surface = dented_fan().build_with_edges();
            EXPECT_FALSE( valid_onto( surface, 0, 1, 1 ) );
            EXPECT_TRUE( valid_onto( surface, 0, 4, 4 ) );
            EXPECT_FALSE( valid( surface, 0, 4,
                Point< 3 >{ { std::numeric_limits< double >::quiet_NaN(), 0, 0 } } ) );
        }

        TEST( CollapseRules, NoVertexMoves )
        {
            const auto surface = test::flat_grid( 4, 4 ).build_with_edges();
            EXPECT_TRUE( valid_onto( surface, 6, 7, 7 ) );
            EXPECT_TRUE( valid_onto( surface, 6, 7, 6 ) );
            // Between the ends, or where another vertex is.
            EXPECT_FALSE( valid( surface, 6, 7, Point< 3 >{ { 0.375, 0.25, 0 } } ) );
            EXPECT_FALSE( valid_onto( surface, 6, 7, 8 ) );
        }

        // Two 2 x 2 grids touching at one corner: vertex 8 of the first is
        // vertex 0 of the second, a non-manifold vertex (a bowtie).
        //
        //              + --- + --- +
        //              |     |     |
        //  6 --- 7 --- 8 --- + --- +
        //  |     |     |
        //  0 --- 1 --- 2
        TriangleSoup bowtie()
        {
            auto soup = test::flat_grid( 2, 2 );
            auto other = test::flat_grid( 2, 2 );
            for( std::size_t i = 0; i < other.coordinates.size(); i++ )
            {
                other.coordinates[i] += i % 3 == 2 ? 0. : 1.;
            }
            const index_t offset = 9;
            soup.coordinates.insert( soup.coordinates.end(),
                other.coordinates.begin() + 3, other.coordinates.end() );
            for( const auto v : other.triangles )
            {
                soup.triangles.push_back( v == 0 ? 8 : v + offset - 1 );
            }
            return soup;
        }

        TEST( CollapseRules, NonManifoldVertex )
        {
            const auto surface = bowtie().build_with_edges();
            ASSERT_FALSE( surface.is_vertex_manifold( 8 ) );
            EXPECT_FALSE( valid_onto( surface, 8, 5, 8 ) );
            EXPECT_FALSE( valid_onto( surface, 8, 4, 8 ) );
            EXPECT_TRUE( valid_onto( surface, 1, 4, 1 ) );
            // 8 is opposite to 4-5 and 4-7: collapsing them would rewire
            // one of its fans.
            EXPECT_FALSE( valid_onto( surface, 4, 5, 5 ) );
            EXPECT_FALSE( valid_onto( surface, 4, 7, 7 ) );
            auto edited = bowtie().build_with_edges();
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( edited );
            TriangulatedSurfaceModifier< 3 > modifier( edited, *builder );
            EXPECT_THROW( modifier.collapse_edge( edge_of( edited, 4, 5 ), 5 ), CorvaneException );
        }
    } // namespace
} // namespace quarn
