#pragma once

#include <cstdint>
#include <memory>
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

    class SimplifyObserver;

    /// The state of one simplify() call: the surface, its builder, the
    /// collapse engine, the candidate queue and the per-vertex normals,
    /// and the shortest-edge loop that works on them; the options entry's
    /// error-ordered run (QuadricRun) works on the same surface and
    /// modifier. Lives on simplify()'s stack; never copied or moved.
    class QEMSimplifier
    {
    public:
        /// Creates the builder and modifier and enables the surface's edges.
        /// The weights are those of the modifier's quadrics.
        explicit QEMSimplifier( TriangulatedSurface< 3 >& mesh,
            PlaneWeights weights = PlaneWeights::at_least_one );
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

        /// The better orientation of the collapse of an active edge, from
        /// the scratch normals (unset until seeded).
        CollapseCandidate evaluate_collapse( index_t edge );
        /// The same, as the queue keeps it; returns the length.
        double evaluate_collapse( index_t edge, CandidatePayload& payload ) const;

        /// The scratch vertex normals, created on first use under a name no
        /// attribute of the surface has.
        const std::shared_ptr< NormalAttribute >& vertex_normals();
        const TriangulatedSurfaceModifier< 3 >& modifier() const
        {
            return modifier_;
        }
        /// Counts of the work done so far.
        SimplifyCounts counts() const;

    private:
        /// How one pass of the shortest-edge loop runs and what it found.
        struct Pass
        {
            bool skip_band{ true };
            /// Stop at this many triangles (0: no target).
            index_t target{ 0 };
            /// Smallest squared error of the candidates refused by the
            /// bound (only counted when asked).
            bool watch_bound{ false };
            /// Far crossings are refused from this many triangles (0:
            /// never), once asked.
            index_t watch_crossings_from{ 0 };
            bool crossings_asked{ false };
            double min_refused_error{ 0 };
            index_t nb_collapses{ 0 };
            bool target_reached{ false };
            /// The observer said stop.
            bool cancelled{ false };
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
        void collapse_queued( Pass& pass, SimplifyObserver& observer );
        /// How far the input's vertices are from the result (before
        /// clean()); 0 without a merge record.
        double error_reached() const;
        /// Clean, drop the scaffolding; the snapshot is the observer's.
        void strip();
        /// Deletes the scratch normals' attribute, if there is one.
        void drop_normals();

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
        /// The running count the trace reports: two triangles per
        /// collapse, wrapping below zero.
        index_t counted_triangles_{ 0 };
        /// The real count, for the target and the progress steps.
        index_t triangles_{ 0 };
        /// The cost of the last candidate taken from the queue.
        double last_cost_{ 0. };
        /// Slot of the last popped candidate when its cost is still to be
        /// read into last_cost_ (it was dropped unread).
        index_t unread_cost_slot_{ NO_ID };
    };
} // namespace quarn
