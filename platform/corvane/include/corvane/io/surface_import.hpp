#pragma once

#include <string>
#include <vector>

#include <absl/strings/string_view.h>

#include <corvane/io/surface_arrays.hpp>
#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    /// Reads a mesh file chosen by its extension, case-insensitive: ".obj",
    /// ".off", ".stl" (ASCII or binary), ".ply" (ASCII, binary little or big
    /// endian), ".gltf" or ".glb" (glTF 2.0, text or binary whatever the
    /// extension) or the native ".cv_tsf3d".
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
    ///   glTF NORMAL, TEXCOORD_0 (v flipped: glTF's v runs down the image,
    ///        the other formats' up), COLOR_0 (float or normalized
    ///        integers, RGB or RGBA); each mesh once, in its own
    ///        coordinates (node transforms are not applied); every
    ///        triangle primitive (lists, strips, fans), all in one surface
    ///        with the polygon attribute "primitive" numbering them when
    ///        there are several (file_attribute::PRIMITIVE); indices of any
    ///        unsigned type. Other attributes (TANGENT, TEXCOORD_1,
    ///        JOINTS_0...) and morph targets are left out (the overload
    ///        below names them). External buffers are read only from the
    ///        file's folder and below (relative references, no "..", no
    ///        URL, no link leading out); compressed geometry (Draco,
    ///        meshopt), sparse accessors and points or lines are refused;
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

    /// The same, and sets `dropped` to what the file holds that the surface
    /// leaves out (see SurfaceArrays::dropped_attributes).
    TriangulatedSurface< 3 > import_triangulated_surface(
        absl::string_view path, std::vector< std::string >& dropped );

    /// Parsers of file contents held in memory, with the checks of
    /// import_triangulated_surface; `name` is the file name used in messages.
    SurfaceArrays parse_obj( absl::string_view content, absl::string_view name );
    SurfaceArrays parse_off( absl::string_view content, absl::string_view name );
    SurfaceArrays parse_stl( absl::string_view content, absl::string_view name );
    SurfaceArrays parse_ply( absl::string_view content, absl::string_view name );
    /// glTF held in memory: no external file is read (a buffer given by a
    /// file reference is an error).
    SurfaceArrays parse_gltf( absl::string_view content, absl::string_view name );
} // namespace quarn
