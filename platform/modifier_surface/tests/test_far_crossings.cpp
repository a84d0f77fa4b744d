#include <gtest/gtest.h>

#include "local_intersections.hpp"
#include "surface_fixtures.hpp"

namespace quarn
{
    namespace
    {
        using test::TriangleSoup;

        // Two unit squares of 4 x 4 cells, the upper one `gap` above the
        // lower and slightly shifted (so that no crossing falls on an edge
        // of the other); vertex (i, j) of the lower one is 5 j + i, of the
        // upper one 25 + 5 j + i. Their centre vertices are 12 and 37.
        TriangleSoup two_sheets( double gap )
        {
            auto soup = test::flat_grid( 4, 4 );
            const auto upper = test::flat_grid( 4, 4 );
            const auto offset = static_cast< index_t >( soup.coordinates.size() / 3 );
            for( std::size_t v = 0; v < upper.coordinates.size(); v += 3 )
            {
                soup.add_point( upper.coordinates[v] + 0.03,
                    upper.coordinates[v + 1] + 0.02, upper.coordinates[v + 2] + gap );
            }
            for( std::size_t t = 0; t < upper.triangles.size(); t += 3 )
            {
                soup.add_triangle( upper.triangles[t] + offset,
                    upper.triangles[t + 1] + offset, upper.triangles[t + 2] + offset );
            }
            return soup;
        }

        struct Sheets
        {
            explicit Sheets( const TriangleSoup& soup )
                : surface( soup.build_with_edges() ),
                  builder( TriangulatedSurfaceBuilder< 3 >::create( surface ) ),
                  modifier( surface, *builder )
            {
                // Vertices move anywhere; folds onto neighbours are refused.
                auto limits = CollapseLimits::unbounded();
                limits.vertices_move = true;
                limits.max_normal_turn_degrees = 180;
                limits.refuse_folds = true;
                limits.new_folds_only = true;
                modifier.set_limits( limits );
            }
            index_t edge( index_t a, index_t b ) const
            {
                return surface.edge_from_vertices( a, b );
            }
            TriangulatedSurface< 3 > surface;
            std::unique_ptr< TriangulatedSurfaceBuilder< 3 > > builder;
            TriangulatedSurfaceModifier< 3 > modifier;
        };

        // Collapsing a centre vertex onto its right neighbour, lifted
        // (or lowered) to this height above the square's centre.
        const Point< 3 > centre_at( double z )
        {
            return Point< 3 >{ { 0.625, 0.5, z } };
        }

        struct Meeting
        {
            const char* what;
            std::array< Point< 3 >, 3 > a;
            std::array< index_t, 3 > a_ids;
            std::array< Point< 3 >, 3 > b;
            std::array< index_t, 3 > b_ids;
            bool meet;
        };

        Point< 3 > at( double x, double y, double z )
        {
            return Point< 3 >{ { x, y, z } };
        }

        // The triangle a is (0 0 0) (1 0 0) (0 1 0), ids 0 1 2.
        TEST( FarCrossings, WhenTwoTrianglesMeet )
        {
            const std::array< Point< 3 >, 3 > a{ { at( 0, 0, 0 ), at( 1, 0, 0 ), at( 0, 1, 0 ) } };
            const std::array< index_t, 3 > ids{ { 0, 1, 2 } };
            const std::array< index_t, 3 > apart{ { 3, 4, 5 } };
            const Meeting cases[] = {
                { "through the face", a, ids,
                    { { at( 0.2, 0.2, -1 ), at( 0.3, 0.2, 1 ), at( 0.2, 0.3, 1 ) } }, apart,
                    true },
                { "above it", a, ids,
                    { { at( 0.2, 0.2, 0.1 ), at( 0.3, 0.2, 1 ), at( 0.2, 0.3, 1 ) } }, apart,
                    false },
                { "a corner on the face", a, ids,
                    { { at( 0.2, 0.2, 0 ), at( 0.3, 0.2, 1 ), at( 0.2, 0.3, 1 ) } }, apart,
                    true },
                // The exact planes of a CAD part: a side lies on the face.
                { "a side on the face", a, ids,
                    { { at( 0.1, 0.2, 0 ), at( 0.5, 0.2, 0 ), at( 0.3, 0.2, 1 ) } }, apart,
                    true },
                { "overlapping in its plane", a, ids,
                    { { at( 0.2, 0.2, 0 ), at( 2, 0.2, 0 ), at( 0.2, 2, 0 ) } }, apart, true },
                { "beside it in its plane", a, ids,
                    { { at( 1, 1, 0 ), at( 2, 1, 0 ), at( 1, 2, 0 ) } }, apart, false },
                { "folded onto its side", a, ids,
                    { { at( 1, 0, 0 ), at( 0, 0, 0 ), at( 0.5, 0.3, 0 ) } },
                    { { 1, 0, 6 } }, true },
                { "unfolded beside its side", a, ids,
                    { { at( 1, 0, 0 ), at( 0, 0, 0 ), at( 0.5, -0.3, 0 ) } },
                    { { 1, 0, 6 } }, false },
                { "bent along its side", a, ids,
                    { { at( 1, 0, 0 ), at( 0, 0, 0 ), at( 0.5, 0.3, 0.2 ) } },
                    { { 1, 0, 6 } }, false },
                { "through it from a shared corner", a, ids,
                    { { at( 0, 0, 0 ), at( 0.5, 0.3, -0.5 ), at( 0.3, 0.5, 0.5 ) } },
                    { { 0, 7, 8 } }, true },
                { "away from a shared corner", a, ids,
                    { { at( 0, 0, 0 ), at( -0.5, 0.3, -0.5 ), at( -0.3, -0.5, 0.5 ) } },
                    { { 0, 7, 8 } }, false },
            };
            for( const auto& c : cases )
            {
                EXPECT_EQ( detail::triangles_meet( c.a, c.a_ids, c.b, c.b_ids ), c.meet )
                    << c.what;
                EXPECT_EQ( detail::triangles_meet( c.b, c.b_ids, c.a, c.a_ids ), c.meet )
                    << c.what << ", the other way";
            }
        }

        TEST( FarCrossings, RefusedOnlyWhileWatched )
        {
            Sheets sheets( two_sheets( 0.5 ) );
            auto& modifier = sheets.modifier;
            const auto lower = sheets.edge( 12, 13 );
            // Through the upper sheet, which shares no vertex with the
            // lower one: the fold test does not look there.
            EXPECT_TRUE( modifier.is_collapse_valid( lower, 12, centre_at( 0.7 ) ) );
            EXPECT_FALSE( modifier.watches_far_crossings() );
            ASSERT_TRUE( modifier.watch_far_crossings() );
            EXPECT_TRUE( modifier.watches_far_crossings() );
            EXPECT_FALSE( modifier.is_collapse_valid( lower, 12, centre_at( 0.7 ) ) );
            TriangulatedSurfaceModifier< 3 >::CollapseEdgeInfo info;
            EXPECT_FALSE(
                modifier.collapse_edge_if_valid( lower, 12, centre_at( 0.7 ), info ) );
            // Short of it, the collapse goes.
            EXPECT_TRUE( modifier.is_collapse_valid( lower, 12, centre_at( 0.4 ) ) );

            // The grid follows the triangles that move: the lower sheet's
            // peak rises to 0.4, out of every cell it was listed in, and
            // the upper sheet may not come down through it.
            ASSERT_TRUE( modifier.collapse_edge_if_valid( lower, 12, centre_at( 0.4 ), info ) );
            const auto upper = sheets.edge( 37, 38 );
            EXPECT_FALSE( modifier.is_collapse_valid( upper, 37, centre_at( 0.3 ) ) );
            EXPECT_TRUE( modifier.is_collapse_valid( upper, 37, centre_at( 0.45 ) ) );

            // clean() renumbers: the grid goes with it.
            modifier.clean();
            EXPECT_FALSE( modifier.watches_far_crossings() );
        }

        TEST( FarCrossings, VertexMovesKeepToTheCollapseRules )
        {
            Sheets sheets( two_sheets( 0.5 ) );
            auto& modifier = sheets.modifier;
            const auto& surface = sheets.surface;
            const Point< 3 > centre{ { 0.5, 0.5, 0 } };
            // Through the upper sheet: only the grid sees it, and a move
            // that is refused changes nothing.
            EXPECT_TRUE( modifier.move_vertex_if_valid( 12, Point< 3 >{ { 0.5, 0.5, 0.7 } } ) );
            ASSERT_TRUE( modifier.move_vertex_if_valid( 12, centre ) );
            ASSERT_TRUE( modifier.watch_far_crossings() );
            EXPECT_FALSE( modifier.move_vertex_if_valid( 12, Point< 3 >{ { 0.5, 0.5, 0.7 } } ) );
            EXPECT_EQ( surface.point( 12 ), centre );
            // Its quadric follows it: back in its plane, no error.
            ASSERT_TRUE( modifier.move_vertex_if_valid( 12, Point< 3 >{ { 0.5, 0.5, 0.3 } } ) );
            EXPECT_GT( modifier.vertex_error( 12 ), 0.01 );
            ASSERT_TRUE( modifier.move_vertex_if_valid( 12, Point< 3 >{ { 0.45, 0.5, 0 } } ) );
            EXPECT_NEAR( modifier.vertex_error( 12 ), 0, 1e-12 );

            // Border vertices (the corner, a side's middle) move only where
            // borders slide; locked ones never; within the limits' turn and
            // error bound only.
            EXPECT_FALSE( modifier.move_vertex_if_valid( 0, Point< 3 >{ { 0, 0, 0.1 } } ) );
            EXPECT_FALSE( modifier.move_vertex_if_valid( 2, Point< 3 >{ { 0.5, 0, 0.1 } } ) );
            auto limits = modifier.limits();
            limits.borders_slide = true;
            modifier.set_limits( limits );
            EXPECT_TRUE( modifier.move_vertex_if_valid( 2, Point< 3 >{ { 0.5, 0, 0.1 } } ) );
            modifier.lock_vertex( 7 );
            EXPECT_FALSE( modifier.move_vertex_if_valid( 7, Point< 3 >{ { 0.5, 0.25, 0.01 } } ) );
            limits.max_normal_turn_degrees = 30;
            modifier.set_limits( limits );
            // Cells are 0.25 wide: 0.2 up turns triangles by about 40 degrees.
            EXPECT_FALSE( modifier.move_vertex_if_valid( 6, Point< 3 >{ { 0.25, 0.25, 0.2 } } ) );
            EXPECT_TRUE( modifier.move_vertex_if_valid( 6, Point< 3 >{ { 0.25, 0.25, 0.05 } } ) );
            limits.max_error = 1e-3;
            modifier.set_limits( limits );
            EXPECT_FALSE( modifier.move_vertex_if_valid( 8, Point< 3 >{ { 0.75, 0.25, 0.05 } } ) );
            EXPECT_TRUE( modifier.move_vertex_if_valid( 8, Point< 3 >{ { 0.76, 0.25, 0 } } ) );
            limits.vertices_move = false;
            modifier.set_limits( limits );
            EXPECT_FALSE( modifier.move_vertex_if_valid( 8, Point< 3 >{ { 0.75, 0.25, 0 } } ) );
        }

        TEST( FarCrossings, ASurfaceThatCrossesItselfIsNotWatched )
        {
            auto soup = two_sheets( 0.1 );
            // The upper sheet's centre pokes through the lower one.
            soup.coordinates[3 * 37 + 2] = -0.1;
            Sheets sheets( soup );
            EXPECT_FALSE( sheets.modifier.watch_far_crossings() );
            EXPECT_FALSE( sheets.modifier.watches_far_crossings() );
            EXPECT_TRUE(
                sheets.modifier.is_collapse_valid( sheets.edge( 12, 13 ), 12, centre_at( 0.7 ) ) );
        }
    } // namespace
} // namespace quarn
