#pragma once

#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    /// Whether collapsing the edge onto the point keeps the surface sound,
    /// by the local rules: the point must be the position of one of the
    /// edge's ends, which stays (no vertex moves), and the default angles of
    /// CollapseLimits apply, with no error bound. The answer depends on the
    /// surface and the arguments alone. Reads only the surface (edges
    /// enabled), so it answers for the current state of a surface that a
    /// TriangulatedSurfaceModifier is editing (an edge that the modifier
    /// removed is never valid); TriangulatedSurfaceModifier::is_collapse_valid
    /// applies the same rules with the modifier's limits, marks and error
    /// quadrics, and to collapses that move the vertex that stays.
    ///
    ///            c0
    ///           /  \          v0, v1: the edge's vertices
    ///          / t0 \         c0, c1: the opposite vertices
    ///        v0 ---- v1       t0, t1: the triangles that vanish
    ///          \ t1 /         (t1 and c1 absent on a border edge)
    ///           \  /
    ///            c1
    ///
    /// Refused (the limits and their reasons are in collapse_limits.hpp):
    /// 1. topology, the link condition (Dey et al. 1999): v0, v1, c0 and c1
    ///    are manifold vertices, the edge has one border triangle or two
    ///    adjacent ones, and the vertices joined to both v0 and v1 are exactly
    ///    c0 and c1, which keeps the surface a 2-manifold of the same genus
    ///    with no duplicated triangle;
    /// 2. borders: a border vertex neither moves nor goes, so an edge whose
    ///    two ends are on the border is refused (along the border it would
    ///    remove a border vertex, across the surface it would pinch it),
    ///    and when one end is on the border that end must stay in place;
    ///    also refused is the last triangle of a component (a
    ///    triangle whose three sides are on the border). When the
    ///    modifier's limits let borders slide, an edge along the border may
    ///    go (unless an end is locked, or the border beyond its two ends
    ///    reaches two vertices at one position, which would then lie on
    ///    top of each other), and so may an edge across the surface between
    ///    two border vertices when one of its triangles is an ear whose
    ///    apex shares its position with a border vertex beyond (a tooth of
    ///    the comb a texture seam draws around a pole: the ear and its apex
    ///    vanish); locked vertices never move nor go but as such an apex;
    /// 3. size: the collapse of a closed component that is a tetrahedron;
    /// 4. geometry: a vertex that stays but moves (unless the modifier's
    ///    limits let vertices move: otherwise each keeps its input position
    ///    and attributes), a non-finite point, a triangle around v0 or v1
    ///    that is already degenerate, and any
    ///    triangle that remains around the merged vertex and would become
    ///    degenerate, turn its normal by more than the maximum angle (the
    ///    crease angle where it holds a crease vertex), or get a smallest
    ///    angle below the limit that is also smaller than before;
    /// 5. error (the modifier's test only): a collapse whose merged error
    ///    quadric at the point exceeds the modifier's bound
    ///    (CollapseLimits::max_error).
    ///
    /// O(valence), the error first (O(1), refusing most candidates of a
    /// simplification early); no allocation when the vertices have at most 16
    /// neighbours (scratch buffers, one set per thread, otherwise grow once).
    /// Throws CorvaneException when edges are not enabled or the edge index
    /// is out of range.
    template < index_t d >
    bool is_collapse_edge_valid(
        const SurfaceMesh< d >& surface, index_t edge, const Point< d >& point );

    template <>
    bool is_collapse_edge_valid< 3 >(
        const SurfaceMesh< 3 >& surface, index_t edge, const Point< 3 >& point );
} // namespace quarn
