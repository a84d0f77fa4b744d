#pragma once

#include <absl/strings/string_view.h>

#include <corvane/io/surface_arrays.hpp>
#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    /// Reads a mesh file chosen by its extension, case-insensitive: ".obj",
    /// ".off", ".stl" (ASCII or binary), ".ply" (ASCII, binary little or big
    /// endian) or the native ".cv_tsf3d".
    ///
    /// Polygons are cut into triangles as fans (right for convex polygons);
    /// STL corners with exactly equal coordinates are welded into one vertex.
    /// Triangles that repeat a vertex (STL slivers after welding, repeated
    /// polygon corners) are dropped, with a count in a warning line. Memory
    /// stays proportional to the file size whatever the file announces.
    ///
    /// Throws CorvaneException naming the file, the line (text) or element
    /// (binary) and the problem: unknown extension, unreadable file, syntax
    /// error, count larger than the file, index out of range, non-finite
    /// coordinate, or no triangle at all.
    TriangulatedSurface< 3 > import_triangulated_surface(
        absl::string_view path );

    /// Parsers of file contents held in memory, with the checks of
    /// import_triangulated_surface; `name` is the file name used in messages.
    SurfaceArrays parse_obj( absl::string_view content, absl::string_view name );
    SurfaceArrays parse_off( absl::string_view content, absl::string_view name );
    SurfaceArrays parse_stl( absl::string_view content, absl::string_view name );
    SurfaceArrays parse_ply( absl::string_view content, absl::string_view name );
} // namespace quarn
