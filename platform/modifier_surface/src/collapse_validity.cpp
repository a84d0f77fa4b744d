#include <quarn/modifier_surface/collapse_validity.hpp>

#include <algorithm>
#include <cmath>

#include <absl/container/inlined_vector.h>

#include <corvane/mesh/fan_walker.hpp>

#include "collapse_rules.hpp"
#include "crossing_grid.hpp"
#include "local_intersections.hpp"
#include "validity_context.hpp"

namespace quarn
{
    namespace detail
    {
        namespace
        {
            /// The corners of a surface's triangles: through the polygon
            /// offsets in general, directly when every polygon is a triangle.
            template < bool TRIANGLES >
            struct Corners
            {
                const SurfaceMesh< 3 >& surface;

                index_t vertex( index_t triangle, local_index_t local ) const
                {
                    if( TRIANGLES )
                    {
                        return surface.triangle_corner_vertex( 3 * triangle + local );
                    }
                    return surface.polygon_vertex( { triangle, local } );
                }
                index_t vertex( const PolygonVertex& corner ) const
                {
                    return vertex( corner.polygon, corner.vertex );
                }
                /// The polygon across side `local` (from corner local to
                /// local + 1).
                index_t adjacent( index_t triangle, local_index_t local ) const
                {
                    if( TRIANGLES )
                    {
                        return surface.triangle_corner_adjacent( 3 * triangle + local );
                    }
                    return surface.polygon_adjacent( { triangle, local } );
                }
                bool is_triangle( index_t polygon ) const
                {
                    return TRIANGLES || surface.nb_polygon_vertices( polygon ) == 3;
                }
                void prefetch_points( index_t triangle ) const
                {
                    for( local_index_t v = 0; v < 3; v++ )
                    {
                        __builtin_prefetch( &surface.point( vertex( triangle, v ) ) );
                    }
                }
            };

            constexpr local_index_t next_local( local_index_t local )
            {
                return local == 2 ? 0 : local + 1;
            }
            constexpr local_index_t previous_local( local_index_t local )
            {
                return local == 0 ? 2 : local - 1;
            }

            /// The walk around a manifold vertex one corner at a time, so that
            /// the caller can look at each corner as it comes: forward from
            /// the stored corner, then, on a border, backward from it; at the
            /// end the corners are in fan order (from the border start). Any
            /// polygon across that is not a triangle breaks the fan.
            template < bool TRIANGLES >
            class FanWalk
            {
            public:
                enum class Status
                {
                    more,
                    done,
                    broken
                };

                explicit FanWalk( const Corners< TRIANGLES >& corners )
                    : c_( corners ), walker_( corners.surface, NO_ID, PolygonVertex{} )
                {
                }

                /// False when the vertex's stored corner is not a corner of a
                /// triangle holding it.
                bool start( index_t vertex, std::vector< PolygonVertex >& corners )
                {
                    corners_ = &corners;
                    corners.clear();
                    on_border_ = false;
                    forward_ = true;
                    const auto& surface = c_.surface;
                    if( vertex >= surface.nb_vertices() )
                    {
                        return false;
                    }
                    const auto& stored = surface.polygon_around_vertex( vertex );
                    if( stored.polygon >= surface.nb_polygons()
                        || !c_.is_triangle( stored.polygon ) || stored.vertex >= 3
                        || c_.vertex( stored ) != vertex )
                    {
                        return false;
                    }
                    walker_ = Walker{ surface, vertex, stored };
                    // A fan cannot have more corners than the mesh has
                    // polygons: the bound only stops walks around a
                    // corrupted adjacency.
                    limit_ = surface.nb_polygons();
                    return true;
                }

                /// Whether the side before the stored corner is on the border:
                /// the vertex is then on the border (the converse holds when
                /// the stored corner is the fan start, as the modifier keeps
                /// it).
                bool starts_on_border() const
                {
                    const auto& stored = walker_.start();
                    return c_.adjacent( stored.polygon, previous_local( stored.vertex ) )
                           == NO_ID;
                }

                /// Adds at most one corner at the end of the list.
                Status step()
                {
                    auto& corners = *corners_;
                    if( forward_ )
                    {
                        corners.push_back( walker_.corner() );
                        if( corners.size() > limit_ )
                        {
                            return Status::broken;
                        }
                        switch( walker_.forward() )
                        {
                        case Walker::Step::border:
                            on_border_ = true;
                            forward_ = false;
                            nb_forward_ = corners.size();
                            walker_.restart();
                            return Status::more;
                        case Walker::Step::closed:
                            return Status::done;
                        case Walker::Step::broken:
                            return Status::broken;
                        case Walker::Step::next:
                            break;
                        }
                        return c_.is_triangle( walker_.corner().polygon ) ? Status::more
                                                                          : Status::broken;
                    }
                    if( corners.size() > limit_ )
                    {
                        return Status::broken;
                    }
                    switch( walker_.backward() )
                    {
                    case Walker::Step::border:
                        std::reverse( corners.begin() + nb_forward_, corners.end() );
                        std::rotate( corners.begin(), corners.begin() + nb_forward_,
                            corners.end() );
                        return Status::done;
                    case Walker::Step::closed:
                    case Walker::Step::broken:
                        return Status::broken;
                    case Walker::Step::next:
                        break;
                    }
                    if( !c_.is_triangle( walker_.corner().polygon ) )
                    {
                        return Status::broken;
                    }
                    corners.push_back( walker_.corner() );
                    return Status::more;
                }

                bool on_border() const
                {
                    return on_border_;
                }

            private:
                using Walker = FanWalker< 3, TRIANGLES >;

                const Corners< TRIANGLES >& c_;
                Walker walker_;
                std::vector< PolygonVertex >* corners_{ nullptr };
                std::size_t limit_{ 0 };
                std::size_t nb_forward_{ 0 };
                bool forward_{ true };
                bool on_border_{ false };
            };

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

            Shape shape( const Point< 3 >& a, const Point< 3 >& b, const Point< 3 >& c )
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

            /// The geometric rules for one triangle around an end, apart from
            /// the smallest angle: not already degenerate; if it remains and
            /// changes, not degenerate after and not turned too far. Lowers
            /// the two smallest-angle sines: before (every triangle) and
            /// after (the changed ones).
            template < bool TRIANGLES >
            bool triangle_stays_sound( const Corners< TRIANGLES >& c,
                const PolygonVertex& corner,
                index_t other_end,
                const Point< 3 >& point,
                const ValidityContext& rules,
                double& sin_before,
                double& sin_after,
                double& cos_turn )
            {
                const auto& surface = c.surface;
                const auto t = corner.polygon;
                std::array< Point< 3 >, 3 > points;
                for( local_index_t v = 0; v < 3; v++ )
                {
                    points[v] = surface.point( c.vertex( t, v ) );
                }
                const auto before = shape( points[0], points[1], points[2] );
                if( before.degenerate )
                {
                    return false;
                }
                sin_before = std::min( sin_before, before.sin_smallest() );
                // The triangles on the edge vanish.
                if( c.vertex( t, next_local( corner.vertex ) ) == other_end
                    || c.vertex( t, previous_local( corner.vertex ) ) == other_end
                    || points[corner.vertex] == point )
                {
                    return true;
                }
                points[corner.vertex] = point;
                const auto after = shape( points[0], points[1], points[2] );
                if( after.degenerate )
                {
                    return false;
                }
                const auto dot = after.cross.dot( before.cross );
                const auto lengths = before.cross_length * after.cross_length;
                if( dot < rules.cos_max_normal_turn * lengths )
                {
                    return false;
                }
                cos_turn = std::min( cos_turn, dot / lengths );
                if( rules.strict_creases() && dot < rules.cos_crease_turn * lengths )
                {
                    const auto crease = [&rules]( index_t v ) {
                        return rules.has_mark( v, ValidityContext::CREASE );
                    };
                    if( crease( other_end ) || crease( c.vertex( t, 0 ) )
                        || crease( c.vertex( t, 1 ) ) || crease( c.vertex( t, 2 ) ) )
                    {
                        return false;
                    }
                }
                sin_after = std::min( sin_after, after.sin_smallest() );
                return true;
            }

            /// The neighbours of a vertex, on the stack up to a valence of 24.
            using Ring = absl::InlinedVector< index_t, 24 >;

            /// Neighbours of a vertex from its fan, duplicates included.
            template < bool TRIANGLES >
            void ring_of( const Corners< TRIANGLES >& c,
                const std::vector< PolygonVertex >& fan,
                bool on_border,
                Ring& ring )
            {
                ring.clear();
                for( const auto& corner : fan )
                {
                    ring.push_back(
                        c.vertex( corner.polygon, next_local( corner.vertex ) ) );
                }
                if( on_border )
                {
                    ring.push_back( c.vertex(
                        fan.front().polygon, previous_local( fan.front().vertex ) ) );
                }
            }

            /// Whether no vertex appears twice in either ring, and how many
            /// the two share: by pairs for small rings, sorted otherwise.
            bool simple_rings( std::array< Ring, 2 >& rings,
                index_t& nb_common )
            {
                constexpr std::size_t SMALL = 24;
                nb_common = 0;
                if( rings[0].size() <= SMALL && rings[1].size() <= SMALL )
                {
                    for( const auto& ring : rings )
                    {
                        for( std::size_t i = 1; i < ring.size(); i++ )
                        {
                            for( std::size_t j = 0; j < i; j++ )
                            {
                                if( ring[i] == ring[j] )
                                {
                                    return false;
                                }
                            }
                        }
                    }
                    for( const auto a : rings[0] )
                    {
                        for( const auto b : rings[1] )
                        {
                            nb_common += a == b;
                        }
                    }
                    return true;
                }
                for( auto& ring : rings )
                {
                    std::sort( ring.begin(), ring.end() );
                    if( std::adjacent_find( ring.begin(), ring.end() ) != ring.end() )
                    {
                        return false;
                    }
                }
                auto i = rings[0].begin();
                auto j = rings[1].begin();
                while( i != rings[0].end() && j != rings[1].end() )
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
                        nb_common++;
                        ++i;
                        ++j;
                    }
                }
                return true;
            }

            /// The topological rules, on the two complete fans: the star of
            /// the edge from the first fan, the pinch, the last triangle, the
            /// link condition and the tetrahedron.
            template < bool TRIANGLES >
            bool topology_holds( const Corners< TRIANGLES >& c,
                index_t edge,
                EdgeStar& star,
                const std::array< std::vector< PolygonVertex >, 2 >& fans )
            {
                const auto& surface = c.surface;
                const auto v1 = star.vertices[1];
                // The triangles on the edge, each seen from v0, whose side must
                // carry this very edge index (a removed edge is found nowhere).
                std::array< PolygonEdge, 2 > sides;
                for( const auto& corner : fans[0] )
                {
                    const auto next = next_local( corner.vertex );
                    const auto previous = previous_local( corner.vertex );
                    PolygonEdge side;
                    index_t opposite;
                    if( c.vertex( corner.polygon, next ) == v1 )
                    {
                        side = PolygonEdge{ corner };
                        opposite = c.vertex( corner.polygon, previous );
                    }
                    else if( c.vertex( corner.polygon, previous ) == v1 )
                    {
                        side = PolygonEdge{ corner.polygon, previous };
                        opposite = c.vertex( corner.polygon, next );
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
                    if( c.adjacent( sides[0].polygon, sides[0].edge ) != star.triangles[1]
                        || c.adjacent( sides[1].polygon, sides[1].edge )
                               != star.triangles[0] )
                    {
                        return false;
                    }
                    // An interior edge between two border vertices: collapsing
                    // it pinches the surface into a non-manifold vertex,
                    // unless one of its triangles is an ear, whose border
                    // runs from one end through its apex to the other: the
                    // ear and its apex vanish, and the border goes straight
                    // through the merged vertex (the teeth of a texture
                    // seam's comb around a pole). Not when both are ears, or
                    // the two ends hold no other triangle: nothing would be
                    // left around the merged vertex.
                    if( star.on_border[0] && star.on_border[1] )
                    {
                        for( local_index_t i = 0; i < 2; i++ )
                        {
                            index_t border_sides = 0;
                            for( local_index_t e = 0; e < 3; e++ )
                            {
                                border_sides += c.adjacent( star.triangles[i], e ) == NO_ID;
                            }
                            if( border_sides == 2 )
                            {
                                if( star.ear != NO_LID )
                                {
                                    return false;
                                }
                                star.ear = i;
                            }
                        }
                        if( star.ear == NO_LID || fans[0].size() + fans[1].size() <= 4 )
                        {
                            return false;
                        }
                    }
                }
                else
                {
                    if( c.adjacent( sides[0].polygon, sides[0].edge ) != NO_ID )
                    {
                        return false;
                    }
                    // The last triangle of its component.
                    const auto t = star.triangles[0];
                    index_t border_sides = 0;
                    for( local_index_t e = 0; e < 3; e++ )
                    {
                        border_sides += c.adjacent( t, e ) == NO_ID;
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
                std::array< Ring, 2 > rings;
                for( const auto i : { 0, 1 } )
                {
                    ring_of( c, fans[i], star.on_border[i], rings[i] );
                }
                index_t nb_common = 0;
                if( !simple_rings( rings, nb_common ) || nb_common != star.nb_triangles )
                {
                    return false;
                }
                // Two closed vertices of valence 3 joined by an edge whose
                // link holds: the component is a tetrahedron, the smallest
                // closed one.
                return !( star.nb_triangles == 2 && !star.on_border[0]
                          && !star.on_border[1] && rings[0].size() == 3
                          && rings[1].size() == 3 );
            }

            /// Where the merged vertex keeps the volume under the triangles
            /// around the edge: the point carried along the normal of the
            /// plane of equal volume onto it. The volume, measured from the
            /// first end, is linear in the merged vertex x: the sum over the
            /// triangles that remain of (x - p0) . (b - p0) x (c - p0);
            /// before, only those of the second end count, with x at p1.
            /// False when that is further than the rules' share of the edge,
            /// or a vertex around is on the border (the volume is open).
            template < bool TRIANGLES >
            bool volume_point( const Corners< TRIANGLES >& c,
                const EdgeStar& star,
                const std::array< std::vector< PolygonVertex >, 2 >& fans,
                const Point< 3 >& point,
                const ValidityContext& rules,
                Point< 3 >& moved )
            {
                const auto& surface = c.surface;
                const auto& p0 = surface.point( star.vertices[0] );
                const Vector< 3 > to_p1{ p0, surface.point( star.vertices[1] ) };
                Vector< 3 > normal;
                double before = 0;
                for( const local_index_t i : { 0, 1 } )
                {
                    const auto other = star.vertices[1 - i];
                    for( const auto& corner : fans[i] )
                    {
                        const auto b = c.vertex( corner.polygon, next_local( corner.vertex ) );
                        const auto d = c.vertex( corner.polygon, previous_local( corner.vertex ) );
                        if( rules.has_mark( b, ValidityContext::BORDER )
                            || rules.has_mark( d, ValidityContext::BORDER ) )
                        {
                            return false;
                        }
                        if( b == other || d == other )
                        {
                            continue;
                        }
                        const auto area = Vector< 3 >{ p0, surface.point( b ) }.cross(
                            Vector< 3 >{ p0, surface.point( d ) } );
                        normal += area;
                        if( i == 1 )
                        {
                            before += to_p1.dot( area );
                        }
                    }
                }
                const auto length2 = normal.length2();
                if( !( length2 > 0 ) )
                {
                    return false;
                }
                const auto shift = ( before - Vector< 3 >{ p0, point }.dot( normal ) ) / length2;
                for( index_t k = 0; k < 3; k++ )
                {
                    moved.set_value( k, point.value( k ) + shift * normal.value( k ) );
                }
                const auto share = rules.keep_volume_share;
                return moved.is_finite() && moved != point
                       && Vector< 3 >{ point, moved }.length2()
                              <= share * share * to_p1.length2();
            }

            /// The whole test. With a target, every rule; without, the
            /// topological ones only. The rules are a conjunction, so the
            /// cheap ones come first and the walks around the two ends go
            /// side by side, each triangle's geometry checked as it comes:
            /// a refusal near the edge costs little even around a vertex of
            /// high valence.
            template < bool TRIANGLES >
            bool check( const SurfaceMesh< 3 >& surface,
                index_t edge,
                const CollapseTarget* target,
                const ValidityContext& rules,
                EdgeStar& star,
                std::array< std::vector< PolygonVertex >, 2 >& fans )
            {
                const Corners< TRIANGLES > c{ surface };
                const Point< 3 >* point = target ? &target->point : nullptr;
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
                std::array< FanWalk< TRIANGLES >, 2 > walks{ FanWalk< TRIANGLES >{ c },
                    FanWalk< TRIANGLES >{ c } };
                for( const auto i : { 0, 1 } )
                {
                    if( !walks[i].start( star.vertices[i], fans[i] ) )
                    {
                        return false;
                    }
                }
                if( point )
                {
                    const auto& p0 = surface.point( v0 );
                    const auto& p1 = surface.point( v1 );
                    if( !p0.is_finite() || !p1.is_finite() )
                    {
                        return false;
                    }
                    // Locked vertices, and border ones unless borders
                    // slide, neither move nor go; a border vertex never
                    // takes an inner one's place. Two border ends are
                    // judged once the star is known.
                    const bool border0 = walks[0].starts_on_border();
                    const bool border1 = walks[1].starts_on_border();
                    const bool fixed0 =
                        rules.has_mark( v0, ValidityContext::LOCKED )
                        || ( border0 && !rules.borders_slide );
                    const bool fixed1 =
                        rules.has_mark( v1, ValidityContext::LOCKED )
                        || ( border1 && !rules.borders_slide );
                    const bool stays0 = target->stays( 0 );
                    const bool stays1 = target->stays( 1 );
                    if( ( fixed0 && fixed1 ) || ( fixed0 && !stays0 )
                        || ( fixed1 && !stays1 ) )
                    {
                        return false;
                    }
                    if( !( border0 && border1 )
                        && ( ( border0 && !stays0 ) || ( border1 && !stays1 ) ) )
                    {
                        return false;
                    }
                }
                // The smallest angle among the changed triangles may fall
                // below the limit only if it stays above the smallest angle
                // around the two ends before (which the vanishing triangles
                // may hold): judged once both fans are known.
                double sin_before = 1;
                double sin_after = 1;
                // Cosine of the largest turn of a changed triangle.
                double cos_turn = 1;
                // A few steps on each side, the positions of their triangles
                // asked for, then their geometry.
                constexpr index_t STEPS = 8;
                std::array< bool, 2 > done{ { false, false } };
                std::array< std::size_t, 2 > checked{ { 0, 0 } };
                while( !done[0] || !done[1] )
                {
                    for( index_t step = 0; step < STEPS; step++ )
                    {
                        for( const auto i : { 0, 1 } )
                        {
                            if( done[i] )
                            {
                                continue;
                            }
                            const auto size = fans[i].size();
                            const auto status = walks[i].step();
                            if( status == FanWalk< TRIANGLES >::Status::broken )
                            {
                                return false;
                            }
                            done[i] = status == FanWalk< TRIANGLES >::Status::done;
                            if( point && fans[i].size() > size )
                            {
                                c.prefetch_points( fans[i].back().polygon );
                            }
                        }
                    }
                    if( !point )
                    {
                        continue;
                    }
                    for( const auto i : { 0, 1 } )
                    {
                        for( ; checked[i] < fans[i].size(); checked[i]++ )
                        {
                            if( !triangle_stays_sound( c, fans[i][checked[i]],
                                    star.vertices[1 - i], *point, rules,
                                    sin_before, sin_after, cos_turn ) )
                            {
                                return false;
                            }
                        }
                    }
                }
                star.on_border = { { walks[0].on_border(), walks[1].on_border() } };
                if( !topology_holds( c, edge, star, fans ) )
                {
                    return false;
                }
                if( point )
                {
                    if( star.on_border[0] && star.on_border[1] )
                    {
                        // Only along the border, between two vertices that
                        // may go.
                        const bool ear = star.ear != NO_LID;
                        if( !rules.borders_slide || ( star.nb_triangles != 1 && !ear )
                            || rules.has_mark( v0, ValidityContext::LOCKED )
                            || rules.has_mark( v1, ValidityContext::LOCKED ) )
                        {
                            return false;
                        }
                        // The border neighbours beyond the edge (beyond the
                        // ear's apex for an ear): at one position (two sides
                        // of a pinch, or of a seam), the border between them
                        // would shrink to two edges on top of each other,
                        // unless it already ran so through the apex (the
                        // teeth of a seam's comb all end at the pole).
                        const auto apex = ear ? star.opposites[star.ear] : NO_ID;
                        std::array< index_t, 2 > beyond;
                        for( const auto i : { 0, 1 } )
                        {
                            const auto& front = fans[i].front();
                            const auto& back = fans[i].back();
                            const auto before_front =
                                c.vertex( front.polygon, previous_local( front.vertex ) );
                            const auto inner = ear ? apex : star.vertices[1 - i];
                            beyond[i] = before_front != inner
                                            ? before_front
                                            : c.vertex( back.polygon, next_local( back.vertex ) );
                        }
                        // An ear goes only as a tooth of such a comb: its
                        // apex has a copy beyond, which keeps its place,
                        // where a lone ear is a corner of the border.
                        if( ear
                            && ( beyond[0] == beyond[1]
                                 || ( surface.point( apex ) != surface.point( beyond[0] )
                                      && surface.point( apex ) != surface.point( beyond[1] ) ) ) )
                        {
                            return false;
                        }
                        if( !ear && beyond[0] != beyond[1]
                            && surface.point( beyond[0] ) == surface.point( beyond[1] ) )
                        {
                            return false;
                        }
                    }
                    else if( ( star.on_border[0] && !target->stays( 0 ) )
                             || ( star.on_border[1] && !target->stays( 1 ) ) )
                    {
                        return false;
                    }
                    // The rules judged once the turns and angles at a point
                    // are known.
                    const auto holds_at = [&]( const Point< 3 >& at, double sin_after_at,
                                              double cos_turn_at ) {
                        // Waived for a collapse that leaves the surface
                        // where it was (asked only here: the rule seldom
                        // refuses).
                        if( sin_after_at < rules.sin_min_angle && sin_after_at < sin_before
                            && !( rules.min_angle_free_error2 >= 0 && !rules.quadrics.empty()
                                  && rules.collapse_error2( surface, v0, v1, at )
                                         <= rules.min_angle_free_error2 ) )
                        {
                            return false;
                        }
                        return !( rules.refuse_folds
                                  && cos_turn_at < rules.cos_fold_check_turn
                                  && collapse_folds_onto_neighbours( surface, star, fans,
                                      target->kept_end, at, rules.new_folds_only ) )
                               && !( rules.far_crossings
                                     && rules.far_crossings->collapse_crosses( star, fans,
                                         target->kept_end, at, rules.new_folds_only ) );
                    };
                    Point< 3 > moved;
                    if( rules.keep_volume_share > 0 && rules.borders_known && target->moves
                        && !star.on_border[0] && !star.on_border[1]
                        && *point != surface.point( v0 ) && *point != surface.point( v1 )
                        && volume_point( c, star, fans, *point, rules, moved )
                        && !( rules.has_bound()
                              && !( rules.collapse_error2( surface, v0, v1, moved )
                                    <= rules.max_error2 ) ) )
                    {
                        // The fans are at hand: every triangle again, there.
                        double unused = 1;
                        double sin_after_moved = 1;
                        double cos_turn_moved = 1;
                        bool sound = true;
                        for( const auto i : { 0, 1 } )
                        {
                            for( const auto& corner : fans[i] )
                            {
                                sound = sound
                                        && triangle_stays_sound( c, corner,
                                            star.vertices[1 - i], moved, rules, unused,
                                            sin_after_moved, cos_turn_moved );
                            }
                        }
                        if( sound && holds_at( moved, sin_after_moved, cos_turn_moved ) )
                        {
                            star.point = moved;
                            return true;
                        }
                    }
                    star.point = *point;
                    return holds_at( *point, sin_after, cos_turn );
                }
                return true;
            }

            template < bool TRIANGLES >
            bool walk_whole_fan( const SurfaceMesh< 3 >& surface,
                index_t vertex,
                std::vector< PolygonVertex >& corners,
                bool& on_border )
            {
                const Corners< TRIANGLES > c{ surface };
                FanWalk< TRIANGLES > walk{ c };
                on_border = false;
                if( !walk.start( vertex, corners ) )
                {
                    corners.clear();
                    return false;
                }
                while( true )
                {
                    const auto status = walk.step();
                    if( status == FanWalk< TRIANGLES >::Status::broken )
                    {
                        return false;
                    }
                    if( status == FanWalk< TRIANGLES >::Status::done )
                    {
                        on_border = walk.on_border();
                        return true;
                    }
                }
            }
        } // namespace

        bool triangle_fan( const SurfaceMesh< 3 >& surface,
            index_t vertex,
            std::vector< PolygonVertex >& corners,
            bool& on_border )
        {
            return surface.all_triangles()
                       ? walk_whole_fan< true >( surface, vertex, corners, on_border )
                       : walk_whole_fan< false >( surface, vertex, corners, on_border );
        }

        bool collapse_topology_valid( const SurfaceMesh< 3 >& surface,
            index_t edge,
            EdgeStar& star,
            std::array< std::vector< PolygonVertex >, 2 >& fans )
        {
            static const ValidityContext unused;
            return surface.all_triangles()
                       ? check< true >( surface, edge, nullptr, unused, star, fans )
                       : check< false >( surface, edge, nullptr, unused, star, fans );
        }

        bool collapse_valid( const SurfaceMesh< 3 >& surface,
            index_t edge,
            index_t kept,
            const Point< 3 >& point,
            const ValidityContext& rules,
            EdgeStar& star,
            std::array< std::vector< PolygonVertex >, 2 >& fans )
        {
            const auto nb_edges = surface.edges().nb_edges();
            CORVANE_EXCEPTION( edge < nb_edges, "[is_collapse_edge_valid] Edge ",
                edge, " is out of range (", nb_edges, " edges)" );
            if( !point.is_finite() )
            {
                return false;
            }
            // The vertex that stays may have gone since the caller chose it
            // (a candidate computed before a neighbouring collapse); the
            // edge's newer candidate is ranked anyway.
            const auto& ends = surface.edges().edge_vertices( edge );
            if( ends[0] >= surface.nb_vertices() || ends[1] >= surface.nb_vertices()
                || ( kept != ends[0] && kept != ends[1] ) )
            {
                return false;
            }
            const CollapseTarget target{ kept == ends[0] ? local_index_t{ 0 }
                                                         : local_index_t{ 1 },
                point, point != surface.point( kept ) };
            // Unless the limits let vertices move, the vertex that stays
            // keeps its place, so every vertex that remains keeps its input
            // position and attribute values.
            if( target.moves && !rules.vertices_move )
            {
                return false;
            }
            if( rules.has_bound()
                && !( rules.collapse_error2( surface, ends[0], ends[1], point )
                      <= rules.max_error2 ) )
            {
                return false;
            }
            return surface.all_triangles()
                       ? check< true >( surface, edge, &target, rules, star, fans )
                       : check< false >( surface, edge, &target, rules, star, fans );
        }

        bool move_valid( const SurfaceMesh< 3 >& surface,
            index_t vertex,
            const Point< 3 >& point,
            const ValidityContext& rules,
            EdgeStar& star,
            std::array< std::vector< PolygonVertex >, 2 >& fans )
        {
            if( !point.is_finite() || !rules.vertices_move
                || rules.has_mark( vertex, ValidityContext::LOCKED ) )
            {
                return false;
            }
            bool on_border = false;
            fans[1].clear();
            if( !triangle_fan( surface, vertex, fans[0], on_border )
                || ( on_border && !rules.borders_slide ) || fans[0].empty() )
            {
                return false;
            }
            if( rules.has_bound()
                && !( rules.vertex_error2( surface, vertex, point ) <= rules.max_error2 ) )
            {
                return false;
            }
            double sin_before = 1;
            double sin_after = 1;
            double cos_turn = 1;
            for( const auto& corner : fans[0] )
            {
                const bool sound =
                    surface.all_triangles()
                        ? triangle_stays_sound( Corners< true >{ surface }, corner, NO_ID,
                            point, rules, sin_before, sin_after, cos_turn )
                        : triangle_stays_sound( Corners< false >{ surface }, corner, NO_ID,
                            point, rules, sin_before, sin_after, cos_turn );
                if( !sound )
                {
                    return false;
                }
            }
            if( sin_after < rules.sin_min_angle && sin_after < sin_before )
            {
                return false;
            }
            star = EdgeStar{};
            star.vertices = { { vertex, vertex } };
            star.point = point;
            // Folds are looked for at every move: a fan that barely turns
            // can still reach a neighbour that nearly touched it (a
            // turbine's blade at 1%, with the look only past 5 degrees).
            return !collapse_folds_onto_neighbours( surface, star, fans, 0, point, true )
                   && !( rules.far_crossings
                         && rules.far_crossings->collapse_crosses( star, fans, 0, point, true ) );
        }
    } // namespace detail

    template <>
    bool is_collapse_edge_valid< 3 >(
        const SurfaceMesh< 3 >& surface, index_t edge, const Point< 3 >& point )
    {
        // The local rules alone, with the default angles: no error bound,
        // no vertex moves, so the vertex that stays is the end already at
        // the point (none: refused).
        static const detail::ValidityContext local_rules( CollapseLimits::unbounded() );
        const auto nb_edges = surface.edges().nb_edges();
        CORVANE_EXCEPTION( edge < nb_edges, "[is_collapse_edge_valid] Edge ",
            edge, " is out of range (", nb_edges, " edges)" );
        const auto& ends = surface.edges().edge_vertices( edge );
        index_t kept = NO_ID;
        for( const auto end : ends )
        {
            if( kept == NO_ID && end < surface.nb_vertices() && surface.point( end ) == point )
            {
                kept = end;
            }
        }
        if( kept == NO_ID )
        {
            return false;
        }
        // Scratch only: no allocation once they have grown.
        thread_local detail::EdgeStar star;
        thread_local std::array< std::vector< PolygonVertex >, 2 > fans;
        return detail::collapse_valid( surface, edge, kept, point, local_rules, star, fans );
    }
} // namespace quarn
