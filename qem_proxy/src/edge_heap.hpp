#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <corvane/basic/common.hpp>

namespace quarn
{
    /// A min-heap of edges keyed by a cost, at most one entry per edge: a new
    /// cost for a queued edge moves its entry (no stale entries to pop), so
    /// the heap never holds more than the surface's edges. Ties go to the
    /// smaller edge index, so the order does not depend on the history of
    /// the heap. Four children per node: half the levels of a binary heap,
    /// so half the cache misses per move on a heap of millions. 16 bytes per
    /// edge.
    class EdgeHeap
    {
      public:
        explicit EdgeHeap( index_t nb_edges ) : position_( nb_edges, NO_ID )
        {
            entries_.reserve( nb_edges );
        }

        bool empty() const
        {
            return entries_.empty();
        }
        std::size_t size() const
        {
            return entries_.size();
        }
        bool contains( index_t edge ) const
        {
            return position_[edge] != NO_ID;
        }

        /// Adds an edge that is not queued without ordering the heap; call
        /// order() before any other operation.
        void append( index_t edge, double cost )
        {
            position_[edge] = static_cast< index_t >( entries_.size() );
            entries_.push_back( { static_cast< float >( cost ), edge } );
        }

        /// Orders the appended entries, in linear time.
        void order()
        {
            const auto size = static_cast< index_t >( entries_.size() );
            if( size < 2 )
            {
                return;
            }
            for( auto at = ( size - 2 ) / ARITY + 1; at-- > 0; )
            {
                sift_down( at );
            }
        }

        /// Queues the edge with the cost, or moves it there.
        void set( index_t edge, double cost )
        {
            auto at = position_[edge];
            if( at == NO_ID )
            {
                at = static_cast< index_t >( entries_.size() );
                entries_.push_back( { static_cast< float >( cost ), edge } );
                position_[edge] = at;
                sift_up( at );
                return;
            }
            const bool lower = static_cast< float >( cost ) < entries_[at].cost;
            entries_[at].cost = static_cast< float >( cost );
            if( lower )
            {
                sift_up( at );
            }
            else
            {
                sift_down( at );
            }
        }

        /// Takes the edge out of the queue, if it is in.
        void remove( index_t edge )
        {
            const auto at = position_[edge];
            if( at == NO_ID )
            {
                return;
            }
            position_[edge] = NO_ID;
            const auto last = entries_.back();
            entries_.pop_back();
            if( at == entries_.size() )
            {
                return;
            }
            entries_[at] = last;
            position_[last.edge] = at;
            sift_up( at );
            sift_down( position_[last.edge] );
        }

        /// A float key: eight bytes an entry, so that a sift touches half
        /// the memory (4% of a 1.4M-triangle run); its 24 bits still order
        /// the costs, which are squared fractions of the diagonal.
        struct Entry
        {
            float cost;
            index_t edge;
        };

        const Entry& top() const
        {
            return entries_.front();
        }

        /// Removes and returns the cheapest entry; the heap must not be
        /// empty.
        Entry pop()
        {
            const auto result = entries_.front();
            remove( result.edge );
            return result;
        }

      private:
        static constexpr index_t ARITY = 4;

        static bool before( const Entry& a, const Entry& b )
        {
            return a.cost < b.cost || ( a.cost == b.cost && a.edge < b.edge );
        }

        void place( index_t at, const Entry& entry )
        {
            entries_[at] = entry;
            position_[entry.edge] = at;
        }

        void sift_up( index_t at )
        {
            const auto entry = entries_[at];
            while( at > 0 )
            {
                const auto parent = ( at - 1 ) / ARITY;
                if( !before( entry, entries_[parent] ) )
                {
                    break;
                }
                place( at, entries_[parent] );
                at = parent;
            }
            place( at, entry );
        }

        void sift_down( index_t at )
        {
            const auto entry = entries_[at];
            const auto size = static_cast< index_t >( entries_.size() );
            while( true )
            {
                const auto first = ARITY * at + 1;
                if( first >= size )
                {
                    break;
                }
                auto child = first;
                const auto last = std::min( first + ARITY, size );
                for( auto c = first + 1; c < last; c++ )
                {
                    if( before( entries_[c], entries_[child] ) )
                    {
                        child = c;
                    }
                }
                if( !before( entries_[child], entry ) )
                {
                    break;
                }
                place( at, entries_[child] );
                at = child;
            }
            place( at, entry );
        }

        std::vector< Entry > entries_;
        /// Where each edge's entry is, NO_ID when it is not queued.
        std::vector< index_t > position_;
    };
} // namespace quarn
