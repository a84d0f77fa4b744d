#pragma once

#include <array>
#include <vector>

#include <corvane/basic/uninitialized_allocator.hpp>

#include <corvane/mesh/surface_mesh.hpp>

#include <quarn/modifier_surface/triangulated_surface_modifier.hpp>

namespace quarn
{
    /// Which vertex each input vertex was merged into, so that the result
    /// can say how far it lies from the input: every input vertex is
    /// measured against the triangles around the vertex that took it in.
    /// 28 bytes per input vertex.
    class MergeRecord
    {
      public:
        /// Keeps the surface's positions as they are now.
        explicit MergeRecord( const SurfaceMesh< 3 >& surface );

        /// Keeps the area around each vertex too, for fit() to weigh the
        /// input's points by: 4 more bytes per vertex. Call before the
        /// first collapse, on the surface given to the constructor.
        void keep_areas( const SurfaceMesh< 3 >& surface );

        /// The input's bounding-box diagonal.
        double diagonal() const
        {
            return diagonal_;
        }

        void merged( index_t gone, index_t into )
        {
            into_[gone] = into;
        }

        /// How far the input's vertices are from the result, relative to
        /// the input's bounding-box diagonal (0 for a surface without
        /// extent): for each, the distance to the triangles around the
        /// vertex it ended in, lowered by a walk to closer adjacent
        /// triangles. An upper bound of the largest distance, close to it
        /// in practice. Reads the surface as the modifier left it, before
        /// clean().
        double largest_distance(
            const SurfaceMesh< 3 >& surface,
            const TriangulatedSurfaceModifier< 3 >& modifier ) const;

        /// Moves the result's vertices towards the input, `rounds`
        /// times: each input vertex is projected onto the result near the
        /// vertex it ended in, and each vertex goes where its triangles
        /// would pass closest to the points projected onto them, weighed
        /// by the area around each when kept, the other vertices held (a
        /// damped least-squares fit), when the modifier's rules allow, or
        /// half as far (short moves are left out). Returns the number of
        /// moves. Reads and edits the surface as the modifier left it,
        /// before clean().
        index_t fit( const SurfaceMesh< 3 >& surface,
            TriangulatedSurfaceModifier< 3 >& modifier,
            index_t rounds ) const;

      private:
        /// How many steps a projection walks to closer adjacent triangles.
        static constexpr index_t FIT_WALK = 4;
        /// Added to a vertex's weight with its own position (a point of
        /// the mean area weighs 1): a vertex that few points reach moves
        /// little.
        static constexpr double FIT_DAMPING = 1;
        /// Moves shorter than this share of the result's mean triangle
        /// size (the square root of its area) are left out: on 27 meshes at
        /// 1% the results stayed as they were, and a 3.3M-triangle run
        /// made half the moves, in 0.8 s instead of 1.5 s. With 0.01, the
        /// mean distance rose by 4% on UV spheres and a CAD part.
        static constexpr double FIT_SMALLEST_MOVE = 0.003;

        /// The input vertices grouped by the vertex each ended in:
        /// members[first[r]..first[r + 1]) ended in r.
        void group_by_end(
            std::vector< index_t >& first, std::vector< index_t >& members ) const;
        /// Over the cores, for each vertex r that input vertices ended in:
        /// visit(r, begin, end) when r is still active, gone(k) for each
        /// place k in [begin, end) otherwise. Each r is one range's.
        template < typename Visit, typename Gone >
        static void for_each_group( const std::vector< index_t >& first,
            const TriangulatedSurfaceModifier< 3 >& modifier,
            const Visit& visit,
            const Gone& gone );

        Point< 3 > input_point( index_t vertex ) const
        {
            return Point< 3 >{ points_[vertex] };
        }

        // Filled by ranges on several threads, each first touching its part:
        // at 10^6 triangles the copy took 40 ms on one thread, most of it
        // spent on fresh pages.
        std::vector< std::array< double, 3 >, UninitializedAllocator< std::array< double, 3 > > >
            points_;
        std::vector< index_t, UninitializedAllocator< index_t > > into_;
        double diagonal_{ 0 };
        /// With areas: the share of the input's area around each vertex,
        /// over the mean share.
        std::vector< float > areas_;
    };
} // namespace quarn
