#include <string>
#include <utility>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <corvane/python/text_arguments.hpp>

#include <corvane/model/brep.hpp>
#include <corvane/model/cross_section.hpp>
#include <corvane/model/section.hpp>
#include <corvane/model/structural_model.hpp>

namespace py = pybind11;

namespace
{
    using namespace quarn;
    using quarn::python::Name;

    constexpr const char* moved_in =
        "Moves the mesh into the model (no copy); the Python mesh object is "
        "left holding an empty mesh. Returns the component's index.";

    /// Moves the mesh out and leaves the Python object holding a fresh
    /// empty mesh: a moved-from mesh is not safe to read.
    template < typename Mesh >
    Mesh take( Mesh& mesh )
    {
        Mesh taken( std::move( mesh ) );
        mesh = Mesh();
        return taken;
    }

    template < typename Components >
    std::vector< std::string > names( const Components& components )
    {
        std::vector< std::string > result;
        result.reserve( components.size() );
        for( const auto& component : components )
        {
            result.push_back( component.name() );
        }
        return result;
    }

    /// Corners, lines and surfaces of a model of dimension d.
    template < index_t d, typename Model, typename Class >
    void bind_components( Class& cls )
    {
        cls.def(
               "add_corner",
               []( Model& model, Name name, PointSet< d >& mesh ) {
                   return model.add_corner( std::move( name.text ), take( mesh ) );
               },
               py::arg( "name" ), py::arg( "mesh" ), moved_in )
            .def(
                "add_line",
                []( Model& model, Name name, EdgedCurve< d >& mesh ) {
                    return model.add_line(
                        std::move( name.text ), take( mesh ) );
                },
                py::arg( "name" ), py::arg( "mesh" ), moved_in )
            .def(
                "add_surface",
                []( Model& model, Name name,
                    TriangulatedSurface< d >& mesh ) {
                    return model.add_surface(
                        std::move( name.text ), take( mesh ) );
                },
                py::arg( "name" ), py::arg( "mesh" ), moved_in )
            .def(
                "add_surface",
                []( Model& model, Name name,
                    PolygonalSurface< d >& mesh ) {
                    return model.add_surface(
                        std::move( name.text ), take( mesh ) );
                },
                py::arg( "name" ), py::arg( "mesh" ), moved_in )
            .def( "nb_corners",
                []( const Model& model ) { return model.nb_corners(); } )
            .def( "nb_lines",
                []( const Model& model ) { return model.nb_lines(); } )
            .def( "nb_surfaces",
                []( const Model& model ) { return model.nb_surfaces(); } )
            .def( "corner_names",
                []( const Model& model ) { return names( model.corners() ); } )
            .def( "line_names",
                []( const Model& model ) { return names( model.lines() ); } )
            .def( "surface_names", []( const Model& model ) {
                return names( model.surfaces() );
            } );
    }
} // namespace

PYBIND11_MODULE( corvane_py_model, module )
{
    module.doc() = "Corvane model types: sections and boundary representations "
                   "made of named meshes";
    // The component meshes are the mesh module's classes.
    py::module_::import( "corvane_py_mesh" );

    py::class_< Section > section( module, "Section" );
    section.def( py::init<>() );
    bind_components< 2, Section >( section );

    py::class_< CrossSection, Section >( module, "CrossSection" )
        .def( py::init<>() );

    py::class_< BRep > brep( module, "BRep" );
    brep.def( py::init<>() );
    bind_components< 3, BRep >( brep );
    brep.def(
            "add_block",
            []( BRep& model, Name name, TetrahedralSolid< 3 >& mesh ) {
                return model.add_block( std::move( name.text ), take( mesh ) );
            },
            py::arg( "name" ), py::arg( "mesh" ), moved_in )
        .def(
            "add_block",
            []( BRep& model, Name name, HybridSolid< 3 >& mesh ) {
                return model.add_block( std::move( name.text ), take( mesh ) );
            },
            py::arg( "name" ), py::arg( "mesh" ), moved_in )
        .def(
            "add_block",
            []( BRep& model, Name name, PolyhedralSolid< 3 >& mesh ) {
                return model.add_block( std::move( name.text ), take( mesh ) );
            },
            py::arg( "name" ), py::arg( "mesh" ), moved_in )
        .def( "nb_blocks", []( const BRep& model ) { return model.nb_blocks(); } )
        .def( "block_names",
            []( const BRep& model ) { return names( model.blocks() ); } );

    py::class_< StructuralModel, BRep >( module, "StructuralModel" )
        .def( py::init<>() );
}
