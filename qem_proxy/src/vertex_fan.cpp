#include "vertex_fan.hpp"

#include <cassert>

#include <absl/container/inlined_vector.h>

namespace quarn
{
    namespace
    {
        /// The corner of the vertex at `local` in the triangle, its
        /// neighbours' positions asked for (the normals read them next).
        inline FanCorner fan_corner( const TriangulatedSurface< 3 >& mesh,
            index_t triangle,
            local_index_t local )
        {
            const auto base = 3 * triangle;
            FanCorner corner;
            corner.triangle = triangle;
            corner.local = local;
            corner.next =
                mesh.triangle_corner_vertex( base + ( local == 2 ? 0 : local + 1 ) );
            corner.previous =
                mesh.triangle_corner_vertex( base + ( local == 0 ? 2 : local - 1 ) );
            __builtin_prefetch( &mesh.point( corner.next ) );
            __builtin_prefetch( &mesh.point( corner.previous ) );
            return corner;
        }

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
                    // Its vertices are searched now, its sides read next:
                    // both lines at once.
                    __builtin_prefetch( &mesh.triangle_corner_vertex( 3 * adjacent ) );
                    __builtin_prefetch( &mesh.triangle_corner_adjacent( 3 * adjacent ) );
                }
                corners.push_back( fan_corner( mesh, triangle, local ) );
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
            compute_normals( mesh, vertex, corners, first );
            return complete;
        }

        /// One fan walked among others: the triangle reached and, once it
        /// has been searched, the vertex's place in it.
        struct Walker
        {
            VertexFan* fan;
            PolygonVertex start;
            index_t triangle;
            local_index_t local;
            index_t steps;
            bool done;
        };
    } // namespace

    void compute_normals( const TriangulatedSurface< 3 >& mesh,
        index_t vertex,
        std::vector< FanCorner >& corners,
        std::size_t first )
    {
        const auto& centre = mesh.point( vertex );
        for( auto i = first; i < corners.size(); i++ )
        {
            auto& corner = corners[i];
            corner.has_normal = corner_triangle_normal( centre,
                mesh.point( corner.next ), mesh.point( corner.previous ),
                corner.local, corner.normal );
        }
    }

    // Each step reads the triangle reached (asked for the step before), and
    // asks for the next one: a walk is a chain of cache misses, and walking
    // several side by side keeps that many in flight.
    void walk_fans_side_by_side( const TriangulatedSurface< 3 >& mesh,
        VertexFan* const* fans,
        std::size_t nb,
        std::size_t cap )
    {
        assert( nb <= MAX_FANS_SIDE_BY_SIDE );
        absl::InlinedVector< Walker, MAX_FANS_SIDE_BY_SIDE > walkers;
        for( std::size_t i = 0; i < nb; i++ )
        {
            auto* fan = fans[i];
            const auto vertex = fan->vertex;
            fan->vertex = NO_ID;
            fan->corners.clear();
            fan->truncated = false;
            const auto& corner = mesh.polygon_around_vertex( vertex );
            if( corner.polygon == NO_ID || !mesh.is_vertex_manifold( vertex ) )
            {
                // Rare: walked alone.
                walk_fan( mesh, vertex, *fan, cap );
                continue;
            }
            fan->vertex = vertex;
            walkers.push_back( { fan, corner, corner.polygon, corner.vertex, 0, false } );
        }
        std::size_t nb_active = walkers.size();
        while( nb_active > 0 )
        {
            for( auto& walker : walkers )
            {
                if( walker.done )
                {
                    continue;
                }
                auto& fan = *walker.fan;
                const auto base = 3 * walker.triangle;
                if( walker.local == NO_LID )
                {
                    for( local_index_t v = 0; v < 3; v++ )
                    {
                        if( mesh.triangle_corner_vertex( base + v ) == fan.vertex )
                        {
                            walker.local = v;
                        }
                    }
                    if( walker.local == NO_LID || walker.steps > mesh.nb_polygons() )
                    {
                        // A broken adjacency: left to the plain walk, which
                        // reports it when the fan is asked for.
                        fan.vertex = NO_ID;
                        walker.done = true;
                        nb_active--;
                        continue;
                    }
                }
                const auto local = walker.local;
                const auto adjacent = mesh.triangle_corner_adjacent( base + local );
                if( adjacent != NO_ID )
                {
                    __builtin_prefetch( &mesh.triangle_corner_vertex( 3 * adjacent ) );
                    __builtin_prefetch( &mesh.triangle_corner_adjacent( 3 * adjacent ) );
                }
                fan.corners.push_back( fan_corner( mesh, walker.triangle, local ) );
                if( adjacent == NO_ID || adjacent == walker.start.polygon
                    || fan.corners.size() >= cap )
                {
                    fan.truncated = adjacent != NO_ID && adjacent != walker.start.polygon;
                    walker.done = true;
                    nb_active--;
                    continue;
                }
                walker.triangle = adjacent;
                walker.local = NO_LID;
                walker.steps++;
            }
        }
        for( const auto& walker : walkers )
        {
            if( walker.fan->vertex != NO_ID )
            {
                compute_normals( mesh, walker.fan->vertex, walker.fan->corners, 0 );
            }
        }
    }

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

    FanCache::FanCache() : fans_( MAX_FANS ) {}

    const VertexFan& FanCache::fan(
        const TriangulatedSurface< 3 >& mesh, index_t vertex )
    {
        const auto known = lookup( vertex );
        if( known != MAX_FANS )
        {
            last_ = known;
            return fans_[known];
        }
        if( used_ == MAX_FANS )
        {
            // Full: only the fan returned last stays.
            std::swap( fans_[0], fans_[last_] );
            used_ = 1;
            remember( 0 );
        }
        auto& fan = fans_[used_];
        walk_fan( mesh, vertex, fan, HUB_VALENCE );
        nb_corners_walked_ += fan.corners.size();
        remember( used_ );
        last_ = used_++;
        return fan;
    }

    void FanCache::prepare( const TriangulatedSurface< 3 >& mesh,
        const index_t* vertices,
        std::size_t nb )
    {
        if( used_ + nb > MAX_FANS )
        {
            used_ = 0;
        }
        absl::InlinedVector< VertexFan*, MAX_FANS > walked;
        for( std::size_t i = 0; i < nb && used_ < MAX_FANS; i++ )
        {
            const auto vertex = vertices[i];
            if( lookup( vertex ) == MAX_FANS )
            {
                fans_[used_].vertex = vertex;
                remember( used_ );
                walked.push_back( &fans_[used_] );
                used_++;
            }
        }
        walk_fans_side_by_side( mesh, walked.data(), walked.size(), HUB_VALENCE );
        // A fan whose walk found a broken adjacency is dropped: walked again,
        // and reported, when it is asked for.
        std::size_t kept = 0;
        for( std::size_t i = 0; i < used_; i++ )
        {
            if( fans_[i].vertex != NO_ID )
            {
                if( kept != i )
                {
                    std::swap( fans_[kept], fans_[i] );
                }
                remember( kept );
                kept++;
            }
        }
        used_ = kept;
        last_ = 0;
        for( const auto* fan : walked )
        {
            nb_corners_walked_ += fan->corners.size();
        }
    }

    void FanCache::clear()
    {
        used_ = 0;
        last_ = 0;
    }
} // namespace quarn
