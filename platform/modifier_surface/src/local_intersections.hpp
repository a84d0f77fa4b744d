#pragma once

#include <array>
#include <vector>

#include "collapse_rules.hpp"

namespace quarn
{
    namespace detail
    {
        /// Whether the triangle vanishes with the star's edge.
        inline bool vanishes_with( const EdgeStar& star, index_t polygon )
        {
            return polygon == star.triangles[0] || polygon == star.triangles[1];
        }

        /// Calls visit(polygon) with each triangle the collapse moves: those
        /// around the end that goes, and around the end `kept_end` when
        /// the point is not where it is, but the two that vanish with the
        /// edge. The star and fans are those of the validity test.
        template < typename Visit >
        void for_each_moved_triangle( const SurfaceMesh< 3 >& surface,
            const EdgeStar& star,
            const std::array< std::vector< PolygonVertex >, 2 >& fans,
            local_index_t kept_end,
            const Point< 3 >& point,
            const Visit& visit )
        {
            const bool keep_moves = surface.point( star.vertices[kept_end] ) != point;
            for( const local_index_t i : { 0, 1 } )
            {
                if( i == kept_end && !keep_moves )
                {
                    continue;
                }
                for( const auto& corner : fans[i] )
                {
                    if( !vanishes_with( star, corner.polygon ) )
                    {
                        visit( corner.polygon );
                    }
                }
            }
        }

        /// Whether two closed triangles have a point in common besides the
        /// corners they share (given as equal ids) and the side between
        /// two shared corners: a crossing, a contact (a corner on the
        /// other's face, a side lying on it) or, in one plane, an overlap
        /// (a triangle folded onto its neighbour). Points within 1e-10 of
        /// the pair's size of a plane count as in it, so that the exact
        /// planes of CAD parts meet as an exact test sees them.
        bool triangles_meet( const std::array< Point< 3 >, 3 >& a,
            const std::array< index_t, 3 >& a_ids,
            const std::array< Point< 3 >, 3 >& b,
            const std::array< index_t, 3 >& b_ids );

        /// Whether a triangle that the collapse changes would meet
        /// (triangles_meet) a remaining triangle around one of its
        /// vertices: the folds that a relaxed normal-turn limit lets
        /// through. The star and both fans are those of the validity
        /// test; the end `kept_end` of the
        /// star's vertices stays, and the point is where it goes (an end's
        /// position, or anywhere when vertices move). With `new_only`, a
        /// pair that meets already before the collapse does not count.
        /// O(valence^2).
        bool collapse_folds_onto_neighbours( const SurfaceMesh< 3 >& surface,
            const EdgeStar& star,
            const std::array< std::vector< PolygonVertex >, 2 >& fans,
            local_index_t kept_end,
            const Point< 3 >& point,
            bool new_only );
    } // namespace detail
} // namespace quarn
