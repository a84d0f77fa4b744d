/*
 * Loads a surface from a file, or parses content already in memory into plain arrays. File import
 * looks up the format, reads the whole file, and turns the parsed arrays into a mesh; the parse
 * functions stop at the arrays and choose the format by name instead of by extension.
 */
#include <corvane/io/surface_import.hpp>

#include "file_access.hpp"
#include "formats.hpp"

namespace quarn
{
    TriangulatedSurface< 3 > import_triangulated_surface( absl::string_view path )
    {
        constexpr absl::string_view CONTEXT = "[import_triangulated_surface]";
        // Looked up before the file is read, so an unknown extension fails without loading
        // anything.
        const auto& format = detail::surface_format( path, CONTEXT );
        const auto content = detail::read_file( path, CONTEXT );
        return build_triangulated_surface< 3 >(
            format.read( content, path, CONTEXT ) );
    }

    TriangulatedSurface< 3 > import_triangulated_surface(
        absl::string_view path, std::vector< std::string >& dropped )
    {
        constexpr absl::string_view CONTEXT = "[import_triangulated_surface]";
        const auto& format = detail::surface_format( path, CONTEXT );
        const auto content = detail::read_file( path, CONTEXT );
        auto arrays = format.read( content, path, CONTEXT );
        // Taken out before the arrays are handed to the builder. It replaces what the caller's
        // list held; if reading throws, that list is left as it was.
        dropped = std::move( arrays.dropped_attributes );
        return build_triangulated_surface< 3 >( std::move( arrays ) );
    }

    SurfaceArrays parse_gltf( absl::string_view content, absl::string_view name )
    {
        // Uses the in-memory glTF reader, not the read_gltf function that the format table uses
        // for files.
        return detail::read_gltf_in_memory( content, name, "[parse_gltf]" );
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
