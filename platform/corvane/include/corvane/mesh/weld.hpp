#pragma once

#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    /// Joins the vertices that share their position and every vertex
    /// attribute value (compared item by item; an attribute whose values
    /// are not numbers keeps its vertices apart), as a file that repeats a
    /// vertex per face or cut along invisible cracks has them: the surface
    /// is rebuilt with one vertex per group, the first of it, attributes
    /// carried. Vertices split by an attribute (a texture seam) stay
    /// apart, and so do the parts of a file (the polygon attribute
    /// "primitive", file_attribute::PRIMITIVE: a vertex belongs to the part of
    /// its first triangle). Triangles that would repeat a vertex are dropped with their
    /// polygon attribute values. Returns how many vertices went; the
    /// surface is unchanged when none. Edges are not kept enabled.
    /// O(n log n).
    index_t weld_identical_vertices( TriangulatedSurface< 3 >& surface );
} // namespace quarn
