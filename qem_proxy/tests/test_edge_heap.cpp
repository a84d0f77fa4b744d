/*
 * Runs the edge heap next to a plain model and compares them after each step. The model is a set
 * of (cost, edge) pairs, whose first element is the expected pop, and a map from edge to cost,
 * which is needed to find an edge's old pair in the set. Both must change together, or the model
 * itself would be wrong. At the end the heap is drained against what is left in the set.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "edge_heap.hpp"

namespace
{
    using quarn::EdgeHeap;
    using quarn::index_t;

    /// Random sets, moves and removals against an ordered set of (cost,
    /// edge): every pop is the smallest cost, ties to the smaller edge, and
    /// no edge is queued twice.
    TEST( EdgeHeap, PopsInCostThenEdgeOrderThroughMovesAndRemovals )
    {
        constexpr index_t nb_edges = 500;
        // The fixed seed makes a failing step repeatable. The generator is not reset between the
        // two builds, so they go through different sequences.
        std::mt19937 random( 7 );
        // Few distinct costs, so that ties are common.
        std::uniform_int_distribution< int > cost( 0, 40 );
        std::uniform_int_distribution< index_t > edge( 0, nb_edges - 1 );
        std::uniform_int_distribution< int > action( 0, 9 );
        // The heap is filled once with set() and once with append(); after order() both must
        // behave alike.
        for( const bool linear_build : { false, true } )
        {
            SCOPED_TRACE( linear_build );
            EdgeHeap heap{ nb_edges };
            std::set< std::pair< double, index_t > > expected;
            std::map< index_t, double > queued;
            // Queues 167 of the 500 edges, so the later steps meet both queued and unqueued ones.
            for( index_t e = 0; e < nb_edges; e += 3 )
            {
                const double c = cost( random );
                if( linear_build )
                {
                    heap.append( e, c );
                }
                else
                {
                    heap.set( e, c );
                }
                expected.insert( { c, e } );
                queued[e] = c;
            }
            heap.order();
            for( int step = 0; step < 20000; step++ )
            {
                // Of ten actions five set a cost, two remove an edge and three pop.
                const auto a = action( random );
                if( a < 5 )
                {
                    const auto e = edge( random );
                    const double c = cost( random );
                    // Setting a queued edge moves it, so its old pair must go before the new cost
                    // is stored; otherwise the model would hold the edge twice.
                    if( queued.count( e ) )
                    {
                        expected.erase( { queued[e], e } );
                    }
                    heap.set( e, c );
                    expected.insert( { c, e } );
                    queued[e] = c;
                }
                else if( a < 7 )
                {
                    const auto e = edge( random );
                    // Also called for edges that are not queued, which must leave the heap as it
                    // is; the size check below would show a change.
                    heap.remove( e );
                    if( queued.count( e ) )
                    {
                        expected.erase( { queued[e], e } );
                        queued.erase( e );
                    }
                }
                else if( !expected.empty() )
                {
                    ASSERT_FALSE( heap.empty() );
                    const auto top = heap.pop();
                    EXPECT_EQ( top.cost, expected.begin()->first );
                    ASSERT_EQ( top.edge, expected.begin()->second ) << "step " << step;
                    expected.erase( expected.begin() );
                    queued.erase( top.edge );
                }
                ASSERT_EQ( heap.size(), expected.size() );
            }
            // The set is walked in order without being changed, so each pop must match the next
            // pair.
            for( const auto& entry : expected )
            {
                EXPECT_TRUE( heap.contains( entry.second ) );
                const auto top = heap.pop();
                EXPECT_EQ( top.edge, entry.second );
            }
            EXPECT_TRUE( heap.empty() );
        }
    }
} // namespace
