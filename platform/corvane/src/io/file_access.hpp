#pragma once

#include <cstring>
#include <string>
#include <vector>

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

        /// Writes a file whole or not at all: bytes go to a temporary file
        /// beside the target (same folder, so the rename stays on one file
        /// system), which commit() flushes, syncs and renames over the
        /// target. Without commit(), or on any failure, the temporary file is
        /// removed. Errors throw CorvaneException starting with `context`
        /// and naming the target path and the system's reason.
        class AtomicFileWriter
        {
        public:
            AtomicFileWriter( absl::string_view path, absl::string_view context );
            ~AtomicFileWriter();
            AtomicFileWriter( const AtomicFileWriter& ) = delete;
            AtomicFileWriter& operator=( const AtomicFileWriter& ) = delete;

            void write( const void* data, size_t size )
            {
                if( buffer_.size() - used_ < size )
                {
                    flush();
                    if( size >= buffer_.size() )
                    {
                        write_through( data, size );
                        return;
                    }
                }
                std::memcpy( buffer_.data() + used_, data, size );
                used_ += size;
            }
            void write( absl::string_view text )
            {
                write( text.data(), text.size() );
            }

            void commit();

        private:
            void flush();
            void write_through( const void* data, size_t size );
            [[noreturn]] void fail( absl::string_view what, int error );
            void discard();

            std::string path_;
            std::string temporary_;
            std::string context_;
            int fd_{ -1 };
            std::vector< char > buffer_;
            size_t used_{ 0 };
        };
    } // namespace detail
} // namespace quarn
