#pragma once

#include <algorithm>
#include <vector>

#include <corvane/basic/parallel.hpp>
#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    namespace detail
    {
        /// Smaller vertices per thread at least.
        constexpr std::size_t SIDE_GROUP_GRAIN = 1u << 16;

        struct GroupedSide
        {
            index_t other_vertex;
            PolygonEdge side;
        };

        /// Calls group(first, last) once for each pair of vertices joined by
        /// polygon sides, with those sides in polygon order. The sides are
        /// bucketed by their smaller vertex (counting sort) and each bucket
        /// is sorted by the other vertex, so the whole costs O(n) plus
        /// O(k log k) per vertex of k sides.
        ///
        /// Ranges of smaller vertices go to separate threads, each reading
        /// every polygon and keeping its own sides: at 10^6 triangles the
        /// 36 MB of sides, and their first touch, were most of the time
        /// taken to enable edges. So group is called from several threads
        /// at once, for different pairs, and may only write what belongs to
        /// the sides it is given.
        template < index_t d, typename Group >
        void for_each_side_group( const SurfaceMesh< d >& mesh, Group&& group )
        {
            const auto nb_v = mesh.nb_vertices();
            for_each_range( nb_v, SIDE_GROUP_GRAIN, [&mesh, &group]( std::size_t low_begin,
                                                        std::size_t low_end ) {
                const auto begin = static_cast< index_t >( low_begin );
                const auto end = static_cast< index_t >( low_end );
                std::vector< index_t > start( end - begin + 1, 0 );
                for( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    for( local_index_t e = 0; e < mesh.nb_polygon_edges( p ); e++ )
                    {
                        const auto v = mesh.polygon_edge_vertices( { p, e } );
                        const auto low = std::min( v[0], v[1] );
                        if( low >= begin && low < end )
                        {
                            start[low - begin + 1]++;
                        }
                    }
                }
                for( index_t v = begin; v < end; v++ )
                {
                    start[v - begin + 1] += start[v - begin];
                }
                std::vector< GroupedSide > sides( start.back() );
                {
                    auto fill = start;
                    for( index_t p = 0; p < mesh.nb_polygons(); p++ )
                    {
                        for( local_index_t e = 0; e < mesh.nb_polygon_edges( p ); e++ )
                        {
                            const auto v = mesh.polygon_edge_vertices( { p, e } );
                            const auto low = std::min( v[0], v[1] );
                            if( low >= begin && low < end )
                            {
                                sides[fill[low - begin]++] = { std::max( v[0], v[1] ),
                                    { p, e } };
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
                    return a.side.polygon != b.side.polygon
                               ? a.side.polygon < b.side.polygon
                               : a.side.edge < b.side.edge;
                };
                for( index_t low = begin; low < end; low++ )
                {
                    const auto first = sides.data() + start[low - begin];
                    const auto last = sides.data() + start[low - begin + 1];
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
