#pragma once

#include <array>
#include <vector>

#include "collapse_rules.hpp"

namespace quarn
{
    namespace detail
    {
        /// Whether a triangle that the collapse changes would cut through a
        /// remaining triangle around one of its vertices: the folds that a
        /// relaxed normal-turn limit lets through. The star and both fans
        /// are those of the validity test; the end `kept_end` of the
        /// star's vertices stays, and the point is where it goes (an end's
        /// position, or anywhere when vertices move). With `new_only`, a
        /// pair that crosses already before the collapse does not count.
        /// O(valence^2).
        bool collapse_folds_onto_neighbours( const SurfaceMesh< 3 >& surface,
            const EdgeStar& star,
            const std::array< std::vector< PolygonVertex >, 2 >& fans,
            local_index_t kept_end,
            const Point< 3 >& point,
            bool new_only );
    } // namespace detail
} // namespace quarn
