/*
 * Gives Python tests control of the recorder: they reset it, preset a result or error, run
 * conversions and then read back the calls.
 */
#include <pybind11/pybind11.h>

#include "recording_conversion.hpp"

namespace py = pybind11;

// What the recording conversion library received, for the Python tests.
PYBIND11_MODULE( conversion_recorder, module )
{
    module.def( "calls", [] {
        py::list result;
        for( const auto& call : quarn::recording::calls() )
        {
            // As bytes, a prefix that is not valid UTF-8 still reaches the test unchanged.
            result.append( py::make_tuple(
                call.function, py::bytes( call.prefix ) ) );
        }
        return result;
    } );
    module.def( "initialize_count", &quarn::recording::initialize_count );
    module.def( "set_result", []( py::bytes result ) {
        quarn::recording::set_result( result );
    } );
    module.def( "set_error", &quarn::recording::set_error );
    module.def( "reset", &quarn::recording::reset );
}
