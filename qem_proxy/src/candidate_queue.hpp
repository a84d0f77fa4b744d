#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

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

    /// What the heap moves: the ranking length, the edge (so that the
    /// entries of removed edges are dropped without reading the rest) and
    /// the slot that holds the rest.
    struct QueueKey
    {
        double length;
        index_t edge;
        index_t slot;
    };

    /// The rest of a queued candidate, 36 bytes. The collapse keeps
    /// kept_vertex in its place (the point is its position: vertices never
    /// move while the simplifier runs); by the time the candidate is popped
    /// it may no longer be an end of the edge, and the collapse is then
    /// refused. A normal's components are at most 1 in magnitude, so a NaN
    /// marks a candidate without one.
#pragma pack( push, 4 )
    struct CandidatePayload
    {
        double cost;
        double normal[3];
        index_t kept_vertex;

        bool has_normal() const
        {
            return normal[0] == normal[0];
        }
        void set_normal( const std::array< double, 3 >& value )
        {
            normal[0] = value[0];
            normal[1] = value[1];
            normal[2] = value[2];
        }
        void clear_normal()
        {
            normal[0] = std::numeric_limits< double >::quiet_NaN();
            normal[1] = 0;
            normal[2] = 0;
        }
        /// The normal, or the zero vector when there is none.
        Vector< 3 > normal_or_zero() const
        {
            return has_normal() ? Vector< 3 >{ { normal[0], normal[1], normal[2] } }
                                : Vector< 3 >{};
        }
    };
#pragma pack( pop )
    static_assert( sizeof( CandidatePayload ) == 36, "" );

    /// Raw storage for PodArray: malloc'ed, and on Linux, from 1 MiB on,
    /// mapped pages grown by mremap, which moves the pages instead of copying
    /// them (so a growth never holds the old and the new block at once, and
    /// pages never written are never resident).
    class GrowableBlock
    {
    public:
        GrowableBlock() = default;
        GrowableBlock( const GrowableBlock& ) = delete;
        GrowableBlock& operator=( const GrowableBlock& ) = delete;
        ~GrowableBlock();

        void* data() const
        {
            return data_;
        }
        /// Grows to at least `bytes`, keeping the first `used` bytes.
        void grow( std::size_t bytes, std::size_t used );
        /// Gives the memory back.
        void reset();

    private:
        void* data_{ nullptr };
        std::size_t bytes_{ 0 };
        bool mapped_{ false };
    };

    /// A growable array of trivially copyable values. For values whose size
    /// divides a cache line, element 3 starts a line: the two children of a
    /// heap node, and its four grandchildren, then share one.
    template < typename T >
    class PodArray
    {
        static_assert( std::is_trivially_copyable< T >::value, "" );

    public:
        std::size_t size() const
        {
            return size_;
        }
        std::size_t capacity() const
        {
            return capacity_;
        }
        T* data()
        {
            return data_;
        }
        const T* data() const
        {
            return data_;
        }
        T& operator[]( std::size_t i )
        {
            return data_[i];
        }
        const T& operator[]( std::size_t i ) const
        {
            return data_[i];
        }

        /// Room for exactly `capacity` values when there is less.
        void reserve( std::size_t capacity )
        {
            if( capacity <= capacity_ )
            {
                return;
            }
            const auto old_shift = shift_;
            block_.grow( ( capacity + PADDING ) * sizeof( T ),
                ( size_ + old_shift ) * sizeof( T ) );
            auto* base = static_cast< T* >( block_.data() );
            shift_ = line_shift( base );
            if( shift_ != old_shift && size_ > 0 )
            {
                std::memmove( base + shift_, base + old_shift, size_ * sizeof( T ) );
            }
            data_ = base + shift_;
            capacity_ = capacity;
        }
        void resize( std::size_t size )
        {
            reserve( size );
            size_ = size;
        }
        void pop_back()
        {
            size_--;
        }
        /// Empty, with the memory given back.
        void reset()
        {
            block_.reset();
            data_ = nullptr;
            shift_ = 0;
            size_ = 0;
            capacity_ = 0;
        }

    private:
        static constexpr bool ALIGNED = 64 % sizeof( T ) == 0;
        static constexpr std::size_t PADDING = ALIGNED ? 64 / sizeof( T ) : 0;

        /// Elements to skip so that element 3 starts a cache line.
        static std::size_t line_shift( const T* base )
        {
            if( !ALIGNED )
            {
                return 0;
            }
            const auto address = reinterpret_cast< std::uintptr_t >( base + 3 );
            const auto misalignment = address % 64;
            return misalignment == 0 ? 0 : ( 64 - misalignment ) / sizeof( T );
        }

        GrowableBlock block_;
        T* data_{ nullptr };
        std::size_t shift_{ 0 };
        std::size_t size_{ 0 };
        std::size_t capacity_{ 0 };
    };

    /// Binary heap of candidates, smallest length on top. Written out (not
    /// std::priority_queue) because the order of equal lengths matters:
    /// on a push, the later entry rises above equal ones; on a pop, the
    /// left child wins a tie. Entries are never updated in place: stale
    /// ones are filtered by the caller when they come to the top.
    ///
    /// The heap holds 16-byte keys; the rest of each candidate waits in a
    /// slot of a side array, recycled once the caller releases it. The heap
    /// grows by half again (at least one) when full and never shrinks.
    class CandidateQueue
    {
    public:
        bool empty() const
        {
            return heap_.size() == 0;
        }
        std::size_t size() const
        {
            return heap_.size();
        }
        std::size_t capacity() const
        {
            return heap_.capacity();
        }
        /// Key at a heap position (0 is the top).
        const QueueKey& key( std::size_t position ) const
        {
            return heap_[position];
        }

        void push( double length, index_t edge, const CandidatePayload& payload );
        /// Removes the top and returns its key; the queue must not be
        /// empty. The slot stays the caller's until released.
        QueueKey pop();
        const CandidatePayload& payload( index_t slot ) const
        {
            return slots_[slot];
        }
        /// Asks for the top's slot ahead of its pop.
        void prefetch_top_payload() const
        {
            if( !empty() )
            {
                __builtin_prefetch( &slots_[heap_[0].slot] );
            }
        }
        void release( index_t slot )
        {
            slots_[slot].kept_vertex = free_slot_;
            free_slot_ = slot;
        }
        /// Slots in use or free, at most.
        std::size_t nb_slots() const
        {
            return slots_.size();
        }
        /// Drops every entry and gives the memory back (once a pass is over,
        /// before the surface is cleaned).
        void clear_and_release()
        {
            heap_.reset();
            slots_.reset();
            free_slot_ = NO_ID;
        }

    private:
        void sift_up( std::size_t hole, const QueueKey& value );
        index_t take_slot();

        PodArray< QueueKey > heap_;
        PodArray< CandidatePayload > slots_;
        index_t free_slot_{ NO_ID };
    };
} // namespace quarn
