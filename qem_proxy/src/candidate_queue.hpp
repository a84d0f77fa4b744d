#pragma once

#include <vector>

#include <absl/types/optional.h>

#include <corvane/geometry/vector.hpp>

namespace quarn
{
    /// One proposed collapse: the edge, its cost, the edge length when the
    /// candidate was computed (the queue's only key), the point the merged
    /// vertex takes and the normal it is to carry.
    struct CollapseCandidate
    {
        index_t edge;
        double cost;
        double length;
        Point< 3 > point;
        absl::optional< Vector< 3 > > normal;
    };

    /// a ranks below b when its length is not smaller: the top holds a
    /// smallest length, and a comparison with NaN never climbs.
    struct CandidateOrder
    {
        bool operator()(
            const CollapseCandidate& a, const CollapseCandidate& b ) const
        {
            return a.length >= b.length;
        }
    };

    /// Binary heap of candidates, smallest length on top. Written out (not
    /// std::priority_queue) because the order of equal lengths matters:
    /// on a push, the later entry rises above equal ones; on a pop, the
    /// left child wins a tie. Entries are never updated in place: stale
    /// ones are filtered by the caller when they come to the top.
    class CandidateQueue
    {
    public:
        bool empty() const
        {
            return heap_.empty();
        }
        std::size_t size() const
        {
            return heap_.size();
        }
        std::size_t capacity() const
        {
            return heap_.capacity();
        }
        /// Entries in heap order (position 0 is the top).
        const std::vector< CollapseCandidate >& entries() const
        {
            return heap_;
        }

        void push( const CollapseCandidate& candidate );
        /// Removes and returns the top; the queue must not be empty.
        CollapseCandidate pop();

    private:
        void sift_up( std::size_t hole, const CollapseCandidate& value );

        std::vector< CollapseCandidate > heap_;
        CandidateOrder ranks_below_;
    };
} // namespace quarn
