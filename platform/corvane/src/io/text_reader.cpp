/*
 * Cuts text into tokens and converts them to numbers, with errors that carry the line number. All
 * reading moves one shared position forward, and the line count rises whenever at_end() or
 * skip_line() passes a line end. next_token() crosses lines, while next_token_in_line() stops at
 * them. Tokens are views into the caller's text, so that text must outlive both the reader and the
 * tokens.
 */
#include "text_reader.hpp"

#include <charconv>
#include <cmath>

#include <absl/strings/escaping.h>

namespace
{
    // The line feed is left out because it must be counted. The carriage return is included, so
    // files with Windows line ends give the same tokens.
    bool is_space( char c )
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
    }
} // namespace

namespace quarn
{
    namespace detail
    {
        TextReader::TextReader( absl::string_view content,
            absl::string_view name,
            absl::string_view context,
            char comment )
            : content_( content ),
              name_( name ),
              context_( context ),
              comment_( comment )
        {
        }

        void TextReader::skip_spaces_in_line()
        {
            while( position_ < content_.size() )
            {
                const char c = content_[position_];
                if( is_space( c ) )
                {
                    position_++;
                }
                else if( comment_ != '\0' && c == comment_ )
                {
                    // Stops on the line feed instead of after it, so that at_end() still sees and
                    // counts it.
                    const auto end = content_.find( '\n', position_ );
                    position_ =
                        end == absl::string_view::npos ? content_.size() : end;
                }
                else
                {
                    return;
                }
            }
        }

        // Not a pure query: it moves past blank lines and comments and updates the line number.
        // Afterwards the position is at a token or at the end of the text.
        bool TextReader::at_end()
        {
            while( true )
            {
                skip_spaces_in_line();
                if( position_ < content_.size() && content_[position_] == '\n' )
                {
                    position_++;
                    line_++;
                    continue;
                }
                return position_ == content_.size();
            }
        }

        // Once at_end() returns false, the position is on a token character. The result is then at
        // least one character long, so an empty token can only mean the end of the text.
        absl::string_view TextReader::next_token()
        {
            if( at_end() )
            {
                return {};
            }
            return next_token_in_line();
        }

        absl::string_view TextReader::next_token_in_line()
        {
            skip_spaces_in_line();
            const auto start = position_;
            while( position_ < content_.size() )
            {
                const char c = content_[position_];
                // A comment mark ends a token even without a space: with '#' as the mark, "2#x"
                // yields "2".
                if( c == '\n' || is_space( c )
                    || ( comment_ != '\0' && c == comment_ ) )
                {
                    break;
                }
                position_++;
            }
            return content_.substr( start, position_ - start );
        }

        // A token's line end is not consumed with it, so calling this right after a token drops
        // the rest of that token's line. On a last line without a line feed the number stays
        // unchanged.
        void TextReader::skip_line()
        {
            const auto end = content_.find( '\n', position_ );
            if( end == absl::string_view::npos )
            {
                position_ = content_.size();
                return;
            }
            position_ = end + 1;
            line_++;
        }

        // `what` only labels the error message; the token is not compared with it.
        absl::string_view TextReader::expect_token( absl::string_view what )
        {
            const auto token = next_token();
            if( token.empty() )
            {
                fail( "unexpected end of file in ", what );
            }
            return token;
        }

        double TextReader::to_double(
            absl::string_view token, absl::string_view what )
        {
            const char* begin = token.data();
            const char* end = begin + token.size();
            // std::from_chars does not accept a leading plus sign, so it is stepped over first.
            if( begin != end && *begin == '+' )
            {
                begin++;
            }
            double value = 0;
            const auto result = std::from_chars( begin, end, value );
            if( result.ec == std::errc::result_out_of_range )
            {
                fail( "number ", quote_token( token ), " out of range in ",
                    what );
            }
            // Requires the whole token to be used: "1.5x" stops at the x and is refused, as is an
            // empty token.
            if( result.ec != std::errc() || result.ptr != end )
            {
                fail( "expected a number in ", what, ", got ",
                    quote_token( token ) );
            }
            return value;
        }

        double TextReader::to_coordinate(
            absl::string_view token, absl::string_view what )
        {
            const double value = to_double( token, what );
            // std::from_chars accepts "inf" and "nan", so to_double() lets them through and they
            // are stopped here.
            if( !std::isfinite( value ) )
            {
                fail( "non-finite coordinate ", quote_token( token ), " in ",
                    what );
            }
            return value;
        }

        std::int64_t TextReader::to_integer(
            absl::string_view token, absl::string_view what )
        {
            const char* begin = token.data();
            const char* end = begin + token.size();
            if( begin != end && *begin == '+' )
            {
                begin++;
            }
            std::int64_t value = 0;
            // Parses decimal digits only, so "3.0" stops at the point and fails the check on the
            // end pointer below. 9223372036854775808, one above the largest 64-bit value, is
            // reported as out of range.
            const auto result = std::from_chars( begin, end, value );
            if( result.ec == std::errc::result_out_of_range )
            {
                fail( "integer ", quote_token( token ), " out of range in ",
                    what );
            }
            if( result.ec != std::errc() || result.ptr != end )
            {
                fail( "expected an integer in ", what, ", got ",
                    quote_token( token ) );
            }
            return value;
        }

        std::string quote_token( absl::string_view token )
        {
            constexpr size_t MAX_SHOWN = 32;
            // The limit counts bytes before escaping. A 40-byte token shows its first 32 bytes
            // followed by dots, and since an unprintable byte becomes four characters such as
            // \x01, the message can be longer than 32 characters.
            const bool cut = token.size() > MAX_SHOWN;
            return absl::StrCat( "'",
                absl::CHexEscape( token.substr( 0, MAX_SHOWN ) ),
                cut ? "...'" : "'" );
        }
    } // namespace detail
} // namespace quarn
