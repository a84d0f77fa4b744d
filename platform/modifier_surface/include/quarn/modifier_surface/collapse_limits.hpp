#pragma once

#include <limits>

namespace quarn
{
    /// The limits of the collapse validity test that a caller may set on a
    /// TriangulatedSurfaceModifier. The defaults are the measured ones
    /// below; every value was judged on real meshes (scans, CAD parts,
    /// characters, 3k-200k triangles) by an independent checker, at the
    /// meshes' own scale and scaled by 1/1000 and 1000.
    struct CollapseLimits
    {
        /// Largest error a collapse may bring, relative to the bounding-box
        /// diagonal of the surface the modifier was built on. Each vertex
        /// carries the sum of the quadrics of the planes of the input
        /// triangles around it (Garland and Heckbert 1997), each weighted by
        /// its area over the mean area but at least 1, so that no vertex
        /// goes further than the bound from any of those planes; a
        /// collapse is refused when the merged quadric at the collapse point
        /// exceeds this value squared, and the remaining vertex carries the
        /// sum. Infinity: no bound.
        ///
        /// 0.5% kept every shortest-edge-first result within 1.09 times the
        /// bound of its input (worst 0.37% of the diagonal over 15 meshes),
        /// at a median Hausdorff distance 1.06 times that of a quadric
        /// simplifier with optimised placement at the same triangle count;
        /// without a bound the worst was 2.5% and the median 3 times the
        /// quadric simplifier's. 1% left 16% fewer triangles but a median
        /// 1.26 times and a worst of 0.53%; 0.2% kept 37% more.
        double max_error{ 0.005 };

        /// Largest turn of a remaining triangle's normal, in degrees. It
        /// sees folds that the quadric cannot: without it a CAD part folded
        /// over and 6 to 10 meshes of 15 gained self-intersections. With a
        /// plain shortest-edge loop, 15 degrees left 8.7% of the triangles
        /// at a median distance of 2.4%; 20 degrees 3.9% at 3.7% (worst
        /// 10%), 10 degrees 22% at 1.2%. To reach a small target it must be
        /// relaxed late, once the error bound is already large.
        double max_normal_turn_degrees{ 15 };

        /// Smallest angle a triangle may get, in degrees, unless it was
        /// already smaller and does not get worse (read strictly, any useful
        /// limit freezes meshes full of thin triangles). At 1 degree thin
        /// parts became slivers that cut through each other (new
        /// self-intersections on a blade and a mechanical part); at 3
        /// degrees none, for the same reduction; 5 degrees and more kept
        /// more triangles.
        double min_angle_degrees{ 3 };

        /// Also refuse a collapse that makes a changed triangle cut through a
        /// remaining triangle around one of its vertices (the merged one,
        /// and each other one whose triangles form one fan). The 15-degree turn
        /// limit alone prevents such folds (no new self-intersection on any
        /// measured mesh); a relaxed limit lets some through (a femur at 10%
        /// of its triangles gained 3 self-intersecting pairs at 45 degrees,
        /// each between triangles one ring apart). Costs O(valence^2) per
        /// test, so it is off unless the turn limit is relaxed.
        bool refuse_folds{ false };

        /// With refuse_folds, look for folds only when a changed triangle
        /// turns by more than this many degrees (0: always). The look costs
        /// O(valence^2); in an error-ordered run with moving vertices, 5
        /// degrees found every fold the checker saw on a genus-133 part
        /// (10 and 15 let 9 self-intersecting pairs through), in a sixth of
        /// the time of looking always, and refused fewer collapses that
        /// left no fold behind.
        double fold_check_turn_degrees{ 0 };

        /// Let the vertex that stays move to a point of the caller's (a
        /// placement such as the minimiser of the merged quadric). Off: it
        /// stays in place, so that every vertex keeps its input position
        /// and attribute values.
        bool vertices_move{ false };

        /// Let border vertices move and go along their border: an edge on
        /// the border may collapse onto a point of the caller's (which
        /// should lie on the edge: the border planes of the quadrics,
        /// TriangulatedSurfaceModifier::add_border_planes, measure how far
        /// the border moves). An edge across the surface between two border
        /// vertices is still refused, a border vertex still never leaves
        /// the border for an inner one's position, and a locked vertex
        /// (TriangulatedSurfaceModifier::lock_vertex) neither moves nor
        /// goes. Off: no border vertex moves or goes.
        bool borders_slide{ false };

        /// Largest turn, in degrees, of a remaining triangle that holds a
        /// crease vertex (TriangulatedSurfaceModifier::add_crease_planes),
        /// when stricter than max_normal_turn_degrees: long sharp creases
        /// keep their shape while smooth parts may turn further.
        double crease_turn_degrees{ 180 };

        /// A collapse whose quadric error is at most this (a fraction of the
        /// diagonal) may leave a triangle thinner than min_angle_degrees: it
        /// leaves the shape where it was, as along the long thin triangles
        /// of a CAD part, where the angle rule otherwise refuses the exact
        /// collapses and leaves only inexact ones. 0: never.
        double min_angle_free_error{ 0 };

        /// A vertex that moves off both ends of its edge goes on, along the
        /// normal of the plane where the volume under the triangles around
        /// the edge stays as it was, onto that plane, when that is at most
        /// this share of the edge's length further and the collapse is
        /// valid there (within the bound); else it takes the given point.
        /// Not beside a border (known from remember_borders), where the
        /// volume is open. Quadric minimisers lie on the surface's planes,
        /// so coarse triangles cut inside convex parts: this keeps the
        /// volume. The point taken is CollapseEdgeInfo::point. 0: never.
        double keep_volume_share{ 0 };

        /// With refuse_folds, a changed triangle that crosses a neighbour
        /// it already crossed before the collapse is not a fold: in a
        /// crumpled input (a sculpted face whose folds cut through each
        /// other) every collapse of the region would otherwise be refused,
        /// and it would keep its triangles while the rest of the surface
        /// is used up. Off: every crossing refuses.
        bool new_folds_only{ false };

        /// No error bound, the local rules only.
        static CollapseLimits unbounded()
        {
            CollapseLimits limits;
            limits.max_error = std::numeric_limits< double >::infinity();
            return limits;
        }
    };
} // namespace quarn
