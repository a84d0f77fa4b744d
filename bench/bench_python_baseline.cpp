#include <string>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <quarn/python/absl_string_view_caster.hpp>

#include <corvane/mesh/point_set.hpp>

// Bare pybind11 functions with the conversion functions' argument types, to
// set the cost of a bound conversion call against the binding alone.
PYBIND11_MODULE( bench_python_baseline, module )
{
    module.def( "bare", []( const quarn::PointSet< 3 >& points,
                            absl::string_view prefix ) {
        return std::to_string( points.nb_vertices() + prefix.size() );
    } );
    // Takes the text as std::string, which copies it: shows that the
    // memory measurement sees a copy.
    module.def( "copying", []( const quarn::PointSet< 3 >& points,
                               const std::string& prefix ) {
        return std::to_string( points.nb_vertices() + prefix.size() );
    } );
}
