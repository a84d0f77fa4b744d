#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <corvane/basic/attribute.hpp>
#include <corvane/mesh/surface_mesh.hpp>

#include <quarn/modifier_surface/triangulated_surface_modifier.hpp>
#include <quarn/qem_proxy/simplify.hpp>

#include "edge_heap.hpp"
#include "merge_record.hpp"
#include "qem_simplifier.hpp"

namespace quarn
{
    class SimplifyObserver;

    /// Whether a run to the target is deep: to below 5% of the input's
    /// triangles, where the rules change (QuadricRun).
    bool is_deep_run( index_t target, index_t input_triangles );

    /// The number of triangles from which a run with this target (0:
    /// none) has the modifier refuse collapses that cross the surface far
    /// from the collapsed edge.
    index_t far_crossings_watched_from( index_t target );

    /// The plane weights of the modifier's quadrics for a run with these
    /// (resolved) options on a surface of that many triangles.
    PlaneWeights plane_weights_for( const SimplifyOptions& options, index_t input_triangles );

    /// The run of the optimal placement: collapses in order of their
    /// quadric error, each onto the point where its error is smallest,
    /// until the target, the cap or nothing is left. Works on the
    /// simplifier's surface and modifier; owns its queue, the refused
    /// edges, the seam pairs and the widening of the turn limit. Built and
    /// run once.
    class QuadricRun
    {
    public:
        /// Adds the border and crease planes, pairs the seams and sets the
        /// limits; nothing is queued yet.
        QuadricRun( TriangulatedSurface< 3 >& mesh,
            TriangulatedSurfaceModifier< 3 >& modifier,
            MergeRecord* merges,
            SimplifyCounts& counts,
            const SimplifyOptions& options,
            index_t target );
        QuadricRun( const QuadricRun& ) = delete;
        QuadricRun& operator=( const QuadricRun& ) = delete;

        /// Queues every edge, then collapses until the run stops, telling
        /// the observer of every collapse and every progress step.
        SimplifyStop run( SimplifyObserver& observer );

        /// After a deep run: moves the vertices towards the input
        /// (MergeRecord::fit) under the run's first limits, far crossings
        /// watched; nothing otherwise. Returns the number of moves.
        index_t fit_to_input();

        /// The triangle count reached.
        index_t triangles() const
        {
            return triangles_;
        }
        /// The error of the last collapse (0 without one).
        double last_cost() const
        {
            return last_cost_;
        }
        /// The fewest triangles the topology allows when the target lies
        /// below it, 0 otherwise.
        index_t target_out_of_reach() const
        {
            return out_of_reach_;
        }

    private:
        using Modifier = TriangulatedSurfaceModifier< 3 >;

        /// Locks the border vertices that share their position with
        /// another border vertex, and pairs them when they are two: the
        /// two sides of a seam.
        void lock_seams();
        /// Whether the edge between the two vertices is on the border.
        bool on_border_edge( index_t a, index_t b ) const;
        /// The other side of a seam edge (both sides on the border, their
        /// ends paired), or NO_ID.
        index_t seam_twin_edge( index_t edge ) const;
        /// Where a seam pair may go: points on the edge, by the sum of both
        /// sides' errors.
        index_t seam_placements(
            index_t edge, index_t twin, Modifier::Placements& out ) const;
        /// Collapses both sides of a seam onto the point when both are
        /// valid and apart; the pairs follow.
        bool collapse_seam( index_t edge,
            index_t twin,
            const Modifier::Placement& placement,
            Modifier::CollapseEdgeInfo& info,
            Modifier::CollapseEdgeInfo& twin_info );
        /// After a collapse onto a point off the remaining vertex: its
        /// attributes become those at the point's place on the collapsed
        /// edge, the "normal" array renormalised.
        void carry_attributes( index_t keep,
            index_t gone,
            const Point< 3 >& keep_before,
            const Point< 3 >& gone_before,
            const Point< 3 >& point );

        /// The queue's key of a placement's error on an edge.
        double key( index_t edge, double error2 ) const;
        /// Queues the edge by its best placement, or takes it out.
        void rank( index_t edge );
        /// Queues every edge, the first ranking spread over the cores.
        void queue_all();
        /// Forgets that the edge was refused; false if it was not.
        bool unrefuse( index_t edge );
        void refuse( index_t edge );
        /// Ranks again the refused edges of the triangles around the vertex.
        void retry_around( index_t vertex );
        /// After a collapse: attributes follow the point, the edges around
        /// the vertex that remains are ranked again, refused ones nearby too.
        void settle( const Modifier::CollapseEdgeInfo& done,
            const std::array< index_t, 2 >& ends,
            const std::array< Point< 3 >, 2 >& before );
        /// The first part of a large reduction, down to `until` triangles:
        /// passes that rank every edge at once (over the cores), then
        /// collapse in that order each edge whose ends no collapse of the
        /// pass has moved, so that its cost is still exact. False when
        /// cancelled.
        bool collapse_in_passes( index_t until, SimplifyObserver& observer );
        /// Where the passes hand over to the queue.
        index_t passes_until() const;
        /// One collapse of the passes or of the queue is done: the count,
        /// the observer; false when cancelled.
        bool collapsed( index_t removed, double error2, SimplifyObserver& observer );
        /// After a collapse onto the point: attributes follow it, and the
        /// vertices that went are recorded as merged into the one that
        /// stays.
        void merge_into( const Modifier::CollapseEdgeInfo& done,
            const std::array< index_t, 2 >& ends,
            const std::array< Point< 3 >, 2 >& before );
        /// The squared error of a collapse done with a placement: the
        /// placement's, or, where the vertex went on to keep the volume,
        /// the merged quadric's there.
        double done_error2( const Modifier::CollapseEdgeInfo& done,
            const Modifier::Placement& placement ) const;
        /// Widens the turn limit a step when the run is deep enough and the
        /// next allowed collapse is much dearer than a refused one; true if
        /// it did.
        bool widen_turn();

        TriangulatedSurface< 3 >& mesh_;
        Modifier& modifier_;
        MergeRecord* merges_;
        SimplifyCounts& counts_;
        /// The other copy of each seam vertex, NO_ID elsewhere (empty when
        /// borders are locked or no seam is paired).
        std::vector< index_t > twins_;
        index_t target_;
        double cap_;
        double cap2_;
        CollapseLimits strict_;
        CollapseLimits relaxed_;
        bool is_relaxed_{ false };
        index_t input_triangles_;
        index_t triangles_;
        double last_cost_{ 0. };
        index_t out_of_reach_{ 0 };
        bool defer_dearer_{ false };
        /// Whether an edge was refused because its cost passed the cap.
        bool capped_{ false };
        bool may_widen_{ false };
        /// Whether moved vertices keep the volume (in deep runs only on
        /// parts without long creases, within the topology's reach).
        bool keep_volume_{ true };
        /// Whether the target is below 5% of the input (is_deep_run).
        bool deep_{ false };
        std::shared_ptr< VariableAttribute< std::array< double, 3 > > > normals_;
        index_t nb_edges_;
        double inverse_diagonal2_{ 0. };
        EdgeHeap heap_{ 0 };
        Modifier::Placements placements_;
        /// Edges refused since their neighbourhood last changed: ranked
        /// again as soon as a collapse changes the triangles around one of
        /// their ends, so that a cheap collapse refused once does not wait
        /// behind every dearer one.
        std::vector< bool > refused_;
        /// How many refused edges each vertex is an end of: most are none.
        std::vector< std::uint16_t > refused_around_;
        /// Refused edges that a collapse without turn limit would take, by
        /// the cost of their best placement (only for a run that may widen).
        EdgeHeap turn_refused_{ 0 };
        /// Far crossings are refused from this many triangles, once asked.
        index_t watch_from_;
        bool watch_asked_{ false };
        std::size_t nb_widened_{ 0 };
        index_t widened_at_;
    };
} // namespace quarn
