#include <corvane/io/surface_import.hpp>

#include <corvane/mesh/surface_mesh_builder.hpp>

#include "file_access.hpp"
#include "formats.hpp"

namespace quarn
{
    TriangulatedSurface< 3 > import_triangulated_surface( absl::string_view path )
    {
        constexpr absl::string_view CONTEXT = "[import_triangulated_surface]";
        using Reader = SurfaceArrays ( * )(
            absl::string_view, absl::string_view, absl::string_view );
        const auto extension = detail::file_extension( path );
        Reader reader = nullptr;
        if( extension == ".obj" )
        {
            reader = detail::read_obj;
        }
        else if( extension == ".off" )
        {
            reader = detail::read_off;
        }
        else if( extension == ".stl" )
        {
            reader = detail::read_stl;
        }
        else if( extension == ".ply" )
        {
            reader = detail::read_ply;
        }
        else if( extension == ".cv_tsf3d" )
        {
            reader = []( absl::string_view bytes, absl::string_view name,
                         absl::string_view context ) {
                return detail::read_native( bytes, name, context, 3 );
            };
        }
        else
        {
            throw CorvaneException( CONTEXT, " ", path,
                ": unknown extension '", extension,
                "' (supported: .obj, .off, .stl, .ply, .cv_tsf3d)" );
        }
        const auto content = detail::read_file( path, CONTEXT );
        const auto arrays = reader( content, path, CONTEXT );
        return make_triangulated_surface< 3 >(
            arrays.coordinates, arrays.triangles );
    }

    SurfaceArrays parse_obj( absl::string_view content, absl::string_view name )
    {
        return detail::read_obj( content, name, "[parse_obj]" );
    }

    SurfaceArrays parse_off( absl::string_view content, absl::string_view name )
    {
        return detail::read_off( content, name, "[parse_off]" );
    }

    SurfaceArrays parse_stl( absl::string_view content, absl::string_view name )
    {
        return detail::read_stl( content, name, "[parse_stl]" );
    }

    SurfaceArrays parse_ply( absl::string_view content, absl::string_view name )
    {
        return detail::read_ply( content, name, "[parse_ply]" );
    }
} // namespace quarn
