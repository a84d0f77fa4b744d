#pragma once

#include <absl/strings/string_view.h>

#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    /// Writes the surface in the format of the path's extension,
    /// case-insensitive: ".obj", ".off", ".stl" (binary, single precision),
    /// ".ply" (binary little endian, double precision) or the native
    /// ".cv_tsf3d". Coordinates in the text formats round-trip exactly.
    /// The file is written beside the target under a temporary name and
    /// renamed over it, so it is written whole or not at all.
    ///
    /// Throws CorvaneException for an unknown extension (naming the
    /// supported ones) or a failed write (naming the path and the reason).
    void export_triangulated_surface(
        const TriangulatedSurface< 3 >& surface, absl::string_view path );
} // namespace quarn
