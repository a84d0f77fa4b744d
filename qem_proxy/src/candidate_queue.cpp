#include "candidate_queue.hpp"

#include <algorithm>
#include <cassert>

namespace quarn
{
    namespace
    {
        /// a ranks below b when its length is not smaller: the top holds a
        /// smallest length, and a comparison with NaN never climbs.
        inline bool ranks_below( const QueueKey& a, const QueueKey& b )
        {
            return a.length >= b.length;
        }
    } // namespace

    void CandidateQueue::sift_up( std::size_t hole, const QueueKey& value )
    {
        auto* heap = heap_.data();
        while( hole > 0 )
        {
            const auto parent = ( hole - 1 ) / 2;
            if( !ranks_below( heap[parent], value ) )
            {
                break;
            }
            heap[hole] = heap[parent];
            hole = parent;
        }
        heap[hole] = value;
    }

    index_t CandidateQueue::take_slot()
    {
        if( free_slot_ != NO_ID )
        {
            const auto slot = free_slot_;
            free_slot_ = slots_[slot].point_vertex;
            return slot;
        }
        const auto slot = slots_.size();
        if( slot == slots_.capacity() )
        {
            slots_.reserve( slot + std::max< std::size_t >( 1, slot / 2 ) );
        }
        slots_.resize( slot + 1 );
        return static_cast< index_t >( slot );
    }

    void CandidateQueue::push(
        double length, index_t edge, const CandidatePayload& payload )
    {
        const auto slot = take_slot();
        slots_[slot] = payload;
        const auto n = heap_.size();
        if( n == heap_.capacity() )
        {
            // Grow by half again (at least one), never shrink.
            heap_.reserve( n + std::max< std::size_t >( 1, n / 2 ) );
        }
        heap_.resize( n + 1 );
        sift_up( n, QueueKey{ length, edge, slot } );
    }

    QueueKey CandidateQueue::pop()
    {
        assert( !empty() );
        auto* heap = heap_.data();
        const auto result = heap[0];
        const auto n = heap_.size();
        if( n >= 2 )
        {
            const auto value = heap[n - 1];
            const auto bottom = n - 1;
            std::size_t hole = 0;
            const auto last_parent = ( bottom - 1 ) / 2;
            while( hole < last_parent )
            {
                const auto right = 2 * hole + 2;
                const auto left = right - 1;
                const auto child =
                    ranks_below( heap[right], heap[left] ) ? left : right;
                heap[hole] = heap[child];
                hole = child;
            }
            if( hole == last_parent && bottom % 2 == 0 )
            {
                heap[hole] = heap[bottom - 1];
                hole = bottom - 1;
            }
            sift_up( hole, value );
        }
        heap_.pop_back();
        return result;
    }
} // namespace quarn
