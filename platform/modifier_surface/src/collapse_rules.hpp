#pragma once

#include <array>
#include <vector>

#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    namespace collapse_rules
    {
        // The limits a caller may change (error bound, normal turn,
        // smallest angle) are in collapse_limits.hpp with their
        // measurements. The local rules alone (no error bound), measured on
        // 13 real closed and bordered meshes (5k-52k triangles) simplified
        // shortest edge first until nothing was left, in their own units
        // and scaled to a diagonal of 1 and 1000: topology kept, no
        // degenerate face, no new self-intersection; median distance 1.0% /
        // 1.2% / 2.7% of the diagonal, worst 2.5% / 6.3% / 6.1%. The error
        // bound takes the worst below its value at every scale.

        /// Twice the area over the squared longest side at or below which a
        /// triangle counts as degenerate (no usable normal): well above the
        /// rounding noise of the cross product, far below any triangle the
        /// smallest-angle rule lets through.
        constexpr double degenerate_area_ratio = 1e-10;

        // Borders: a border vertex neither moves nor goes, so every border
        // line stays exactly as it was (a collapse whose two ends are on
        // the border is refused; an inner vertex may go onto a border one).
        // The normal test cannot see a border's shape. Letting border
        // vertices go where the border turned by at most 10 degrees gave
        // about the same distances on the bordered meshes (median 0.9% /
        // 1.9% / 2.8% against 0.8% / 1.4% / 3.4%) and removed under 1% more
        // of the triangles; with no limit on the turn they were twice as
        // far. But either way a mesh split along its texture seams (two
        // borders at the same place) came out with the two sides of a seam
        // simplified apart: cracks and a non-manifold edge once welded.
        // Keeping border vertices left it intact.

    } // namespace collapse_rules

    namespace detail
    {
        /// The one or two triangles on an edge.
        struct EdgeStar
        {
            std::array< index_t, 2 > vertices{ { NO_ID, NO_ID } };
            std::array< index_t, 2 > triangles{ { NO_ID, NO_ID } };
            std::array< index_t, 2 > opposites{ { NO_ID, NO_ID } };
            local_index_t nb_triangles{ 0 };
            std::array< bool, 2 > on_border{ { false, false } };
            /// Which of the two triangles is an ear (its other two sides on
            /// the border, so its opposite vertex is in no other triangle)
            /// when both ends are on the border; NO_LID otherwise.
            local_index_t ear{ NO_LID };
            /// Where the collapse puts the vertex that stays (the given
            /// point, or the one that keeps the volume).
            Point< 3 > point;
        };

        /// The corners around a manifold vertex of a triangulated surface,
        /// in fan order: on a border, from the corner whose previous side is
        /// on the border. Walks from whichever corner the vertex stores.
        /// False when the vertex has no triangle or the adjacency around it
        /// is not a consistent fan of triangles (never throws). O(valence).
        bool triangle_fan( const SurfaceMesh< 3 >& surface,
            index_t vertex,
            std::vector< PolygonVertex >& corners,
            bool& on_border );

        /// Fills the star of the edge and tests the topological rules of a
        /// collapse (link condition, pinch, last triangle, tetrahedron).
        /// False when the edge is not on the surface any more or the
        /// collapse would damage its topology. The fans of both vertices are
        /// left in the two buffers. O(valence).
        bool collapse_topology_valid( const SurfaceMesh< 3 >& surface,
            index_t edge,
            EdgeStar& star,
            std::array< std::vector< PolygonVertex >, 2 >& fans );

        /// What a collapse does with the edge's two ends: which one stays
        /// (0 or 1, in the edge's vertex order) and where it ends up.
        struct CollapseTarget
        {
            local_index_t kept_end;
            const Point< 3 >& point;
            /// The point is not the kept end's own position.
            bool moves;

            /// Whether the end is the one that stays, in its place.
            bool stays( local_index_t end ) const
            {
                return end == kept_end && !moves;
            }
        };

        struct ValidityContext;

        /// Every rule of the collapse of the edge that keeps `kept` (an end
        /// of the edge, false otherwise) and puts it at the point, with the
        /// given limits. When true, the star and both fans are filled as by
        /// collapse_topology_valid; when false, they are not to be read.
        /// Throws CorvaneException when the edge index is out of range.
        bool collapse_valid( const SurfaceMesh< 3 >& surface,
            index_t edge,
            index_t kept,
            const Point< 3 >& point,
            const ValidityContext& rules,
            EdgeStar& star,
            std::array< std::vector< PolygonVertex >, 2 >& fans );

        /// Every rule of moving a vertex to the point, as for a collapse
        /// that moves the vertex that stays: error bound, normal turn,
        /// smallest angle, folds onto the neighbours (new ones only) and,
        /// when watched, far crossings. False for a locked vertex, one on
        /// the border unless borders slide, or when vertices may not move.
        /// When true, the vertex's fan is in fans[0] and the star names the
        /// vertex as both ends, with no triangle.
        bool move_valid( const SurfaceMesh< 3 >& surface,
            index_t vertex,
            const Point< 3 >& point,
            const ValidityContext& rules,
            EdgeStar& star,
            std::array< std::vector< PolygonVertex >, 2 >& fans );
    } // namespace detail
} // namespace quarn
