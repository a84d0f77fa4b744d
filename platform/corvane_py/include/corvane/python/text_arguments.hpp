#pragma once

#include <string>

#include <pybind11/pybind11.h>

// Two kinds of text argument with their own rules, as pybind11 casters so
// that the signatures read as Python users expect.

namespace quarn
{
    namespace python
    {
        /// A name that ends up in files other programs parse (attribute and
        /// component names in VTK XML): a str, or bytes that are valid UTF-8
        /// (ValueError otherwise).
        struct Name
        {
            std::string text;
        };

        /// A file path: str, bytes or os.PathLike, encoded as the file
        /// system expects (os.fsencode). ValueError for an embedded NUL,
        /// TypeError for anything else.
        struct FilePath
        {
            std::string bytes;
        };

        /// Raises the OSError subclass that errno `error` calls for
        /// (FileNotFoundError, PermissionError, IsADirectoryError, ...),
        /// carrying the path.
        [[noreturn]] void raise_os_error( int error, const FilePath& path );

        /// Checks that the file can be opened for reading, raising the
        /// OSError of the failure otherwise (without blocking on a FIFO).
        void check_readable( const FilePath& path );

        /// Checks that a file can be created at the path: its folder exists
        /// and is writable, and the path is not a folder.
        void check_writable( const FilePath& path );
    } // namespace python
} // namespace quarn

namespace pybind11
{
    namespace detail
    {
        template <>
        struct type_caster< quarn::python::Name >
        {
            PYBIND11_TYPE_CASTER( quarn::python::Name, _( "str" ) );
            bool load( handle source, bool /*convert*/ )
            {
                if( PyUnicode_Check( source.ptr() ) )
                {
                    Py_ssize_t size{ 0 };
                    const char* text =
                        PyUnicode_AsUTF8AndSize( source.ptr(), &size );
                    if( text == nullptr )
                    {
                        PyErr_Clear(); // a lone surrogate: not a name
                        return false;
                    }
                    value.text.assign( text, static_cast< std::size_t >( size ) );
                    return true;
                }
                if( !PyBytes_Check( source.ptr() ) )
                {
                    return false;
                }
                value.text = reinterpret_borrow< bytes >( source );
                const auto decoded =
                    reinterpret_steal< object >( PyUnicode_DecodeUTF8(
                        value.text.data(),
                        static_cast< Py_ssize_t >( value.text.size() ),
                        "strict" ) );
                if( !decoded )
                {
                    PyErr_Clear();
                    throw value_error( "the name " + repr( source ).cast< std::string >()
                                       + " is not UTF-8 text" );
                }
                return true;
            }
        };

        template <>
        struct type_caster< quarn::python::FilePath >
        {
            PYBIND11_TYPE_CASTER(
                quarn::python::FilePath, _( "str | bytes | os.PathLike" ) );
            bool load( handle source, bool /*convert*/ )
            {
                PyObject* encoded{ nullptr };
                // os.fspath, os.fsencode and the embedded-NUL check, as
                // open() does them; raises TypeError or ValueError.
                if( PyUnicode_FSConverter( source.ptr(), &encoded ) == 0 )
                {
                    throw error_already_set();
                }
                value.bytes = reinterpret_steal< bytes >( encoded );
                return true;
            }
        };
    } // namespace detail
} // namespace pybind11
