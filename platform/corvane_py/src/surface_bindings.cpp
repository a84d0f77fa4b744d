/*
 * Binds polygonal and triangulated surfaces as Python classes in 2D and 3D. Constructors convert
 * and check points and polygons first, then build the mesh, so rejected input leaves nothing half
 * made. bind_surface_accessors() supplies the methods both kinds share, and each kind adds its own
 * whole-mesh arrays as views of the mesh's memory. Those arrays have different shapes: a pair of
 * offsets and vertices for polygons, rows of 3 for triangles.
 */
#include <memory>

#include <absl/strings/str_cat.h>

#include <corvane/mesh/surface_mesh_builder.hpp>
#include <corvane/python/mesh_bindings.hpp>
#include <corvane/python/type_hints.hpp>

namespace py = pybind11;

namespace
{
    using namespace quarn;
    using namespace quarn::python;

    /// Largest polygon: local vertex indices are 8-bit.
    constexpr index_t max_polygon_size = 255;

    // The polygons argument is the singular word that the repr uses. Only the pointer is kept, and
    // it is read whenever a repr is made, so it must outlive the class; the callers pass string
    // literals.
    template < typename Surface, typename Class >
    void bind_surface_accessors( Class& cls, const char* polygons )
    {
        bind_vertex_points< Surface >( cls );
        cls.def( "nb_polygons", reading( []( const Surface& mesh ) {
            return mesh.nb_polygons();
        } ),
               "The number of polygons." )
            .def( "polygon_vertices",
                reading( []( const Surface& mesh, index_t polygon ) {
                    check_index( polygon, mesh.nb_polygons(), "polygon" );
                    return to_tuple( mesh.polygon_vertices( polygon ) );
                } ),
                py::arg( "polygon" ),
                "The vertices of one polygon, as a tuple (IndexError when out "
                "of range)." );
        bind_cell_attributes< Surface >(
            cls, []( const Surface& mesh ) -> AttributeManager& {
                return mesh.polygon_attribute_manager();
            } );
        // The first letter selects the plural: "triangle" goes with "triangles", and any word not
        // starting with t goes with "polygons". A further kind of surface would need its own case
        // here.
        bind_repr< Surface >( cls, [polygons]( const Surface& mesh ) {
            return std::vector< Count >{
                { mesh.nb_vertices(), "vertex", "vertices" },
                { mesh.nb_polygons(), polygons,
                    polygons[0] == 't' ? "triangles" : "polygons" } };
        } );
    }

    /// The polygons of a polygonal surface, as offsets and vertices.
    template < index_t d >
    py::tuple polygon_arrays( const PolygonalSurface< d >& mesh )
    {
        const auto self = owner_of( mesh );
        // Placed before the arrays are fetched, so a refused call does not read them.
        use( &mesh );
        // A triangle followed by a quad gives offsets 0, 3, 7 and 7 vertices, so polygon 1 is
        // vertices[3:7]. Both views receive the same owner and mesh.
        return py::make_tuple(
            index_view( self, &mesh, mesh.polygon_offsets(), 0 ),
            index_view( self, &mesh, mesh.polygon_vertex_array(), 0 ) );
    }

    template < index_t d >
    void bind_polygonal_surface( py::module_& module )
    {
        const auto name = absl::StrCat( "PolygonalSurface", d, "D" );
        const auto doc = absl::StrCat( "A surface of polygons in ", d,
            "D.\n\n", name,
            "(points, polygons): points is n rows of ", d,
            " coordinates (any sequence\nor buffer; a float64 C-contiguous "
            "buffer is read in place), polygons a\nsequence of vertex index "
            "lists of 3 to 255 vertices (or a 2D buffer)." );
        py::class_< PolygonalSurface< d > > cls( module, name.c_str(), doc.c_str() );
        cls.def( py::init( [name]( python::PointsArgument points, python::IndexRowsArgument polygons ) {
            const auto coordinates =
                read_coordinates( points, d, name + "() 'points'" );
            // Sizes and vertex indices are limited in this one call: a list of 2 or of 256
            // vertices falls outside the limits, as does an index equal to the number of points.
            const auto lists = read_index_lists( polygons, 3, max_polygon_size,
                coordinates.nb_rows(), name + "() 'polygons'" );
            check_finite( coordinates );
            return build( [&] {
                auto mesh = std::make_unique< PolygonalSurface< d > >();
                auto builder = PolygonalSurfaceBuilder< d >::create( *mesh );
                builder->create_points( coordinates.values() );
                // The second figure is the total over all polygons, not a maximum: a triangle and
                // a quad reserve 2 polygons and 7 indices.
                builder->reserve_polygons( lists.size(),
                    static_cast< index_t >( lists.indices.size() ) );
                for( index_t p = 0; p < lists.size(); p++ )
                {
                    builder->create_polygon( lists[p] );
                }
                // Runs after the loop because a polygon's neighbour may be created later than the
                // polygon itself; adding polygons after this step would leave them out of it.
                builder->compute_polygon_adjacencies();
                return mesh;
            } );
        } ),
            py::arg( "points" ), py::arg( "polygons" ) );
        bind_surface_accessors< PolygonalSurface< d > >( cls, "polygon" );
        cls.def( "polygons", &polygon_arrays< d >,
            "Every polygon: a pair of read-only uint32 memoryviews (offsets, "
            "vertices)\nsharing the mesh's memory; polygon p's vertices are "
            "vertices[offsets[p]:offsets[p + 1]]." );
    }

    template < index_t d >
    py::memoryview triangle_array( const TriangulatedSurface< d >& mesh )
    {
        const auto self = owner_of( mesh );
        use( &mesh );
        // Triangles need no offsets: 4 of them are 12 indices in a row, and 3 columns give shape
        // (4, 3).
        return index_view( self, &mesh, mesh.polygon_vertex_array(), 3 );
    }

    template < index_t d >
    void bind_triangulated_surface( py::module_& module )
    {
        const auto name = absl::StrCat( "TriangulatedSurface", d, "D" );
        const auto doc = absl::StrCat( "A surface of triangles in ", d, "D.\n\n",
            name, "(points, triangles): points is n rows of ", d,
            " coordinates, triangles m rows\nof 3 vertex indices (any "
            "sequence or buffer; float64 and uint32\nC-contiguous buffers "
            "are read in place)." );
        py::class_< TriangulatedSurface< d > > cls(
            module, name.c_str(), doc.c_str() );
        cls.def( py::init( [name]( python::PointsArgument points, python::IndexRowsArgument triangles ) {
            const auto coordinates =
                read_coordinates( points, d, name + "() 'points'" );
            const auto vertices =
                read_vertex_indices( triangles, 3, name + "() 'triangles'" );
            check_finite( coordinates );
            // Triangles come as plain rows of 3, and their indices are compared with the point
            // count here, as a step of its own. It has to precede the build, which takes the
            // values as they are.
            check_vertices( vertices, coordinates.nb_rows() );
            return build( [&] {
                // The surface is made as a value and moved to the heap, where the Python object
                // takes ownership of it. The coordinates and indices may still lie in the caller's
                // buffers, so both arguments must live until this is done.
                return std::make_unique< TriangulatedSurface< d > >(
                    make_triangulated_surface< d >(
                        coordinates.values(), vertices.values() ) );
            } );
        } ),
            py::arg( "points" ), py::arg( "triangles" ) );
        bind_surface_accessors< TriangulatedSurface< d > >( cls, "triangle" );
        const char* triangles_doc =
            "Every triangle: a read-only memoryview of shape (m, 3), uint32, "
            "sharing\nthe mesh's memory. While any view of a mesh is alive, "
            "the mesh refuses\nto change (BufferError).";
        // Both names lead to the same function, so polygons() returns a single view here but a
        // pair on a PolygonalSurface. Python code that handles both kinds has to tell them apart.
        cls.def( "triangles", &triangle_array< d >, triangles_doc )
            .def( "polygons", &triangle_array< d >,
                "The same as triangles(): every polygon is a triangle." );
    }
} // namespace

namespace quarn
{
    namespace python
    {
        void bind_surfaces( py::module_& module )
        {
            bind_polygonal_surface< 2 >( module );
            bind_polygonal_surface< 3 >( module );
            bind_triangulated_surface< 2 >( module );
            bind_triangulated_surface< 3 >( module );
        }
    } // namespace python
} // namespace quarn
