/*
 * Judges one edge collapse at a time and gives a verdict that can be set against another
 * implementation's answer. ReferenceErrors gathers input planes per vertex and must be told of
 * each merge to stay in step; its error can be handed to the judging through the error function of
 * ReferenceRules. ReferenceSurface takes a snapshot of the active triangles when built, then runs
 * topology, border and lock, and geometry tests in that order, with the fold test last because it
 * relies on fans and changed triangles found before. Topology and border failures return at once,
 * while measured values go through a Judge that keeps refusals apart from near ties. A new
 * ReferenceSurface is needed once the active triangles or the mesh have changed.
 */
#pragma once

// The collapse rules read from their statement (collapse_validity.hpp and
// collapse_limits.hpp), computed in another way than the library's test: from
// the surface's triangles as vertex triples, with no walk along the
// adjacency; fans from the links of the vertices, angles from atan2, errors
// from the input planes themselves, folds from signed volumes. Where a
// measure lies within a hair of its limit, rounding decides and the
// reference does not: it answers `undecided`.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include <corvane/mesh/surface_mesh.hpp>

#include <quarn/modifier_surface/collapse_limits.hpp>

namespace quarn
{
    namespace test
    {
        // A comparison can only hold the first two answers against another test; the third says
        // that a measure is too near its limit to settle. A refusal outweighs an open measure, so
        // one clear failure is enough whatever else was close.
        enum class Verdict
        {
            valid,
            refused,
            undecided
        };

        /// What a collapse is judged by besides the surface.
        struct ReferenceRules
        {
            /// The local rules: the default angles, no bound.
            CollapseLimits limits{ CollapseLimits::unbounded() };
            // An empty function locks no vertex; it is tested for emptiness before each call.
            std::function< bool( index_t ) > locked;
            // An empty function means no vertex is a crease, and then the crease limit is not
            // applied at all.
            std::function< bool( index_t ) > crease;
            /// The error of merging the two vertices at the point, relative
            /// to the diagonal; none: no bound.
            std::function< double( index_t, index_t, const Point< 3 >& ) > error;
        };

        /// The planes of the input triangles that each vertex gathered
        /// through the collapses, and the error of a merge measured on them.
        class ReferenceErrors
        {
        public:
            // Reads the first three corners of each polygon, active or not, so the surface must be
            // triangulated and still in its input state. The planes are copied, which lets later
            // collapses change the mesh without changing what errors are measured against.
            explicit ReferenceErrors( const SurfaceMesh< 3 >& surface )
                : gathered_( surface.nb_vertices() )
            {
                // Starting from opposite infinities lets the first vertex set both ends of the box
                // without a special case.
                std::vector< double > low( 3, INFINITY );
                std::vector< double > high( 3, -INFINITY );
                double total = 0;
                for( index_t v = 0; v < surface.nb_vertices(); v++ )
                {
                    for( index_t i = 0; i < 3; i++ )
                    {
                        low[i] = std::min( low[i], surface.point( v ).value( i ) );
                        high[i] = std::max( high[i], surface.point( v ).value( i ) );
                    }
                }
                diagonal_ = std::sqrt( ( high[0] - low[0] ) * ( high[0] - low[0] )
                                       + ( high[1] - low[1] ) * ( high[1] - low[1] )
                                       + ( high[2] - low[2] ) * ( high[2] - low[2] ) );
                for( index_t t = 0; t < surface.nb_polygons(); t++ )
                {
                    std::array< Vector< 3 >, 3 > p;
                    for( local_index_t c = 0; c < 3; c++ )
                    {
                        const auto& point = surface.point( surface.polygon_vertex( { t, c } ) );
                        p[c] = Vector< 3 >{ { point.value( 0 ), point.value( 1 ),
                            point.value( 2 ) } };
                    }
                    // The length of this cross product is twice the triangle's area. The factor
                    // does no harm because areas are only used as ratios to their mean.
                    const auto normal = ( p[1] - p[0] ).cross( p[2] - p[1] );
                    const auto area = normal.length();
                    // Written as a negated comparison so that NaN is skipped along with zero. Such
                    // a triangle has no usable normal, and it must not enter the mean either.
                    if( !( area > 0 ) || !std::isfinite( area ) )
                    {
                        continue;
                    }
                    planes_.push_back( { normal / area, p[0], area } );
                    total += area;
                    for( local_index_t c = 0; c < 3; c++ )
                    {
                        // Each corner stores the index of the plane just pushed, so this has to
                        // follow the push. A plane is thus known to three vertices at first.
                        gathered_[surface.polygon_vertex( { t, c } )].push_back(
                            planes_.size() - 1 );
                    }
                }
                // The mean runs over the planes that were kept. Without any plane it stays 0,
                // which is never divided by because the gathered lists are then empty too.
                mean_area_ = planes_.empty() ? 0 : total / planes_.size();
            }

            // To be called after a collapse is carried out, with two different vertices: the list
            // of one is appended to the other and then emptied. Planes known to both are kept
            // twice on purpose of the sum, so they weigh double from then on, just as they do in
            // the error of the merge itself.
            void merged( index_t gone, index_t kept )
            {
                auto& into = gathered_[kept];
                into.insert( into.end(), gathered_[gone].begin(), gathered_[gone].end() );
                gathered_[gone].clear();
            }

            // Root of the weighted sum of squared distances to the planes of both vertices,
            // divided by the diagonal. With a diagonal of 10 and two planes of weight 1 at
            // distances 0.3 and 0.4, the sum is 0.25, its root 0.5 and the result 0.05. It is not
            // squared, unlike the library's bound.
            double error( index_t v0, index_t v1, const Point< 3 >& point ) const
            {
                // When all vertices coincide there is no length to be relative to, so the error
                // counts as zero instead of dividing by zero.
                if( !( diagonal_ > 0 ) )
                {
                    return 0;
                }
                const Vector< 3 > x{ { point.value( 0 ), point.value( 1 ), point.value( 2 ) } };
                double sum = 0;
                for( const auto v : { v0, v1 } )
                {
                    for( const auto plane : gathered_[v] )
                    {
                        const auto& p = planes_[plane];
                        const auto distance = p.normal.dot( x - p.origin );
                        // A triangle larger than the mean weighs in proportion to its size, and a
                        // smaller one still weighs 1. With doubled areas 1 and 3 the mean is 2,
                        // and the weights are 1 and 1.5.
                        sum += std::max( 1., p.area / mean_area_ ) * distance * distance;
                    }
                }
                return std::sqrt( sum ) / diagonal_;
            }

        private:
            // The normal has unit length, the origin is the triangle's first corner, and the area
            // is the doubled one.
            struct Plane
            {
                Vector< 3 > normal;
                Vector< 3 > origin;
                double area;
            };
            std::vector< Plane > planes_;
            // For each vertex, indices into planes_, which may repeat after merges.
            std::vector< std::vector< std::size_t > > gathered_;
            double mean_area_{ 0 };
            double diagonal_{ 0 };
        };

        /// The active triangles of a surface, and the collapses they allow.
        class ReferenceSurface
        {
        public:
            // Calls polygon_active during construction only, so later changes of activity are not
            // seen. The surface itself is kept by reference: it must outlive this object, and
            // positions are read from it at each query.
            ReferenceSurface( const SurfaceMesh< 3 >& surface,
                const std::function< bool( index_t ) >& polygon_active )
                : surface_( surface ),
                  around_( surface.nb_vertices() ),
                  fans_( surface.nb_vertices() )
            {
                for( index_t t = 0; t < surface.nb_polygons(); t++ )
                {
                    if( !polygon_active( t ) || surface.nb_polygon_vertices( t ) != 3 )
                    {
                        continue;
                    }
                    Triangle triangle;
                    triangle.id = t;
                    for( local_index_t c = 0; c < 3; c++ )
                    {
                        triangle.v[c] = surface.polygon_vertex( { t, c } );
                    }
                    for( const auto v : triangle.v )
                    {
                        // Stores the position in triangles_, not the polygon's id, so it has to be
                        // taken before the push. The two numberings part as soon as one polygon is
                        // left out.
                        around_[v].push_back( triangles_.size() );
                    }
                    triangles_.push_back( triangle );
                }
            }

            // Tells whether the edge may be collapsed onto kept, one of its two ends, placed at
            // the point. Nothing is changed in the surface. An early return is a definite refusal
            // and overrides a measure already noted as unsure.
            Verdict collapse( index_t edge,
                index_t kept,
                const Point< 3 >& point,
                const ReferenceRules& rules ) const
            {
                Judge judge;
                const auto ends = surface_.edges().edge_vertices( edge );
                const auto a = ends[0];
                const auto b = ends[1];
                // Ids are checked before any position is read, since the later conditions index
                // the surface with them. The order of this chain therefore matters.
                if( a >= around_.size() || b >= around_.size() || a == b
                    || ( kept != a && kept != b ) || !point.is_finite()
                    || !surface_.point( a ).is_finite() || !surface_.point( b ).is_finite() )
                {
                    return Verdict::refused;
                }
                const auto gone = kept == a ? b : a;
                const bool moves = point != surface_.point( kept );
                const auto& limits = rules.limits;
                if( moves && !limits.vertices_move )
                {
                    return Verdict::refused;
                }
                if( rules.error && std::isfinite( limits.max_error ) )
                {
                    // Only recorded here: the remaining tests still run, and the verdict is drawn
                    // at the end. An infinite bound skips the call to the error function
                    // altogether.
                    judge.exceeds( rules.error( a, b, point ), limits.max_error, 1e-9 );
                }

                // Topology.
                std::vector< std::size_t > on_edge;
                for( const auto t : around_[a] )
                {
                    if( triangles_[t].has( b ) )
                    {
                        on_edge.push_back( t );
                    }
                }
                if( on_edge.empty() || on_edge.size() > 2 )
                {
                    return Verdict::refused;
                }
                std::vector< index_t > opposites;
                int forward = 0;
                for( const auto t : on_edge )
                {
                    // Works out which way the triangle runs along the edge, and from that its side
                    // and apex. With a at corner 0 and b at corner 2, corner 1 is not b, so the
                    // side is (0 + 2) % 3 = 2 and the apex is corner 1. With a at corner 2 and b
                    // at corner 0, the side is 2 and the apex is corner (2 + 2) % 3 = 1.
                    const auto& triangle = triangles_[t];
                    const auto i = triangle.place( a );
                    const bool a_then_b = triangle.v[( i + 1 ) % 3] == b;
                    // Two neighbours that face the same way run along their shared side in
                    // opposite directions, so a count of exactly 1 is expected for a pair.
                    forward += a_then_b;
                    // The side must carry this very edge: a removed edge is
                    // on no triangle.
                    const local_index_t side = a_then_b ? i : ( i + 2 ) % 3;
                    if( surface_.polygon_edge( { triangle.id, side } ) != edge )
                    {
                        return Verdict::refused;
                    }
                    opposites.push_back( triangle.v[( i + ( a_then_b ? 2 : 1 ) ) % 3] );
                }
                // These references stay valid while other fans are computed, because the cache has
                // its full size from construction and is never resized.
                const auto& fan_a = fan( a );
                const auto& fan_b = fan( b );
                if( !fan_a.manifold || !fan_b.manifold )
                {
                    return Verdict::refused;
                }
                for( const auto c : opposites )
                {
                    if( !fan( c ).manifold )
                    {
                        return Verdict::refused;
                    }
                }
                // Between two border vertices, the apex of an ear (a
                // triangle on the edge whose apex is in no other one).
                index_t apex = NO_ID;
                if( on_edge.size() == 2 )
                {
                    // Two triangles facing the same way, and a pinch unless
                    // exactly one is an ear and something else remains.
                    if( forward != 1 )
                    {
                        return Verdict::refused;
                    }
                    if( fan_a.border && fan_b.border )
                    {
                        int ears = 0;
                        for( const auto c : opposites )
                        {
                            if( around_[c].size() == 1 )
                            {
                                ears++;
                                apex = c;
                            }
                        }
                        // Both triangles on the edge are counted at each end, which makes 4 when
                        // they are the whole patch. A sum above 4 means that some other triangle
                        // will remain.
                        if( ears != 1 || around_[a].size() + around_[b].size() <= 4 )
                        {
                            return Verdict::refused;
                        }
                    }
                }
                else if( lone_triangle( triangles_[on_edge[0]] ) )
                {
                    return Verdict::refused;
                }
                std::vector< index_t > common;
                std::set_intersection( fan_a.neighbours.begin(), fan_a.neighbours.end(),
                    fan_b.neighbours.begin(), fan_b.neighbours.end(),
                    std::back_inserter( common ) );
                // The link condition: the two ends may share no neighbour but the apexes, or the
                // merge would join sheets that were apart. Both lists must be sorted to compare.
                // Two triangles over the same three vertices give the apex twice but the common
                // neighbour once, so they are refused here.
                std::sort( opposites.begin(), opposites.end() );
                if( common != opposites )
                {
                    return Verdict::refused;
                }
                // With the link condition met, two inner ends of three neighbours each form a
                // closed tetrahedron. Collapsing it would leave two triangles back to back on the
                // same three vertices.
                if( on_edge.size() == 2 && !fan_a.border && !fan_b.border
                    && fan_a.neighbours.size() == 3 && fan_b.neighbours.size() == 3 )
                {
                    return Verdict::refused;
                }

                // Borders and locks.
                const auto is_locked = [&rules]( index_t v ) {
                    return rules.locked && rules.locked( v );
                };
                const auto on_border = [&]( index_t v ) {
                    return v == a ? fan_a.border : fan_b.border;
                };
                // The removed end never stays, even if its position equals the point. If both ends
                // are fixed, the loop below therefore refuses whichever one is kept.
                const auto stays = [&]( index_t v ) { return v == kept && !moves; };
                for( const auto v : { a, b } )
                {
                    const bool fixed =
                        is_locked( v ) || ( on_border( v ) && !limits.borders_slide );
                    if( fixed && !stays( v ) )
                    {
                        return Verdict::refused;
                    }
                }
                // A border vertex cannot be removed when borders are fixed, so with both ends on
                // the border sliding is required. A lock on either end refuses here as well, even
                // on a kept end that does not move.
                if( fan_a.border && fan_b.border )
                {
                    if( !limits.borders_slide || is_locked( a ) || is_locked( b ) )
                    {
                        return Verdict::refused;
                    }
                    // The border beyond the two ends may not meet itself at
                    // one position; an ear goes only when its apex has a
                    // copy beyond (a tooth of a seam's comb).
                    const auto beyond_a = other_border_neighbour( a, apex == NO_ID ? b : apex );
                    const auto beyond_b = other_border_neighbour( b, apex == NO_ID ? a : apex );
                    const auto at_apex = [&]( index_t v ) {
                        return surface_.point( v ) == surface_.point( apex );
                    };
                    if( apex != NO_ID
                        && ( beyond_a == beyond_b || ( !at_apex( beyond_a ) && !at_apex( beyond_b ) ) ) )
                    {
                        return Verdict::refused;
                    }
                    if( apex == NO_ID && beyond_a != beyond_b
                        && surface_.point( beyond_a ) == surface_.point( beyond_b ) )
                    {
                        return Verdict::refused;
                    }
                }
                else if( ( fan_a.border && !stays( a ) ) || ( fan_b.border && !stays( b ) ) )
                {
                    return Verdict::refused;
                }

                // Geometry of every triangle around the two ends.
                const auto to_degrees = 180 / std::acos( -1. );
                // A crease limit that is equal to or looser than the plain one is ignored, so
                // marking a vertex as a crease can only make the test stricter.
                const bool creases_apply =
                    rules.crease && limits.crease_turn_degrees < limits.max_normal_turn_degrees;
                // No triangle has a smallest angle above 60 degrees, so the first one measured
                // replaces the 90. If no triangle changes, the value after stays at 90, which is
                // not below the value before and so cannot refuse.
                double smallest_before = 90;
                double smallest_after = 90;
                double largest_turn = 0;
                std::set< std::size_t > changed;
                std::set< std::size_t > seen;
                for( const auto v : { a, b } )
                {
                    for( const auto t : around_[v] )
                    {
                        // The triangles on the edge are listed around both ends and would
                        // otherwise be handled twice.
                        if( !seen.insert( t ).second )
                        {
                            continue;
                        }
                        const auto& triangle = triangles_[t];
                        const auto before = positions( triangle, NO_ID, kept, point );
                        // A triangle that is already degenerate has no reliable normal to measure
                        // a turn from, so its presence around either end refuses the collapse.
                        if( judge.degenerate( before ) )
                        {
                            return Verdict::refused;
                        }
                        // Taken before the vanishing and unchanged triangles are skipped, so their
                        // angles count in the state to improve on.
                        smallest_before = std::min( smallest_before, smallest_angle( before ) );
                        if( triangle.has( a ) && triangle.has( b ) )
                        {
                            continue;
                        }
                        // A triangle changes only if one of its corners really moves. When the
                        // removed end already lies at the point and the kept end stays, nothing
                        // changes shape and no turn or fold is measured.
                        const bool changes =
                            ( triangle.has( gone ) && surface_.point( gone ) != point )
                            || ( triangle.has( kept ) && moves );
                        if( !changes )
                        {
                            continue;
                        }
                        changed.insert( t );
                        const auto after = positions( triangle, gone, kept, point );
                        if( judge.degenerate( after ) )
                        {
                            return Verdict::refused;
                        }
                        const auto n0 = normal( before );
                        const auto n1 = normal( after );
                        // The arctangent needs no unit normals and stays accurate near 0 and 180
                        // degrees, where an arccosine loses digits.
                        const auto turn =
                            std::atan2( n0.cross( n1 ).length(), n0.dot( n1 ) ) * to_degrees;
                        largest_turn = std::max( largest_turn, turn );
                        auto limit = limits.max_normal_turn_degrees;
                        // The mark of the removed vertex applies to all changed triangles,
                        // including those that hold only the kept vertex; other marks apply to the
                        // triangles that hold them.
                        if( creases_apply
                            && ( rules.crease( gone ) || rules.crease( triangle.v[0] )
                                 || rules.crease( triangle.v[1] ) || rules.crease( triangle.v[2] ) ) )
                        {
                            limit = limits.crease_turn_degrees;
                        }
                        judge.exceeds( turn, limit, 1e-7 );
                        smallest_after = std::min( smallest_after, smallest_angle( after ) );
                    }
                }
                judge.both_below( smallest_after, limits.min_angle_degrees, smallest_before );
                // Folds are looked for above a turn: near it, a fold found
                // leaves the answer open.
                constexpr double turn_margin = 1e-7;
                if( limits.refuse_folds
                    && largest_turn > limits.fold_check_turn_degrees - turn_margin )
                {
                    if( largest_turn > limits.fold_check_turn_degrees + turn_margin )
                    {
                        fold_check( judge, changed, gone, kept, point );
                    }
                    else
                    {
                        // A separate judge keeps a fold found here from becoming a refusal, since
                        // the library may rightly not have looked for it. With a threshold of 30
                        // degrees and a largest turn of exactly 30, a fold gives undecided, while
                        // a clear absence of folds leaves the verdict as it was.
                        Judge near;
                        fold_check( near, changed, gone, kept, point );
                        judge.unsure = judge.unsure || near.refused || near.unsure;
                    }
                }
                return judge.verdict();
            }

        private:
            struct Triangle
            {
                index_t id;
                std::array< index_t, 3 > v;

                bool has( index_t vertex ) const
                {
                    return v[0] == vertex || v[1] == vertex || v[2] == vertex;
                }
                // The vertex must be one of the three corners: any other id also gives 2.
                local_index_t place( index_t vertex ) const
                {
                    return v[0] == vertex ? 0 : v[1] == vertex ? 1 : 2;
                }
            };

            // The border flag and the neighbours only mean something when the fan is manifold. The
            // default value is the answer for a vertex that is not.
            struct Fan
            {
                bool manifold{ false };
                bool border{ false };
                /// Sorted.
                std::vector< index_t > neighbours;
            };

            /// Collects the refusals that rounding cannot change, and the
            /// measures too close to their limit to tell.
            struct Judge
            {
                bool refused{ false };
                bool unsure{ false };

                /// Refuses a value above the limit.
                void exceeds( double value, double limit, double tolerance )
                {
                    // The margin is relative for limits above 1 and absolute below. For a limit of
                    // 15 and a tolerance of 1e-7 it is 1.5e-6, so 15.00001 is refused, 15.000001
                    // is left open and 14.9 passes.
                    const auto margin = tolerance * std::max( 1., std::abs( limit ) );
                    // The negated form also refuses a NaN. With an infinite limit, a finite value
                    // passes.
                    if( !( value <= limit + margin ) )
                    {
                        refused = true;
                    }
                    else if( value > limit - margin )
                    {
                        unsure = true;
                    }
                }
                /// Refuses a smallest angle below the limit and below the
                /// smallest angle before.
                void both_below( double after, double limit, double before )
                {
                    // A poor angle is tolerated if it is no worse than what was there. With a
                    // limit of 5 degrees, going from 10 to 4 is refused and going from 3 to 4
                    // passes. An angle that stays at 4 is a tie with the one before, so it is left
                    // open.
                    constexpr double margin = 1e-7;
                    const bool clearly = after < limit - margin && after < before - margin;
                    const bool possibly = after < limit + margin && after < before + margin;
                    refused = refused || clearly;
                    unsure = unsure || ( possibly && !clearly );
                }
                /// Twice the area at most 1e-10 times the longest side
                /// squared.
                bool degenerate( const std::array< Vector< 3 >, 3 >& p )
                {
                    const auto area = ( p[1] - p[0] ).cross( p[2] - p[0] ).length();
                    double longest2 = 0;
                    for( int i = 0; i < 3; i++ )
                    {
                        longest2 = std::max( longest2, ( p[( i + 1 ) % 3] - p[i] ).length2() );
                    }
                    // Overflowing or NaN measures count as degenerate, because the comparisons
                    // below could not sort them.
                    if( !std::isfinite( area ) || !std::isfinite( longest2 ) )
                    {
                        return true;
                    }
                    // For a longest side of 1 this is a height of 1e-10. When all corners
                    // coincide, both sides of the test are 0 and the triangle is found degenerate
                    // by the second comparison. Between the two bounds it is treated as usable, so
                    // the other tests can still refuse.
                    const auto threshold = 1e-10 * longest2;
                    if( area > threshold * ( 1 + 1e-6 ) )
                    {
                        return false;
                    }
                    if( area <= threshold * ( 1 - 1e-6 ) )
                    {
                        return true;
                    }
                    unsure = true;
                    return false;
                }
                Verdict verdict() const
                {
                    return refused ? Verdict::refused
                                   : unsure ? Verdict::undecided : Verdict::valid;
                }
            };

            /// The link of the vertex: each triangle joins the vertex after
            /// it to the one before; one path (border) or one cycle, each
            /// neighbour once, is a manifold fan.
            const Fan& fan( index_t vertex ) const
            {
                // Computed on first use and then kept, although the method is const. Queries on
                // the same object must therefore not run at the same time in several threads.
                auto& known = fans_[vertex];
                if( !known.first )
                {
                    known = { true, link_fan( vertex ) };
                }
                return known.second;
            }

            // Triangles (v, 1, 2) and (v, 2, 3) give the links 1 to 2 and 2 to 3. Vertex 1 is
            // nobody's previous, so the walk starts there, takes 2 steps and ends at 3: a border
            // fan with neighbours 1, 2, 3. A third triangle (v, 3, 1) would leave no start and
            // close a cycle of 3 steps.
            Fan link_fan( index_t vertex ) const
            {
                Fan result;
                std::map< index_t, index_t > next_to_previous;
                std::set< index_t > previous;
                for( const auto t : around_[vertex] )
                {
                    const auto& triangle = triangles_[t];
                    const auto i = triangle.place( vertex );
                    const auto n = triangle.v[( i + 1 ) % 3];
                    const auto p = triangle.v[( i + 2 ) % 3];
                    // A vertex met twice as next or twice as previous means a side shared by too
                    // many triangles, or by two that face opposite ways. The result returned is
                    // still the default, non-manifold one.
                    if( !next_to_previous.emplace( n, p ).second || !previous.insert( p ).second )
                    {
                        return result;
                    }
                }
                // A vertex without active triangles has no fan. The surface's own flag can rule a
                // vertex out even if its active triangles form one fan.
                if( next_to_previous.empty() || !surface_.is_vertex_manifold( vertex ) )
                {
                    return result;
                }
                // The link goes from a triangle's previous vertex to the
                // triangle whose next vertex it is.
                index_t start = NO_ID;
                for( const auto& link : next_to_previous )
                {
                    if( previous.count( link.first ) == 0 )
                    {
                        // A second start means two separate paths, that is, two fans touching at
                        // the vertex.
                        if( start != NO_ID )
                        {
                            return result;
                        }
                        start = link.first;
                    }
                }
                result.border = start != NO_ID;
                auto at = result.border ? start : next_to_previous.begin()->first;
                std::size_t steps = 0;
                while( steps < next_to_previous.size() )
                {
                    const auto found = next_to_previous.find( at );
                    if( found == next_to_previous.end() )
                    {
                        break;
                    }
                    at = found->second;
                    steps++;
                    // Back at the first vertex of a cycle. Stopping here leaves the count short if
                    // the links hold another cycle, which the test after the loop relies on.
                    if( !result.border && at == next_to_previous.begin()->first )
                    {
                        break;
                    }
                }
                if( steps != next_to_previous.size() )
                {
                    return result;
                }
                // The ends of a path appear on one side only, so both sides are joined. The set
                // also gives the sorted order that the intersection of two neighbour lists needs.
                std::set< index_t > neighbours( previous.begin(), previous.end() );
                for( const auto& link : next_to_previous )
                {
                    neighbours.insert( link.first );
                }
                result.neighbours.assign( neighbours.begin(), neighbours.end() );
                result.manifold = true;
                return result;
            }

            /// Whether no other triangle shares a side with this one.
            bool lone_triangle( const Triangle& triangle ) const
            {
                for( int i = 0; i < 3; i++ )
                {
                    const auto u = triangle.v[i];
                    const auto w = triangle.v[( i + 1 ) % 3];
                    for( const auto t : around_[u] )
                    {
                        if( triangles_[t].id != triangle.id && triangles_[t].has( w ) )
                        {
                            return false;
                        }
                    }
                }
                return true;
            }

            /// The border neighbour of a border vertex other than `other`.
            index_t other_border_neighbour( index_t vertex, index_t other ) const
            {
                std::map< index_t, int > sides;
                for( const auto t : around_[vertex] )
                {
                    const auto& triangle = triangles_[t];
                    const auto i = triangle.place( vertex );
                    sides[triangle.v[( i + 1 ) % 3]]++;
                    sides[triangle.v[( i + 2 ) % 3]]++;
                }
                // An inner neighbour is counted twice, once as next and once as previous, while
                // the two ends of a border fan are counted once. With one end left out, the other
                // is what remains; NO_ID comes back only when there is no such end.
                for( const auto& side : sides )
                {
                    if( side.second == 1 && side.first != other )
                    {
                        return side.first;
                    }
                }
                return NO_ID;
            }

            /// The triangle's corners, `gone` (when given) and `kept` at the
            /// point.
            std::array< Vector< 3 >, 3 > positions( const Triangle& triangle,
                index_t gone,
                index_t kept,
                const Point< 3 >& point ) const
            {
                std::array< Vector< 3 >, 3 > result;
                for( int c = 0; c < 3; c++ )
                {
                    const auto v = triangle.v[c];
                    // Passing NO_ID for the removed vertex gives the shape before the collapse,
                    // and the kept vertex and the point are then ignored.
                    const auto& p =
                        gone != NO_ID && ( v == gone || v == kept ) ? point : surface_.point( v );
                    result[c] = Vector< 3 >{ { p.value( 0 ), p.value( 1 ), p.value( 2 ) } };
                }
                return result;
            }

            static Vector< 3 > normal( const std::array< Vector< 3 >, 3 >& p )
            {
                // Not scaled to unit length, which is enough for measuring angles between normals.
                return ( p[1] - p[0] ).cross( p[2] - p[0] );
            }

            /// In degrees.
            static double smallest_angle( const std::array< Vector< 3 >, 3 >& p )
            {
                double smallest = 180;
                for( int i = 0; i < 3; i++ )
                {
                    const auto u = p[( i + 1 ) % 3] - p[i];
                    const auto w = p[( i + 2 ) % 3] - p[i];
                    smallest = std::min( smallest,
                        std::atan2( u.cross( w ).length(), u.dot( w ) ) * 180 / std::acos( -1. ) );
                }
                return smallest;
            }

            /// A changed triangle cutting through a remaining triangle
            /// around one of its vertices (after the collapse), either's
            /// side through the other's inside.
            void fold_check( Judge& judge,
                const std::set< std::size_t >& changed,
                index_t gone,
                index_t kept,
                const Point< 3 >& point ) const
            {
                const auto merged = [&]( index_t v ) { return v == gone ? kept : v; };
                const auto vanishes = [&]( const Triangle& t ) {
                    return t.has( gone ) && t.has( kept );
                };
                // Expects ids that went through the merge, so the removed vertex is never asked
                // for and its old position is not used.
                const auto position = [&]( index_t v ) {
                    const auto& p = v == kept ? point : surface_.point( v );
                    return Vector< 3 >{ { p.value( 0 ), p.value( 1 ), p.value( 2 ) } };
                };
                for( const auto t : changed )
                {
                    std::array< index_t, 3 > mine;
                    for( int c = 0; c < 3; c++ )
                    {
                        mine[c] = merged( triangles_[t].v[c] );
                    }
                    // Around the merged vertex, and around the others
                    // whose triangles make one fan (what is around a
                    // non-manifold vertex is not looked at).
                    std::set< std::size_t > near;
                    for( const auto v : mine )
                    {
                        // The kept vertex is exempt because its fan after the collapse is made of
                        // both ends' triangles, and both ends were found manifold before this is
                        // called.
                        if( v != kept && !fan( v ).manifold )
                        {
                            continue;
                        }
                        for( const auto around : v == kept ? std::vector< index_t >{ gone, kept }
                                                           : std::vector< index_t >{ v } )
                        {
                            near.insert( around_[around].begin(), around_[around].end() );
                        }
                    }
                    for( const auto u : near )
                    {
                        if( u == t || vanishes( triangles_[u] ) )
                        {
                            continue;
                        }
                        std::array< index_t, 3 > other;
                        for( int c = 0; c < 3; c++ )
                        {
                            other[c] = merged( triangles_[u].v[c] );
                        }
                        // Both orders are needed: a side of one triangle may pierce the other
                        // without the reverse being true.
                        for( const auto& pair : { std::make_pair( mine, other ),
                                 std::make_pair( other, mine ) } )
                        {
                            for( int e = 0; e < 3; e++ )
                            {
                                const auto p = pair.first[e];
                                const auto q = pair.first[( e + 1 ) % 3];
                                const auto& face = pair.second;
                                // Triangles that share a side have no side left to test. With
                                // corners {kept, 1, 2} and {kept, 3, 4}, only 1-2 against the
                                // second and 3-4 against the first remain.
                                if( std::find( face.begin(), face.end(), p ) != face.end()
                                    || std::find( face.begin(), face.end(), q ) != face.end() )
                                {
                                    // From a corner of the face: along it
                                    // or off it, never through it.
                                    continue;
                                }
                                segment_through( judge, position( p ), position( q ),
                                    position( face[0] ), position( face[1] ),
                                    position( face[2] ) );
                            }
                        }
                    }
                }
            }

            /// Refuses the open segment p-q through the open triangle a b c:
            /// p and q on either side of its plane, and the line through
            /// them passing its three sides on the same hand.
            static void segment_through( Judge& judge,
                const Vector< 3 >& p,
                const Vector< 3 >& q,
                const Vector< 3 >& a,
                const Vector< 3 >& b,
                const Vector< 3 >& c )
            {
                // Six times the signed volume of the tetrahedron; the sign tells on which side of
                // the plane through the first three points the last one lies.
                const auto volume = []( const Vector< 3 >& o, const Vector< 3 >& x,
                                        const Vector< 3 >& y, const Vector< 3 >& z ) {
                    return ( x - o ).dot( ( y - o ).cross( z - o ) );
                };
                double size = 0;
                for( const auto& x : { q, a, b, c } )
                {
                    size = std::max( size, ( x - p ).length() );
                }
                // Volumes grow with the cube of lengths, so the margin does too, which makes the
                // answer independent of the model's scale.
                const auto margin = 1e-6 * size * size * size;
                const auto sign = [margin]( double value ) {
                    return value > margin ? 1 : value < -margin ? -1 : 0;
                };
                // For a = (0,0,0), b = (1,0,0), c = (0,1,0), p = (0.2,0.2,1) and q = (0.2,0.2,-1),
                // the side volumes are 1 and -1 and the hands -0.4, -1.2 and -0.4. The longest
                // distance from p is 2, so the margin is 8e-6 and all five signs are clear: the
                // segment goes through.
                const int sides[2] = { sign( volume( a, b, c, p ) ), sign( volume( a, b, c, q ) ) };
                const int hands[3] = { sign( volume( p, q, a, b ) ), sign( volume( p, q, b, c ) ),
                    sign( volume( p, q, c, a ) ) };
                const bool apart = sides[0] * sides[1] == -1;
                const bool same_hand = hands[0] != 0 && hands[0] == hands[1] && hands[1] == hands[2];
                if( apart && same_hand )
                {
                    judge.refused = true;
                    return;
                }
                // A clear miss needs only one proof: both ends beyond the same side of the plane,
                // or the line passing two sides on opposite hands. What is neither hit nor clear
                // miss, such as an end lying on the plane within the margin, leaves the answer
                // open.
                const bool one_side = sides[0] * sides[1] == 1;
                const bool mixed_hands = std::max( { hands[0], hands[1], hands[2] } ) == 1
                                         && std::min( { hands[0], hands[1], hands[2] } ) == -1;
                if( !one_side && !mixed_hands )
                {
                    judge.unsure = true;
                }
            }

            const SurfaceMesh< 3 >& surface_;
            std::vector< Triangle > triangles_;
            // Indexed by vertex, with positions in triangles_; a vertex without active triangles
            // has an empty list.
            std::vector< std::vector< std::size_t > > around_;
            // The flag tells whether the fan has been computed, since a default fan looks the same
            // as a non-manifold one.
            mutable std::vector< std::pair< bool, Fan > > fans_;
        };
    } // namespace test
} // namespace quarn
