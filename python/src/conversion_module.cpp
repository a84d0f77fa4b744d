#include <exception>
#include <stdexcept>
#include <string>

#include <pybind11/pybind11.h>

#include <quarn/python/absl_string_view_caster.hpp>

// Complete mesh and model types: pybind11 keys its registry by their
// type_info.
#include <corvane/mesh/edged_curve.hpp>
#include <corvane/mesh/hybrid_solid.hpp>
#include <corvane/mesh/point_set.hpp>
#include <corvane/mesh/polyhedral_solid.hpp>
#include <corvane/mesh/raster_image.hpp>
#include <corvane/mesh/regular_grid.hpp>
#include <corvane/mesh/surface_mesh.hpp>
#include <corvane/mesh/tetrahedral_solid.hpp>
#include <corvane/model/brep.hpp>
#include <corvane/model/cross_section.hpp>
#include <corvane/model/section.hpp>
#include <corvane/model/structural_model.hpp>

#include <quarn/conversion/save_viewable.hpp>

namespace py = pybind11;

namespace
{
    using namespace quarn;

    /// Calls one conversion function. The object arrives as a pointer so
    /// that None reaches here as null: pybind11 2.10 would turn a None bound
    /// to a reference into an incompatible-arguments TypeError, while the
    /// module reports it as a RuntimeError with an empty message, without
    /// calling the library. The signature pybind11 generates is the same
    /// for a pointer as for a reference.
    template < typename Object,
        std::string ( *function )( const Object&, absl::string_view ) >
    std::string convert( const Object* object, absl::string_view prefix )
    {
        if( object == nullptr )
        {
            throw std::runtime_error( "" );
        }
        return function( *object, prefix );
    }

    // Each function returns a std::string: pybind11 generates the
    // "(…, str) -> str" signature, converts the prefix without a copy and
    // keeps the interpreter lock for the whole call.
    void fill_module( py::module_& module )
    {
        module.doc() = "Quarn-Zentrim Python binding for conversion";

        py::class_< ZentrimConversion >( module, "ZentrimConversion" )
            .def( "initialize", &ZentrimConversion::initialize );

        module.def( "save_viewable_edged_curve2D",
            &convert< EdgedCurve< 2 >, &save_viewable_edged_curve< 2 > > );
        module.def( "save_viewable_point_set2D",
            &convert< PointSet< 2 >, &save_viewable_point_set< 2 > > );
        module.def( "save_viewable_polygonal_surface2D",
            &convert< PolygonalSurface< 2 >, &save_viewable_polygonal_surface< 2 > > );
        module.def( "save_viewable_regular_grid2D",
            &convert< RegularGrid< 2 >, &save_viewable_regular_grid< 2 > > );
        module.def( "save_viewable_triangulated_surface2D",
            &convert< TriangulatedSurface< 2 >, &save_viewable_triangulated_surface< 2 > > );
        module.def( "save_viewable_edged_curve3D",
            &convert< EdgedCurve< 3 >, &save_viewable_edged_curve< 3 > > );
        module.def( "save_viewable_hybrid_solid3D",
            &convert< HybridSolid< 3 >, &save_viewable_hybrid_solid< 3 > > );
        module.def( "save_viewable_point_set3D",
            &convert< PointSet< 3 >, &save_viewable_point_set< 3 > > );
        module.def( "save_viewable_polygonal_surface3D",
            &convert< PolygonalSurface< 3 >, &save_viewable_polygonal_surface< 3 > > );
        module.def( "save_viewable_polyhedral_solid3D",
            &convert< PolyhedralSolid< 3 >, &save_viewable_polyhedral_solid< 3 > > );
        module.def( "save_viewable_regular_grid3D",
            &convert< RegularGrid< 3 >, &save_viewable_regular_grid< 3 > > );
        module.def( "save_viewable_tetrahedral_solid3D",
            &convert< TetrahedralSolid< 3 >, &save_viewable_tetrahedral_solid< 3 > > );
        module.def( "save_viewable_triangulated_surface3D",
            &convert< TriangulatedSurface< 3 >, &save_viewable_triangulated_surface< 3 > > );
        module.def( "save_viewable_section",
            &convert< Section, &save_viewable_section > );
        module.def( "save_viewable_brep",
            &convert< BRep, &save_viewable_brep > );
        module.def( "save_viewable_cross_section",
            &convert< CrossSection, &save_viewable_cross_section > );
        module.def( "save_viewable_structural_model",
            &convert< StructuralModel, &save_viewable_structural_model > );
        module.def( "save_viewable_raster_image2D",
            &convert< RasterImage< 2 >, &save_viewable_raster_image< 2 > > );
        module.def( "save_viewable_raster_image3D",
            &convert< RasterImage< 3 >, &save_viewable_raster_image< 3 > > );
    }

    py::module_::module_def module_definition;
} // namespace

// The entry point of PYBIND11_MODULE, except that a failure to create the
// module object (PYBIND11_MODULE lets that exception escape the C entry
// point, which aborts the process) ends the import with the interpreter's
// pending error.
PYBIND11_PLUGIN_IMPL( quarn_zentrim_py_conversion )
{
    PYBIND11_CHECK_PYTHON_VERSION
    PYBIND11_ENSURE_INTERNALS_READY
    py::module_ module;
    try
    {
        module = py::module_::create_extension_module(
            "quarn_zentrim_py_conversion", nullptr, &module_definition );
    }
    catch( py::error_already_set& error )
    {
        error.restore();
        return nullptr;
    }
    catch( const std::exception& error )
    {
        PyErr_SetString( PyExc_ImportError, error.what() );
        return nullptr;
    }
    try
    {
        fill_module( module );
        return module.ptr();
    }
    PYBIND11_CATCH_INIT_EXCEPTIONS
}
