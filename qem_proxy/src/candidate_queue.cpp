#include "candidate_queue.hpp"

#include <algorithm>
#include <cassert>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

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

    namespace
    {
        constexpr std::size_t MAPPED_FROM_BYTES = std::size_t{ 1 } << 20;
        // Positions of the heap's first nine levels (8 KiB of keys): a pop
        // asks for the levels below it only from there on.
        constexpr std::size_t CACHED_LEVELS_END = 511;
    } // namespace

    GrowableBlock::~GrowableBlock()
    {
        reset();
    }

    void GrowableBlock::reset()
    {
#ifdef __linux__
        if( mapped_ )
        {
            ::munmap( data_, bytes_ );
        }
        else
#endif
        {
            std::free( data_ );
        }
        data_ = nullptr;
        bytes_ = 0;
        mapped_ = false;
    }

    void GrowableBlock::grow( std::size_t bytes, std::size_t used )
    {
        if( bytes <= bytes_ )
        {
            return;
        }
#ifdef __linux__
        if( bytes >= MAPPED_FROM_BYTES )
        {
            const auto page = static_cast< std::size_t >( ::sysconf( _SC_PAGESIZE ) );
            bytes = ( bytes + page - 1 ) / page * page;
            void* mapped = MAP_FAILED;
            if( mapped_ )
            {
                mapped = ::mremap( data_, bytes_, bytes, MREMAP_MAYMOVE );
            }
            else
            {
                mapped = ::mmap( nullptr, bytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0 );
                if( mapped != MAP_FAILED )
                {
                    if( used > 0 )
                    {
                        std::memcpy( mapped, data_, used );
                    }
                    std::free( data_ );
                }
            }
            if( mapped == MAP_FAILED )
            {
                throw std::bad_alloc();
            }
            data_ = mapped;
            bytes_ = bytes;
            mapped_ = true;
            return;
        }
#endif
        (void) used;
        auto* block = std::realloc( data_, bytes );
        if( block == nullptr )
        {
            throw std::bad_alloc();
        }
        data_ = block;
        bytes_ = bytes;
    }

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
            free_slot_ = slots_[slot].kept_vertex;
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
                // The way down is a chain of cache misses in a large heap:
                // ask for the next two levels below both children (one line
                // holds four keys of a level, see PodArray) while comparing.
                const auto grandchildren = 4 * hole + 3;
                // (The top levels, a few kilobytes, stay in the caches.)
                if( hole >= CACHED_LEVELS_END && grandchildren + 12 < n )
                {
                    __builtin_prefetch( heap + grandchildren );
                    __builtin_prefetch( heap + 2 * grandchildren + 1 );
                    __builtin_prefetch( heap + 2 * grandchildren + 5 );
                }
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
