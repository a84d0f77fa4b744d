/*
 * Decides whether two triangles meet other than along the vertices they share, and uses this to
 * tell whether an edge collapse would fold the surface onto the triangles around it.
 * triangles_meet sorts pairs by the number of shared vertices and by each one's side of the
 * other's plane, then compares intervals on the line common to both planes, with separate paths
 * for coplanar and degenerate triangles. collapse_folds_onto_neighbours places the triangles as
 * the collapse would leave them, without changing the surface, and passes the pairs to that test.
 * Vertex indices matter as much as positions, so both must describe the same state.
 */
#include "local_intersections.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn
{
    namespace detail
    {
        namespace
        {
            /// Whether the open segment p-q crosses the open triangle a b c
            /// (Moeller and Trumbore 1997, with a relative margin); touching
            /// at an end, an edge or a vertex does not count, nor does a
            /// segment in the triangle's plane.
            bool segment_crosses( const Point< 3 >& p,
                const Point< 3 >& q,
                const Point< 3 >& a,
                const Point< 3 >& b,
                const Point< 3 >& c )
            {
                // Applied to the determinant over the three lengths, and to the fractions u, v and
                // t, none of which has a unit. A hit at 1e-10 of the segment's length from its
                // start therefore counts as touching.
                constexpr double margin = 1e-9;
                const Vector< 3 > e1{ a, b };
                const Vector< 3 > e2{ a, c };
                const Vector< 3 > d{ p, q };
                const auto h = d.cross( e2 );
                const auto det = e1.dot( h );
                const auto scale = e1.length() * e2.length() * d.length();
                // The determinant nears zero when the segment is parallel to the plane or the
                // triangle is flat. Written as a negated comparison, it also rejects NaN and zero
                // lengths, so the divisions below never see a zero determinant.
                if( !( std::abs( det ) > margin * scale ) )
                {
                    return false;
                }
                const Vector< 3 > s{ a, p };
                // u and v are the weights of b and c at the point where the line meets the plane,
                // and 1 - u - v is that of a. All three must exceed the margin for the point to be
                // inside.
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
                // Position along p-q, 0 at p and 1 at q. Without this last check the whole line
                // would count, not just the segment.
                const auto t = e2.dot( k ) / det;
                return t > margin && t < 1 - margin;
            }

            /// The triangle's normal, twice its area long.
            Vector< 3 > triangle_normal( const std::array< Point< 3 >, 3 >& points )
            {
                return Vector< 3 >{ points[0], points[1] }.cross(
                    Vector< 3 >{ points[0], points[2] } );
            }

            /// Whether a side of either triangle crosses the other.
            bool triangles_cross( const std::array< Point< 3 >, 3 >& a,
                const std::array< Point< 3 >, 3 >& b )
            {
                // Both directions are needed: a small triangle can pierce a large one with its own
                // sides while no side of the large one touches it.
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

            /// Relative tolerance of triangles_meet.
            constexpr double MEET_FLAT = 1e-10;

            bool holds( const std::array< index_t, 3 >& ids, index_t id )
            {
                return ids[0] == id || ids[1] == id || ids[2] == id;
            }

            // Values within the tolerance, and NaN, give 0, which callers read as lying on the
            // line or plane.
            int sign_of( double value, double tolerance )
            {
                return value > tolerance ? 1 : value < -tolerance ? -1 : 0;
            }

            /// Orientation of c seen from a to b in the plane of the two
            /// axes kept (the normal's largest coordinate dropped).
            double orient2( const Point< 3 >& a,
                const Point< 3 >& b,
                const Point< 3 >& c,
                index_t u,
                index_t v )
            {
                // Twice the signed area of the projected triangle. In the (u, v) plane, a (0, 0),
                // b (1, 0) and c (0, 1) give 1, while c (0, -1) gives -1.
                return ( b.value( u ) - a.value( u ) ) * ( c.value( v ) - a.value( v ) )
                       - ( b.value( v ) - a.value( v ) ) * ( c.value( u ) - a.value( u ) );
            }

            /// Two triangles in one plane: whether they overlap with some
            /// area (sides crossing, or a corner inside the other), shared
            /// corners aside.
            bool overlap_in_plane( const std::array< Point< 3 >, 3 >& a,
                const std::array< index_t, 3 >& a_ids,
                const std::array< Point< 3 >, 3 >& b,
                const std::array< index_t, 3 >& b_ids,
                const Vector< 3 >& normal,
                double tolerance2 )
            {
                // Dropping the largest coordinate keeps the projection from collapsing to a line.
                // A normal (1, -5, 2) drops axis 1 and keeps u = 2 and v = 0.
                index_t drop = 0;
                for( index_t i = 1; i < 3; i++ )
                {
                    if( std::abs( normal.value( i ) ) > std::abs( normal.value( drop ) ) )
                    {
                        drop = i;
                    }
                }
                const index_t u = ( drop + 1 ) % 3;
                const index_t v = ( drop + 2 ) % 3;
                // Sides that cross at one inner point of both.
                for( index_t i = 0; i < 3; i++ )
                {
                    const auto i1 = ( i + 1 ) % 3;
                    for( index_t j = 0; j < 3; j++ )
                    {
                        const auto j1 = ( j + 1 ) % 3;
                        // Sides with a common vertex already touch there, which is no overlap.
                        if( a_ids[i] == b_ids[j] || a_ids[i] == b_ids[j1]
                            || a_ids[i1] == b_ids[j] || a_ids[i1] == b_ids[j1] )
                        {
                            continue;
                        }
                        const auto s1 = sign_of( orient2( a[i], a[i1], b[j], u, v ), tolerance2 );
                        const auto s2 = sign_of( orient2( a[i], a[i1], b[j1], u, v ), tolerance2 );
                        const auto s3 = sign_of( orient2( b[j], b[j1], a[i], u, v ), tolerance2 );
                        const auto s4 = sign_of( orient2( b[j], b[j1], a[i1], u, v ), tolerance2 );
                        // Each side's ends must lie strictly on opposite sides of the other. A
                        // zero sign makes the product zero, so touching ends and sides along one
                        // line do not count.
                        if( s1 * s2 < 0 && s3 * s4 < 0 )
                        {
                            return true;
                        }
                    }
                }
                // A corner strictly inside the other triangle.
                const auto inside = [&]( const std::array< Point< 3 >, 3 >& t,
                                        const Point< 3 >& p ) {
                    // The point is compared with the three sides in turn around the triangle.
                    const auto s0 = sign_of( orient2( t[0], t[1], p, u, v ), tolerance2 );
                    const auto s1 = sign_of( orient2( t[1], t[2], p, u, v ), tolerance2 );
                    const auto s2 = sign_of( orient2( t[2], t[0], p, u, v ), tolerance2 );
                    // Three equal signs mean inside whichever way the triangle turns, so the two
                    // need not have the same orientation. A point on a side gives a 0 and is not
                    // inside.
                    return s0 != 0 && s0 == s1 && s1 == s2;
                };
                for( index_t i = 0; i < 3; i++ )
                {
                    // Needed when one triangle lies within the other, as no sides cross then. A
                    // shared corner is left out, since it is on the border of both.
                    if( ( !holds( b_ids, a_ids[i] ) && inside( b, a[i] ) )
                        || ( !holds( a_ids, b_ids[i] ) && inside( a, b[i] ) ) )
                    {
                        return true;
                    }
                }
                return false;
            }

            /// Where the triangle meets the line of the two planes, as an
            /// interval of positions along `direction`; false when it does
            /// not.
            bool interval_on_line( const std::array< Point< 3 >, 3 >& t,
                const std::array< double, 3 >& side,
                const std::array< int, 3 >& sign,
                const Vector< 3 >& direction,
                double& low,
                double& high )
            {
                // An empty interval to start with: the first position added becomes both ends.
                low = std::numeric_limits< double >::infinity();
                high = -low;
                const auto add = [&]( double position ) {
                    low = std::min( low, position );
                    high = std::max( high, position );
                };
                std::array< double, 3 > at;
                for( index_t i = 0; i < 3; i++ )
                {
                    // Positions are not divided by the length of the direction, so they carry it
                    // as a factor; the caller's tolerance carries it too.
                    at[i] = direction.dot( Vector< 3 >{ t[i] } );
                    // A corner in the other plane is on the common line itself, so its own
                    // position is used.
                    if( sign[i] == 0 )
                    {
                        add( at[i] );
                    }
                }
                for( index_t i = 0; i < 3; i++ )
                {
                    const auto j = ( i + 1 ) % 3;
                    if( sign[i] * sign[j] < 0 )
                    {
                        // The side changes sides of the plane, and its crossing is interpolated
                        // from the distances at both ends. Distances 3 and -1 at positions 0 and 4
                        // give 0 + 4 * 3 / 4 = 3. Opposite signs keep the divisor from being zero.
                        add( at[i] + ( at[j] - at[i] ) * side[i] / ( side[i] - side[j] ) );
                    }
                }
                // False if nothing was added, as low is then still above high.
                return low <= high;
            }
        } // namespace

        bool triangles_meet( const std::array< Point< 3 >, 3 >& a,
            const std::array< index_t, 3 >& a_ids,
            const std::array< Point< 3 >, 3 >& b,
            const std::array< index_t, 3 >& b_ids )
        {
            // The result depends on this count: 3 shared vertices never meet, 2 only within one
            // plane, 1 only with some length beyond the shared corner, and 0 also by touching.
            index_t nb_shared = 0;
            for( const auto id : a_ids )
            {
                nb_shared += holds( b_ids, id ) ? 1 : 0;
            }
            if( nb_shared >= 3 )
            {
                return false;
            }
            const auto na = triangle_normal( a );
            const auto nb = triangle_normal( b );
            // The pair's size: from a corner of a, within a factor 2.
            double size2 = 0;
            // The larger of the two triangles and the gap between them all enter the size, which
            // sets the scale for rounding errors in the differences taken below.
            for( const auto& p : { a[1], a[2], b[0], b[1], b[2] } )
            {
                size2 = std::max( size2, Vector< 3 >{ a[0], p }.length2() );
            }
            const auto size = std::sqrt( size2 );
            const auto na_length = na.length();
            const auto nb_length = nb.length();
            // A normal's length is an area, so it is compared with a squared size. A triangle with
            // a side of 10 and a height of 1e-12 has a normal about 1e-11 long, below 1e-10 * 100
            // = 1e-8, and counts as degenerate. The negation also catches points that all
            // coincide.
            if( !( na_length > MEET_FLAT * size2 ) || !( nb_length > MEET_FLAT * size2 ) )
            {
                // A degenerate triangle has no plane to be judged by.
                return triangles_cross( a, b );
            }
            const auto one_side = []( const std::array< int, 3 >& sign ) {
                return ( sign[0] > 0 && sign[1] > 0 && sign[2] > 0 )
                       || ( sign[0] < 0 && sign[1] < 0 && sign[2] < 0 );
            };
            // Each triangle's corners against the other's plane (a shared
            // corner is in both): apart when all lie on one side.
            const auto against = [&]( const Vector< 3 >& normal, double normal_length,
                                     const std::array< Point< 3 >, 3 >& plane,
                                     const std::array< index_t, 3 >& plane_ids,
                                     const std::array< Point< 3 >, 3 >& corners,
                                     const std::array< index_t, 3 >& corner_ids,
                                     std::array< double, 3 >& side,
                                     std::array< int, 3 >& sign ) {
                for( index_t i = 0; i < 3; i++ )
                {
                    // The distance to the plane times the length of the normal, which is why the
                    // tolerance below has that length as a factor.
                    side[i] = normal.dot( Vector< 3 >{ plane[0], corners[i] } );
                    // A shared corner is in both planes by definition; rounding must not put it on
                    // one side. Its 0 also means that a pair with a shared corner is never
                    // dismissed by one_side.
                    sign[i] = holds( plane_ids, corner_ids[i] )
                                  ? 0
                                  : sign_of( side[i], MEET_FLAT * normal_length * size );
                }
                return one_side( sign );
            };
            std::array< double, 3 > side_a, side_b;
            std::array< int, 3 > sign_a, sign_b;
            // The first call fills the values of b and the second those of a. When the first finds
            // the triangles apart, the second is skipped and side_a stays unset, which the return
            // allows.
            if( against( na, na_length, a, a_ids, b, b_ids, side_b, sign_b )
                || against( nb, nb_length, b, b_ids, a, a_ids, side_a, sign_a ) )
            {
                return false;
            }
            // All of b lies in a's plane within the tolerance. The planes then have no reliable
            // common line, so this case has to leave before the direction is computed.
            if( sign_b[0] == 0 && sign_b[1] == 0 && sign_b[2] == 0 )
            {
                return overlap_in_plane( a, a_ids, b, b_ids, na,
                    MEET_FLAT * na_length * size );
            }
            if( nb_shared == 2 )
            {
                // Out of one plane, two triangles on a side meet along it.
                return false;
            }
            // Perpendicular to both normals, hence along the line where the planes cross. Both
            // intervals are measured on this one direction, so they can be compared directly.
            const auto direction = na.cross( nb );
            double a_low, a_high, b_low, b_high;
            if( !interval_on_line( a, side_a, sign_a, direction, a_low, a_high )
                || !interval_on_line( b, side_b, sign_b, direction, b_low, b_high ) )
            {
                return false;
            }
            // Length in common, negative for a gap. Intervals [0, 2] and [2, 5] give 0: triangles
            // without a shared vertex then meet by touching, while those with one touch only at
            // that corner and do not.
            const auto overlap = std::min( a_high, b_high ) - std::max( a_low, b_low );
            const auto tolerance = MEET_FLAT * direction.length() * size;
            // Around a shared corner, both intervals hold it: they meet
            // beyond it only with some length in common.
            return nb_shared == 1 ? overlap > tolerance : overlap >= -tolerance;
        }

        namespace
        {
            using Corners = std::array< index_t, 3 >;

            // A view of the surface with one collapse applied, while the surface itself stays as
            // it is. It holds references to the surface and the point, so it must not outlive
            // them. With NO_ID for both ends it shows the surface unchanged.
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
                        // Renaming the vertex makes triangles from the two fans share it, so
                        // triangles_meet does not take their common point for a crossing.
                        result[v] = vertex == gone ? keep : vertex;
                    }
                    return result;
                }
                // Expects corners from the method above, though position would also place the
                // vertex that goes at the new point.
                std::array< Point< 3 >, 3 > points( const Corners& corners ) const
                {
                    return { { position( corners[0] ), position( corners[1] ),
                        position( corners[2] ) } };
                }
            };
        } // namespace

        // Collects the triangles that move and those around any of their corners, places all of
        // them as after the collapse, and tests each moved one against the rest. Triangles farther
        // off, which share no vertex with the moved ones, are not looked for here. It stops at the
        // first pair that counts.
        bool collapse_folds_onto_neighbours( const SurfaceMesh< 3 >& surface,
            const EdgeStar& star,
            const std::array< std::vector< PolygonVertex >, 2 >& fans,
            local_index_t kept_end,
            const Point< 3 >& point,
            bool new_only )
        {
            // The ends are given in the order of the fields, the one that goes first; kept_end is
            // 0 or 1, so 1 - kept_end is the other.
            const Local local{ surface, star.vertices[1 - kept_end],
                star.vertices[kept_end], point };
            // Buffers kept for each thread between calls to save allocations. The first two are
            // only added to, so they start by being cleared.
            thread_local std::vector< index_t > changed;
            thread_local std::vector< index_t > near;
            thread_local std::vector< PolygonVertex > fan;
            changed.clear();
            near.clear();
            for_each_moved_triangle( surface, star, fans, kept_end, point,
                []( index_t polygon ) { changed.push_back( polygon ); } );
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
                // These corners already have the vertex that goes replaced, so the test against
                // keep below leaves out both ends of the edge, whose fans were added above.
                for( const auto vertex : local.corners( polygon ) )
                {
                    bool on_border = false;
                    // A vertex for which triangle_fan returns false adds no neighbours, and the
                    // check goes on with the others.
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
            // Neighbouring vertices have triangles in common, so the fans overlap; without this,
            // pairs would be tested again and again.
            std::sort( near.begin(), near.end() );
            near.erase( std::unique( near.begin(), near.end() ), near.end() );
            // Each triangle where the collapse leaves it.
            struct Placed
            {
                index_t polygon;
                Corners corners;
                std::array< Point< 3 >, 3 > points;
            };
            // The points are derived from the renamed corners, so the indices and positions handed
            // to triangles_meet agree.
            const auto place = [&local]( index_t polygon ) {
                Placed result;
                result.polygon = polygon;
                result.corners = local.corners( polygon );
                result.points = local.points( result.corners );
                return result;
            };
            // Placed once here, as each of these triangles is compared with every moved one.
            thread_local std::vector< Placed > placed;
            placed.clear();
            for( const auto other : near )
            {
                // Triangles that disappear with the edge have no place afterwards; kept, they
                // would have two corners on one vertex.
                if( !vanishes_with( star, other ) )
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
                    // A moved triangle can be in the placed list too, and must not be compared
                    // with itself.
                    if( other.polygon == polygon
                        || !triangles_meet(
                            moved.points, moved.corners, other.points, other.corners ) )
                    {
                        continue;
                    }
                    // The corners are read again without the replacement: two triangles may share
                    // a vertex only after the collapse, and the number shared changes what counts
                    // as meeting.
                    const auto corners_now = now.corners( polygon );
                    const auto other_now = now.corners( other.polygon );
                    // Without new_only, any pair that meets afterwards counts. With it, one that
                    // already meets is passed over and the search goes on. This second test is
                    // only reached for pairs that meet after the collapse.
                    if( !( new_only
                            && triangles_meet( now.points( corners_now ), corners_now,
                                now.points( other_now ), other_now ) ) )
                    {
                        return true;
                    }
                }
            }
            return false;
        }
    } // namespace detail
} // namespace quarn
