#include <memory>

#include <absl/strings/str_cat.h>

#include <pybind11/stl.h>

#include <corvane/mesh/surface_mesh_builder.hpp>
#include <corvane/python/mesh_bindings.hpp>

namespace py = pybind11;

namespace
{
    using namespace quarn;
    using namespace quarn::python;

    /// Largest polygon: local vertex indices are 8-bit.
    constexpr index_t max_polygon_size = 255;

    template < typename Surface, typename Class >
    void bind_surface_accessors( Class& cls )
    {
        bind_vertex_points< Surface >( cls );
        cls.def( "nb_polygons",
               []( const Surface& mesh ) { return mesh.nb_polygons(); } )
            .def(
                "polygon_vertices",
                []( const Surface& mesh, index_t polygon ) {
                    check_index( polygon, mesh.nb_polygons(), "polygon" );
                    return to_tuple( mesh.polygon_vertices( polygon ) );
                },
                py::arg( "polygon" ) );
        bind_cell_attributes< Surface >(
            cls, []( const Surface& mesh ) -> AttributeManager& {
                return mesh.polygon_attribute_manager();
            } );
    }

    template < index_t d >
    void bind_polygonal_surface( py::module_& module )
    {
        const auto name = absl::StrCat( "PolygonalSurface", d, "D" );
        py::class_< PolygonalSurface< d > > cls( module, name.c_str() );
        cls.def( py::init( [name]( py::handle points, py::handle polygons ) {
            const auto coordinates =
                read_coordinates( points, d, name + "() 'points'" );
            const auto lists = read_index_lists( polygons, 3, max_polygon_size,
                coordinates.nb_rows(), name + "() 'polygons'" );
            check_finite( coordinates );
            return build( [&] {
                auto mesh = std::make_unique< PolygonalSurface< d > >();
                auto builder = PolygonalSurfaceBuilder< d >::create( *mesh );
                const auto values = coordinates.values();
                for( index_t v = 0; v < coordinates.nb_rows(); v++ )
                {
                    std::array< double, d > position;
                    for( index_t i = 0; i < d; i++ )
                    {
                        position[i] = values[std::size_t{ v } * d + i];
                    }
                    builder->create_point( Point< d >{ position } );
                }
                builder->reserve_polygons( lists.size(),
                    static_cast< index_t >( lists.indices.size() ) );
                for( index_t p = 0; p < lists.size(); p++ )
                {
                    builder->create_polygon( lists[p] );
                }
                builder->compute_polygon_adjacencies();
                return mesh;
            } );
        } ),
            py::arg( "points" ), py::arg( "polygons" ) );
        bind_surface_accessors< PolygonalSurface< d > >( cls );
    }

    template < index_t d >
    void bind_triangulated_surface( py::module_& module )
    {
        const auto name = absl::StrCat( "TriangulatedSurface", d, "D" );
        py::class_< TriangulatedSurface< d > > cls( module, name.c_str() );
        cls.def( py::init( [name]( py::handle points, py::handle triangles ) {
            const auto coordinates =
                read_coordinates( points, d, name + "() 'points'" );
            const auto vertices =
                read_vertex_indices( triangles, 3, name + "() 'triangles'" );
            check_finite( coordinates );
            check_vertices( vertices, coordinates.nb_rows() );
            return build( [&] {
                return std::make_unique< TriangulatedSurface< d > >(
                    make_triangulated_surface< d >(
                        coordinates.values(), vertices.values() ) );
            } );
        } ),
            py::arg( "points" ), py::arg( "triangles" ) );
        bind_surface_accessors< TriangulatedSurface< d > >( cls );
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
