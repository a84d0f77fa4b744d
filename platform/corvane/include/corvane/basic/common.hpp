#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include <absl/strings/str_cat.h>

namespace quarn
{
    /// Index and count type of every mesh element.
    using index_t = std::uint32_t;
    /// Position of a vertex inside a polygon, or of a polygon inside a solid.
    using local_index_t = std::uint8_t;

    /// Marks a missing index: all bits set.
    constexpr index_t NO_ID = std::numeric_limits< index_t >::max();
    constexpr local_index_t NO_LID =
        std::numeric_limits< local_index_t >::max();

    /// The mesh library's exception. Messages start with "[Class::function]".
    class CorvaneException : public std::runtime_error
    {
    public:
        explicit CorvaneException( const std::string& message )
            : std::runtime_error( message )
        {
        }

        template < typename... Args >
        explicit CorvaneException( const Args&... message )
            : std::runtime_error( absl::StrCat( message... ) )
        {
        }
    };
} // namespace quarn

/// Throws CorvaneException built from the message pieces when the condition fails.
#define CORVANE_EXCEPTION( condition, ... )                                    \
    if( !( condition ) )                                                       \
    {                                                                          \
        throw ::quarn::CorvaneException( __VA_ARGS__ );                        \
    }
