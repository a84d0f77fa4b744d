/*
 * Creates the corvane_py_model extension module, whose classes collect named component meshes.
 * Each add_ call passes its mesh through take(), which asks for permission to change it, moves the
 * contents out and leaves the Python object empty. bind_components() puts the calls shared by 2D
 * and 3D models on Section and BRep; CrossSection and StructuralModel inherit them. The mesh
 * module has to be imported for these calls to recognise their mesh arguments.
 */
#include <string>

#include <absl/strings/str_cat.h>
#include <utility>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <corvane/python/mesh_guard.hpp>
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

    // One docstring for the add_ methods of corners, lines, surfaces and blocks, since they all
    // hand the mesh over through take().
    constexpr const char* moved_in =
        "Moves the mesh into the model under the name (no copy); the Python "
        "mesh\nobject is left holding an empty mesh. Returns the component's "
        "index.\nBufferError while array views of the mesh are alive.";

    /// Moves the mesh out and leaves the Python object holding a fresh
    /// empty mesh: a moved-from mesh is not safe to read.
    template < typename Mesh >
    Mesh take( Mesh& mesh )
    {
        // Has to come before the move: if this throws, the mesh still holds all its contents and
        // the model has not been touched.
        quarn::python::change( &mesh );
        Mesh taken( std::move( mesh ) );
        // Assigns into the existing object rather than replacing it, so the Python object goes on
        // pointing at the same address.
        mesh = Mesh();
        return taken;
    }

    // Works for any range with size() whose elements have name(). The strings are collected in
    // iteration order into a vector of their own, which pybind11 turns into a Python list; no
    // components give an empty list.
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
        // The mesh parameters are non-const references because take() empties the caller's own
        // object; by value, only a copy would be emptied. The dimension is part of the mesh type,
        // so Section takes 2D meshes and BRep takes 3D ones.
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
                    // Second overload of the same Python name. pybind11 tries them in the order of
                    // registration and picks the one whose mesh class fits the argument, so a
                    // PolygonalSurface ends up here.
                    return model.add_surface(
                        std::move( name.text ), take( mesh ) );
                },
                py::arg( "name" ), py::arg( "mesh" ), moved_in )
            .def( "nb_corners",
                []( const Model& model ) { return model.nb_corners(); } , "The number of corners." )
            .def( "nb_lines",
                []( const Model& model ) { return model.nb_lines(); } , "The number of lines." )
            .def( "nb_surfaces",
                []( const Model& model ) { return model.nb_surfaces(); } , "The number of surfaces." )
            .def( "corner_names",
                []( const Model& model ) { return names( model.corners() ); } , "The corners' names, in order." )
            .def( "line_names",
                []( const Model& model ) { return names( model.lines() ); } , "The lines' names, in order." )
            .def(
                "surface_names",
                []( const Model& model ) { return names( model.surfaces() ); },
                "The surfaces' names, in order." );
    }
} // namespace

PYBIND11_MODULE( corvane_py_model, module )
{
    module.doc() = "Corvane model types: sections and boundary representations "
                   "made of named meshes";
    // The component meshes are the mesh module's classes.
    py::module_::import( "corvane_py_mesh" );

    module.attr( "__version__" ) = QUARN_VERSION;

    // The import above has registered the mesh classes by now, so the signatures pybind11 writes
    // into the docstrings can show their Python names instead of C++ ones.
    py::class_< Section > section( module, "Section",
        "A 2D model: named corners (PointSet2D), lines (EdgedCurve2D) and "
        "surfaces\n(TriangulatedSurface2D or PolygonalSurface2D). Section() "
        "is empty." );
    section.def( py::init<>() );
    bind_components< 2, Section >( section );
    // Takes the Python object rather than a Section so that the name comes from its actual type: a
    // CrossSection prints as CrossSection without a __repr__ of its own. An empty Section gives
    // "<corvane_py_model.Section with 0 corners, 0 lines and 0 surfaces>".
    section.def( "__repr__", []( py::object self ) {
        const auto& model = self.cast< const Section& >();
        return absl::StrCat( "<corvane_py_model.",
            py::str( self.get_type().attr( "__qualname__" ) ).cast< std::string >(),
            " with ", model.nb_corners(), " corners, ", model.nb_lines(),
            " lines and ", model.nb_surfaces(), " surfaces>" );
    } );

    // Naming Section as the base gives this class all its methods. pybind11 needs the base
    // registered first, so this must stay below the Section binding.
    py::class_< CrossSection, Section >( module, "CrossSection",
        "A Section that is a cross section of a 3D model." )
        .def( py::init<>() );

    py::class_< BRep > brep( module, "BRep",
        "A 3D boundary representation: named corners, lines, surfaces and "
        "blocks\n(tetrahedral, hybrid or polyhedral solids). BRep() is "
        "empty." );
    brep.def( py::init<>() );
    bind_components< 3, BRep >( brep );
    // Blocks exist only in the 3D model, so they are bound here and not in bind_components(). The
    // three overloads differ only in the solid class they accept.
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
        .def(
            "nb_blocks", []( const BRep& model ) { return model.nb_blocks(); },
            "The number of blocks." )
        .def(
            "block_names",
            []( const BRep& model ) { return names( model.blocks() ); },
            "The blocks' names, in order." );
    // Same scheme as for Section, with the block count added; a StructuralModel shows its own name
    // here.
    brep.def( "__repr__", []( py::object self ) {
        const auto& model = self.cast< const BRep& >();
        return absl::StrCat( "<corvane_py_model.",
            py::str( self.get_type().attr( "__qualname__" ) ).cast< std::string >(),
            " with ", model.nb_corners(), " corners, ", model.nb_lines(),
            " lines, ", model.nb_surfaces(), " surfaces and ", model.nb_blocks(),
            " blocks>" );
    } );

    // Must follow the BRep binding, which it names as its base and from which it gets every method
    // but the constructor.
    py::class_< StructuralModel, BRep >( module, "StructuralModel",
        "A BRep that describes a structural (geological) model." )
        .def( py::init<>() );
}
