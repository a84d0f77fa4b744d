#pragma once

#include <string>

namespace quarn
{
    /// Appends the shortest decimal text that reads back as exactly `value`
    /// (every file the libraries write as text and read back uses it).
    void append_double( std::string& text, double value );

    /// Appends the shortest decimal text that reads back as exactly `value`
    /// in single precision (files that store floats).
    void append_float( std::string& text, float value );

    /// The shortest decimal text that reads back as exactly `value`.
    std::string double_text( double value );
} // namespace quarn
