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
    ///
    /// What the file has per vertex becomes vertex attributes (names and
    /// value types in file_attribute, surface_arrays.hpp):
    ///   PLY  nx ny nz -> "normal"; red green blue [alpha] (or diffuse_red
    ///        ...), uchar or other integers over 0-255, ushort over 0-65535,
    ///        float in [0, 1] -> "color"; s t, u v, texture_u texture_v or
    ///        texture_s texture_t -> "texcoord"; every other number property
    ///        of the vertex element -> a double attribute of its own name;
    ///   OBJ  "v x y z r g b" -> "color", "vt" -> "texcoord", "vn" ->
    ///        "normal"; as OBJ indexes these per face corner, a vertex whose
    ///        corners have different values is split into one vertex per
    ///        value (the seam becomes a border of the surface);
    ///   OFF  NOFF normals, COFF colours (0-1 or 0-255), STOFF texture
    ///        coordinates;
    ///   native: every stored vertex and polygon attribute.
    /// Values must be finite; colours in their range.
    /// Triangles that repeat a vertex (STL slivers after welding, repeated
    /// polygon corners) are dropped, with a count in a warning line. Memory
    /// stays proportional to the file size whatever the file announces.
    ///
    /// Throws CorvaneException naming the file, the line (text) or element
    /// (binary) and the problem: unknown extension, unreadable file, syntax
    /// error, count larger than the file, index out of range, non-finite
    /// value, colour out of range, a list where a number is expected, or no
    /// triangle at all. Nothing is returned from a file with an error.
    TriangulatedSurface< 3 > import_triangulated_surface(
        absl::string_view path );

    /// Parsers of file contents held in memory, with the checks of
    /// import_triangulated_surface; `name` is the file name used in messages.
    SurfaceArrays parse_obj( absl::string_view content, absl::string_view name );
    SurfaceArrays parse_off( absl::string_view content, absl::string_view name );
    SurfaceArrays parse_stl( absl::string_view content, absl::string_view name );
    SurfaceArrays parse_ply( absl::string_view content, absl::string_view name );
} // namespace quarn
