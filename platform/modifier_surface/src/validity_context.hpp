#pragma once

#include <memory>
#include <vector>

#include <corvane/mesh/surface_mesh.hpp>

#include <quarn/modifier_surface/collapse_limits.hpp>

#include "crossing_grid.hpp"
#include "error_quadric.hpp"

namespace quarn
{
    namespace detail
    {
        /// What the validity test reads of the rules: the limits, ready to
        /// compare, and, for a modifier, the error quadrics and marks of the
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
            /// Cosine of the turn above which folds are looked for.
            double cos_fold_check_turn;
            bool vertices_move;
            bool borders_slide;
            /// Cosine of the crease turn limit; only read when it is
            /// stricter than the plain one and some vertex is a crease.
            double cos_crease_turn;
            /// Squared error below which the smallest-angle rule is waived;
            /// negative: never.
            double min_angle_free_error2{ -1 };
            double keep_volume_share{ 0 };
            bool new_folds_only{ false };
            double inverse_diagonal{ 0 };
            /// The input's triangles: twice the area below which one counts
            /// as degenerate, and the mean of the others' (0 when none is
            /// left). Their planes are computed when needed.
            double zero_twice_area{ 0 };
            double mean_twice_area{ 0 };
            /// When set, a collapse whose moved triangles would meet a
            /// triangle anywhere on the surface is refused.
            std::unique_ptr< CrossingGrid > far_crossings;
            /// One per vertex; empty when the bound is not tracked.
            QuadricStore quadrics;

            /// Per-vertex marks, empty until a vertex is marked.
            static constexpr unsigned char LOCKED = 1;
            static constexpr unsigned char CREASE = 2;
            /// On the border, when borders_known.
            static constexpr unsigned char BORDER = 4;
            bool borders_known{ false };
            std::vector< unsigned char > marks;

            bool has_mark( index_t vertex, unsigned char mark ) const
            {
                return vertex < marks.size() && ( marks[vertex] & mark ) != 0;
            }
            /// Whether the turn of a triangle holding a crease vertex is
            /// judged by the crease limit.
            bool strict_creases() const
            {
                return !marks.empty() && cos_crease_turn > cos_max_normal_turn;
            }

            bool has_bound() const
            {
                return !quadrics.empty() && max_error2 < 1e300;
            }

            /// Squared error, in units of the diagonal, of the vertex at the
            /// point, and its quadric measured from there.
            double vertex_error2( const SurfaceMesh< 3 >& surface,
                index_t vertex,
                const Point< 3 >& point ) const;
            ErrorQuadric moved( const SurfaceMesh< 3 >& surface,
                index_t vertex,
                const Point< 3 >& point ) const;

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
    } // namespace detail
} // namespace quarn
