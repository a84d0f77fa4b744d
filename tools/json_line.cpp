/*
 * Turns JSON values into single lines and back while keeping the bytes of strings that are not
 * UTF-8. Both directions pass through a marked form that the library accepts: writing marks the
 * strings, dumps the value and then rewrites the dump, while reading rewrites the line first,
 * parses it and then unmarks the strings. The marker, its escape and the two hex digits after it
 * are shared by both directions, so a change on one side needs its counterpart on the other.
 */
#include "json_line.hpp"

#include <corvane/basic/utf8.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>

namespace quarn
{
    namespace
    {
        using Json = nlohmann::ordered_json;

        // Inside strings handed to the library, a byte that is not UTF-8 is
        // carried as MARK and two hex digits, and a MARK of the text itself
        // as two MARKs; the library writes MARK as this escape.
        constexpr char MARK = '\x01';
        constexpr const char* MARK_ESCAPE = "\\u0001";
        constexpr std::size_t ESCAPE_SIZE = 6;

        // Returns -1 for a character that is no hex digit, so callers test for >= 0.
        int hex_value( char c )
        {
            if( c >= '0' && c <= '9' )
            {
                return c - '0';
            }
            if( c >= 'a' && c <= 'f' )
            {
                return c - 'a' + 10;
            }
            if( c >= 'A' && c <= 'F' )
            {
                return c - 'A' + 10;
            }
            return -1;
        }

        std::string marked( const std::string& text )
        {
            std::string out;
            out.reserve( text.size() );
            for( std::size_t i = 0; i < text.size(); )
            {
                if( text[i] == MARK )
                {
                    // Doubled so that a real 0x01 followed by the text ff is not taken for the
                    // carried byte 0xff.
                    out += { MARK, MARK };
                    i++;
                    continue;
                }
                const auto length =
                    utf8_sequence_length( absl::string_view{ text }.substr( i ) );
                if( length == 0 )
                {
                    char hex[3];
                    // Without the cast a negative char would be widened to ffffffXX, and the
                    // buffer would keep only its first two digits.
                    std::snprintf( hex, sizeof( hex ), "%02x",
                        static_cast< unsigned char >( text[i] ) );
                    out += MARK;
                    out += hex;
                    i++;
                    continue;
                }
                out.append( text, i, length );
                i += length;
            }
            return out;
        }

        // Undoes marked(): MARK f f becomes 15 * 16 + 15 = 255, the byte 0xff, and two MARKs
        // become one.
        std::string unmarked( const std::string& text )
        {
            std::string out;
            out.reserve( text.size() );
            for( std::size_t i = 0; i < text.size(); i++ )
            {
                if( text[i] != MARK )
                {
                    out += text[i];
                }
                else if( i + 1 < text.size() && text[i + 1] == MARK )
                {
                    out += MARK;
                    i++;
                }
                else if( i + 2 < text.size() && hex_value( text[i + 1] ) >= 0
                         && hex_value( text[i + 2] ) >= 0 )
                {
                    out += static_cast< char >(
                        hex_value( text[i + 1] ) * 16 + hex_value( text[i + 2] ) );
                    i += 2;
                }
                else
                {
                    // A MARK followed by neither form is kept as it stands, so this never fails.
                    out += MARK;
                }
            }
            return out;
        }

        /// Applies `change` to every string of the value, keys included.
        template < typename Change >
        Json map_strings( const Json& value, const Change& change )
        {
            if( value.is_string() )
            {
                return change( value.get< std::string >() );
            }
            if( value.is_array() )
            {
                Json out = Json::array();
                for( const auto& item : value )
                {
                    out.push_back( map_strings( item, change ) );
                }
                return out;
            }
            if( value.is_object() )
            {
                Json out = Json::object();
                for( const auto& [key, item] : value.items() )
                {
                    // A new key goes to the end, which keeps the members in order. If two keys
                    // become equal through the change, the later value replaces the earlier one.
                    out[change( key )] = map_strings( item, change );
                }
                return out;
            }
            return value;
        }

        /// Whether the \uXXXX escape at `i` (after the backslash) is MARK's.
        bool is_mark_escape( const std::string& text, std::size_t i )
        {
            // compare() stops at the end of the text, so a shorter tail simply does not match; `i`
            // itself must not exceed the size, or it throws.
            return text.compare( i, ESCAPE_SIZE, MARK_ESCAPE ) == 0;
        }
    } // namespace

    std::string json_line( const Json& value )
    {
        // Marking comes first because dump() throws on strings that are not valid UTF-8.
        const auto compact = map_strings( value, marked ).dump();
        // Spaces after ':' and ',' outside strings, and MARK escapes back
        // into the bytes they carry: \udcXX.
        std::string out;
        out.reserve( compact.size() + compact.size() / 8 );
        bool in_string = false;
        for( std::size_t i = 0; i < compact.size(); i++ )
        {
            const char c = compact[i];
            if( !in_string )
            {
                out += c;
                if( c == '"' )
                {
                    in_string = true;
                }
                else if( c == ':' || c == ',' )
                {
                    out += ' ';
                }
                continue;
            }
            if( c == '"' )
            {
                in_string = false;
                out += c;
            }
            else if( c == '\\' && is_mark_escape( compact, i ) )
            {
                const auto next = i + ESCAPE_SIZE;
                // Two escapes in a row stand for one real 0x01, written once. The closing quote
                // still lies ahead, so `next` is within the text.
                if( is_mark_escape( compact, next ) )
                {
                    out += MARK_ESCAPE;
                    i = next + ESCAPE_SIZE - 1;
                }
                else
                {
                    out += "\\udc";
                    out.append( compact, next, 2 );
                    i = next + 1;
                }
            }
            else if( c == '\\' )
            {
                out += c;
                out += compact[++i];
            }
            else
            {
                out += c;
            }
        }
        return out;
    }

    Json parse_json_line( const std::string& line )
    {
        // Lone low surrogates \udcXX become MARK escapes (and MARKs of the
        // text two of them) before the library, which refuses lone
        // surrogates, parses the line; the strings are then unmarked.
        std::string text;
        text.reserve( line.size() );
        bool in_string = false;
        // Set only directly after a high surrogate escape, where a low one completes a pair and
        // must stay as it is.
        bool after_high_surrogate = false;
        for( std::size_t i = 0; i < line.size(); i++ )
        {
            const char c = line[i];
            if( !in_string || c != '\\' )
            {
                if( c == '"' )
                {
                    in_string = !in_string;
                }
                text += c;
                after_high_surrogate = false;
                continue;
            }
            if( i + 1 >= line.size() )
            {
                // A backslash that ends the line is passed on for the library to refuse.
                text += c;
                break;
            }
            if( line[i + 1] != 'u' || i + ESCAPE_SIZE > line.size() )
            {
                text += c;
                text += line[++i];
                after_high_surrogate = false;
                continue;
            }
            const auto escape = line.substr( i, ESCAPE_SIZE );
            if( !std::all_of( escape.begin() + 2, escape.end(),
                    []( char digit ) { return hex_value( digit ) >= 0; } ) )
            {
                // Not an escape: the library says so.
                text += escape;
                after_high_surrogate = false;
                i += ESCAPE_SIZE - 1;
                continue;
            }
            const auto code = std::strtoul( escape.c_str() + 2, nullptr, 16 );
            const bool high = code >= 0xD800 && code <= 0xDBFF;
            const bool low = code >= 0xDC00 && code <= 0xDFFF;
            if( low && !after_high_surrogate && code <= 0xDCFF && code >= 0xDC80 )
            {
                char hex[3];
                std::snprintf( hex, sizeof( hex ), "%02x",
                    static_cast< unsigned >( code & 0xFF ) );
                text += MARK_ESCAPE;
                text += hex;
            }
            else if( code == static_cast< unsigned char >( MARK ) )
            {
                text += MARK_ESCAPE;
                // Doubled as in marked(), so that unmarked() gives back a single 0x01.
                text += MARK_ESCAPE;
            }
            else
            {
                text += escape;
            }
            after_high_surrogate = high;
            i += ESCAPE_SIZE - 1;
        }
        return map_strings( Json::parse( text ), unmarked );
    }

    Json finite_or_null( double value )
    {
        return std::isfinite( value ) ? Json( value ) : Json();
    }
} // namespace quarn
