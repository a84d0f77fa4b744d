#pragma once

#include <algorithm>
#include <vector>

#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    namespace detail
    {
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
        template < index_t d, typename Group >
        void for_each_side_group( const SurfaceMesh< d >& mesh, Group&& group )
        {
            const auto nb_v = mesh.nb_vertices();
            std::vector< index_t > start( nb_v + 1, 0 );
            std::size_t nb_sides = 0;
            for( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                for( local_index_t e = 0; e < mesh.nb_polygon_edges( p ); e++ )
                {
                    const auto v = mesh.polygon_edge_vertices( { p, e } );
                    start[std::min( v[0], v[1] ) + 1]++;
                    nb_sides++;
                }
            }
            for( index_t v = 0; v < nb_v; v++ )
            {
                start[v + 1] += start[v];
            }
            std::vector< GroupedSide > sides( nb_sides );
            {
                auto fill = start;
                for( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    for( local_index_t e = 0; e < mesh.nb_polygon_edges( p );
                         e++ )
                    {
                        const auto v = mesh.polygon_edge_vertices( { p, e } );
                        sides[fill[std::min( v[0], v[1] )]++] = {
                            std::max( v[0], v[1] ), { p, e } };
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
            for( index_t low = 0; low < nb_v; low++ )
            {
                const auto first = sides.data() + start[low];
                const auto last = sides.data() + start[low + 1];
                std::sort( first, last, by_vertex_then_polygon );
                for( auto run = first; run != last; )
                {
                    auto end = run + 1;
                    while( end != last && end->other_vertex == run->other_vertex )
                    {
                        ++end;
                    }
                    group( static_cast< const GroupedSide* >( run ),
                        static_cast< const GroupedSide* >( end ) );
                    run = end;
                }
            }
        }
    } // namespace detail
} // namespace quarn
