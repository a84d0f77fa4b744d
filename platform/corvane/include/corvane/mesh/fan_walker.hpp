#pragma once

#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    /// Walks the polygons around a vertex one at a time, across the sides
    /// that hold the vertex: forward across the side that leaves it in the
    /// current polygon (from its corner to the next one), backward across
    /// the side that reaches it. The surface's own fans, the modifier's
    /// collapses and the simplifier's evaluations all walk with it.
    ///
    /// With TRIANGLES (only for a surface whose polygons are all
    /// triangles), the corners are read straight from the corner arrays.
    ///
    /// Each step is a cache miss on the polygon across, so it comes in two
    /// halves: cross_forward() or cross_backward() reads the adjacency and
    /// asks for the polygon across (on a triangle surface, its corners and
    /// sides are prefetched), settle() then finds the vertex in it. Walks
    /// of several vertices interleaved between the two halves keep that
    /// many misses in flight.
    ///
    /// The walker never stops by itself: a broken adjacency around a
    /// non-manifold vertex could cycle without returning to the start, so
    /// the caller bounds the number of steps (a fan has at most as many
    /// corners as the surface has polygons).
    template < index_t d, bool TRIANGLES = false >
    class FanWalker
    {
    public:
        enum class Step
        {
            /// Crossed into another polygon holding the vertex.
            next,
            /// The side is on the border: nothing across.
            border,
            /// The polygon across is the start: the fan is closed.
            closed,
            /// The polygon across is out of range or does not hold the
            /// vertex.
            broken
        };

        /// From `start`, a corner of the vertex.
        FanWalker( const SurfaceMesh< d >& mesh, index_t vertex, const PolygonVertex& start )
            : mesh_( &mesh ),
              nb_polygons_( mesh.nb_polygons() ),
              vertex_( vertex ),
              start_( start ),
              corner_( start )
        {
            if( TRIANGLES && nb_polygons_ > 0 )
            {
                // The surface does not change during a walk.
                corner_vertices_ = &mesh.triangle_corner_vertex( 0 );
                corner_adjacents_ = &mesh.triangle_corner_adjacent( 0 );
            }
        }

        /// The corner reached.
        const PolygonVertex& corner() const
        {
            return corner_;
        }
        const PolygonVertex& start() const
        {
            return start_;
        }
        /// The polygon the last crossing reached (to name it in errors).
        index_t crossed() const
        {
            return crossed_;
        }
        /// Back at the start corner.
        void restart()
        {
            corner_ = start_;
        }

        Step forward()
        {
            const auto step = cross_forward();
            return step == Step::next ? settle() : step;
        }
        Step backward()
        {
            const auto step = cross_backward();
            return step == Step::next ? settle() : step;
        }

        /// The first half of a step forward: next means that settle() is
        /// to follow.
        Step cross_forward()
        {
            return cross( corner_.vertex );
        }
        Step cross_backward()
        {
            return cross( corner_.vertex == 0
                              ? static_cast< local_index_t >( size( corner_.polygon ) - 1 )
                              : static_cast< local_index_t >( corner_.vertex - 1 ) );
        }
        /// The second half: the vertex's corner in the polygon crossed into.
        Step settle()
        {
            const auto n = size( crossed_ );
            for( local_index_t v = 0; v < n; v++ )
            {
                if( vertex( crossed_, v ) == vertex_ )
                {
                    corner_ = PolygonVertex{ crossed_, v };
                    return Step::next;
                }
            }
            return Step::broken;
        }

        /// Asks for the corners and sides of a polygon of a triangle
        /// surface ahead of their use.
        static void prefetch( const SurfaceMesh< d >& mesh, index_t polygon )
        {
            if( TRIANGLES )
            {
                __builtin_prefetch( &mesh.triangle_corner_vertex( 3 * polygon ) );
                __builtin_prefetch( &mesh.triangle_corner_adjacent( 3 * polygon ) );
            }
        }

    private:
        local_index_t size( index_t polygon ) const
        {
            return TRIANGLES ? 3 : mesh_->nb_polygon_vertices( polygon );
        }
        index_t vertex( index_t polygon, local_index_t local ) const
        {
            return TRIANGLES ? corner_vertices_[3 * polygon + local]
                             : mesh_->polygon_vertex( { polygon, local } );
        }
        index_t adjacent( index_t polygon, local_index_t side ) const
        {
            return TRIANGLES ? corner_adjacents_[3 * polygon + side]
                             : mesh_->polygon_adjacent( { polygon, side } );
        }
        Step cross( local_index_t side )
        {
            const auto across = adjacent( corner_.polygon, side );
            if( across == NO_ID )
            {
                return Step::border;
            }
            if( across == start_.polygon )
            {
                return Step::closed;
            }
            crossed_ = across;
            if( across >= nb_polygons_ )
            {
                return Step::broken;
            }
            if( TRIANGLES )
            {
                __builtin_prefetch( corner_vertices_ + 3 * across );
                __builtin_prefetch( corner_adjacents_ + 3 * across );
            }
            return Step::next;
        }

        const SurfaceMesh< d >* mesh_;
        index_t nb_polygons_;
        index_t vertex_;
        PolygonVertex start_;
        PolygonVertex corner_;
        index_t crossed_{ NO_ID };
        /// With TRIANGLES: the surface's corner arrays.
        const index_t* corner_vertices_{ nullptr };
        const index_t* corner_adjacents_{ nullptr };
    };
} // namespace quarn
