/*
 * Appends numbers as the shortest text that reads back to the same value, independent of the
 * locale.
 */
#include <corvane/basic/number_text.hpp>

#include <charconv>

namespace quarn
{
    void append_double( std::string& text, double value )
    {
        // 24 characters hold the longest shortest form: "-2.2250738585072014e-308".
        char buffer[32];
        const auto result = std::to_chars( buffer, buffer + sizeof( buffer ), value );
        // to_chars writes no terminating null, so the end comes from result.ptr.
        text.append( buffer, result.ptr );
    }

    // Kept apart from the double version: 0.1f gives 0.1 here, but 0.10000000149011612 once
    // widened to double.
    void append_float( std::string& text, float value )
    {
        char buffer[32];
        const auto result = std::to_chars( buffer, buffer + sizeof( buffer ), value );
        text.append( buffer, result.ptr );
    }

    std::string double_text( double value )
    {
        std::string text;
        append_double( text, value );
        return text;
    }
} // namespace quarn
