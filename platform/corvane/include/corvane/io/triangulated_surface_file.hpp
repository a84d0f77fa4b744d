#pragma once

#include <absl/strings/string_view.h>

#include <corvane/io/surface_arrays.hpp>
#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    /// Native file of a triangulated surface: ".cv_tsf3d" (3D) or
    /// ".cv_tsf2d" (2D). Little-endian binary layout, version 1:
    ///
    ///     offset  size            content
    ///     0       8               magic "CVTSF\r\n\x1a"
    ///     8       4   uint32      format version (1)
    ///     12      4   uint32      dimension d (2 or 3)
    ///     16      4   uint32      number of vertices nv
    ///     20      4   uint32      number of triangles nt
    ///     24      8*d*nv float64  vertex coordinates, vertex after vertex
    ///     ...     12*nt  uint32   triangle vertex indices, 3 per triangle
    ///     end-4   4   uint32      CRC-32 (zlib) of every byte before it
    ///
    /// Attributes are not stored.

    /// Writes the surface to a temporary file beside `filename`, then renames
    /// it over `filename`: a failure never leaves a partial file under the
    /// real name. Throws CorvaneException naming the path and the system's
    /// reason (missing folder, no permission, disk full).
    template < index_t d >
    void save_triangulated_surface(
        const TriangulatedSurface< d >& surface, absl::string_view filename );

    /// Reads a native file. Every count is checked against the file size
    /// before anything is allocated; then the checksum, the dimension (which
    /// must be d), every coordinate (finite) and every index (in range, no
    /// triangle repeating a vertex). Throws CorvaneException naming the file
    /// and what is wrong.
    template < index_t d >
    TriangulatedSurface< d > load_triangulated_surface(
        absl::string_view filename );

    /// The same checks as load_triangulated_surface on the bytes of a native
    /// file held in memory; `name` is the file name used in messages.
    template < index_t d >
    SurfaceArrays parse_triangulated_surface(
        absl::string_view bytes, absl::string_view name );
} // namespace quarn
