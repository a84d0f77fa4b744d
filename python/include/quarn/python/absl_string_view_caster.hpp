#pragma once

#include <absl/strings/string_view.h>

#include <pybind11/pybind11.h>

namespace pybind11
{
    namespace detail
    {
        /// Converts a Python argument to Abseil's string_view (a class of its
        /// own in this Abseil, unknown to pybind11) without copying: a str
        /// gives its cached UTF-8 form, bytes and bytearray their own bytes.
        /// The view covers the whole buffer, NUL characters included, and is
        /// valid as long as the argument object, that is, for one call. A str
        /// without a UTF-8 form (a lone surrogate) and any other type are
        /// refused, so the call fails with pybind11's incompatible-arguments
        /// TypeError.
        template <>
        class type_caster< absl::string_view >
        {
        public:
            PYBIND11_TYPE_CASTER( absl::string_view, const_name( "str" ) );

            bool load( handle source, bool /*convert*/ )
            {
                PyObject* object = source.ptr();
                if( object == nullptr )
                {
                    return false;
                }
                if( PyUnicode_Check( object ) )
                {
                    Py_ssize_t size{ 0 };
                    const char* data = PyUnicode_AsUTF8AndSize( object, &size );
                    if( data == nullptr )
                    {
                        PyErr_Clear();
                        return false;
                    }
                    value = absl::string_view(
                        data, static_cast< std::size_t >( size ) );
                    return true;
                }
                if( PyBytes_Check( object ) )
                {
                    value = absl::string_view( PyBytes_AsString( object ),
                        static_cast< std::size_t >( PyBytes_Size( object ) ) );
                    return true;
                }
                if( PyByteArray_Check( object ) )
                {
                    value = absl::string_view( PyByteArray_AsString( object ),
                        static_cast< std::size_t >(
                            PyByteArray_Size( object ) ) );
                    return true;
                }
                return false;
            }

            /// To Python: a new str decoded as strict UTF-8.
            static handle cast( absl::string_view text,
                return_value_policy /*policy*/,
                handle /*parent*/ )
            {
                PyObject* result = PyUnicode_DecodeUTF8( text.data(),
                    static_cast< Py_ssize_t >( text.size() ), nullptr );
                if( result == nullptr )
                {
                    throw error_already_set();
                }
                return result;
            }
        };
    } // namespace detail
} // namespace pybind11
