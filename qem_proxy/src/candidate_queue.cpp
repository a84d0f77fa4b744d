#include "candidate_queue.hpp"

#include <algorithm>
#include <cassert>

namespace quarn
{
    void CandidateQueue::sift_up(
        std::size_t hole, const CollapseCandidate& value )
    {
        while( hole > 0 )
        {
            const auto parent = ( hole - 1 ) / 2;
            if( !ranks_below_( heap_[parent], value ) )
            {
                break;
            }
            heap_[hole] = heap_[parent];
            hole = parent;
        }
        heap_[hole] = value;
    }

    void CandidateQueue::push( const CollapseCandidate& candidate )
    {
        if( heap_.size() == heap_.capacity() )
        {
            // Grow by half again (at least one), never shrink.
            heap_.reserve( heap_.capacity()
                           + std::max< std::size_t >( 1, heap_.capacity() / 2 ) );
        }
        heap_.push_back( candidate );
        sift_up( heap_.size() - 1, candidate );
    }

    CollapseCandidate CandidateQueue::pop()
    {
        assert( !heap_.empty() );
        const auto result = heap_.front();
        const auto n = heap_.size();
        if( n >= 2 )
        {
            const auto value = heap_[n - 1];
            const auto bottom = n - 1;
            std::size_t hole = 0;
            const auto last_parent = ( bottom - 1 ) / 2;
            while( hole < last_parent )
            {
                const auto right = 2 * hole + 2;
                const auto left = right - 1;
                const auto child =
                    ranks_below_( heap_[right], heap_[left] ) ? left : right;
                heap_[hole] = heap_[child];
                hole = child;
            }
            if( hole == last_parent && bottom % 2 == 0 )
            {
                heap_[hole] = heap_[bottom - 1];
                hole = bottom - 1;
            }
            sift_up( hole, value );
        }
        heap_.pop_back();
        return result;
    }
} // namespace quarn
