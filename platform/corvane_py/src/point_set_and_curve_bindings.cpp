/*
 * Binds point sets and edged curves as Python classes, one class per dimension. A constructor
 * converts and checks its arguments first and only then fills a new mesh through a builder, so bad
 * input is reported before a mesh exists. Accessors either copy small results out or, for edges(),
 * hand out a view onto the mesh's own memory.
 */
#include <memory>

#include <absl/strings/str_cat.h>

#include <corvane/mesh/edged_curve.hpp>
#include <corvane/mesh/point_set.hpp>
#include <corvane/python/mesh_bindings.hpp>
#include <corvane/python/type_hints.hpp>

namespace py = pybind11;

namespace
{
    using namespace quarn;
    using namespace quarn::python;

    template < index_t d >
    void bind_point_set( py::module_& module )
    {
        const auto name = absl::StrCat( "PointSet", d, "D" );
        const auto doc = absl::StrCat( "Points in ", d, "D.\n\n", name,
            "(points): n rows of ", d,
            " coordinates (any sequence or buffer; a float64\nC-contiguous "
            "buffer is read in place)." );
        py::class_< PointSet< d > > cls( module, name.c_str(), doc.c_str() );
        // The name is captured by value because the constructor runs long after bind_point_set()
        // has returned and its local string is gone.
        cls.def( py::init( [name]( python::PointsArgument points ) {
            const auto coordinates =
                read_coordinates( points, d, name + "() 'points'" );
            check_finite( coordinates );
            // The coordinates may still lie in the caller's buffer, so the points argument has to
            // stay alive until the build has finished.
            return build( [&] {
                auto mesh = std::make_unique< PointSet< d > >();
                auto builder = PointSetBuilder< d >::create( *mesh );
                builder->create_points( coordinates.values() );
                return mesh;
            } );
        } ),
            py::arg( "points" ) );
        bind_vertex_points< PointSet< d > >( cls );
        bind_repr< PointSet< d > >( cls, []( const PointSet< d >& mesh ) {
            return std::vector< Count >{ { mesh.nb_vertices(), "point", "points" } };
        } );
    }

    template < index_t d >
    py::memoryview edge_array( const EdgedCurve< d >& mesh )
    {
        const auto self = owner_of( mesh );
        // Comes before the edges are touched, so a call refused here never reads them.
        use( &mesh );
        // The view treats the array of pairs as one flat run of indices, which holds only if a
        // pair has no padding.
        static_assert( sizeof( std::array< index_t, 2 > ) == 2 * sizeof( index_t ),
            "edges are packed pairs" );
        const auto& edges = mesh.edges();
        // Calling front() on an empty vector is undefined, so a curve without edges passes a null
        // pointer and length 0. With 3 edges the length is 6, and 2 columns give shape (3, 2).
        return index_view( self, &mesh,
            { edges.empty() ? nullptr : edges.front().data(), edges.size() * 2 },
            2 );
    }

    template < index_t d >
    void bind_edged_curve( py::module_& module )
    {
        const auto name = absl::StrCat( "EdgedCurve", d, "D" );
        const auto doc = absl::StrCat( "A curve of edges in ", d, "D.\n\n", name,
            "(points, edges): points is n rows of ", d,
            " coordinates, edges m rows of\n2 vertex indices (any sequence or "
            "buffer)." );
        py::class_< EdgedCurve< d > > cls( module, name.c_str(), doc.c_str() );
        cls.def( py::init( [name]( python::PointsArgument points, python::IndexRowsArgument edges ) {
            const auto coordinates =
                read_coordinates( points, d, name + "() 'points'" );
            const auto vertices =
                read_vertex_indices( edges, 2, name + "() 'edges'" );
            check_finite( coordinates );
            // The row count is the bound for the indices: with 4 points, the largest usable vertex
            // index is 3. This needs both arguments converted, hence its place after the two
            // reads.
            check_vertices( vertices, coordinates.nb_rows() );
            return build( [&] {
                auto mesh = std::make_unique< EdgedCurve< d > >();
                auto builder = EdgedCurveBuilder< d >::create( *mesh );
                builder->create_points( coordinates.values() );
                // The edges refer to vertices by index, so the points are created first.
                builder->create_edges( vertices.values() );
                return mesh;
            } );
        } ),
            py::arg( "points" ), py::arg( "edges" ) );
        bind_vertex_points< EdgedCurve< d > >( cls );
        cls.def( "nb_edges", reading( []( const EdgedCurve< d >& mesh ) {
            return mesh.nb_edges();
        } ),
               "The number of edges." )
            .def( "edge_vertices",
                reading( []( const EdgedCurve< d >& mesh, index_t edge ) {
                    // Guards the lookup below: with 5 edges, 4 is the last index to pass.
                    check_index( edge, mesh.nb_edges(), "edge" );
                    return to_tuple( mesh.edge_vertices( edge ) );
                } ),
                py::arg( "edge" ),
                "The two vertices of one edge (IndexError when out of range)." )
            .def( "edges", &edge_array< d >,
                "Every edge: a read-only memoryview of shape (m, 2), uint32, "
                "sharing the\nmesh's memory." );
        // The lambda spells out its reference return type; without it, the return type would be
        // deduced as a value and the manager would have to be copied.
        bind_cell_attributes< EdgedCurve< d > >(
            cls, []( const EdgedCurve< d >& mesh ) -> AttributeManager& {
                return mesh.edge_attribute_manager();
            } );
        bind_repr< EdgedCurve< d > >( cls, []( const EdgedCurve< d >& mesh ) {
            return std::vector< Count >{
                { mesh.nb_vertices(), "vertex", "vertices" },
                { mesh.nb_edges(), "edge", "edges" } };
        } );
    }
} // namespace

namespace quarn
{
    namespace python
    {
        void bind_point_sets_and_curves( py::module_& module )
        {
            // The dimension is a template argument, so each one needs its own instantiation and
            // gets its own Python class.
            bind_point_set< 2 >( module );
            bind_point_set< 3 >( module );
            bind_edged_curve< 2 >( module );
            bind_edged_curve< 3 >( module );
        }
    } // namespace python
} // namespace quarn
