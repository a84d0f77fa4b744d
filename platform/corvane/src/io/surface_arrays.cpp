/*
 * Builds a mesh from plain coordinate and triangle arrays, then moves the named vertex and polygon
 * attributes into the managers of that mesh.
 */
#include <corvane/io/surface_arrays.hpp>

#include <corvane/mesh/surface_mesh_builder.hpp>

namespace quarn
{
    template < index_t d >
    TriangulatedSurface< d > build_triangulated_surface( SurfaceArrays arrays )
    {
        auto surface = make_triangulated_surface< d >(
            arrays.coordinates, arrays.triangles );
        for( auto& named : arrays.vertex_attributes )
        {
            surface.vertex_attribute_manager().register_attribute(
                std::move( named.attribute ), named.name );
        }
        for( auto& named : arrays.polygon_attributes )
        {
            surface.polygon_attribute_manager().register_attribute(
                std::move( named.attribute ), named.name );
        }
        return surface;
    }

    // The template body lives in this source file, so other files can link only against the
    // dimensions instantiated here.
    template TriangulatedSurface< 2 > build_triangulated_surface< 2 >(
        SurfaceArrays );
    template TriangulatedSurface< 3 > build_triangulated_surface< 3 >(
        SurfaceArrays );
} // namespace quarn
