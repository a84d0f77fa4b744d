#include "file_access.hpp"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <absl/strings/ascii.h>

namespace
{
    constexpr size_t BUFFER_SIZE = 1 << 20;

    std::atomic< unsigned > temporary_counter{ 0 };
} // namespace

namespace quarn
{
    namespace detail
    {
        std::string read_file( absl::string_view path, absl::string_view context )
        {
            const std::string name{ path };
            const auto fail = [&]( int error ) {
                throw CorvaneException( context, " cannot read '", name,
                    "': ", std::strerror( error ) );
            };
            const int fd = ::open( name.c_str(), O_RDONLY | O_CLOEXEC );
            if( fd < 0 )
            {
                fail( errno );
            }
            struct stat status;
            if( ::fstat( fd, &status ) != 0 )
            {
                const int error = errno;
                ::close( fd );
                fail( error );
            }
            if( !S_ISREG( status.st_mode ) )
            {
                ::close( fd );
                fail( S_ISDIR( status.st_mode ) ? EISDIR : EINVAL );
            }
            std::string content;
            content.resize( static_cast< size_t >( status.st_size ) );
            size_t done = 0;
            while( done < content.size() )
            {
                const auto got =
                    ::read( fd, &content[done], content.size() - done );
                if( got < 0 )
                {
                    if( errno == EINTR )
                    {
                        continue;
                    }
                    const int error = errno;
                    ::close( fd );
                    fail( error );
                }
                if( got == 0 )
                {
                    // The file shrank while being read.
                    content.resize( done );
                    break;
                }
                done += static_cast< size_t >( got );
            }
            ::close( fd );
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

        AtomicFileWriter::AtomicFileWriter(
            absl::string_view path, absl::string_view context )
            : path_( path ), context_( context ), buffer_( BUFFER_SIZE )
        {
            // A name of our own beside the target; O_EXCL so that two writers
            // of the same target never share a temporary file.
            for( int attempt = 0; attempt < 100; attempt++ )
            {
                temporary_ = absl::StrCat( path_, ".tmp", ::getpid(), "_",
                    temporary_counter.fetch_add( 1 ) );
                fd_ = ::open( temporary_.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666 );
                if( fd_ >= 0 || errno != EEXIST )
                {
                    break;
                }
            }
            if( fd_ < 0 )
            {
                const int error = errno;
                temporary_.clear();
                fail( "cannot create", error );
            }
        }

        AtomicFileWriter::~AtomicFileWriter()
        {
            discard();
        }

        void AtomicFileWriter::flush()
        {
            write_through( buffer_.data(), used_ );
            used_ = 0;
        }

        void AtomicFileWriter::write_through( const void* data, size_t size )
        {
            const char* bytes = static_cast< const char* >( data );
            while( size > 0 )
            {
                const auto written = ::write( fd_, bytes, size );
                if( written < 0 )
                {
                    if( errno == EINTR )
                    {
                        continue;
                    }
                    fail( "cannot write", errno );
                }
                bytes += written;
                size -= static_cast< size_t >( written );
            }
        }

        void AtomicFileWriter::commit()
        {
            flush();
            if( ::fsync( fd_ ) != 0 )
            {
                fail( "cannot write", errno );
            }
            const int fd = fd_;
            fd_ = -1;
            if( ::close( fd ) != 0 )
            {
                fail( "cannot write", errno );
            }
            if( ::rename( temporary_.c_str(), path_.c_str() ) != 0 )
            {
                fail( "cannot replace", errno );
            }
            temporary_.clear();
        }

        void AtomicFileWriter::fail( absl::string_view what, int error )
        {
            discard();
            throw CorvaneException( context_, " ", what, " '", path_,
                "': ", std::strerror( error ) );
        }

        void AtomicFileWriter::discard()
        {
            if( fd_ >= 0 )
            {
                ::close( fd_ );
                fd_ = -1;
            }
            if( !temporary_.empty() )
            {
                ::unlink( temporary_.c_str() );
                temporary_.clear();
            }
        }
    } // namespace detail
} // namespace quarn
