#pragma once

#include <vector>

#include <corvane/mesh/surface_mesh.hpp>

#include <quarn/modifier_surface/collapse_limits.hpp>

#include "error_quadric.hpp"

namespace quarn
{
    namespace detail
    {
        /// What the validity test reads of the modifier editing a surface:
        /// its limits, ready to compare, and the error quadrics of the
        /// vertices.
        struct ValidityContext
        {
            explicit ValidityContext( const CollapseLimits& limits = {} );

            /// Squared error bound in units of the diagonal; infinity when
            /// there is none.
            double max_error2;
            double cos_max_normal_turn;
            double sin_min_angle;
            bool refuse_folds;
            double inverse_diagonal{ 0 };
            /// One per vertex; empty when the bound is not tracked.
            QuadricStore quadrics;

            bool has_bound() const
            {
                return !quadrics.empty() && max_error2 < 1e300;
            }

            /// Squared error, in units of the diagonal, of merging the two
            /// vertices at the point.
            double collapse_error2( const SurfaceMesh< 3 >& surface,
                index_t v0,
                index_t v1,
                const Point< 3 >& point ) const;

            /// The merged quadric, measured from the point.
            ErrorQuadric merged( const SurfaceMesh< 3 >& surface,
                index_t v0,
                index_t v1,
                const Point< 3 >& point ) const;
        };

        /// Makes the context the one the validity test uses for the surface
        /// (the last one published wins), until withdrawn. Thread-safe; the
        /// look-up is lock-free while nothing is published or withdrawn.
        void publish_context(
            const SurfaceMesh< 3 >& surface, const ValidityContext& context );
        void withdraw_context(
            const SurfaceMesh< 3 >& surface, const ValidityContext& context );
        /// The context published for the surface, or null.
        const ValidityContext* find_context( const SurfaceMesh< 3 >& surface );
    } // namespace detail
} // namespace quarn
