#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include <corvane/basic/parallel.hpp>
#include <corvane/basic/uninitialized_allocator.hpp>
#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    namespace detail
    {
        /// Smaller vertices per thread at least.
        constexpr std::size_t SIDE_GROUP_GRAIN = 1u << 16;

        /// A polygon side, filed under its smaller vertex. Plain values, so
        /// that an array of them is left for the threads to fill.
        struct GroupedSide
        {
            index_t other_vertex;
            index_t polygon;
            local_index_t edge;

            PolygonEdge side() const
            {
                return { polygon, edge };
            }
        };

        /// Calls group(first, last) once for each pair of vertices joined by
        /// polygon sides, with those sides in polygon order. The sides are
        /// bucketed by their smaller vertex (counting sort) and each bucket
        /// is sorted by the other vertex, so the whole costs O(n) plus
        /// O(k log k) per vertex of k sides.
        ///
        /// Ranges of smaller vertices go to separate threads, each reading
        /// every polygon and filling its own part of the arrays, which it is
        /// the first to touch: at 10^6 triangles the 36 MB of sides, and
        /// their first touch, were most of the time taken to enable edges.
        /// The arrays are allocated here, on the calling thread, so that
        /// their memory goes back to its heap (allocated by the workers, it
        /// stayed in theirs: 30 bytes more peak memory per triangle). So
        /// group is called from several threads at once, for different
        /// pairs, and may only write what belongs to the sides it is given.
        template < index_t d, typename Group >
        void for_each_side_group( const SurfaceMesh< d >& mesh, Group&& group )
        {
            const auto nb_v = mesh.nb_vertices();
            const auto low_in = [&mesh]( const PolygonEdge& side, index_t begin, index_t end,
                                    std::array< index_t, 2 >& ends ) {
                const auto v = mesh.polygon_edge_vertices( side );
                ends = { std::min( v[0], v[1] ), std::max( v[0], v[1] ) };
                return ends[0] >= begin && ends[0] < end;
            };
            // start[v + 1]: the sides filed under v; then, summed, where
            // v's sides begin.
            std::vector< index_t, UninitializedAllocator< index_t > > start( nb_v + 1 );
            start[0] = 0;
            for_each_range( nb_v, SIDE_GROUP_GRAIN, [&]( std::size_t range_begin,
                                                        std::size_t range_end ) {
                const auto begin = static_cast< index_t >( range_begin );
                const auto end = static_cast< index_t >( range_end );
                std::fill( start.begin() + begin + 1, start.begin() + end + 1, 0 );
                std::array< index_t, 2 > ends;
                for( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    for( local_index_t e = 0; e < mesh.nb_polygon_edges( p ); e++ )
                    {
                        if( low_in( { p, e }, begin, end, ends ) )
                        {
                            start[ends[0] + 1]++;
                        }
                    }
                }
            } );
            for( index_t v = 0; v < nb_v; v++ )
            {
                start[v + 1] += start[v];
            }
            std::vector< GroupedSide, UninitializedAllocator< GroupedSide > > sides( start[nb_v] );
            for_each_range( nb_v, SIDE_GROUP_GRAIN, [&]( std::size_t range_begin,
                                                        std::size_t range_end ) {
                const auto begin = static_cast< index_t >( range_begin );
                const auto end = static_cast< index_t >( range_end );
                {
                    std::vector< index_t > fill( start.begin() + begin, start.begin() + end );
                    std::array< index_t, 2 > ends;
                    for( index_t p = 0; p < mesh.nb_polygons(); p++ )
                    {
                        for( local_index_t e = 0; e < mesh.nb_polygon_edges( p ); e++ )
                        {
                            if( low_in( { p, e }, begin, end, ends ) )
                            {
                                sides[fill[ends[0] - begin]++] = { ends[1], p, e };
                            }
                        }
                    }
                }
                const auto by_vertex_then_polygon = []( const GroupedSide& a,
                                                        const GroupedSide& b ) {
                    if( a.other_vertex != b.other_vertex )
                    {
                        return a.other_vertex < b.other_vertex;
                    }
                    return a.polygon != b.polygon ? a.polygon < b.polygon : a.edge < b.edge;
                };
                for( index_t low = begin; low < end; low++ )
                {
                    const auto first = sides.data() + start[low];
                    const auto last = sides.data() + start[low + 1];
                    std::sort( first, last, by_vertex_then_polygon );
                    for( auto run = first; run != last; )
                    {
                        auto next = run + 1;
                        while( next != last && next->other_vertex == run->other_vertex )
                        {
                            ++next;
                        }
                        group( static_cast< const GroupedSide* >( run ),
                            static_cast< const GroupedSide* >( next ) );
                        run = next;
                    }
                }
            } );
        }
    } // namespace detail
} // namespace quarn
