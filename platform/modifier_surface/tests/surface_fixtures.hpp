#pragma once

#include <fstream>
#include <queue>
#include <string>
#include <vector>

#include <corvane/testing/surfaces.hpp>

#include <quarn/modifier_surface/collapse_validity.hpp>
#include <quarn/modifier_surface/triangulated_surface_modifier.hpp>

// The bundled meshes read for the modifier tests, and the shortest-edge-first
// collapse loop the simplifier runs.
namespace quarn
{
    namespace test
    {
        /// Minimal OFF reader for the bundled meshes (triangles only).
        inline TriangleSoup read_off( const std::string& path )
        {
            std::ifstream in( path );
            std::string magic;
            index_t nb_v = 0;
            index_t nb_f = 0;
            index_t nb_e = 0;
            in >> magic >> nb_v >> nb_f >> nb_e;
            TriangleSoup soup;
            for( index_t v = 0; v < nb_v && in; v++ )
            {
                double x, y, z;
                in >> x >> y >> z;
                soup.add_point( x, y, z );
            }
            for( index_t f = 0; f < nb_f && in; f++ )
            {
                index_t n, a, b, c;
                in >> n >> a >> b >> c;
                soup.add_triangle( a, b, c );
            }
            return soup;
        }

        /// Collapses shortest edge first, keeping the edge's first end when
        /// the modifier finds that valid, else the second, until no valid
        /// collapse is left (lazy deletion: outdated entries are skipped
        /// when popped). Calls check(nb_collapses, info) after every
        /// collapse.
        template < typename Check >
        index_t collapse_all( const TriangulatedSurface< 3 >& surface,
            TriangulatedSurfaceModifier< 3 >& modifier,
            Check check )
        {
            using Entry = std::pair< double, index_t >;
            std::priority_queue< Entry, std::vector< Entry >, std::greater<> >
                queue;
            const auto push = [&]( index_t edge ) {
                if( modifier.is_edge_active( edge ) )
                {
                    queue.emplace( surface.edge_length(
                                       surface.edges().edge_vertices( edge ) ),
                        edge );
                }
            };
            for( index_t e = 0; e < surface.edges().nb_edges(); e++ )
            {
                push( e );
            }
            index_t nb_collapses = 0;
            TriangulatedSurfaceModifier< 3 >::CollapseEdgeInfo info;
            while( !queue.empty() )
            {
                const auto edge = queue.top().second;
                queue.pop();
                if( !modifier.is_edge_active( edge ) )
                {
                    continue;
                }
                const auto vertices = surface.edges().edge_vertices( edge );
                for( const auto end : vertices )
                {
                    if( !modifier.collapse_edge_if_valid( edge, end, info ) )
                    {
                        continue;
                    }
                    nb_collapses++;
                    for( const auto& update : info.edges_to_update )
                    {
                        push( update.edge );
                    }
                    check( nb_collapses, info );
                    break;
                }
            }
            return nb_collapses;
        }
    } // namespace test
} // namespace quarn
