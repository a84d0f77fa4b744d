#pragma once

#include <absl/strings/string_view.h>

#include <corvane/io/surface_arrays.hpp>
#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    /// Native file of a triangulated surface: ".cv_tsf3d" (3D) or
    /// ".cv_tsf2d" (2D). Little-endian binary layout:
    ///
    ///     offset  size            content
    ///     0       8               magic "CVTSF\r\n\x1a"
    ///     8       4   uint32      format version (1 or 2)
    ///     12      4   uint32      dimension d (2 or 3)
    ///     16      4   uint32      number of vertices nv
    ///     20      4   uint32      number of triangles nt
    ///     24      8*d*nv float64  vertex coordinates, vertex after vertex
    ///     ...     12*nt  uint32   triangle vertex indices, 3 per triangle
    ///     version 2 only:
    ///     ...     4   uint32      number of vertex attributes, then each
    ///                             attribute with nv values (below)
    ///     ...     4   uint32      number of polygon attributes, then each
    ///                             attribute with nt values
    ///     end-4   4   uint32      CRC-32 (zlib) of every byte before it
    ///
    /// An attribute: uint32 name length L (> 0), L bytes of name; uint8
    /// shape (0 number, 1 std::array, 2 Point, 3 Vector), uint8 number type
    /// (1 float64, 2 float32, 3 int8, 4 uint8, 5 int16, 6 uint16, 7 int32,
    /// 8 uint32, 9 int64, 10 uint64), uint8 number of components c, uint8
    /// flags (bit 0 assignable, bit 1 interpolable); then the default value
    /// and one value per element, each c numbers of that type.
    ///
    /// Stored value types: the ten number types; std::array of 2, 3 or 4
    /// of them; Point< 2 >, Point< 3 >, Vector< 2 >, Vector< 3 >. Attributes
    /// of other types (such as absl::optional values) are not stored, and a
    /// surface without stored attributes is written as version 1, which
    /// readers of either version open. Attributes load back as
    /// VariableAttribute of the same value type, default and flags.

    /// Writes the surface to a temporary file beside `filename`, then renames
    /// it over `filename`: a failure never leaves a partial file under the
    /// real name. Throws CorvaneException naming the path and the system's
    /// reason (missing folder, no permission, disk full).
    template < index_t d >
    void save_triangulated_surface(
        const TriangulatedSurface< d >& surface, absl::string_view filename );

    /// Reads a native file of either version. Every count is checked
    /// against the file size before anything is allocated; then the
    /// checksum, the dimension (which must be d), every coordinate (finite),
    /// every index (in range, no triangle repeating a vertex) and every
    /// attribute (known value type, unique non-empty name, values within the
    /// file). Throws CorvaneException naming the file and what is wrong.
    template < index_t d >
    TriangulatedSurface< d > load_triangulated_surface(
        absl::string_view filename );

    /// The same checks as load_triangulated_surface on the bytes of a native
    /// file held in memory; `name` is the file name used in messages.
    template < index_t d >
    SurfaceArrays parse_triangulated_surface(
        absl::string_view bytes, absl::string_view name );
} // namespace quarn
