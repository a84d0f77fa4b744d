/*
 * Finds out what the system says about a path and raises it as a Python OSError, before a mesh is
 * read or written. One check opens the file, the other looks at the folder and the target and
 * creates nothing. Both pass the errno to raise_os_error, which leaves by an exception, so they
 * must be called with the interpreter lock held.
 */
#include <corvane/python/text_arguments.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace py = pybind11;

namespace quarn
{
    namespace python
    {
        void raise_os_error( int error, const FilePath& path )
        {
            // Decoding as a file-system name keeps bytes that are not valid text, as surrogates on
            // POSIX, so the exception can still name the file.
            const auto name = py::reinterpret_steal< py::object >(
                PyUnicode_DecodeFSDefaultAndSize( path.bytes.data(),
                    static_cast< Py_ssize_t >( path.bytes.size() ) ) );
            // The decoding above may change errno, so it is set again right before the call that
            // reads it and picks the subclass: ENOENT gives FileNotFoundError.
            errno = error;
            PyErr_SetFromErrnoWithFilenameObject( PyExc_OSError, name.ptr() );
            throw py::error_already_set();
        }

        void check_readable( const FilePath& path )
        {
            // Non-blocking, so that a FIFO without a writer does not hang.
            const int file = ::open( path.bytes.c_str(), O_RDONLY | O_NONBLOCK );
            if( file < 0 )
            {
                raise_os_error( errno, path );
            }
            struct stat status;
            const bool known = ::fstat( file, &status ) == 0;
            ::close( file );
            // Opening a directory read-only succeeds, so it has to be caught here.
            if( known && S_ISDIR( status.st_mode ) )
            {
                raise_os_error( EISDIR, path );
            }
            if( known && !S_ISREG( status.st_mode ) )
            {
                throw py::value_error( "'" + path.bytes
                                       + "' is not a regular file (a pipe or "
                                         "a device cannot be read as a mesh)" );
            }
        }

        void check_writable( const FilePath& path )
        {
            const auto slash = path.bytes.rfind( '/' );
            // "a" gives ".", "/a" gives "/" and "out/a" gives "out". Without the middle case "/a"
            // would give an empty folder name, which stat refuses.
            const std::string folder =
                slash == std::string::npos ? "."
                : slash == 0               ? "/"
                                           : path.bytes.substr( 0, slash );
            struct stat status;
            if( ::stat( folder.c_str(), &status ) != 0 )
            {
                raise_os_error( errno, path );
            }
            if( !S_ISDIR( status.st_mode ) )
            {
                raise_os_error( ENOTDIR, path );
            }
            // Creating a file in a folder takes both write and search permission on it.
            if( ::access( folder.c_str(), W_OK | X_OK ) != 0 )
            {
                raise_os_error( errno, path );
            }
            // A target that does not exist yet is fine, so a failing stat is no error here.
            if( ::stat( path.bytes.c_str(), &status ) == 0
                && S_ISDIR( status.st_mode ) )
            {
                raise_os_error( EISDIR, path );
            }
        }
    } // namespace python
} // namespace quarn
