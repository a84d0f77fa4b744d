#include "local_intersections.hpp"

#include <algorithm>
#include <cmath>

namespace quarn
{
    namespace detail
    {
        // Moeller and Trumbore 1997, with a relative margin.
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

        Vector< 3 > triangle_normal( const std::array< Point< 3 >, 3 >& points )
        {
            return Vector< 3 >{ points[0], points[1] }.cross(
                Vector< 3 >{ points[0], points[2] } );
        }

        bool points_apart( const Vector< 3 >& normal,
            const Point< 3 >& on_plane,
            const std::array< Point< 3 >, 3 >& points,
            double flat )
        {
            if( !( normal.dot( normal ) > 0 ) )
            {
                return false;
            }
            // Compared squared: no square root.
            double tolerance2 = 0;
            if( flat > 0 )
            {
                for( const auto& p : points )
                {
                    tolerance2 = std::max( tolerance2, Vector< 3 >{ on_plane, p }.length2() );
                }
                tolerance2 *= flat * flat * normal.dot( normal );
            }
            bool above = false;
            bool below = false;
            for( const auto& p : points )
            {
                const auto side = normal.dot( Vector< 3 >{ on_plane, p } );
                const bool off = side * side > tolerance2;
                above = above || ( side > 0 && off );
                below = below || ( side < 0 && off );
            }
            return !( above && below );
        }

        bool triangles_cross( const std::array< Point< 3 >, 3 >& a,
            const std::array< Point< 3 >, 3 >& b )
        {
            for( const auto& pair : { std::make_pair( &a, &b ), std::make_pair( &b, &a ) } )
            {
                const auto& edges = *pair.first;
                const auto& face = *pair.second;
                for( int e = 0; e < 3; e++ )
                {
                    if( segment_crosses( edges[e], edges[( e + 1 ) % 3], face[0],
                            face[1], face[2] ) )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        namespace
        {
            using Corners = std::array< index_t, 3 >;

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
                std::array< Point< 3 >, 3 > points( const Corners& corners ) const
                {
                    return { { position( corners[0] ), position( corners[1] ),
                        position( corners[2] ) } };
                }
                bool cross( const Corners& a, const Corners& b ) const
                {
                    return triangles_cross( points( a ), points( b ) );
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
            // Each triangle where the collapse leaves it, with its normal
            // there, so that a pair apart from the other's plane costs no
            // more than six dot products.
            struct Placed
            {
                index_t polygon;
                Corners corners;
                std::array< Point< 3 >, 3 > points;
                Vector< 3 > normal;
            };
            const auto place = [&local]( index_t polygon ) {
                Placed result;
                result.polygon = polygon;
                result.corners = local.corners( polygon );
                result.points = local.points( result.corners );
                result.normal = triangle_normal( result.points );
                return result;
            };
            thread_local std::vector< Placed > placed;
            placed.clear();
            for( const auto other : near )
            {
                if( !vanishes( other ) )
                {
                    placed.push_back( place( other ) );
                }
            }
            // The surface as it is: a pair that already crosses (a crumpled
            // input) is not the collapse's doing.
            const Local now{ surface, NO_ID, NO_ID, point };
            for( const auto polygon : changed )
            {
                const auto moved = place( polygon );
                for( const auto& other : placed )
                {
                    if( other.polygon == polygon
                        || points_apart( moved.normal, moved.points[0], other.points, 0 )
                        || points_apart( other.normal, other.points[0], moved.points, 0 ) )
                    {
                        continue;
                    }
                    if( triangles_cross( moved.points, other.points )
                        && !( new_only
                              && now.cross( now.corners( polygon ), now.corners( other.polygon ) ) ) )
                    {
                        return true;
                    }
                }
            }
            return false;
        }
    } // namespace detail
} // namespace quarn
