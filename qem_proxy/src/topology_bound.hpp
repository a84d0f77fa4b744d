#pragma once

#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    /// The fewest triangles a triangulated surface can be reduced to by
    /// collapses that keep its topology, or fewer: per component of Euler
    /// characteristic X with b border loops, 4 for a closed sphere (a
    /// tetrahedron), 14 - 2X for another closed component, and
    /// max(1, 3b - 2X) for one with borders (every loop keeps three edges
    /// and every vertex may lie on one). Loops that touch at a vertex count
    /// as one, which only lowers the bound. O(size of the surface).
    index_t fewest_triangles( const SurfaceMesh< 3 >& surface );
} // namespace quarn
