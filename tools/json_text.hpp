/*
 * Escapes quotes, backslashes and control characters below 0x20 byte by byte and copies the rest
 * unchanged, including bytes from 0x80 up.
 */
#pragma once

#include <cstdio>
#include <string>

namespace quarn
{
    /// The text as a JSON string literal, quotes included.
    inline std::string json_string( const std::string& text )
    {
        std::string out = "\"";
        // Unsigned, since negative values would pass the test for control characters below 0x20.
        for( const unsigned char c : text )
        {
            switch( c )
            {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if( c < 0x20 )
                {
                    char buffer[8];
                    std::snprintf( buffer, sizeof( buffer ), "\\u%04x", c );
                    out += buffer;
                }
                else
                {
                    out += static_cast< char >( c );
                }
            }
        }
        return out + "\"";
    }
} // namespace quarn
