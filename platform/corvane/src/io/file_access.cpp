#include "file_access.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <absl/strings/ascii.h>
#include <absl/strings/str_cat.h>

namespace
{
    /// A file that reports size 0 is read in growing pieces from this
    /// size, up to the bound.
    constexpr size_t PSEUDO_FILE_CHUNK = 1 << 16;
    constexpr size_t MAX_PSEUDO_FILE_SIZE = size_t{ 1 } << 28;

    /// Closes the descriptor on every way out.
    struct Descriptor
    {
        int fd;
        ~Descriptor()
        {
            ::close( fd );
        }
    };

    const char* file_kind( mode_t mode )
    {
        if( S_ISFIFO( mode ) )
        {
            return "a FIFO";
        }
        if( S_ISCHR( mode ) )
        {
            return "a character device";
        }
        if( S_ISBLK( mode ) )
        {
            return "a block device";
        }
        if( S_ISSOCK( mode ) )
        {
            return "a socket";
        }
        return "a special file";
    }
} // namespace

namespace quarn
{
    namespace detail
    {
        std::string read_file( absl::string_view path, absl::string_view context )
        {
            const std::string name{ path };
            const auto refuse = [&]( absl::string_view reason ) {
                throw CorvaneException(
                    context, " cannot read '", name, "': ", reason );
            };
            const auto fail = [&]( int error ) { refuse( std::strerror( error ) ); };
            const auto refuse_special = [&]( mode_t mode ) {
                if( S_ISDIR( mode ) )
                {
                    fail( EISDIR );
                }
                refuse( absl::StrCat(
                    "not a regular file (", file_kind( mode ), ")" ) );
            };
            // Look before opening: opening a FIFO waits for a writer and
            // opening a device may act on it.
            struct stat status;
            if( ::stat( name.c_str(), &status ) != 0 )
            {
                fail( errno );
            }
            if( !S_ISREG( status.st_mode ) )
            {
                refuse_special( status.st_mode );
            }
            // Non-blocking, and checked again once open: the path may have
            // been replaced in between.
            const int fd = ::open( name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK );
            if( fd < 0 )
            {
                fail( errno );
            }
            Descriptor closer{ fd };
            if( ::fstat( fd, &status ) != 0 )
            {
                fail( errno );
            }
            if( !S_ISREG( status.st_mode ) )
            {
                refuse_special( status.st_mode );
            }
            const auto flags = ::fcntl( fd, F_GETFL );
            if( flags < 0 || ::fcntl( fd, F_SETFL, flags & ~O_NONBLOCK ) != 0 )
            {
                fail( errno );
            }
            // A file of a pseudo file system (/proc, /sys) reports size 0
            // and has content: it is read to its end, within a bound.
            const bool announced = status.st_size > 0;
            std::string content;
            content.resize( announced ? static_cast< size_t >( status.st_size )
                                      : PSEUDO_FILE_CHUNK );
            size_t done = 0;
            while( true )
            {
                if( done == content.size() )
                {
                    if( announced )
                    {
                        break;
                    }
                    if( content.size() >= MAX_PSEUDO_FILE_SIZE )
                    {
                        refuse( absl::StrCat( "reports a size of 0 but holds "
                                              "more than ",
                            MAX_PSEUDO_FILE_SIZE, " bytes" ) );
                    }
                    content.resize( 2 * content.size() );
                }
                const auto got = ::read( fd, &content[done], content.size() - done );
                if( got < 0 )
                {
                    if( errno == EINTR )
                    {
                        continue;
                    }
                    fail( errno );
                }
                if( got == 0 )
                {
                    // The end, or the file shrank while being read.
                    content.resize( done );
                    break;
                }
                done += static_cast< size_t >( got );
            }
            return content;
        }

        std::string file_extension( absl::string_view path )
        {
            const auto name = file_name( path );
            const auto dot = name.rfind( '.' );
            if( dot == absl::string_view::npos )
            {
                return {};
            }
            return absl::AsciiStrToLower( name.substr( dot ) );
        }

        absl::string_view file_name( absl::string_view path )
        {
            const auto slash = path.rfind( '/' );
            return slash == absl::string_view::npos ? path
                                                    : path.substr( slash + 1 );
        }
    } // namespace detail
} // namespace quarn
