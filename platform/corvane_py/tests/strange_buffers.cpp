// A test module: buffers of any format, item size, shape, strides and start
// offset over a copy of the given bytes, as a C extension could export them;
// and the Python classes' reader of rows, to see what it views in place.

#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <corvane/python/array_input.hpp>

namespace py = pybind11;

namespace
{
    // Owns the bytes and, beside them, the layout to announce for them. The layout is handed on as
    // given, so a test can describe any arrangement. Exported views point into `bytes`, which must
    // not be resized while one is in use.
    struct StrangeBuffer
    {
        std::string bytes;
        std::string format;
        py::ssize_t itemsize;
        std::vector< py::ssize_t > shape;
        std::vector< py::ssize_t > strides;
        // Where the first element starts, in bytes from the start of `bytes`. A negative stride
        // needs it: three 8-byte values read backwards start at 16 with a stride of -8.
        py::ssize_t offset;
    };
} // namespace

PYBIND11_MODULE( strange_buffers, module )
{
    quarn::python::register_input_errors();
    module.def(
        "read_rows",
        []( py::handle values, bool indices, quarn::index_t width ) {
            // Generic because the two readers return different types; since it gives a tuple for
            // both, the conditional below has a single type.
            const auto read = [&]( auto rows ) {
                py::list numbers;
                for( const auto value : rows.values() )
                {
                    numbers.append( value );
                }
                return py::make_tuple( rows.is_view(), rows.nb_rows(), rows.width(), numbers );
            };
            return indices ? read( quarn::python::Indices::read( values, width, "values" ) )
                           : read( quarn::python::Coordinates::read( values, width, "values" ) );
        },
        py::arg( "values" ), py::arg( "indices" ), py::arg( "width" ),
        "(viewed in place, rows, width, the values) as the mesh classes read them." );
    py::class_< StrangeBuffer >( module, "Buffer", py::buffer_protocol() )
        .def( py::init( []( py::bytes bytes, std::string format,
                            py::ssize_t itemsize, std::vector< py::ssize_t > shape,
                            std::vector< py::ssize_t > strides,
                            py::ssize_t offset ) {
            return StrangeBuffer{ bytes, std::move( format ), itemsize,
                std::move( shape ), std::move( strides ), offset };
        } ),
            py::arg( "bytes" ), py::arg( "format" ), py::arg( "itemsize" ),
            py::arg( "shape" ), py::arg( "strides" ), py::arg( "offset" ) = 0 )
        .def_buffer( []( StrangeBuffer& buffer ) {
            // The number of dimensions is taken from the shape, and buffer_info throws when the
            // strides have another length. The final `true` marks the buffer as read-only.
            return py::buffer_info( &buffer.bytes[0] + buffer.offset,
                buffer.itemsize, buffer.format,
                static_cast< py::ssize_t >( buffer.shape.size() ), buffer.shape,
                buffer.strides, true );
        } );
}
