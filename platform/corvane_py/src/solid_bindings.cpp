/*
 * Binds tetrahedral, hybrid and polyhedral solids as Python classes. The constructors differ in
 * how they read and check cells, but each turns its arguments into C++ data before it builds the
 * mesh. bind_solid_accessors() then adds the reading methods common to all three, and the solids
 * with more to offer add their own afterwards. Whole-mesh arrays are views sharing the mesh's
 * memory, while single cells come back as tuples.
 */
#include <memory>

#include <absl/strings/str_cat.h>

#include <corvane/mesh/hybrid_solid.hpp>
#include <corvane/mesh/polyhedral_solid.hpp>
#include <corvane/mesh/tetrahedral_solid.hpp>
#include <corvane/python/mesh_bindings.hpp>
#include <corvane/python/type_hints.hpp>

namespace py = pybind11;

namespace
{
    using namespace quarn;
    using namespace quarn::python;

    // Cells may differ in size, so a flat vertex array needs offsets to split it. A tetrahedron
    // followed by a pyramid gives offsets 0, 4, 9 and 9 vertices, and cell 1 is vertices[4:9]. The
    // last argument is 0 here, where views with rows of fixed length pass their column count.
    template < typename Solid >
    py::tuple cell_arrays( const Solid& mesh )
    {
        const auto self = owner_of( mesh );
        use( &mesh );
        return py::make_tuple(
            index_view( self, &mesh, mesh.polyhedron_offsets(), 0 ),
            index_view( self, &mesh, mesh.polyhedron_vertex_array(), 0 ) );
    }

    // Needs only the polyhedron interface that the three solids share, so Solid is the mesh type
    // and Class the pybind11 class to extend. Solid cannot be deduced from the argument and is
    // given explicitly by the callers.
    template < typename Solid, typename Class >
    void bind_solid_accessors( Class& cls )
    {
        bind_vertex_points< Solid >( cls );
        cls.def( "nb_cells", reading( []( const Solid& mesh ) {
            return mesh.nb_polyhedra();
        } ),
               "The number of cells." )
            .def( "cell_vertices",
                reading( []( const Solid& mesh, index_t cell ) {
                    // Guards the lookup below: a solid of 3 cells accepts 0 to 2, and an empty one
                    // accepts no index.
                    check_index( cell, mesh.nb_polyhedra(), "cell" );
                    return to_tuple( mesh.polyhedron_vertices( cell ) );
                } ),
                py::arg( "cell" ),
                "The vertices of one cell (IndexError when out of range)." )
            .def( "cells", &cell_arrays< Solid >,
                "Every cell: a pair of read-only uint32 memoryviews (offsets, "
                "vertices)\nsharing the mesh's memory; cell c's vertices are "
                "vertices[offsets[c]:offsets[c + 1]]." );
        bind_cell_attributes< Solid >(
            cls, []( const Solid& mesh ) -> AttributeManager& {
                return mesh.polyhedron_attribute_manager();
            } );
        bind_repr< Solid >( cls, []( const Solid& mesh ) {
            return std::vector< Count >{
                { mesh.nb_vertices(), "vertex", "vertices" },
                { mesh.nb_polyhedra(), "cell", "cells" } };
        } );
    }

    // Every cell has 4 vertices, so the flat vertex array can be shown as rows without offsets: 2
    // tetrahedra are 8 indices and give shape (2, 4). The general cells() pair stays available on
    // this class too.
    py::memoryview tetrahedron_array( const TetrahedralSolid< 3 >& mesh )
    {
        const auto self = owner_of( mesh );
        use( &mesh );
        return index_view( self, &mesh, mesh.polyhedron_vertex_array(), 4 );
    }

    void bind_tetrahedral_solid( py::module_& module )
    {
        using Solid = TetrahedralSolid< 3 >;
        py::class_< Solid > cls( module, "TetrahedralSolid3D",
            "A solid of tetrahedra.\n\nTetrahedralSolid3D(points, tetrahedra): "
            "points is n rows of 3 coordinates,\ntetrahedra m rows of 4 vertex "
            "indices (any sequence or buffer)." );
        cls.def( py::init( []( python::PointsArgument points, python::IndexRowsArgument tetrahedra ) {
            const auto coordinates =
                read_coordinates( points, 3, "TetrahedralSolid3D() 'points'" );
            const auto vertices = read_vertex_indices(
                tetrahedra, 4, "TetrahedralSolid3D() 'tetrahedra'" );
            check_finite( coordinates );
            // Checks the indices against the number of points before the builder sees them; with
            // 10 points, index 10 is already out of range.
            check_vertices( vertices, coordinates.nb_rows() );
            return build( [&] {
                auto mesh = std::make_unique< Solid >();
                auto builder = TetrahedralSolidBuilder< 3 >::create( *mesh );
                builder->create_points( coordinates.values() );
                builder->create_tetrahedra( vertices.values() );
                return mesh;
            } );
        } ),
            py::arg( "points" ), py::arg( "tetrahedra" ) );
        bind_solid_accessors< Solid >( cls );
        cls.def( "tetrahedra", &tetrahedron_array,
            "Every tetrahedron: a read-only memoryview of shape (m, 4), "
            "uint32, sharing\nthe mesh's memory." );
    }

    void bind_hybrid_solid( py::module_& module )
    {
        using Solid = HybridSolid< 3 >;
        py::class_< Solid > cls( module, "HybridSolid3D",
            "A solid of tetrahedra, pyramids, prisms and hexahedra.\n\n"
            "HybridSolid3D(points, cells): points is n rows of 3 coordinates, "
            "cells\nvertex index lists of 4, 5, 6 or 8 vertices in VTK's "
            "order." );
        cls.def( py::init( []( python::PointsArgument points, python::IndexRowsArgument cells ) {
            const std::string argument = "HybridSolid3D() 'cells'";
            const auto coordinates =
                read_coordinates( points, 3, "HybridSolid3D() 'points'" );
            // The point count goes in with the size limits, so this constructor has no separate
            // check_vertices() call.
            const auto lists = read_index_lists(
                cells, 4, 8, coordinates.nb_rows(), argument );
            for( index_t c = 0; c < lists.size(); c++ )
            {
                // The limits 4 and 8 let lists of 7 through, but no supported cell has 7 vertices.
                // They are turned down here, before the build starts, with the number of the
                // offending row.
                if( lists[c].size() == 7 )
                {
                    throw py::value_error( absl::StrCat( argument, ": row ", c,
                        " has 7 vertices, expected 4, 5, 6 or 8" ) );
                }
            }
            check_finite( coordinates );
            return build( [&] {
                auto mesh = std::make_unique< Solid >();
                auto builder = HybridSolidBuilder< 3 >::create( *mesh );
                builder->create_points( coordinates.values() );
                // Reserves room for the cells and for their vertices taken together: one
                // tetrahedron and one hexahedron make 2 cells and 12 indices.
                builder->reserve_polyhedra( lists.size(),
                    static_cast< index_t >( lists.indices.size() ) );
                for( index_t c = 0; c < lists.size(); c++ )
                {
                    // Only the length of the list tells the kinds of cell apart: 4 for a
                    // tetrahedron, 5 for a pyramid, 6 for a prism, 8 for a hexahedron.
                    builder->create_cell( lists[c] );
                }
                return mesh;
            } );
        } ),
            py::arg( "points" ), py::arg( "cells" ) );
        bind_solid_accessors< Solid >( cls );
    }

    void bind_polyhedral_solid( py::module_& module )
    {
        using Solid = PolyhedralSolid< 3 >;
        py::class_< Solid > cls( module, "PolyhedralSolid3D",
            "A solid of general polyhedra.\n\nPolyhedralSolid3D(points, "
            "polyhedra): points is n rows of 3 coordinates,\npolyhedra a "
            "sequence of polyhedra, each a sequence of faces (vertex\nindex "
            "lists of 3 or more vertices)." );
        cls.def( py::init( []( python::PointsArgument points, py::sequence polyhedra ) {
            const auto coordinates =
                read_coordinates( points, 3, "PolyhedralSolid3D() 'points'" );
            // Indexed by polyhedron, then face, then vertex within the face. It is filled
            // completely before the build, so the build no longer reads the Python sequence.
            std::vector< std::vector< std::vector< index_t > > > solids;
            solids.reserve( polyhedra.size() );
            for( std::size_t p = 0; p < polyhedra.size(); p++ )
            {
                // One call reads the faces of one polyhedron. A face needs at least 3 vertices,
                // and NO_ID as the upper limit stands for no practical maximum. The label carries
                // the polyhedron's position, so an error in the third one names polyhedron 2.
                const auto faces = read_index_lists( polyhedra[p], 3, NO_ID,
                    coordinates.nb_rows(),
                    absl::StrCat(
                        "PolyhedralSolid3D() 'polyhedra' polyhedron ", p ) );
                std::vector< std::vector< index_t > > polyhedron;
                for( index_t f = 0; f < faces.size(); f++ )
                {
                    // Copies the face, since the lists it comes from are gone at the end of this
                    // pass of the loop.
                    polyhedron.emplace_back(
                        faces[f].begin(), faces[f].end() );
                }
                solids.push_back( std::move( polyhedron ) );
            }
            check_finite( coordinates );
            return build( [&] {
                auto mesh = std::make_unique< Solid >();
                auto builder = PolyhedralSolidBuilder< 3 >::create( *mesh );
                builder->create_points( coordinates.values() );
                for( const auto& polyhedron : solids )
                {
                    builder->create_polyhedron( polyhedron );
                }
                return mesh;
            } );
        } ),
            py::arg( "points" ), py::arg( "polyhedra" ) );
        bind_solid_accessors< Solid >( cls );
        // Offered on this class alone; the other two solids get only the shared accessors for
        // single cells.
        cls.def( "nb_cell_faces",
            reading( []( const Solid& mesh, index_t cell ) {
                check_index( cell, mesh.nb_polyhedra(), "cell" );
                return mesh.nb_polyhedron_faces( cell );
            } ),
            py::arg( "cell" ),
            "The number of faces of one cell (IndexError when out of range)." );
    }
} // namespace

namespace quarn
{
    namespace python
    {
        void bind_solids( py::module_& module )
        {
            bind_tetrahedral_solid( module );
            bind_hybrid_solid( module );
            bind_polyhedral_solid( module );
        }
    } // namespace python
} // namespace quarn
