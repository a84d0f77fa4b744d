#include "local_intersections.hpp"

#include <algorithm>
#include <cmath>

namespace quarn
{
    namespace detail
    {
        namespace
        {
            using Corners = std::array< index_t, 3 >;

            /// Whether the open segment p-q crosses the open triangle a b c
            /// (Moeller and Trumbore 1997); touching at an end, an edge or a
            /// vertex does not count, nor does a segment in the triangle's
            /// plane.
            bool segment_crosses( const Point< 3 >& p,
                const Point< 3 >& q,
                const Point< 3 >& a,
                const Point< 3 >& b,
                const Point< 3 >& c )
            {
                constexpr double margin = 1e-9;
                const Vector< 3 > e1{ a, b };
                const Vector< 3 > e2{ a, c };
                const Vector< 3 > d{ p, q };
                const auto h = d.cross( e2 );
                const auto det = e1.dot( h );
                const auto scale = e1.length() * e2.length() * d.length();
                if( !( std::abs( det ) > margin * scale ) )
                {
                    return false;
                }
                const Vector< 3 > s{ a, p };
                const auto u = s.dot( h ) / det;
                if( !( u > margin && u < 1 - margin ) )
                {
                    return false;
                }
                const auto k = s.cross( e1 );
                const auto v = d.dot( k ) / det;
                if( !( v > margin && u + v < 1 - margin ) )
                {
                    return false;
                }
                const auto t = e2.dot( k ) / det;
                return t > margin && t < 1 - margin;
            }

            struct Local
            {
                const SurfaceMesh< 3 >& surface;
                index_t gone;
                index_t keep;
                const Point< 3 >& point;

                /// After the collapse: both ends are one vertex at the point.
                const Point< 3 >& position( index_t v ) const
                {
                    return v == gone || v == keep ? point : surface.point( v );
                }
                Corners corners( index_t polygon ) const
                {
                    Corners result;
                    for( local_index_t v = 0; v < 3; v++ )
                    {
                        const auto vertex = surface.polygon_vertex( { polygon, v } );
                        result[v] = vertex == gone ? keep : vertex;
                    }
                    return result;
                }
                /// Whether an edge of one triangle crosses the other, in
                /// either direction.
                bool cross( const Corners& a, const Corners& b ) const
                {
                    for( const auto& pair : { std::make_pair( a, b ), std::make_pair( b, a ) } )
                    {
                        const auto& edges = pair.first;
                        const auto& face = pair.second;
                        for( int e = 0; e < 3; e++ )
                        {
                            if( segment_crosses( position( edges[e] ),
                                    position( edges[( e + 1 ) % 3] ),
                                    position( face[0] ), position( face[1] ),
                                    position( face[2] ) ) )
                            {
                                return true;
                            }
                        }
                    }
                    return false;
                }
            };
        } // namespace

        bool collapse_folds_onto_neighbours( const SurfaceMesh< 3 >& surface,
            const EdgeStar& star,
            const std::array< std::vector< PolygonVertex >, 2 >& fans,
            local_index_t kept_end,
            const Point< 3 >& point,
            bool new_only )
        {
            const bool moves = surface.point( star.vertices[kept_end] ) != point;
            const Local local{ surface, star.vertices[1 - kept_end],
                star.vertices[kept_end], point };
            const auto vanishes = [&star]( index_t polygon ) {
                return polygon == star.triangles[0] || polygon == star.triangles[1];
            };
            thread_local std::vector< index_t > changed;
            thread_local std::vector< index_t > near;
            thread_local std::vector< PolygonVertex > fan;
            changed.clear();
            near.clear();
            // The triangles of the end that goes, and of the one that stays
            // when it moves.
            for( const index_t i : { 0, 1 } )
            {
                if( i == kept_end && !moves )
                {
                    continue;
                }
                for( const auto& corner : fans[i] )
                {
                    if( !vanishes( corner.polygon ) )
                    {
                        changed.push_back( corner.polygon );
                    }
                }
            }
            // Around the remaining vertex: both fans; around the other
            // vertices of the changed triangles: their own fans.
            for( const auto& f : fans )
            {
                for( const auto& corner : f )
                {
                    near.push_back( corner.polygon );
                }
            }
            for( const auto polygon : changed )
            {
                for( const auto vertex : local.corners( polygon ) )
                {
                    bool on_border = false;
                    if( vertex == local.keep
                        || !triangle_fan( surface, vertex, fan, on_border ) )
                    {
                        continue;
                    }
                    for( const auto& corner : fan )
                    {
                        near.push_back( corner.polygon );
                    }
                }
            }
            std::sort( near.begin(), near.end() );
            near.erase( std::unique( near.begin(), near.end() ), near.end() );
            // The surface as it is: a pair that already crosses (a crumpled
            // input) is not the collapse's doing.
            const Local now{ surface, NO_ID, NO_ID, point };
            for( const auto polygon : changed )
            {
                const auto corners = local.corners( polygon );
                for( const auto other : near )
                {
                    if( other == polygon || vanishes( other ) )
                    {
                        continue;
                    }
                    if( local.cross( corners, local.corners( other ) )
                        && !( new_only
                              && now.cross( now.corners( polygon ), now.corners( other ) ) ) )
                    {
                        return true;
                    }
                }
            }
            return false;
        }
    } // namespace detail
} // namespace quarn
