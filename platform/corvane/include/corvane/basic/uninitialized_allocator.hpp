#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace quarn
{
    /// std::allocator whose construction without arguments leaves trivial
    /// values uninitialized: a vector resized with it only reserves its
    /// memory, which the threads that fill the ranges of it then touch
    /// first (pages of a fresh array are zeroed by whoever touches them, on
    /// one thread otherwise). Construction with arguments, as resize(n,
    /// value) does, is the usual one.
    template < typename T >
    struct UninitializedAllocator : std::allocator< T >
    {
        template < typename U >
        struct rebind
        {
            using other = UninitializedAllocator< U >;
        };

        UninitializedAllocator() = default;
        template < typename U >
        UninitializedAllocator( const UninitializedAllocator< U >& ) noexcept
        {
        }

        template < typename U >
        void construct( U* at ) noexcept( std::is_nothrow_default_constructible< U >::value )
        {
            ::new( static_cast< void* >( at ) ) U;
        }
        template < typename U, typename... Args >
        void construct( U* at, Args&&... args )
        {
            ::new( static_cast< void* >( at ) ) U( std::forward< Args >( args )... );
        }
    };
} // namespace quarn
