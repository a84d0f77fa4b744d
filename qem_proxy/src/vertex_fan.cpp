#include "vertex_fan.hpp"

namespace quarn
{
    namespace
    {
        /// False when stopped by the cap. The walk first follows the
        /// adjacency, asking for each new neighbour's position as soon as it
        /// is known, then computes the normals: the positions arrive side
        /// by side instead of one miss at a time.
        bool walk_one_fan( const TriangulatedSurface< 3 >& mesh,
            index_t vertex,
            const PolygonVertex& start,
            std::vector< FanCorner >& corners,
            std::size_t cap )
        {
            const auto first = corners.size();
            auto triangle = start.polygon;
            auto local = start.vertex;
            bool complete = false;
            // A fan cannot hold more corners than the mesh: the bound only
            // protects against a corrupted adjacency.
            for( index_t guard = 0; guard <= mesh.nb_polygons(); guard++ )
            {
                const auto base = 3 * triangle;
                const auto adjacent = mesh.triangle_corner_adjacent( base + local );
                if( adjacent != NO_ID )
                {
                    __builtin_prefetch( &mesh.triangle_corner_vertex( 3 * adjacent ) );
                }
                FanCorner corner;
                corner.triangle = triangle;
                corner.local = local;
                corner.next = mesh.triangle_corner_vertex(
                    base + ( local == 2 ? 0 : local + 1 ) );
                corner.previous = mesh.triangle_corner_vertex(
                    base + ( local == 0 ? 2 : local - 1 ) );
                __builtin_prefetch( &mesh.point( corner.next ) );
                __builtin_prefetch( &mesh.point( corner.previous ) );
                corners.push_back( corner );
                if( adjacent == NO_ID || adjacent == start.polygon )
                {
                    complete = true;
                    break;
                }
                if( corners.size() >= cap )
                {
                    break;
                }
                const auto next_base = 3 * adjacent;
                if( mesh.triangle_corner_vertex( next_base ) == vertex )
                {
                    local = 0;
                }
                else if( mesh.triangle_corner_vertex( next_base + 1 ) == vertex )
                {
                    local = 1;
                }
                else if( mesh.triangle_corner_vertex( next_base + 2 ) == vertex )
                {
                    local = 2;
                }
                else
                {
                    throw CorvaneException(
                        "[SurfaceMesh::polygons_around_vertex] Polygon ",
                        adjacent, " is adjacent around vertex ", vertex,
                        " but does not contain it" );
                }
                triangle = adjacent;
                if( guard == mesh.nb_polygons() )
                {
                    throw CorvaneException(
                        "[SurfaceMesh::polygons_around_vertex] The fan of vertex ",
                        vertex, " does not close" );
                }
            }
            const auto& centre = mesh.point( vertex );
            for( auto i = first; i < corners.size(); i++ )
            {
                auto& corner = corners[i];
                std::array< const Point< 3 >*, 3 > points;
                points[corner.local] = &centre;
                points[corner.local == 2 ? 0 : corner.local + 1] =
                    &mesh.point( corner.next );
                points[corner.local == 0 ? 2 : corner.local - 1] =
                    &mesh.point( corner.previous );
                corner.has_normal =
                    triangle_normal( *points[0], *points[1], *points[2], corner.normal );
            }
            return complete;
        }
    } // namespace

    void walk_fan( const TriangulatedSurface< 3 >& mesh,
        index_t vertex,
        VertexFan& fan,
        std::size_t cap )
    {
        fan.vertex = NO_ID;
        fan.corners.clear();
        fan.truncated = false;
        const auto& corner = mesh.polygon_around_vertex( vertex );
        if( corner.polygon != NO_ID )
        {
            if( mesh.is_vertex_manifold( vertex ) )
            {
                fan.truncated = !walk_one_fan( mesh, vertex, corner, fan.corners, cap );
            }
            else
            {
                for( const auto& start : mesh.vertex_fans( vertex ) )
                {
                    if( !walk_one_fan( mesh, vertex, start, fan.corners, cap ) )
                    {
                        fan.truncated = true;
                        break;
                    }
                }
            }
        }
        fan.vertex = vertex;
    }

    const std::array< double, 3 >& HubNormals::sum(
        const TriangulatedSurface< 3 >& mesh, index_t vertex )
    {
        const auto found = sums_.find( vertex );
        if( found != sums_.end() )
        {
            return found->second;
        }
        walk_fan( mesh, vertex, scratch_ );
        std::array< double, 3 > total{ { 0, 0, 0 } };
        for( const auto& corner : scratch_.corners )
        {
            if( corner.has_normal )
            {
                for( index_t i = 0; i < 3; i++ )
                {
                    total[i] += corner.normal[i];
                }
            }
        }
        return sums_.emplace( vertex, total ).first->second;
    }

    const VertexFan& FanCache::fan(
        const TriangulatedSurface< 3 >& mesh, index_t vertex )
    {
        clock_++;
        std::size_t oldest = 0;
        for( std::size_t i = 0; i < SIZE; i++ )
        {
            if( fans_[i].vertex == vertex )
            {
                last_use_[i] = clock_;
                return fans_[i];
            }
            if( last_use_[i] < last_use_[oldest] )
            {
                oldest = i;
            }
        }
        auto& fan = fans_[oldest];
        walk_fan( mesh, vertex, fan, HUB_VALENCE );
        nb_corners_walked_ += fan.corners.size();
        last_use_[oldest] = clock_;
        return fan;
    }

    void FanCache::clear()
    {
        for( auto& fan : fans_ )
        {
            fan.vertex = NO_ID;
        }
    }
} // namespace quarn
