#include <corvane/basic/atomic_file_writer.hpp>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <absl/strings/str_cat.h>

namespace
{
    /// Room kept for the temporary name's suffix within a file name's 255
    /// bytes, so that any target name that fits has a temporary name.
    constexpr std::size_t MAX_NAME_PART = 200;
    constexpr int MAX_ATTEMPTS = 100;

    std::atomic< unsigned > temporary_counter{ 0 };

    std::string folder_of( const std::string& path )
    {
        const auto slash = path.rfind( '/' );
        if( slash == std::string::npos )
        {
            return ".";
        }
        return slash == 0 ? "/" : path.substr( 0, slash );
    }

    /// The file a path names through its symbolic links, as `cp` writes
    /// through them: the path itself when it is no link (or cannot be
    /// read), else where the chain of links ends, existing or not.
    std::string through_links( const std::string& path )
    {
        std::string target = path;
        // As many links as the system itself follows.
        for( int hop = 0; hop < 40; hop++ )
        {
            struct stat status{};
            if( ::lstat( target.c_str(), &status ) != 0 || !S_ISLNK( status.st_mode ) )
            {
                return target;
            }
            std::string link( static_cast< std::size_t >( status.st_size ) + 1, '\0' );
            const auto size = ::readlink( target.c_str(), &link[0], link.size() );
            if( size <= 0 || static_cast< std::size_t >( size ) >= link.size() )
            {
                return target;
            }
            link.resize( static_cast< std::size_t >( size ) );
            target = link.front() == '/' ? link : absl::StrCat( folder_of( target ), "/", link );
        }
        return target;
    }

    /// O_TMPFILE is not known to the kernel or not supported by the file
    /// system: the named temporary file takes over.
    bool unnamed_unsupported( int error )
    {
        return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
    }
} // namespace

namespace quarn
{
    AtomicFileWriter::AtomicFileWriter( absl::string_view path,
        absl::string_view context,
        Temporary temporary )
        : path_( path ),
          target_( through_links( path_ ) ),
          folder_( folder_of( target_ ) ),
          context_( context )
    {
#ifdef O_TMPFILE
        if( temporary == Temporary::unnamed_when_supported )
        {
            fd_ = ::open(
                folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666 );
            if( fd_ >= 0 )
            {
                unnamed_ = true;
                return;
            }
            if( !unnamed_unsupported( errno ) )
            {
                fail( "create", errno );
            }
        }
#else
        (void) temporary;
#endif
        create_named();
    }

    AtomicFileWriter::~AtomicFileWriter()
    {
        discard();
    }

    std::string AtomicFileWriter::temporary_name() const
    {
        const auto slash = target_.rfind( '/' );
        const auto name = slash == std::string::npos ? absl::string_view{ target_ }
                                                     : absl::string_view{ target_ }.substr( slash + 1 );
        return absl::StrCat( folder_, "/", name.substr( 0, MAX_NAME_PART ),
            ".tmp-", ::getpid(), "-", temporary_counter.fetch_add( 1 ) );
    }

    void AtomicFileWriter::create_named()
    {
        // O_EXCL: two writers of the same target never share a file.
        for( int attempt = 0; attempt < MAX_ATTEMPTS; attempt++ )
        {
            temporary_ = temporary_name();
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
            fail( "create", error );
        }
    }

    void AtomicFileWriter::link_unnamed()
    {
        const auto proc_path = absl::StrCat( "/proc/self/fd/", fd_ );
        const auto error_of = []( int result ) { return result == 0 ? 0 : errno; };
        int error = EEXIST;
        for( int attempt = 0; attempt < MAX_ATTEMPTS && error == EEXIST; attempt++ )
        {
            auto name = temporary_name();
            error = error_of( ::linkat( AT_FDCWD, proc_path.c_str(), AT_FDCWD,
                name.c_str(), AT_SYMLINK_FOLLOW ) );
            if( error == ENOENT && ::access( "/proc/self/fd", X_OK ) != 0 )
            {
                // No /proc: linking the descriptor itself needs a
                // capability that a process may lack.
                error = error_of(
                    ::linkat( fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH ) );
            }
            if( error == 0 )
            {
                temporary_ = std::move( name );
                return;
            }
        }
        fail( "write", error );
    }

    void AtomicFileWriter::flush()
    {
        write_through( buffer_.data(), buffer_.size() );
        buffer_.clear();
    }

    void AtomicFileWriter::write_through( const void* data, std::size_t size )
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
                fail( "write", errno );
            }
            bytes += written;
            size -= static_cast< std::size_t >( written );
        }
    }

    void AtomicFileWriter::keep_permissions()
    {
        struct stat target{};
        if( ::stat( target_.c_str(), &target ) != 0 || !S_ISREG( target.st_mode ) )
        {
            return;
        }
        if( ::fchown( fd_, target.st_uid, target.st_gid ) != 0 )
        {
            // Not allowed (only root may give a file away): the new file
            // keeps the writer as its owner.
        }
        if( ::fchmod( fd_, target.st_mode & 07777 ) != 0 )
        {
            fail( "write", errno );
        }
    }

    void AtomicFileWriter::commit()
    {
        flush();
        keep_permissions();
        if( ::fsync( fd_ ) != 0 )
        {
            fail( "write", errno );
        }
        if( unnamed_ )
        {
            // linkat cannot replace an existing file: the file gets a unique
            // name first, then the rename replaces the target atomically.
            link_unnamed();
        }
        const int fd = fd_;
        fd_ = -1;
        if( ::close( fd ) != 0 )
        {
            fail( "write", errno );
        }
        if( ::rename( temporary_.c_str(), target_.c_str() ) != 0 )
        {
            fail( "replace", errno );
        }
        temporary_.clear();
    }

    void AtomicFileWriter::fail( absl::string_view what, int error )
    {
        discard();
        throw CorvaneException( context_, " cannot ", what, " \"", path_,
            "\": ", std::strerror( error ) );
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
} // namespace quarn
