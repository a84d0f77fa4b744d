#pragma once

#include <string>

#include <absl/strings/string_view.h>

#include <corvane/basic/common.hpp>

namespace quarn
{
    /// Writes a file whole or not at all, for every file the libraries write.
    ///
    /// The bytes go to a temporary file in the target's folder (so that the
    /// final rename stays on one file system). Where the system allows it
    /// (Linux O_TMPFILE), that file has no name until commit(): a process
    /// killed while writing leaves nothing behind. Elsewhere it is a named
    /// file beside the target, removed on every failure. commit() flushes,
    /// syncs, gives the file a unique temporary name and renames it over the
    /// target, so the target holds either its former content or the whole
    /// new file. Without commit() nothing is left.
    ///
    /// A target that is a symbolic link is written through, as `cp` does:
    /// the file at the end of the links is replaced, the links stay. A
    /// replaced file keeps its mode (and its owner where the process may
    /// set it). Being a new file, it is no longer a hard link of the
    /// former's other names, which keep the former content.
    ///
    /// Failures throw CorvaneException starting with `context`, saying which
    /// step failed, naming the target path and giving the system's reason:
    /// `<context> cannot create|write|replace "<path>": <reason>`.
    class AtomicFileWriter
    {
    public:
        enum class Temporary
        {
            /// Unnamed where the file system supports it, named otherwise.
            unnamed_when_supported,
            /// Always a named file (the fallback; for tests).
            named
        };

        AtomicFileWriter( absl::string_view path,
            absl::string_view context,
            Temporary temporary = Temporary::unnamed_when_supported );
        ~AtomicFileWriter();
        AtomicFileWriter( const AtomicFileWriter& ) = delete;
        AtomicFileWriter& operator=( const AtomicFileWriter& ) = delete;

        void write( const void* data, std::size_t size )
        {
            if( size >= BUFFER_SIZE )
            {
                flush();
                write_through( data, size );
                return;
            }
            buffer_.append( static_cast< const char* >( data ), size );
            if( buffer_.size() >= BUFFER_SIZE )
            {
                flush();
            }
        }
        void write( absl::string_view text )
        {
            write( text.data(), text.size() );
        }

        /// Puts the whole file in place of the target.
        void commit();

        /// The target, and the context that starts the messages.
        const std::string& path() const
        {
            return path_;
        }
        const std::string& context() const
        {
            return context_;
        }

        /// Whether the bytes go to a file without a name (nothing is left if
        /// the process dies before commit()).
        bool is_unnamed() const
        {
            return unnamed_;
        }

    private:
        /// Bytes gathered before a write to the system; the buffer grows
        /// with what is written, so a small file costs little.
        static constexpr std::size_t BUFFER_SIZE = 1 << 20;

        void create_named();
        /// Gives the new file the mode and owner of the file it replaces.
        void keep_permissions();
        void link_unnamed();
        void flush();
        void write_through( const void* data, std::size_t size );
        std::string temporary_name() const;
        [[noreturn]] void fail( absl::string_view what, int error );
        void discard();

        std::string path_;
        /// The path through its symbolic links: the file replaced.
        std::string target_;
        std::string folder_;
        std::string context_;
        /// The temporary file's name, once it has one.
        std::string temporary_;
        int fd_{ -1 };
        bool unnamed_{ false };
        std::string buffer_;
    };
} // namespace quarn
