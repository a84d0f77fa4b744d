#pragma once

#include <string>
#include <vector>

#include <absl/strings/string_view.h>

#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    /// Choices for the formats that offer them; the others ignore them.
    struct SurfaceExportOptions
    {
        /// PLY: text ("format ascii") instead of binary little endian.
        bool ascii{ false };
        /// PLY: positions, normals and texture coordinates in single
        /// precision instead of double.
        bool float_positions{ false };
    };

    /// Writes the surface in the format of the path's extension,
    /// case-insensitive, with the vertex attributes that the format holds
    /// (file_attribute in surface_arrays.hpp names them):
    ///
    ///   ".ply"       binary little endian (or ASCII), double (or float)
    ///                positions; "normal" as nx ny nz, "color" as red green
    ///                blue [alpha] of the smallest type that holds its values
    ///                exactly (uchar, ushort, float or double: a PLY colour
    ///                keeps its type), "texcoord" as texture_u texture_v,
    ///                every other numeric vertex attribute as double
    ///                properties: its name (blanks made '_'), or name_0,
    ///                name_1... for several items;
    ///   ".obj"       "v x y z [r g b]", "vt u v", "vn x y z", one of each
    ///                per vertex;
    ///   ".off"       [ST][C][N]OFF: normal, colour (r g b [a] in [0, 1])
    ///                and texture coordinates on each vertex line;
    ///   ".stl"       binary, single precision, no attributes;
    ///   ".gltf"      glTF 2.0, one file (its buffer embedded), or ".glb"
    ///   ".glb"       binary glTF: single-precision positions, "normal"
    ///                (normalized) as NORMAL, "texcoord" as TEXCOORD_0 (v
    ///                flipped back), "color" as COLOR_0 (float), each part
    ///                of the polygon attribute "primitive" a primitive of its
    ///                own; the document of SurfaceExportOptions::gltf_source
    ///                when given;
    ///   ".cv_tsf3d"  the native format: every vertex and polygon attribute
    ///                of a numeric type it stores (see
    ///                triangulated_surface_file.hpp).
    ///
    /// Coordinates in the text formats and in double-precision PLY
    /// round-trip exactly. The file is written beside the target under a
    /// temporary name and renamed over it, so it is written whole or not at
    /// all.
    ///
    /// Throws CorvaneException for an unknown extension (naming the
    /// supported ones), a coordinate that single precision cannot hold, an
    /// STL surface whose every triangle loses a corner in single precision
    /// (its reader joins equal corners: it would read back as nothing), a
    /// non-finite value of an attribute it would write (no reader takes one
    /// back; colours are clamped to [0, 1]), or a failed write (naming the
    /// path and the reason).
    void export_triangulated_surface( const TriangulatedSurface< 3 >& surface,
        absl::string_view path,
        const SurfaceExportOptions& options = {} );

    /// The same, and glTF output (".gltf", ".glb") keeps the document of the
    /// glTF file `gltf_source` the surface was read from: its materials,
    /// textures, images (embedded), samplers, nodes, scenes, cameras, skins,
    /// animations and extensions, with the surface's geometry in place of
    /// its primitives' (the polygon attribute "primitive" says which
    /// triangle goes where; a primitive left without triangles goes, and a
    /// mesh left without primitives). What the surface does not hold goes
    /// from the primitives (TANGENT, JOINTS_0 and the node's skin, morph
    /// targets and their weights). Other formats ignore `gltf_source`.
    /// Throws CorvaneException also when the source cannot be read or does
    /// not have the surface's primitives.
    void export_triangulated_surface( const TriangulatedSurface< 3 >& surface,
        absl::string_view path,
        const SurfaceExportOptions& options,
        absl::string_view gltf_source );

    /// Throws CorvaneException, naming the path and the supported
    /// extensions, unless export_triangulated_surface writes (and
    /// import_triangulated_surface reads) the format of the path's extension:
    /// a check that costs nothing before a long computation.
    void check_surface_file_extension( absl::string_view path );

    /// Names of the surface's numeric attributes that
    /// export_triangulated_surface would not write to that path's format:
    /// vertex attributes by name ("color (alpha)" when only the alpha of a
    /// colour goes), polygon attributes as "polygon <name>". Attributes
    /// without numeric readings (such as the simplifier's own) are never
    /// written and not listed. Throws CorvaneException for an unknown
    /// extension.
    std::vector< std::string > attributes_dropped_by_export(
        const TriangulatedSurface< 3 >& surface, absl::string_view path );
} // namespace quarn
