/*
 * Turns the limits for collapsing edges into squared errors, cosines and sines, and works out the
 * quadric error of placing a surface vertex, or two merged ones, at a candidate point. Each
 * vertex's quadric is measured from that vertex's current position, so every query first takes the
 * scaled offset from there to the candidate. The queries are const and change neither the mesh nor
 * the stored quadrics.
 */
#include "validity_context.hpp"

#include <cmath>
#include <limits>

namespace quarn
{
    namespace detail
    {
        namespace
        {
            constexpr double pi = 3.14159265358979323846;

            // The order matters: the result points from the first point to the second, so swapping
            // them flips all three signs.
            void displacement( const Point< 3 >& from,
                const Point< 3 >& to,
                double scale,
                double out[3] )
            {
                for( index_t i = 0; i < 3; i++ )
                {
                    out[i] = ( to.value( i ) - from.value( i ) ) * scale;
                }
            }
        } // namespace

        // Angles arrive in degrees and errors unsquared. A max_error of 0.1 is kept as 0.01, while
        // an infinite or NaN one becomes infinity. Options that are zero or negative get values
        // outside the normal range: 2 is above any cosine, and -1 is below any squared error.
        ValidityContext::ValidityContext( const CollapseLimits& limits )
            : max_error2( std::isfinite( limits.max_error )
                              ? limits.max_error * limits.max_error
                              : std::numeric_limits< double >::infinity() ),
              cos_max_normal_turn(
                  std::cos( limits.max_normal_turn_degrees * pi / 180 ) ),
              sin_min_angle( std::sin( limits.min_angle_degrees * pi / 180 ) ),
              refuse_folds( limits.refuse_folds ),
              cos_fold_check_turn( limits.fold_check_turn_degrees > 0
                                       ? std::cos( limits.fold_check_turn_degrees * pi / 180 )
                                       : 2. ),
              vertices_move( limits.vertices_move ),
              borders_slide( limits.borders_slide ),
              cos_crease_turn( std::cos( limits.crease_turn_degrees * pi / 180 ) ),
              min_angle_free_error2( limits.min_angle_free_error > 0
                                         ? limits.min_angle_free_error
                                               * limits.min_angle_free_error
                                         : -1. ),
              keep_volume_share( limits.keep_volume_share > 0 ? limits.keep_volume_share : 0. ),
              new_folds_only( limits.new_folds_only )
        {
        }

        double ValidityContext::vertex_error2( const SurfaceMesh< 3 >& surface,
            index_t vertex,
            const Point< 3 >& point ) const
        {
            // A quadric measured from the point holds its error there.
            return moved( surface, vertex, point ).c;
        }

        ErrorQuadric ValidityContext::moved( const SurfaceMesh< 3 >& surface,
            index_t vertex,
            const Point< 3 >& point ) const
        {
            double d[3];
            displacement( surface.point( vertex ), point, inverse_diagonal, d );
            return quadrics.get( vertex ).moved( d );
        }

        // Sums the two errors without building a merged quadric, as each quadric is evaluated at
        // the offset from its own vertex.
        double ValidityContext::collapse_error2( const SurfaceMesh< 3 >& surface,
            index_t v0,
            index_t v1,
            const Point< 3 >& point ) const
        {
            double d0[3];
            double d1[3];
            displacement( surface.point( v0 ), point, inverse_diagonal, d0 );
            displacement( surface.point( v1 ), point, inverse_diagonal, d1 );
            return quadrics.get( v0 ).evaluate( d0 ) + quadrics.get( v1 ).evaluate( d1 );
        }

        ErrorQuadric ValidityContext::merged( const SurfaceMesh< 3 >& surface,
            index_t v0,
            index_t v1,
            const Point< 3 >& point ) const
        {
            double d0[3];
            double d1[3];
            displacement( surface.point( v0 ), point, inverse_diagonal, d0 );
            displacement( surface.point( v1 ), point, inverse_diagonal, d1 );
            // Both quadrics must be re-based to the same point before they are added, since their
            // coefficients refer to different origins until then.
            auto result = quadrics.get( v0 ).moved( d0 );
            result += quadrics.get( v1 ).moved( d1 );
            return result;
        }
    } // namespace detail
} // namespace quarn
