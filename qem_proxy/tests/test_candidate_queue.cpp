/*
 * Checks the queue of collapse candidates, a binary heap with the shortest length on top, whose
 * keys each name the slot that holds their payload. Entries go in with push() and come out with
 * pop(), and key() shows the heap positions in between. Several tests fix the order of equal
 * lengths. That order depends on each step of the heap, so a change in how entries climb or sink
 * shows up here even when the lengths still come out sorted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "candidate_queue.hpp"

namespace
{
    using quarn::CandidatePayload;
    using quarn::CandidateQueue;
    using quarn::QueueKey;

    void push( CandidateQueue& queue, quarn::index_t edge, double length )
    {
        queue.push( length, edge, CandidatePayload{} );
    }

    // Pushes all entries before the first pop, so the result is the order in which one full heap
    // empties.
    std::vector< quarn::index_t > pushed_then_popped(
        const std::vector< std::pair< quarn::index_t, double > >& pushes )
    {
        CandidateQueue queue;
        for( const auto& p : pushes )
        {
            push( queue, p.first, p.second );
        }
        std::vector< quarn::index_t > order;
        while( !queue.empty() )
        {
            order.push_back( queue.pop().edge );
        }
        return order;
    }

    TEST( CandidateQueue, PopOrder )
    {
        struct Case
        {
            const char* name;
            std::vector< std::pair< quarn::index_t, double > > pushes;
            std::vector< quarn::index_t > expected;
        };
        // In the case of four equal lengths each later push climbs to the top, which leaves the
        // heap as 3, 2, 1, 0. Popping 3 moves 2 up, then the last entry 0 climbs over it and pops
        // next; 1 and 2 follow in the same way.
        const std::vector< Case > cases{
            { "single entry", { { 7, 1. } }, { 7 } },
            { "lengths 3, 1, 2 pop as 1, 2, 3", { { 3, 3. }, { 1, 1. }, { 2, 2. } },
                { 1, 2, 3 } },
            { "equal lengths: the later push pops first", { { 0, 1. }, { 1, 1. } },
                { 1, 0 } },
            { "length 0 before every positive length",
                { { 0, 1e-300 }, { 1, 5. }, { 2, 0. } }, { 2, 0, 1 } },
            // Pushes of equal lengths in increasing order, as the initial
            // fill does: the heap decides the order of ties.
            { "four equal lengths",
                { { 0, 1. }, { 1, 1. }, { 2, 1. }, { 3, 1. } }, { 3, 0, 1, 2 } },
            { "same edge twice pops separately, shorter first",
                { { 4, 2. }, { 4, 1. } }, { 4, 4 } },
        };
        for( const auto& c : cases )
        {
            SCOPED_TRACE( c.name );
            EXPECT_EQ( pushed_then_popped( c.pushes ), c.expected );
        }
    }

    TEST( CandidateQueue, PopFromThreeKeepsTheLastEntryOnATie )
    {
        // [t, a, b]: popping t leaves [b, a] when b <= a, else [a, b].
        for( const double b : { 2., 3. } )
        {
            SCOPED_TRACE( b );
            CandidateQueue queue;
            push( queue, 0, 1. ); // t
            push( queue, 1, 2. ); // a, position 1
            push( queue, 2, b );  // b, position 2
            ASSERT_EQ( queue.key( 1 ).edge, 1u );
            ASSERT_EQ( queue.key( 2 ).edge, 2u );
            // The last entry b has to fill the hole: a moves up first, then b climbs over it from
            // position 1 unless b is longer.
            EXPECT_EQ( queue.pop().edge, 0u );
            ASSERT_EQ( queue.size(), 2u );
            const quarn::index_t top = b <= 2. ? 2 : 1;
            EXPECT_EQ( queue.key( 0 ).edge, top );
            EXPECT_EQ( queue.key( 1 ).edge, top == 2 ? 1u : 2u );
        }
    }

    TEST( CandidateQueue, KeepsHeapOrderAndGrowsByHalf )
    {
        CandidateQueue queue;
        std::vector< std::size_t > capacities;
        for( quarn::index_t i = 0; i < 200; i++ )
        {
            // 101 is prime, so the first 101 lengths are all different and out of order; from i =
            // 101 on they repeat, which adds ties.
            push( queue, i, std::fmod( i * 37.0, 101.0 ) );
            if( capacities.empty() || capacities.back() != queue.capacity() )
            {
                capacities.push_back( queue.capacity() );
            }
            for( std::size_t k = 1; k < queue.size(); k++ )
            {
                // Position (k - 1) / 2 is the parent of k, so no entry may be shorter than its
                // parent after any push.
                ASSERT_GE( queue.key( k ).length, queue.key( ( k - 1 ) / 2 ).length );
            }
        }
        // Each step adds half the capacity, rounded down but at least one: 1 gives 2, 3 gives 4, 9
        // gives 13.
        EXPECT_EQ( std::vector< std::size_t >( capacities.begin(),
                       capacities.begin() + 8 ),
            ( std::vector< std::size_t >{ 1, 2, 3, 4, 6, 9, 13, 19 } ) );
        double previous = -1;
        const auto capacity = queue.capacity();
        while( !queue.empty() )
        {
            const auto top = queue.pop();
            EXPECT_GE( top.length, previous );
            previous = top.length;
        }
        EXPECT_EQ( queue.capacity(), capacity );
    }

    TEST( CandidateQueue, TiesFollowTheStandardHeapAlgorithm )
    {
        // The standard library's push_heap/pop_heap run the same steps.
        CandidateQueue queue;
        std::vector< QueueKey > reference;
        // The standard heap keeps its greatest element on top, so the longer key ranks below. With
        // >= an equal later key climbs over its parent, as in the queue; a plain > would leave it
        // below and change the ties.
        const auto ranks_below = []( const QueueKey& a, const QueueKey& b ) {
            return a.length >= b.length;
        };
        std::vector< quarn::index_t > ours, theirs;
        for( quarn::index_t i = 0; i < 300; i++ )
        {
            // The lengths run 0, 2, 4, 1, 3 and start again, so most keys have equals.
            const auto length = double( ( i * 7 ) % 5 );
            push( queue, i, length );
            reference.push_back( QueueKey{ length, i, 0 } );
            std::push_heap( reference.begin(), reference.end(), ranks_below );
            if( i % 3 == 2 )
            {
                ours.push_back( queue.pop().edge );
                // pop_heap only moves the top to the back, where it is read and then removed.
                std::pop_heap( reference.begin(), reference.end(), ranks_below );
                theirs.push_back( reference.back().edge );
                reference.pop_back();
            }
        }
        EXPECT_EQ( ours, theirs );
    }

    // Comparisons with NaN are false, so a climb that needs "not longer than the parent" stops at
    // once and edge 1 stays below edge 0.
    TEST( CandidateQueue, NanLengthStopsTheClimb )
    {
        CandidateQueue queue;
        push( queue, 0, 1. );
        push( queue, 1, std::nan( "" ) );
        EXPECT_EQ( queue.key( 0 ).edge, 0u );
    }

    TEST( CandidateQueue, EachKeyFindsItsOwnPayloadAndSlotsAreReused )
    {
        CandidateQueue queue;
        const auto pushed = [&queue]( quarn::index_t edge, double length ) {
            CandidatePayload payload{};
            // Both values are derived from the edge, so a key that leads to another edge's payload
            // is noticed.
            payload.cost = 10. * edge;
            payload.kept_vertex = 100 + edge;
            queue.push( length, edge, payload );
        };
        for( quarn::index_t round = 0; round < 3; round++ )
        {
            for( quarn::index_t edge = 0; edge < 50; edge++ )
            {
                pushed( edge, std::fmod( edge * 13.0, 7.0 ) );
            }
            // Ten entries stay queued into the next round, so their slots must survive the pushes
            // that reuse the released ones.
            while( queue.size() > 10 )
            {
                const auto key = queue.pop();
                // Members of the packed payload are read by value: a
                // reference to its doubles would be misaligned.
                const double cost = queue.payload( key.slot ).cost;
                const quarn::index_t kept_vertex =
                    queue.payload( key.slot ).kept_vertex;
                ASSERT_EQ( cost, 10. * key.edge );
                ASSERT_EQ( kept_vertex, 100 + key.edge );
                // The slot outlives the pop, which is why the payload can still be read above; it
                // is given back only after that.
                queue.release( key.slot );
            }
        }
        // At most 50 + 10 + 10 candidates were queued at once.
        EXPECT_LE( queue.nb_slots(), 70u );
    }
} // namespace
