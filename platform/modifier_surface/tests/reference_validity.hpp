#pragma once

// The collapse validity test as first written, kept as the reference that the
// library's faster test is compared with.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <quarn/modifier_surface/collapse_validity.hpp>

#include "collapse_rules.hpp"
#include "local_intersections.hpp"
#include "validity_context.hpp"

namespace quarn
{
    namespace test
    {
    namespace reference_detail
    {
        using detail::EdgeStar;

        namespace
        {
            /// The polygon across a side when it is a triangle holding the
            /// vertex; NO_ID on a border; false when the adjacency is broken.
            bool step_across( const SurfaceMesh< 3 >& surface,
                const PolygonEdge& side,
                index_t vertex,
                PolygonVertex& corner )
            {
                const auto adjacent = surface.polygon_adjacent( side );
                if( adjacent == NO_ID )
                {
                    corner = PolygonVertex{};
                    return true;
                }
                if( adjacent >= surface.nb_polygons()
                    || surface.nb_polygon_vertices( adjacent ) != 3 )
                {
                    return false;
                }
                const auto local = surface.vertex_in_polygon( adjacent, vertex );
                if( local == NO_LID )
                {
                    return false;
                }
                corner = PolygonVertex{ adjacent, local };
                return true;
            }

            /// Sorted neighbours of a vertex from its fan; false when one
            /// appears twice (the fan is not a simple disk or half-disk).
            bool sorted_ring( const SurfaceMesh< 3 >& surface,
                const std::vector< PolygonVertex >& fan,
                bool on_border,
                std::vector< index_t >& ring )
            {
                ring.clear();
                for( const auto& corner : fan )
                {
                    ring.push_back( surface.polygon_vertex(
                        surface.next_polygon_vertex( corner ) ) );
                }
                if( on_border )
                {
                    ring.push_back( surface.polygon_vertex(
                        surface.previous_polygon_vertex( fan.front() ) ) );
                }
                std::sort( ring.begin(), ring.end() );
                return std::adjacent_find( ring.begin(), ring.end() )
                       == ring.end();
            }

            index_t nb_common( const std::vector< index_t >& a,
                const std::vector< index_t >& b )
            {
                index_t count = 0;
                auto i = a.begin();
                auto j = b.begin();
                while( i != a.end() && j != b.end() )
                {
                    if( *i < *j )
                    {
                        ++i;
                    }
                    else if( *j < *i )
                    {
                        ++j;
                    }
                    else
                    {
                        count++;
                        ++i;
                        ++j;
                    }
                }
                return count;
            }
        } // namespace

        inline bool triangle_fan( const SurfaceMesh< 3 >& surface,
            index_t vertex,
            std::vector< PolygonVertex >& corners,
            bool& on_border )
        {
            corners.clear();
            on_border = false;
            if( vertex >= surface.nb_vertices() )
            {
                return false;
            }
            const auto stored = surface.polygon_around_vertex( vertex );
            if( stored.polygon >= surface.nb_polygons()
                || surface.nb_polygon_vertices( stored.polygon ) != 3
                || stored.vertex >= 3 || surface.polygon_vertex( stored ) != vertex )
            {
                return false;
            }
            // A fan cannot have more corners than the mesh has polygons: the
            // bound only stops walks around a corrupted adjacency. Forward
            // from the stored corner first: around an inner vertex that is
            // the whole walk.
            const auto limit = surface.nb_polygons();
            auto corner = stored;
            while( true )
            {
                corners.push_back( corner );
                PolygonVertex next;
                if( corners.size() > limit
                    || !step_across(
                        surface, PolygonEdge{ corner }, vertex, next ) )
                {
                    return false;
                }
                if( next.polygon == NO_ID )
                {
                    break;
                }
                if( next == stored )
                {
                    return true;
                }
                corner = next;
            }
            // On a border: the corners before the stored one, if it is not
            // the fan start, go in front.
            on_border = true;
            const auto nb_forward = corners.size();
            corner = stored;
            while( true )
            {
                PolygonVertex previous;
                if( corners.size() > limit
                    || !step_across( surface,
                        PolygonEdge{ surface.previous_polygon_vertex( corner ) },
                        vertex, previous ) )
                {
                    return false;
                }
                if( previous.polygon == NO_ID )
                {
                    break;
                }
                if( previous == stored )
                {
                    return false;
                }
                corners.push_back( previous );
                corner = previous;
            }
            std::reverse( corners.begin() + nb_forward, corners.end() );
            std::rotate( corners.begin(), corners.begin() + nb_forward, corners.end() );
            return true;
        }

        inline bool collapse_topology_valid( const SurfaceMesh< 3 >& surface,
            index_t edge,
            EdgeStar& star,
            std::array< std::vector< PolygonVertex >, 2 >& fans )
        {
            star = EdgeStar{};
            star.vertices = surface.edges().edge_vertices( edge );
            const auto v0 = star.vertices[0];
            const auto v1 = star.vertices[1];
            if( v0 >= surface.nb_vertices() || v1 >= surface.nb_vertices()
                || v0 == v1 || !surface.is_vertex_manifold( v0 )
                || !surface.is_vertex_manifold( v1 ) )
            {
                return false;
            }
            for( const auto i : { 0, 1 } )
            {
                if( !triangle_fan(
                        surface, star.vertices[i], fans[i], star.on_border[i] ) )
                {
                    return false;
                }
            }
            // The triangles on the edge, each seen from v0, whose side must
            // carry this very edge index (a removed edge is found nowhere).
            std::array< PolygonEdge, 2 > sides;
            for( const auto& corner : fans[0] )
            {
                const auto next = surface.next_polygon_vertex( corner );
                const auto previous = surface.previous_polygon_vertex( corner );
                PolygonEdge side;
                index_t opposite;
                if( surface.polygon_vertex( next ) == v1 )
                {
                    side = PolygonEdge{ corner };
                    opposite = surface.polygon_vertex( previous );
                }
                else if( surface.polygon_vertex( previous ) == v1 )
                {
                    side = PolygonEdge{ previous };
                    opposite = surface.polygon_vertex( next );
                }
                else
                {
                    continue;
                }
                if( star.nb_triangles == 2 || surface.polygon_edge( side ) != edge )
                {
                    return false;
                }
                sides[star.nb_triangles] = side;
                star.triangles[star.nb_triangles] = corner.polygon;
                star.opposites[star.nb_triangles] = opposite;
                star.nb_triangles++;
            }
            if( star.nb_triangles == 0 )
            {
                return false;
            }
            if( star.nb_triangles == 2 )
            {
                if( surface.polygon_adjacent( sides[0] ) != star.triangles[1]
                    || surface.polygon_adjacent( sides[1] ) != star.triangles[0] )
                {
                    return false;
                }
                // An interior edge between two border vertices: collapsing it
                // pinches the surface into a non-manifold vertex.
                if( star.on_border[0] && star.on_border[1] )
                {
                    return false;
                }
            }
            else
            {
                if( surface.polygon_adjacent( sides[0] ) != NO_ID )
                {
                    return false;
                }
                // The last triangle of its component.
                const auto t = star.triangles[0];
                index_t border_sides = 0;
                for( local_index_t e = 0; e < 3; e++ )
                {
                    border_sides += surface.polygon_adjacent( { t, e } ) == NO_ID;
                }
                if( border_sides == 3 )
                {
                    return false;
                }
            }
            for( index_t i = 0; i < star.nb_triangles; i++ )
            {
                if( !surface.is_vertex_manifold( star.opposites[i] ) )
                {
                    return false;
                }
            }
            // Link condition: the vertices joined to both ends are exactly
            // the opposite vertices (each of which is joined to both).
            thread_local std::array< std::vector< index_t >, 2 > rings;
            for( const auto i : { 0, 1 } )
            {
                if( !sorted_ring(
                        surface, fans[i], star.on_border[i], rings[i] ) )
                {
                    return false;
                }
            }
            if( nb_common( rings[0], rings[1] ) != star.nb_triangles )
            {
                return false;
            }
            // Two closed vertices of valence 3 joined by an edge whose link
            // holds: the component is a tetrahedron, the smallest closed one.
            if( star.nb_triangles == 2 && !star.on_border[0]
                && !star.on_border[1] && rings[0].size() == 3
                && rings[1].size() == 3 )
            {
                return false;
            }
            return true;
        }
    } // namespace reference_detail

    namespace reference_detail
    {
        /// What the rules read of a triangle.
        struct Shape
        {
            Vector< 3 > cross;
            double cross_length;
            /// Squared lengths of the two longest sides.
            double longest2;
            double second2;
            bool degenerate;

            /// Sine of the smallest angle, the one between the two longest
            /// sides.
            double sin_smallest() const
            {
                return degenerate ? 0. : cross_length / std::sqrt( longest2 * second2 );
            }
        };

        inline Shape shape( const Point< 3 >& a, const Point< 3 >& b, const Point< 3 >& c )
        {
            const Vector< 3 > ab{ a, b };
            const Vector< 3 > ac{ a, c };
            const auto l0 = ab.length2();
            const auto l1 = ac.length2();
            const auto l2 = Vector< 3 >{ b, c }.length2();
            Shape result;
            result.longest2 = std::max( { l0, l1, l2 } );
            result.second2 = std::max( std::min( l0, l1 ),
                std::min( std::max( l0, l1 ), l2 ) );
            result.cross = ab.cross( ac );
            result.cross_length = result.cross.length();
            result.degenerate =
                !( result.cross_length
                    > collapse_rules::degenerate_area_ratio * result.longest2 )
                || !std::isfinite( result.cross_length );
            return result;
        }
    } // namespace reference_detail

    /// The rules read literally, as first written: two full fan walks, sorted
    /// rings, then the geometry. The library's validity test must agree.
    inline bool reference_collapse_valid(
        const SurfaceMesh< 3 >& surface, index_t edge, const Point< 3 >& point )
    {
        const auto nb_edges = surface.edges().nb_edges();
        CORVANE_EXCEPTION( edge < nb_edges, "[is_collapse_edge_valid] Edge ",
            edge, " is out of range (", nb_edges, " edges)" );
        if( !point.is_finite() )
        {
            return false;
        }
        // No vertex moves: the point is where one of the ends already is.
        // (A candidate computed before a neighbouring collapse may carry the
        // position of a vertex that has gone since; the edge's newer
        // candidate is ranked anyway.) So every vertex that remains keeps
        // its input position and attribute values.
        const auto& ends = surface.edges().edge_vertices( edge );
        if( ends[0] >= surface.nb_vertices() || ends[1] >= surface.nb_vertices()
            || ( point != surface.point( ends[0] )
                 && point != surface.point( ends[1] ) ) )
        {
            return false;
        }
        static const detail::ValidityContext rules( CollapseLimits::unbounded() );
        if( rules.has_bound()
            && !( rules.collapse_error2( surface, ends[0], ends[1], point )
                  <= rules.max_error2 ) )
        {
            return false;
        }
        thread_local detail::EdgeStar star;
        thread_local std::array< std::vector< PolygonVertex >, 2 > fans;
        if( !reference_detail::collapse_topology_valid( surface, edge, star, fans ) )
        {
            return false;
        }
        const auto& p0 = surface.point( star.vertices[0] );
        const auto& p1 = surface.point( star.vertices[1] );
        if( !p0.is_finite() || !p1.is_finite() )
        {
            return false;
        }

        // Border vertices neither move nor go.
        if( star.on_border[0] && star.on_border[1] )
        {
            return false;
        }
        if( ( star.on_border[0] && point != p0 )
            || ( star.on_border[1] && point != p1 ) )
        {
            return false;
        }

        // Every triangle around the two ends: none already degenerate; the
        // ones that remain and change may not become degenerate or turn too
        // far, and the smallest angle among them may fall below the limit
        // only if it stays above the smallest angle around the two ends
        // before (which the vanishing triangles may hold). Judged per
        // triangle, that last rule froze regions of needles (the poles of a
        // UV sphere kept 80% of its triangles) where a collapse makes one
        // needle slightly thinner and removes a thinner one.
        double sin_before = 1;
        double sin_after = 1;
        for( const auto i : { 0, 1 } )
        {
            for( const auto& corner : fans[i] )
            {
                const auto t = corner.polygon;
                std::array< Point< 3 >, 3 > corners;
                for( local_index_t v = 0; v < 3; v++ )
                {
                    corners[v] = surface.point( surface.polygon_vertex( { t, v } ) );
                }
                const auto before = reference_detail::shape( corners[0], corners[1], corners[2] );
                if( before.degenerate )
                {
                    return false;
                }
                sin_before = std::min( sin_before, before.sin_smallest() );
                if( t == star.triangles[0] || t == star.triangles[1]
                    || corners[corner.vertex] == point )
                {
                    continue;
                }
                corners[corner.vertex] = point;
                const auto after = reference_detail::shape( corners[0], corners[1], corners[2] );
                if( after.degenerate
                    || after.cross.dot( before.cross )
                           < rules.cos_max_normal_turn * before.cross_length
                                 * after.cross_length )
                {
                    return false;
                }
                sin_after = std::min( sin_after, after.sin_smallest() );
            }
        }
        if( sin_after < rules.sin_min_angle && sin_after < sin_before )
        {
            return false;
        }
        return !( rules.refuse_folds
                  && detail::collapse_folds_onto_neighbours( surface, star, fans,
                      point == p0 ? 0 : 1, point ) );
    }
    } // namespace test
} // namespace quarn
