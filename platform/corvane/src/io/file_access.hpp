#pragma once

#include <string>

#include <absl/strings/string_view.h>

#include <corvane/basic/common.hpp>

namespace quarn
{
    namespace detail
    {
        /// The whole content of a regular file. Throws CorvaneException
        /// starting with `context` and naming the path and the reason.
        std::string read_file( absl::string_view path, absl::string_view context );

        /// Lower-case extension of a path, with its dot ("" when none).
        std::string file_extension( absl::string_view path );

        /// File name without its folders, for messages.
        absl::string_view file_name( absl::string_view path );
    } // namespace detail
} // namespace quarn
