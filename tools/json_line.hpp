#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quarn
{
    /// The value as one line of JSON (no line end), `{"key": value, ...}`,
    /// members in their order. Strings that are not valid UTF-8 (file names
    /// are bytes) keep every byte: each byte that is not part of a valid
    /// UTF-8 sequence is written as the escape \udcXX (XX its value), as
    /// Python's surrogateescape does, so that the line parses in strict
    /// parsers and os.fsencode() gives the original name back.
    std::string json_line( const nlohmann::ordered_json& value );

    /// Parses one line json_line() wrote (or any JSON text), turning the
    /// \udcXX escapes of lone low surrogates back into their bytes. Throws
    /// nlohmann::json::exception on a text that is not JSON.
    nlohmann::ordered_json parse_json_line( const std::string& line );

    /// The number, or null when it is not finite (JSON has no inf or nan).
    nlohmann::ordered_json finite_or_null( double value );
} // namespace quarn
