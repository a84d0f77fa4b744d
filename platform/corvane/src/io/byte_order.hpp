/*
 * Reads and writes values in a chosen byte order, whatever the order of the host. Bytes are
 * swapped only when the two orders differ.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quarn
{
    namespace detail
    {
        constexpr bool HOST_IS_LITTLE_ENDIAN =
            __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

        template < typename T >
        T swap_bytes( T value )
        {
            static_assert( std::is_trivially_copyable< T >::value, "" );
            unsigned char bytes[sizeof( T )];
            std::memcpy( bytes, &value, sizeof( T ) );
            // Swaps from both ends towards the middle: the bytes 01 02 03 04 become 04 03 02 01
            // after two steps. A single byte is left alone.
            for( size_t i = 0; i < sizeof( T ) / 2; i++ )
            {
                const auto tmp = bytes[i];
                bytes[i] = bytes[sizeof( T ) - 1 - i];
                bytes[sizeof( T ) - 1 - i] = tmp;
            }
            std::memcpy( &value, bytes, sizeof( T ) );
            return value;
        }

        /// Reads a T stored at `data` (any alignment) in the given byte order.
        template < typename T >
        T load( const char* data, bool little_endian )
        {
            T value;
            // Copied rather than read through a cast pointer, which would need aligned data. The
            // caller ensures that sizeof( T ) bytes are readable.
            std::memcpy( &value, data, sizeof( T ) );
            return little_endian == HOST_IS_LITTLE_ENDIAN ? value
                                                          : swap_bytes( value );
        }

        template < typename T >
        T load_le( const char* data )
        {
            return load< T >( data, true );
        }

        /// Stores a T at `data` in little-endian byte order.
        template < typename T >
        void store_le( char* data, T value )
        {
            if( !HOST_IS_LITTLE_ENDIAN )
            {
                // Changes the local copy only; the caller's value keeps its order.
                value = swap_bytes( value );
            }
            std::memcpy( data, &value, sizeof( T ) );
        }
    } // namespace detail
} // namespace quarn
