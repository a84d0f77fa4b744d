#include "vertex_fan.hpp"

#include <corvane/mesh/fan_walker.hpp>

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

        using Walker = FanWalker< 3, true >;

        [[noreturn]] void throw_not_around( index_t polygon, index_t vertex )
        {
            throw CorvaneException( "[SurfaceMesh::polygons_around_vertex] Polygon ",
                polygon, " is adjacent around vertex ", vertex, " but does not contain it" );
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
            Walker walker{ mesh, vertex, start };
            bool complete = false;
            // A fan cannot hold more corners than the mesh: the bound only
            // protects against a corrupted adjacency.
            for( index_t guard = 0; guard <= mesh.nb_polygons(); guard++ )
            {
                // The triangle across is asked for while this corner is read.
                const auto step = walker.cross_forward();
                const auto& corner = walker.corner();
                corners.push_back( fan_corner( mesh, corner.polygon, corner.vertex ) );
                if( step == Walker::Step::border || step == Walker::Step::closed )
                {
                    complete = true;
                    break;
                }
                if( corners.size() >= cap )
                {
                    break;
                }
                if( step == Walker::Step::broken || walker.settle() == Walker::Step::broken )
                {
                    throw_not_around( walker.crossed(), vertex );
                }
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

        /// One fan walked among others; `crossed` when the walk reached a
        /// triangle whose corners are still to be searched.
        struct SideBySide
        {
            VertexFan* fan;
            Walker walker;
            index_t steps;
            bool crossed;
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
        absl::InlinedVector< SideBySide, MAX_FANS_SIDE_BY_SIDE > walks;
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
            walks.push_back( { fan, Walker{ mesh, vertex, corner }, 0, false, false } );
        }
        std::size_t nb_active = walks.size();
        while( nb_active > 0 )
        {
            for( auto& walk : walks )
            {
                if( walk.done )
                {
                    continue;
                }
                auto& fan = *walk.fan;
                if( walk.crossed
                    && ( walk.walker.settle() == Walker::Step::broken
                         || walk.steps > mesh.nb_polygons() ) )
                {
                    // A broken adjacency: left to the plain walk, which
                    // reports it when the fan is asked for.
                    fan.vertex = NO_ID;
                    walk.done = true;
                    nb_active--;
                    continue;
                }
                const auto step = walk.walker.cross_forward();
                const auto& corner = walk.walker.corner();
                fan.corners.push_back( fan_corner( mesh, corner.polygon, corner.vertex ) );
                if( step == Walker::Step::broken )
                {
                    fan.vertex = NO_ID;
                    walk.done = true;
                    nb_active--;
                    continue;
                }
                if( step != Walker::Step::next || fan.corners.size() >= cap )
                {
                    fan.truncated = step == Walker::Step::next;
                    walk.done = true;
                    nb_active--;
                    continue;
                }
                walk.crossed = true;
                walk.steps++;
            }
        }
        for( const auto& walk : walks )
        {
            if( walk.fan->vertex != NO_ID )
            {
                compute_normals( mesh, walk.fan->vertex, walk.fan->corners, 0 );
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
