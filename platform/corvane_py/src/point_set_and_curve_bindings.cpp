#include <memory>

#include <absl/strings/str_cat.h>

#include <pybind11/stl.h>

#include <corvane/mesh/edged_curve.hpp>
#include <corvane/mesh/point_set.hpp>
#include <corvane/python/mesh_bindings.hpp>

namespace py = pybind11;

namespace
{
    using namespace quarn;
    using namespace quarn::python;

    template < index_t d >
    void bind_point_set( py::module_& module )
    {
        const auto name = absl::StrCat( "PointSet", d, "D" );
        py::class_< PointSet< d > > cls( module, name.c_str() );
        cls.def( py::init( [name]( py::handle points ) {
            const auto coordinates =
                read_coordinates( points, d, name + "() 'points'" );
            check_finite( coordinates );
            return build( [&] {
                auto mesh = std::make_unique< PointSet< d > >();
                auto builder = PointSetBuilder< d >::create( *mesh );
                builder->create_points( coordinates.values() );
                return mesh;
            } );
        } ),
            py::arg( "points" ) );
        bind_vertex_points< PointSet< d > >( cls );
    }

    template < index_t d >
    void bind_edged_curve( py::module_& module )
    {
        const auto name = absl::StrCat( "EdgedCurve", d, "D" );
        py::class_< EdgedCurve< d > > cls( module, name.c_str() );
        cls.def( py::init( [name]( py::handle points, py::handle edges ) {
            const auto coordinates =
                read_coordinates( points, d, name + "() 'points'" );
            const auto vertices =
                read_vertex_indices( edges, 2, name + "() 'edges'" );
            check_finite( coordinates );
            check_vertices( vertices, coordinates.nb_rows() );
            return build( [&] {
                auto mesh = std::make_unique< EdgedCurve< d > >();
                auto builder = EdgedCurveBuilder< d >::create( *mesh );
                builder->create_points( coordinates.values() );
                builder->create_edges( vertices.values() );
                return mesh;
            } );
        } ),
            py::arg( "points" ), py::arg( "edges" ) );
        bind_vertex_points< EdgedCurve< d > >( cls );
        cls.def( "nb_edges",
               []( const EdgedCurve< d >& mesh ) { return mesh.nb_edges(); } )
            .def(
                "edge_vertices",
                []( const EdgedCurve< d >& mesh, index_t edge ) {
                    check_index( edge, mesh.nb_edges(), "edge" );
                    return to_tuple( mesh.edge_vertices( edge ) );
                },
                py::arg( "edge" ) );
        bind_cell_attributes< EdgedCurve< d > >(
            cls, []( const EdgedCurve< d >& mesh ) -> AttributeManager& {
                return mesh.edge_attribute_manager();
            } );
    }
} // namespace

namespace quarn
{
    namespace python
    {
        void bind_point_sets_and_curves( py::module_& module )
        {
            bind_point_set< 2 >( module );
            bind_point_set< 3 >( module );
            bind_edged_curve< 2 >( module );
            bind_edged_curve< 3 >( module );
        }
    } // namespace python
} // namespace quarn
