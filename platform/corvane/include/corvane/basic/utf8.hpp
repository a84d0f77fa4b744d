#pragma once

#include <cstddef>

#include <absl/strings/string_view.h>

namespace quarn
{
    /// Length of the valid UTF-8 sequence that starts the text (1 for an
    /// ASCII byte), or 0 when it is not UTF-8 (RFC 3629: no overlong forms,
    /// no surrogates, nothing past U+10FFFF, nothing cut short).
    inline std::size_t utf8_sequence_length( absl::string_view text )
    {
        if( text.empty() )
        {
            return 0;
        }
        const auto byte = [&text]( std::size_t i ) {
            return static_cast< unsigned char >( text[i] );
        };
        const auto lead = byte( 0 );
        if( lead < 0x80 )
        {
            return 1;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if( lead >= 0xC2 && lead <= 0xDF )
        {
            length = 2;
        }
        else if( lead >= 0xE0 && lead <= 0xEF )
        {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        }
        else if( lead >= 0xF0 && lead <= 0xF4 )
        {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        else
        {
            return 0;
        }
        if( text.size() < length || byte( 1 ) < low || byte( 1 ) > high )
        {
            return 0;
        }
        for( std::size_t i = 2; i < length; i++ )
        {
            if( ( byte( i ) & 0xC0 ) != 0x80 )
            {
                return 0;
            }
        }
        return length;
    }
} // namespace quarn
