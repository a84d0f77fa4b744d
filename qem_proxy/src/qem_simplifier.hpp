#pragma once

#include <exception>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <absl/container/inlined_vector.h>
#include <absl/types/optional.h>

#include <corvane/basic/attribute.hpp>
#include <corvane/mesh/surface_mesh_builder.hpp>

#include <quarn/modifier_surface/triangulated_surface_modifier.hpp>
#include <quarn/qem_proxy/simplify.hpp>

#include "candidate_queue.hpp"
#include "merge_record.hpp"
#include "vertex_fan.hpp"

namespace quarn
{
    using NormalAttribute = VariableAttribute< absl::optional< Vector< 3 > > >;

    /// Whether a collapse cost lies strictly inside the band of costs that
    /// are skipped (1e-5, 5e-4). NaN is not inside.
    bool in_skip_band( double cost );

    /// What one simplification did, for benchmarks and tests.
    struct SimplifyCounts
    {
        std::uint64_t pops{ 0 };
        /// Popped entries of edges removed since they were queued.
        std::uint64_t removed_edge_pops{ 0 };
        std::uint64_t band_skips{ 0 };
        std::uint64_t refusals{ 0 };
        std::uint64_t collapses{ 0 };
        std::uint64_t evaluations{ 0 };
        /// Corners of the fans walked by the evaluations.
        std::uint64_t evaluation_corners{ 0 };
        /// Corners walked by the validity tests and the collapses.
        std::uint64_t validity_corners{ 0 };
        std::uint64_t peak_queue{ 0 };
    };

    /// Scales a surface's points by a power of two (exact, every point the
    /// same factor) so that its largest extent lies in [1, 2), when it lies
    /// outside [2^-20, 2^20]; nothing otherwise. The simplifier's
    /// thresholds and its sums of squares then work at one scale: a surface
    /// of 1e-14 or 1e80 simplifies as the same surface at scale 1 would.
    /// restore() scales the points back; the destructor does it if not
    /// done yet, so a failure leaves the surface at its own scale.
    class UnitScale
    {
    public:
        explicit UnitScale( TriangulatedSurface< 3 >& mesh );
        UnitScale( const UnitScale& ) = delete;
        UnitScale& operator=( const UnitScale& ) = delete;
        ~UnitScale();

        /// The power of two the points were multiplied by (0: untouched).
        int exponent() const
        {
            return exponent_;
        }
        void restore();

    private:
        void apply( int exponent );

        TriangulatedSurface< 3 >& mesh_;
        int exponent_{ 0 };
    };

    /// The state of one simplify() call: the surface, its builder, the
    /// collapse engine, the candidate queue and the per-vertex normals.
    /// Lives on simplify()'s stack; never copied or moved.
    class QEMSimplifier
    {
    public:
        /// Creates the builder and modifier, enables the surface's edges and
        /// creates the vertex attribute of the normals, under a name no
        /// attribute of the surface has.
        explicit QEMSimplifier( TriangulatedSurface< 3 >& mesh );
        /// Deletes the normals' attribute if run() did not.
        ~QEMSimplifier();
        QEMSimplifier( const QEMSimplifier& ) = delete;
        QEMSimplifier& operator=( const QEMSimplifier& ) = delete;

        /// The collapse loop and its epilogue; called once.
        void run();
        /// The same with a target, a bound, optional diagnostics and
        /// progress; called once instead of run().
        SimplifyResult run( const SimplifyOptions& options );

        /// Evaluates the edge and queues the result; nothing for an
        /// inactive edge.
        void push_candidate( index_t edge );

        /// The better orientation of the collapse of an active edge.
        CollapseCandidate evaluate_collapse( index_t edge ) const;
        /// The same, as the queue keeps it; returns the length.
        double evaluate_collapse( index_t edge, CandidatePayload& payload ) const;

        const std::shared_ptr< NormalAttribute >& vertex_normals() const
        {
            return vertex_normals_;
        }
        const TriangulatedSurfaceModifier< 3 >& modifier() const
        {
            return modifier_;
        }
        /// Counts of the work done so far.
        SimplifyCounts counts() const;

    private:
        /// How one pass of the loop runs and what it counts.
        struct Pass
        {
            bool skip_band{ true };
            /// Stop at this many triangles (0: no target).
            index_t target{ 0 };
            const std::function< bool( index_t ) >* progress{ nullptr };
            /// Smallest squared error of the candidates refused by the
            /// bound (only counted when asked).
            bool watch_bound{ false };
            double min_refused_error{ 0 };
            index_t nb_collapses{ 0 };
            bool target_reached{ false };
            /// The progress callback said stop, or threw (failure).
            bool cancelled{ false };
            std::exception_ptr failure;
        };
        /// Running figures of the whole call.
        struct Counters
        {
            /// Nominal count for the trace and the log: two triangles per
            /// collapse, wrapping below zero.
            index_t nb_active_polygons;
            /// Real count, for the target and the progress callback.
            index_t nb_triangles;
            double last_cost{ 0. };
            /// Slot of the last popped candidate when its cost is still to
            /// be read into last_cost (it was dropped unread).
            index_t unread_cost_slot{ NO_ID };
        };

        void seed_normals();
        /// The sum of the normals of the triangles around a hub that do not
        /// hold `other`.
        std::array< double, 3 > staying_at_hub(
            index_t hub, index_t other, const VertexFan& other_fan ) const;
        void queue_live_edges();
        /// push_candidate for every edge a collapse reports, in order.
        void queue_edges_around(
            const TriangulatedSurfaceModifier< 3 >::CollapseEdgeInfo& info );
        /// Pops until the queue is empty or the pass stops.
        void collapse_queued( Pass& pass, Counters& counters, std::ostream& trace );
        /// The run of the optimal placement: collapses in order of their
        /// quadric error until the target, the cap or nothing is left.
        SimplifyStop collapse_by_error( const SimplifyOptions& options,
            Pass& pass,
            Counters& counters,
            std::ostream& trace );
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
        index_t seam_placements( index_t edge,
            index_t twin,
            TriangulatedSurfaceModifier< 3 >::Placements& out ) const;
        /// Collapses both sides of a seam onto the point when both are
        /// valid and apart; the pairs follow.
        bool collapse_seam( index_t edge,
            index_t twin,
            const TriangulatedSurfaceModifier< 3 >::Placement& placement,
            TriangulatedSurfaceModifier< 3 >::CollapseEdgeInfo& info,
            TriangulatedSurfaceModifier< 3 >::CollapseEdgeInfo& twin_info );
        /// After a collapse onto a point off the remaining vertex: its
        /// attributes become those at the point's place on the collapsed
        /// edge, the "normal" array renormalised.
        void carry_attributes( index_t keep,
            index_t gone,
            const Point< 3 >& keep_before,
            const Point< 3 >& gone_before,
            const Point< 3 >& point,
            VariableAttribute< std::array< double, 3 > >* normals );
        /// Calls the progress callback, if any, with the triangle count:
        /// false when it asks to stop or throws (kept in pass.failure).
        bool call_progress( Pass& pass, index_t triangles );
        /// How far the input's vertices are from the result (before
        /// clean()); 0 without a merge record.
        double error_reached() const;
        /// Clean, drop the scaffolding; the snapshot is the caller's.
        void strip();

        TriangulatedSurface< 3 >& mesh_;
        /// Before the builder and the modifier: the modifier seeds its
        /// quadrics from the scaled points.
        UnitScale scale_;
        std::unique_ptr< TriangulatedSurfaceBuilder< 3 > > builder_;
        TriangulatedSurfaceModifier< 3 > modifier_;
        CandidateQueue candidates_;
        /// The name of the normals' attribute, and the attribute.
        std::string normal_name_;
        std::shared_ptr< NormalAttribute > vertex_normals_;
        /// Fans of the vertices evaluated last, cleared on every change of
        /// the surface.
        mutable FanCache fans_;
        /// Sums of the triangle normals around hubs, forgotten when a
        /// collapse changes their fans.
        mutable HubNormals hub_normals_;
        mutable VertexFan hub_fan_;
        SimplifyCounts counts_;
        /// Kept by the options entry, for the error it reports.
        std::unique_ptr< MergeRecord > merges_;
        /// The other copy of each seam vertex, NO_ID elsewhere (empty when
        /// borders are locked).
        std::vector< index_t > twins_;
    };
} // namespace quarn
