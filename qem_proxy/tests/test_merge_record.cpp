#include <gtest/gtest.h>

#include <cmath>

#include <corvane/testing/surfaces.hpp>

#include "merge_record.hpp"

namespace quarn
{
    namespace
    {
        // A flat square of 4 x 4 cells (vertex (i, j) is 5 j + i) whose
        // centre took in its right neighbour and went up: the fit brings
        // it back down towards the two input points it stands for, the
        // border where it is (borders do not slide here).
        TEST( MergeRecord, FitMovesInnerVerticesTowardsTheInput )
        {
            auto surface = test::flat_grid( 4, 4 ).build_with_edges();
            MergeRecord merges{ surface };
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( surface );
            TriangulatedSurfaceModifier< 3 > modifier( surface, *builder );
            auto limits = CollapseLimits::unbounded();
            limits.vertices_move = true;
            limits.max_normal_turn_degrees = 90;
            modifier.set_limits( limits );
            TriangulatedSurfaceModifier< 3 >::CollapseEdgeInfo info;
            ASSERT_TRUE( modifier.collapse_edge_if_valid( surface.edge_from_vertices( 12, 13 ),
                12, Point< 3 >{ { 0.6, 0.5, 0.1 } }, info ) );
            merges.merged( 13, 12 );
            builder->set_point( 0, Point< 3 >{ { 0, 0, 0.1 } } );

            EXPECT_GT( merges.fit( surface, modifier, 3 ), 0u );
            const auto& centre = surface.point( 12 );
            EXPECT_LT( std::fabs( centre.value( 2 ) ), 0.03 );
            EXPECT_GT( centre.value( 0 ), 0.5 );
            EXPECT_LT( centre.value( 0 ), 0.75 );
            EXPECT_EQ( surface.point( 0 ).value( 2 ), 0.1 );
            // Its neighbours, in the plane already, first give way to
            // the points the raised triangles missed, then follow it back.
            for( const index_t v : { 6, 7, 8, 11, 16, 17, 18 } )
            {
                EXPECT_LT( std::fabs( surface.point( v ).value( 2 ) ), 0.01 ) << v;
            }
        }
    } // namespace
} // namespace quarn
