// Large allocations of the tool's process asked to be backed by huge pages.
//
// The simplifier reads the surface's arrays, attributes and quadrics at
// random over hundreds of megabytes; with small pages nearly every such read
// is a TLB miss as well. The advice is given as soon as a large block is
// allocated, before its pages are first written, so the kernel backs it with
// huge pages from the start (nothing to copy later). Advice only: where the
// kernel declines, nothing changes. Blocks still come from malloc and go back
// through free, as the default operator delete does. Left out under
// AddressSanitizer, whose own operator new tells malloc's blocks from new's.

#if defined( __has_feature )
#if __has_feature( address_sanitizer )
#define QUARN_ADDRESS_SANITIZER 1
#endif
#endif
#if defined( __SANITIZE_ADDRESS__ )
#define QUARN_ADDRESS_SANITIZER 1
#endif

#ifndef QUARN_ADDRESS_SANITIZER

#include <cstdint>
#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace
{
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{ 1 } << 21;
    // Smaller blocks hold no whole huge page worth the advice.
    constexpr std::size_t LARGE_BLOCK = 4 * HUGE_PAGE;

    void advise_huge_pages( void* block, std::size_t size )
    {
#ifdef __linux__
        const auto begin = reinterpret_cast< std::uintptr_t >( block );
        const auto first = ( begin + HUGE_PAGE - 1 ) & ~( HUGE_PAGE - 1 );
        const auto last = ( begin + size ) & ~( HUGE_PAGE - 1 );
        if( last > first )
        {
            ::madvise( reinterpret_cast< void* >( first ), last - first, MADV_HUGEPAGE );
        }
#else
        (void) block;
        (void) size;
#endif
    }
} // namespace

void* operator new( std::size_t size )
{
    if( size == 0 )
    {
        size = 1;
    }
    while( true )
    {
        if( auto* block = std::malloc( size ) )
        {
            if( size >= LARGE_BLOCK )
            {
                advise_huge_pages( block, size );
            }
            return block;
        }
        const auto handler = std::get_new_handler();
        if( handler == nullptr )
        {
            throw std::bad_alloc();
        }
        handler();
    }
}

void* operator new[]( std::size_t size )
{
    return ::operator new( size );
}

void* operator new( std::size_t size, const std::nothrow_t& ) noexcept
{
    try
    {
        return ::operator new( size );
    }
    catch( ... )
    {
        return nullptr;
    }
}

void* operator new[]( std::size_t size, const std::nothrow_t& ) noexcept
{
    return ::operator new( size, std::nothrow );
}

#endif
