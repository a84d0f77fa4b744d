#pragma once

#include <memory>
#include <vector>

#include <absl/container/inlined_vector.h>
#include <absl/types/optional.h>

#include <corvane/basic/attribute.hpp>
#include <corvane/mesh/surface_mesh_builder.hpp>

#include <quarn/modifier_surface/triangulated_surface_modifier.hpp>

#include "candidate_queue.hpp"

namespace quarn
{
    using NormalAttribute = VariableAttribute< absl::optional< Vector< 3 > > >;
    using SharedPolygons = absl::InlinedVector< index_t, 4 >;

    /// Whether a collapse cost lies strictly inside the band of costs that
    /// are skipped (1e-5, 5e-4). NaN is not inside.
    bool in_skip_band( double cost );

    /// Polygons that appear in both lists, in the order of the first list.
    SharedPolygons shared_polygons(
        const PolygonsAroundVertex& first, const PolygonsAroundVertex& second );

    /// The state of one simplify() call: the surface, its builder, the
    /// collapse engine, the candidate queue and the per-vertex normals.
    /// Lives on simplify()'s stack; never copied or moved.
    class QEMSimplifier
    {
    public:
        /// Creates the builder and modifier, enables the surface's edges and
        /// finds or creates the "vertex normal" vertex attribute.
        explicit QEMSimplifier( TriangulatedSurface< 3 >& mesh );
        QEMSimplifier( const QEMSimplifier& ) = delete;
        QEMSimplifier& operator=( const QEMSimplifier& ) = delete;

        /// The collapse loop and its epilogue; called once.
        void run();

        /// Evaluates the edge and queues the result; nothing for an
        /// inactive edge.
        void push_candidate( index_t edge );
        /// Removes and returns the candidate with the smallest length.
        CollapseCandidate pop_candidate();

        /// The better orientation of the collapse of an active edge.
        CollapseCandidate evaluate_collapse( index_t edge ) const;
        /// Unit normal of the merged vertex if `moved` went onto `kept`'s
        /// position; empty when the surrounding normals cancel or are all
        /// degenerate.
        absl::optional< Vector< 3 > > normal_after_collapse(
            index_t kept, index_t moved ) const;

        const std::shared_ptr< NormalAttribute >& vertex_normals() const
        {
            return vertex_normals_;
        }

    private:
        TriangulatedSurface< 3 >& mesh_;
        std::unique_ptr< TriangulatedSurfaceBuilder< 3 > > builder_;
        TriangulatedSurfaceModifier< 3 > modifier_;
        CandidateQueue candidates_;
        std::shared_ptr< NormalAttribute > vertex_normals_;
    };
} // namespace quarn
