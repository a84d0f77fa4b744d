#pragma once

#include <cstdint>
#include <string>

#include <absl/strings/string_view.h>

#include <corvane/basic/common.hpp>

namespace quarn
{
    namespace detail
    {
        /// Cuts a text file into whitespace-separated tokens, keeping the
        /// line number for messages. Comments run from `comment` (when not
        /// '\0') to the end of the line. Errors throw CorvaneException
        /// "<context> <name>, line <n>: <problem>".
        class TextReader
        {
        public:
            TextReader( absl::string_view content,
                absl::string_view name,
                absl::string_view context,
                char comment = '\0' );

            /// Next token, across line ends; empty at the end of the text.
            absl::string_view next_token();
            /// Next token on the current line; empty at the line's end (the
            /// line end is not consumed).
            absl::string_view next_token_in_line();
            /// Goes past the end of the current line.
            void skip_line();
            /// Whether the next character ends the line (or the text): a
            /// quick test before next_token_in_line() for optional values.
            bool at_line_end() const
            {
                return position_ == content_.size() || content_[position_] == '\n';
            }
            /// Skips spaces and comments; true when nothing but them is left.
            bool at_end();

            /// The line of the last token.
            index_t line() const
            {
                return line_;
            }
            /// Bytes not read yet.
            size_t bytes_left() const
            {
                return content_.size() - position_;
            }
            /// The rest of the text, from the current position.
            absl::string_view rest() const
            {
                return content_.substr( position_ );
            }

            /// A finite number, else an error naming `what`.
            double to_coordinate( absl::string_view token, absl::string_view what );
            /// A number (possibly infinite), else an error naming `what`.
            double to_double( absl::string_view token, absl::string_view what );
            /// An integer, else an error naming `what`.
            std::int64_t to_integer(
                absl::string_view token, absl::string_view what );

            /// next_token() that must exist, else "unexpected end of file
            /// in <what>".
            absl::string_view expect_token( absl::string_view what );

            template < typename... Args >
            [[noreturn]] void fail( const Args&... problem ) const
            {
                throw CorvaneException(
                    context_, " ", name_, ", line ", line_, ": ", problem... );
            }

        private:
            void skip_spaces_in_line();

            absl::string_view content_;
            std::string name_;
            std::string context_;
            char comment_;
            size_t position_{ 0 };
            index_t line_{ 1 };
        };

        /// A token made printable and short for a message.
        std::string quote_token( absl::string_view token );
    } // namespace detail
} // namespace quarn
