#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <absl/container/inlined_vector.h>

#include <corvane/mesh/surface_mesh.hpp>
#include <corvane/mesh/surface_mesh_builder.hpp>

#include <quarn/modifier_surface/collapse_limits.hpp>

namespace quarn
{
    /// Edge collapses on a triangulated surface, in two steps: collapse_edge
    /// edits the connectivity in place and only marks what disappears as
    /// inactive, so that every vertex, polygon and edge index the caller
    /// holds keeps its meaning; clean() then removes the inactive elements
    /// and renumbers. A collapse names the end of the edge that stays and,
    /// when it moves, its new point; test it with is_collapse_valid first.
    ///
    /// The modifier assumes it is the only editor of the surface between its
    /// construction and clean(); the surface's edges must be enabled before
    /// the first collapse. It refers to the surface and the builder and must
    /// be destroyed before them.
    ///
    /// is_collapse_valid applies the rules of is_collapse_edge_valid with
    /// the modifier's limits (CollapseLimits, the measured defaults unless
    /// set_limits changed them), including the error bound: every vertex
    /// carries the quadric of the input triangles around it, and the vertex
    /// that remains after a collapse carries the sum. The quadrics are the
    /// modifier's own; nothing is added to the surface.
    namespace detail
    {
        struct ValidityContext;
        struct EdgeStar;
    } // namespace detail

    /// How heavy each input triangle's plane is in the quadrics of its
    /// corners.
    enum struct PlaneWeights
    {
        /// Its area over the mean area, but at least 1: a vertex's quadric
        /// error then bounds its distance to every plane it carries, which
        /// the error bound relies on.
        at_least_one,
        /// Its area over the mean area: every part of the surface counts by
        /// its area, so an error-ordered run leaves a lower mean distance,
        /// but the error of a vertex among small triangles may be below its
        /// distance to their planes.
        by_area
    };

    template < index_t d >
    class TriangulatedSurfaceModifier;

    template <>
    class TriangulatedSurfaceModifier< 3 >
    {
    public:
        /// An edge whose collapse cost may have changed, with the vertex at
        /// its other end (seen from the remaining vertex).
        struct EdgeToUpdate
        {
            index_t edge;
            index_t vertex;
        };

        struct CollapseEdgeInfo
        {
            /// The vertex that remains: the one the collapse kept, at its
            /// point.
            index_t remaining_vertex{ NO_ID };
            /// Where it is now: the point given, or the one that keeps the
            /// volume (CollapseLimits::keep_volume_share).
            Point< 3 > point;
            /// The vertex that disappeared.
            index_t removed_vertex{ NO_ID };
            /// How many triangles the collapse removed (1 on a border, 2
            /// inside).
            index_t nb_removed_triangles{ 0 };
            /// The apex of an ear that vanished with the edge (an edge
            /// between two border vertices whose triangle on one side has
            /// its two other sides on the border), NO_ID otherwise.
            index_t removed_apex{ NO_ID };
            /// Every edge around the remaining vertex, once each.
            absl::InlinedVector< EdgeToUpdate, 16 > edges_to_update;
            /// The edges that became inactive: the collapsed one and, for
            /// each vanishing triangle, the side that merged into its twin.
            absl::InlinedVector< index_t, 3 > removed_edges;
        };

        /// What clean() renumbered: old-to-new indices, NO_ID for the
        /// removed elements.
        struct CleanMappings
        {
            std::vector< index_t > vertices;
            std::vector< index_t > polygons;
            /// Empty when edges are disabled.
            std::vector< index_t > edges;
        };

        /// Measures the surface's bounding box and the error quadric of
        /// every vertex (O(size of the surface)).
        TriangulatedSurfaceModifier( const SurfaceMesh< 3 >& surface,
            TriangulatedSurfaceBuilder< 3 >& builder,
            PlaneWeights weights = PlaneWeights::at_least_one );
        TriangulatedSurfaceModifier( const TriangulatedSurfaceModifier& ) = delete;
        TriangulatedSurfaceModifier& operator=(
            const TriangulatedSurfaceModifier& ) = delete;
        ~TriangulatedSurfaceModifier();

        /// The limits is_collapse_valid applies from now on. Throws
        /// CorvaneException for a max_error that is NaN or not above 0, or
        /// angles outside [0, 180].
        void set_limits( const CollapseLimits& limits );
        const CollapseLimits& limits() const
        {
            return limits_;
        }
        /// The error that collapsing the edge onto the point would bring,
        /// relative to the bounding-box diagonal of the surface as it was
        /// when the modifier was built: the square root of the merged
        /// quadric at the point. 0 for a surface without extent.
        double collapse_error( index_t edge, const Point< 3 >& point ) const;
        /// The error of the vertex where it is, as collapse_error: the
        /// square root of the quadric it carries (the sum of those of the
        /// vertices merged into it) there. 0 for a surface without extent.
        double vertex_error( index_t vertex ) const;

        /// Whether the index denotes an edge of the edited surface: in range
        /// of its (enabled) edges and not removed by a collapse. Once false,
        /// stays false until clean(). O(1).
        bool is_edge_active( index_t edge ) const
        {
            return surface_.are_edges_enabled() && edge < surface_.edges().nb_edges()
                   && ( edge >= edge_removed_.size() || !edge_removed_[edge] );
        }
        bool is_vertex_active( index_t vertex ) const;
        bool is_polygon_active( index_t polygon ) const;

        /// Collapses the edge: its two vertices become one, `kept` (one of
        /// them), which stays in its place or, given a point, moves there.
        /// The edge, the one or two triangles on it, the other vertex and the
        /// edge of each vanishing triangle that merges into its twin become
        /// inactive. O(valence); no allocation when the vertices have at
        /// most 16 neighbours.
        ///
        /// Throws CorvaneException when the edge is inactive, edges are
        /// disabled, `kept` is not an end of the edge, the point is not
        /// finite, or the collapse would break the surface's topology (see
        /// is_collapse_valid, which also tests the geometry); the surface is
        /// then unchanged.
        CollapseEdgeInfo collapse_edge( index_t edge, index_t kept );
        CollapseEdgeInfo collapse_edge(
            index_t edge, index_t kept, const Point< 3 >& point );

        /// Whether that collapse is valid under this modifier's limits,
        /// marks and quadrics (the rules of is_collapse_edge_valid); false
        /// for an inactive edge or a `kept` that is not one of its ends.
        bool is_collapse_valid( index_t edge, index_t kept ) const;
        bool is_collapse_valid(
            index_t edge, index_t kept, const Point< 3 >& point ) const;

        /// is_collapse_valid, then, when it holds, collapse_edge, from one
        /// walk around the edge. Returns false, and changes nothing, when
        /// the collapse is not valid (or the edge not active).
        bool collapse_edge_if_valid(
            index_t edge, index_t kept, CollapseEdgeInfo& info );
        bool collapse_edge_if_valid( index_t edge,
            index_t kept,
            const Point< 3 >& point,
            CollapseEdgeInfo& info );

        /// Moves a vertex to the point when that keeps to the rules a
        /// collapse moving it would (error bound, normal turn, smallest
        /// angle, no new fold onto a neighbour nor, when watched, a far
        /// crossing); its quadric follows. Returns false, and changes
        /// nothing, otherwise, and for a locked or inactive vertex, a
        /// border one unless borders slide, or when vertices may not move.
        /// O(valence^2).
        bool move_vertex_if_valid( index_t vertex, const Point< 3 >& point );

        /// Where an edge's collapse may put the merged vertex under the
        /// current limits, with the error it would bring.
        struct Placement
        {
            Point< 3 > point;
            /// The end that stays: the one whose position the point is,
            /// otherwise the edge's first vertex, which moves there.
            index_t kept{ NO_ID };
            /// The merged quadric at the point, squared, in units of the
            /// diagonal (as max_error squared).
            double error2{ 0 };
        };
        using Placements = std::array< Placement, 4 >;

        /// The allowed placements of the collapse of an active edge, best
        /// (smallest error) first; returns how many (0 when no point is
        /// allowed, e.g. two locked ends). When vertices move: the minimiser
        /// of the merged quadric when it is well conditioned and within an
        /// edge length of the midpoint, otherwise the best point on the
        /// edge, then the ends and the midpoint; a border edge (when
        /// borders slide) only on the edge; an edge with one border or
        /// locked end only onto that end. Otherwise the ends alone. The
        /// validity test still judges each. O(1) but for the border test.
        index_t collapse_placements( index_t edge, Placements& out ) const;

        /// Adds to the quadric of every border vertex, for each border edge
        /// it is on, the plane through the edge perpendicular to its
        /// triangle, weighted as that triangle's own plane times `weight`:
        /// a border that slides then keeps its line and its corners. O(size
        /// of the surface). Call before the first collapse.
        void add_border_planes( double weight );

        /// Finds the creases: edges whose two triangles meet at more than
        /// `min_dihedral_degrees`, joined into chains through vertices that
        /// hold two of them or more, keeping the chains at least
        /// `min_length` long (relative to the diagonal), so that CAD edges
        /// count and a scan's noise does not. Each such edge adds to its
        /// ends the two planes through it perpendicular to its triangles,
        /// weighted by `weight` times its length over the mean edge length,
        /// and its ends become crease vertices (see
        /// CollapseLimits::crease_turn_degrees; the mark passes to the
        /// vertex that remains when one goes). Returns the number of crease
        /// edges. Call before the first collapse.
        index_t add_crease_planes(
            double min_dihedral_degrees, double min_length, double weight );

        /// Remembers which vertices are on the border now, so that
        /// collapse_placements need not walk their fans: no collapse changes
        /// it (the vertex that remains is on the border exactly when one of
        /// the two was). O(size of the surface).
        void remember_borders();
        /// Whether the vertex is on a border: from the marks once
        /// remember_borders ran, else from a walk around it.
        bool is_border_vertex( index_t vertex ) const;
        /// Asks for what collapse_placements and the validity test read
        /// first about the vertex (its quadric, marks, position and first
        /// triangle), so that a caller walking edges in no order of memory
        /// can overlap the misses. Changes nothing.
        void prefetch_vertex( index_t vertex ) const;
        /// Asks for the corners and sides of the vertex's first triangle,
        /// where the validity test's walk around it starts: worth it once
        /// what prefetch_vertex asked for has arrived. Changes nothing.
        void prefetch_first_triangle( index_t vertex ) const;

        /// The vertex neither moves nor goes from now on, border or not;
        /// it may only vanish as the apex of an ear, with its one triangle
        /// (see CollapseEdgeInfo::removed_apex), which leaves nothing to
        /// open.
        void lock_vertex( index_t vertex );
        /// Undoes lock_vertex.
        void unlock_vertex( index_t vertex );
        bool is_vertex_locked( index_t vertex ) const;

        /// From now on, the validity test also refuses a collapse whose
        /// moved triangles would cross a triangle anywhere on the surface
        /// (with CollapseLimits::new_folds_only, one they did not cross
        /// already), where the fold test only sees the triangles around
        /// them. Large triangles reach other parts of the surface, so this
        /// matters in the last, coarse steps of a deep reduction. It keeps
        /// a grid of the remaining triangles, updated by each collapse:
        /// O(remaining triangles) now, and a look at the triangles near the
        /// moved ones per test. Until clean().
        ///
        /// A surface that crosses itself already is not watched (false):
        /// around a part that runs through another, nearly every collapse
        /// makes some new pair cross, and refusing them all froze that
        /// region (a figure with 848 crossing pairs ended 2.4 times farther
        /// from its input at 1% of its triangles). `even_if_crossing`
        /// watches it anyway: for moves (move_vertex_if_valid), which only
        /// refuse pairs that did not meet before.
        bool watch_far_crossings( bool even_if_crossing = false );
        bool watches_far_crossings() const;

        /// Corners of the fans walked by collapse_edge_if_valid and
        /// collapse_edge so far (a measure of their work).
        std::uint64_t nb_corners_walked() const;

        /// Removes every inactive vertex, polygon and edge, renumbers the
        /// rest in order and moves their attribute values along. Afterwards
        /// every element is active again.
        CleanMappings clean();

    private:
        void ensure_flag_sizes();
        /// Relinks the two neighbours of a vanishing triangle across the
        /// vertex that goes, records the side that merges into its twin in
        /// info.removed_edges, and returns a corner of the opposite vertex
        /// and one of the vertex that remains in the surviving triangles.
        std::pair< PolygonVertex, PolygonVertex > unlink_triangle( index_t triangle,
            index_t keep,
            index_t gone,
            index_t opposite,
            CollapseEdgeInfo& info );
        /// Stores the vertex's fan start after a collapse: the given corner
        /// for an inner vertex; on a border, the corner whose previous side
        /// is on the border, which is `border_start` when that corner is
        /// still one (found by a walk otherwise).
        void set_fan_start( index_t vertex,
            const PolygonVertex& corner,
            bool on_border,
            const PolygonVertex& border_start );
        /// The collapse of an edge whose star and fans are in star_ and
        /// fans_, checked.
        void apply_collapse( index_t edge,
            index_t kept,
            const Point< 3 >& point,
            CollapseEdgeInfo& info );
        void collect_edges_to_update( CollapseEdgeInfo& info );

        const SurfaceMesh< 3 >& surface_;
        TriangulatedSurfaceBuilder< 3 >& builder_;
        PlaneWeights weights_;
        CollapseLimits limits_;
        std::unique_ptr< detail::ValidityContext > context_;
        std::vector< bool > vertex_removed_;
        std::vector< bool > polygon_removed_;
        std::vector< bool > edge_removed_;
        /// Reused by every collapse: the star of the edge and the fans of
        /// its two vertices.
        std::unique_ptr< detail::EdgeStar > star_;
        std::array< std::vector< PolygonVertex >, 2 > fans_;
        std::uint64_t nb_corners_walked_{ 0 };
    };
} // namespace quarn
