/*
 * Keeps the positions of a surface's vertices as they were before merging and follows each one to
 * the vertex it ended in, so that the simplified result can be refitted to the input and its error
 * measured. The constructor must run on the input, and keep_areas on a surface with the same
 * vertices, before fit if areas are to weigh in. Both fit and largest_distance group the input
 * vertices by end vertex, project each one onto the triangles around that vertex and then walk to
 * closer neighbours. Those projections run in parallel and write one slot per input vertex; sums
 * and moves are sequential. The error search adds a uniform grid, built on demand, to settle the
 * vertices that still look farthest after the walk.
 */
#include "merge_record.hpp"
#include <corvane/basic/parallel.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace quarn
{
    namespace
    {
        double dot( const double a[3], const double b[3] )
        {
            return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        }

        /// The point of a triangle abc closest to another: a + u (b - a) +
        /// v (c - a), at that squared distance.
        struct Closest
        {
            double distance2;
            // Weight of corner b; v is the weight of corner c, and corner a has the remaining 1 -
            // u - v. So u = 1, v = 0 is b itself.
            double u;
            double v;
        };

        /// The point of the triangle abc closest to p (found by regions, as
        /// in Ericson's Real-Time Collision Detection).
        Closest closest_point( const Point< 3 >& p,
                          const Point< 3 >& a,
                          const Point< 3 >& b,
                          const Point< 3 >& c )
        {
            // Tests run from corners to edges to the inside, and that order matters: each later
            // branch relies on the earlier ones having ruled out their regions.
            double ab[3], ac[3], ap[3];
            for( index_t i = 0; i < 3; i++ )
            {
                ab[i] = b.value( i ) - a.value( i );
                ac[i] = c.value( i ) - a.value( i );
                ap[i] = p.value( i ) - a.value( i );
            }
            double closest[3];
            double u_at = 0;
            double v_at = 0;
            // Takes the weight of b, then the weight of c, and sets the point and its coordinates
            // together so that they cannot disagree.
            const auto at = [&]( double v, double w )
            {
                u_at = v;
                v_at = w;
                for( index_t i = 0; i < 3; i++ )
                {
                    closest[i] = a.value( i ) + v * ab[i] + w * ac[i];
                }
            };
            // The d values are p seen from a, b and c in turn (d1 and d2, d3 and d4, d5 and d6),
            // projected on ab and on ac. Their signs tell on which side of a corner p falls.
            const double d1 = dot( ab, ap );
            const double d2 = dot( ac, ap );
            double bp[3], cp[3];
            for( index_t i = 0; i < 3; i++ )
            {
                bp[i] = p.value( i ) - b.value( i );
                cp[i] = p.value( i ) - c.value( i );
            }
            const double d3 = dot( ab, bp );
            const double d4 = dot( ac, bp );
            const double d5 = dot( ab, cp );
            const double d6 = dot( ac, cp );
            // vc, vb and va are the weights of c, b and a for p's projection on the plane, each
            // scaled by the squared length of ab x ac. A weight at or below zero puts p on or
            // beyond the edge opposite that corner.
            const double vc = d1 * d4 - d3 * d2;
            const double vb = d5 * d2 - d1 * d6;
            const double va = d3 * d6 - d5 * d4;
            if( d1 <= 0 && d2 <= 0 )
            {
                at( 0, 0 );
            }
            else if( d3 >= 0 && d4 <= d3 )
            {
                at( 1, 0 );
            }
            else if( d6 >= 0 && d5 <= d6 )
            {
                at( 0, 1 );
            }
            else if( vc <= 0 && d1 >= 0 && d3 <= 0 )
            {
                // Edge ab: d1 - d3 is the squared length of ab, so the quotient is the share of
                // the way from a to b. With ab of length 2 and p projecting 0.5 from a, d1 = 1 and
                // d3 = -3, which gives 1 / 4.
                at( d1 / ( d1 - d3 ), 0 );
            }
            else if( vb <= 0 && d2 >= 0 && d6 <= 0 )
            {
                at( 0, d2 / ( d2 - d6 ) );
            }
            else if( va <= 0 && ( d4 - d3 ) >= 0 && ( d5 - d6 ) >= 0 )
            {
                // Edge bc: d4 - d3 is bc . bp and d5 - d6 is -bc . cp, which add up to the squared
                // length of bc. With bc of length 2 and p projecting 0.5 from b they are 1 and 3,
                // so w = 0.25 goes to c and 0.75 to b.
                const double w = ( d4 - d3 ) / ( ( d4 - d3 ) + ( d5 - d6 ) );
                at( 1 - w, w );
            }
            else
            {
                // The three scaled weights add up to the squared length of ab x ac, so dividing by
                // the sum makes the real weights add up to 1.
                const double denominator = va + vb + vc;
                if( !( denominator != 0 ) || !std::isfinite( denominator ) )
                {
                    // A degenerate triangle: its nearest corner.
                    const std::array< Closest, 3 > corners{ {
                        { Vector< 3 >{ p, a }.length2(), 0, 0 },
                        { Vector< 3 >{ p, b }.length2(), 1, 0 },
                        { Vector< 3 >{ p, c }.length2(), 0, 1 } } };
                    return *std::min_element( corners.begin(), corners.end(),
                        []( const Closest& x, const Closest& y ) {
                            return x.distance2 < y.distance2;
                        } );
                }
                at( vb / denominator, vc / denominator );
            }
            // Measured to the point chosen rather than to the plane, so the same sum serves the
            // corner, edge and inside cases.
            double result = 0;
            for( index_t i = 0; i < 3; i++ )
            {
                const auto d = p.value( i ) - closest[i];
                result += d * d;
            }
            return { result, u_at, v_at };
        }

        double distance2( const Point< 3 >& p,
                          const Point< 3 >& a,
                          const Point< 3 >& b,
                          const Point< 3 >& c )
        {
            return closest_point( p, a, b, c ).distance2;
        }

        Closest triangle_closest( const SurfaceMesh< 3 >& surface,
            const Point< 3 >& p,
            index_t t )
        {
            // The corners are passed in the order 0, 1, 2, so u belongs to corner 1 and v to
            // corner 2. fit reads the corners back in the same order to turn u and v into weights.
            return closest_point( p, surface.point( surface.polygon_vertex( { t, 0 } ) ),
                surface.point( surface.polygon_vertex( { t, 1 } ) ),
                surface.point( surface.polygon_vertex( { t, 2 } ) ) );
        }

        /// Whether the polygon is a remaining triangle.
        bool usable( const SurfaceMesh< 3 >& surface,
            const TriangulatedSurfaceModifier< 3 >& modifier,
            index_t t )
        {
            // NO_ID is tested first because the other two calls need a real polygon index;
            // walk_closer passes whatever lies across an edge, which may be nothing.
            return t != NO_ID && modifier.is_polygon_active( t )
                   && surface.nb_polygon_vertices( t ) == 3;
        }

        /// Walks from the triangle to the closest of its neighbours while
        /// that one is closer to p, at most `steps` times; `best` is the
        /// triangle's point closest to p, and becomes that of the triangle
        /// returned.
        index_t walk_closer( const SurfaceMesh< 3 >& surface,
            const TriangulatedSurfaceModifier< 3 >& modifier,
            const Point< 3 >& p,
            index_t triangle,
            Closest& best,
            index_t steps )
        {
            // A greedy descent that can stop at a local minimum, so the distance it leaves in best
            // is an upper bound of the distance to the whole surface. A NO_ID triangle is returned
            // at once with best untouched.
            for( index_t step = 0; step < steps && triangle != NO_ID; step++ )
            {
                auto next = NO_ID;
                for( local_index_t e = 0; e < 3; e++ )
                {
                    const auto across = surface.polygon_adjacent( { triangle, e } );
                    if( !usable( surface, modifier, across ) )
                    {
                        continue;
                    }
                    const auto found = triangle_closest( surface, p, across );
                    // best drops as the three neighbours are tried, so next ends as the closest of
                    // them. The strict comparison also keeps the walk from going round in circles:
                    // a triangle already visited is never closer than best.
                    if( found.distance2 < best.distance2 )
                    {
                        best = found;
                        next = across;
                    }
                }
                if( next == NO_ID )
                {
                    break;
                }
                triangle = next;
            }
            return triangle;
        }
        /// The active triangles of a surface in a uniform grid of about as
        /// many cells, for exact nearest-distance queries.
        class TriangleGrid
        {
          public:
            // Computes a box per triangle, then the grid's extent and cell size, then lists the
            // triangles per cell with a counting sort. A triangle is listed in each cell its box
            // overlaps, so a search over a range of cells cannot miss one that reaches into it.
            TriangleGrid( const SurfaceMesh< 3 >& surface,
                          const TriangulatedSurfaceModifier< 3 >& modifier )
            {
                std::vector< index_t > triangles;
                for( index_t t = 0; t < surface.nb_polygons(); t++ )
                {
                    if( modifier.is_polygon_active( t ) &&
                        surface.nb_polygon_vertices( t ) == 3 )
                    {
                        triangles.push_back( t );
                    }
                }
                bool first = true;
                std::vector< std::array< double, 6 > > boxes(
                    triangles.size() );
                for( std::size_t k = 0; k < triangles.size(); k++ )
                {
                    // The lower bounds are in slots 0 to 2 and the upper bounds in 3 to 5; corner
                    // 0 seeds both.
                    auto& box = boxes[k];
                    for( local_index_t c = 0; c < 3; c++ )
                    {
                        const auto& q = surface.point(
                            surface.polygon_vertex( { triangles[k], c } ) );
                        for( index_t i = 0; i < 3; i++ )
                        {
                            box[i] = c == 0 ? q.value( i )
                                            : std::min( box[i], q.value( i ) );
                            box[3 + i] =
                                c == 0 ? q.value( i )
                                       : std::max( box[3 + i], q.value( i ) );
                        }
                    }
                    for( index_t i = 0; i < 3; i++ )
                    {
                        // The first box replaces the initial zeros, which would otherwise stretch
                        // the extent to the origin. Without triangles the zeros remain.
                        low_[i] = first ? box[i] : std::min( low_[i], box[i] );
                        high_[i] = first ? box[3 + i]
                                         : std::max( high_[i], box[3 + i] );
                    }
                    first = false;
                }
                // Cells per axis: the cube root of the number of triangles, rounded down and kept
                // within 1 and 128. 5000 triangles give 17 per axis, thus 4913 cells; the cap is
                // reached at 2097152 triangles.
                const auto n = static_cast< index_t >(
                    std::max( 1.,
                              std::min( 128.,
                                        std::cbrt( static_cast< double >(
                                            triangles.size() ) ) ) ) );
                for( index_t i = 0; i < 3; i++ )
                {
                    size_[i] = n;
                    const auto extent = high_[i] - low_[i];
                    // A surface flat along an axis has no extent there; a width of 1 avoids a
                    // division by zero in cell_of, and its triangles all fall in cell 0 of that
                    // axis.
                    cell_[i] = extent > 0 ? extent / n : 1;
                }
                // One entry more than there are cells, so that the end of the last cell can be
                // read as first_[cell + 1] too.
                first_.assign( static_cast< std::size_t >( n ) * n * n + 1, 0 );
                // Shared by the counting and the filling pass, so both visit exactly the same
                // cells for a box. It calls cell_of, hence low_, cell_ and size_ must be final by
                // now.
                const auto for_cells =
                    [&]( const std::array< double, 6 >& box, auto&& visit )
                {
                    std::array< index_t, 3 > from;
                    std::array< index_t, 3 > to;
                    for( index_t i = 0; i < 3; i++ )
                    {
                        from[i] = cell_of( box[i], i );
                        to[i] = cell_of( box[3 + i], i );
                    }
                    for( auto x = from[0]; x <= to[0]; x++ )
                    {
                        for( auto y = from[1]; y <= to[1]; y++ )
                        {
                            for( auto z = from[2]; z <= to[2]; z++ )
                            {
                                visit( index( x, y, z ) );
                            }
                        }
                    }
                };
                for( const auto& box : boxes )
                {
                    // Counts are stored one slot late so that the running sum turns them into
                    // start offsets. Three cells holding 2, 0 and 3 triangles give 0, 2, 0, 3 and
                    // then 0, 2, 2, 5.
                    for_cells( box,
                               [this]( std::size_t cell )
                               { first_[cell + 1]++; } );
                }
                for( std::size_t c = 1; c < first_.size(); c++ )
                {
                    first_[c] += first_[c - 1];
                }
                // The total over the cells, which exceeds the number of triangles when some span
                // several cells.
                triangles_.resize( first_.back() );
                // A copy to advance while filling; first_ itself must keep the start of each cell
                // for the queries.
                auto next = first_;
                for( std::size_t k = 0; k < boxes.size(); k++ )
                {
                    for_cells( boxes[k],
                               [&]( std::size_t cell )
                               { triangles_[next[cell]++] = triangles[k]; } );
                }
            }

            /// The smallest squared distance from p to a triangle, given one
            /// already known (an upper bound).
            template < typename Distance2 >
            double distance2( const Point< 3 >& p,
                              double bound2,
                              const Distance2& measure ) const
            {
                // A triangle closer than the bound has a point within this radius of p, so its box
                // shares a cell with the range searched below. The range is not narrowed as best
                // falls.
                const auto radius = std::sqrt( bound2 );
                std::array< index_t, 3 > from;
                std::array< index_t, 3 > to;
                for( index_t i = 0; i < 3; i++ )
                {
                    from[i] = cell_of( p.value( i ) - radius, i );
                    to[i] = cell_of( p.value( i ) + radius, i );
                }
                auto best = bound2;
                for( auto x = from[0]; x <= to[0]; x++ )
                {
                    for( auto y = from[1]; y <= to[1]; y++ )
                    {
                        for( auto z = from[2]; z <= to[2]; z++ )
                        {
                            const auto cell = index( x, y, z );
                            for( auto k = first_[cell]; k < first_[cell + 1];
                                 k++ )
                            {
                                // A triangle listed in several cells is measured once per cell,
                                // which costs time but cannot change a minimum. When nothing is
                                // closer, the bound itself is returned.
                                best = std::min( best,
                                                 measure( p, triangles_[k] ) );
                            }
                        }
                    }
                }
                return best;
            }

          private:
            index_t cell_of( double value, index_t axis ) const
            {
                // Values outside the grid go to its border cells, which keeps the order of values:
                // a range of values always maps to a range of cells covering it. With a low of 0,
                // a width of 0.5 and 10 cells, 1.7 gives 3, and 9 gives 18, cut to 9.
                const auto c =
                    std::floor( ( value - low_[axis] ) / cell_[axis] );
                // Written as a negation so that NaN also ends in cell 0 instead of reaching the
                // integer cast.
                if( !( c > 0 ) )
                {
                    return 0;
                }
                // The cut is made on the double, before the cast, since a far value may not fit in
                // an index_t.
                return static_cast< index_t >(
                    std::min( c, static_cast< double >( size_[axis] - 1 ) ) );
            }
            std::size_t index( index_t x, index_t y, index_t z ) const
            {
                // Widened before multiplying so that the product is computed in std::size_t. z
                // varies fastest, as in the loops over cells: with 10 cells per axis, (1, 2, 3) is
                // cell 123.
                return ( static_cast< std::size_t >( x ) * size_[1] + y ) *
                           size_[2] +
                       z;
            }

            std::array< double, 3 > low_{ { 0, 0, 0 } };
            std::array< double, 3 > high_{ { 0, 0, 0 } };
            std::array< double, 3 > cell_{ { 1, 1, 1 } };
            std::array< index_t, 3 > size_{ { 1, 1, 1 } };
            // Where each cell's triangles start in triangles_; cell c owns first_[c] up to, but
            // not including, first_[c + 1].
            std::vector< std::size_t > first_;
            std::vector< index_t > triangles_;
        };
    } // namespace

    MergeRecord::MergeRecord( const SurfaceMesh< 3 >& surface )
    {
        const auto nb = surface.nb_vertices();
        points_.resize( nb );
        into_.resize( nb );
        // Each range writes only its own vertices, so the threads need no lock.
        for_each_range( nb, 1u << 16, [this, &surface]( std::size_t begin, std::size_t end ) {
            for( auto v = static_cast< index_t >( begin ); v < end; v++ )
            {
                points_[v] = surface.point( v ).values();
                // A vertex that leads to itself has not been merged; group_by_end follows the
                // links until it meets one.
                into_[v] = v;
            }
        } );
        if( !points_.empty() )
        {
            auto low = points_.front();
            auto high = low;
            for( const auto& p : points_ )
            {
                for( index_t i = 0; i < 3; i++ )
                {
                    low[i] = std::min( low[i], p[i] );
                    high[i] = std::max( high[i], p[i] );
                }
            }
            // The size of the input, not of the result: largest_distance divides by it, so its
            // value stays comparable however much the surface is simplified.
            diagonal_ = Vector< 3 >{ Point< 3 >{ low }, Point< 3 >{ high } }.length();
        }
    }

    // Calls visit( r, begin, end ) for each active vertex r that input vertices ended in, with
    // their positions in the members array, and gone( k ) for each position whose end vertex is no
    // longer active. It runs in parallel, but the groups do not overlap, so a callback may write
    // to slot k of a shared array without a lock.
    template < typename Visit, typename Gone >
    void MergeRecord::for_each_group( const std::vector< index_t >& first,
        const TriangulatedSurfaceModifier< 3 >& modifier,
        const Visit& visit,
        const Gone& gone )
    {
        const auto nb = static_cast< index_t >( first.size() - 1 );
        for_each_range( nb, 1u << 12, [&]( std::size_t begin, std::size_t end ) {
            for( auto r = static_cast< index_t >( begin ); r < end; r++ )
            {
                // Nothing ended here, as for a vertex merged into another, whose own input point
                // is in the group of its end vertex.
                if( first[r] == first[r + 1] )
                {
                    continue;
                }
                if( !modifier.is_vertex_active( r ) )
                {
                    for( auto k = first[r]; k < first[r + 1]; k++ )
                    {
                        gone( k );
                    }
                    continue;
                }
                visit( r, first[r], first[r + 1] );
            }
        } );
    }

    // Leaves in areas_ the share of area of each vertex relative to the mean share, so the weights
    // average about 1 and FIT_DAMPING means the same at any scale. The corners index areas_
    // directly, so the surface must still have the recorded vertices.
    void MergeRecord::keep_areas( const SurfaceMesh< 3 >& surface )
    {
        // A third of each triangle's area to each of its corners.
        const auto nb = static_cast< index_t >( points_.size() );
        areas_.assign( nb, 0.f );
        double total = 0;
        for( index_t t = 0; t < surface.nb_polygons(); t++ )
        {
            if( surface.nb_polygon_vertices( t ) != 3 )
            {
                continue;
            }
            const std::array< index_t, 3 > v{ { surface.polygon_vertex( { t, 0 } ),
                surface.polygon_vertex( { t, 1 } ), surface.polygon_vertex( { t, 2 } ) } };
            // The cross product's length is twice the area, hence 6 for a third of it: legs of 3
            // and 4 at a right angle give 12 / 6 = 2.
            const auto third =
                Vector< 3 >{ surface.point( v[0] ), surface.point( v[1] ) }
                    .cross( Vector< 3 >{ surface.point( v[0] ), surface.point( v[2] ) } )
                    .length()
                / 6;
            // One infinite or NaN area would spoil the total, and through the mean the weights of
            // all vertices.
            if( !std::isfinite( third ) )
            {
                continue;
            }
            for( const auto corner : v )
            {
                areas_[corner] += static_cast< float >( third );
            }
            total += 3 * third;
        }
        // The total is spread over all vertices, including those without a triangle. A lone
        // triangle of area 6 with its three vertices has a mean of 2, and each weight becomes 1.
        const auto mean = nb > 0 ? total / nb : 0.;
        if( mean > 0 )
        {
            for( auto& area : areas_ )
            {
                area = static_cast< float >( area / mean );
            }
        }
        else
        {
            // Without any area there is nothing to divide by; fit reads an empty areas_ as a
            // weight of 1 for each vertex.
            areas_.clear();
        }
    }

    // On return, the input vertices that ended in r are members[first[r]] up to, but not
    // including, members[first[r + 1]], in increasing order. first has one entry more than there
    // are vertices.
    void MergeRecord::group_by_end(
        std::vector< index_t >& first, std::vector< index_t >& members ) const
    {
        const auto nb = static_cast< index_t >( into_.size() );
        // The vertex each input vertex ended in, then the input vertices
        // grouped by it (counting sort).
        std::vector< index_t > end( nb );
        for( index_t v = 0; v < nb; v++ )
        {
            auto r = v;
            // Merges chain, so the links are followed to the vertex that leads to itself. The
            // links must not form a loop, or this would not end.
            while( into_[r] != r )
            {
                r = into_[r];
            }
            end[v] = r;
        }
        // With 0 merged into 2, 2 into 3 and 1 left alone, the ends are 3, 1, 3, 3. The counts,
        // one slot late, are 0, 0, 1, 0, 3 and sum to 0, 0, 1, 1, 4; members is then 1, 0, 2, 3,
        // and vertex 3 owns positions 1 to 3.
        first.assign( nb + 1, 0 );
        for( index_t v = 0; v < nb; v++ )
        {
            first[end[v] + 1]++;
        }
        for( index_t v = 0; v < nb; v++ )
        {
            first[v + 1] += first[v];
        }
        members.resize( nb );
        {
            auto next = first;
            for( index_t v = 0; v < nb; v++ )
            {
                members[next[end[v]]++] = v;
            }
        }
    }

    // Moves the remaining vertices to bring the surface closer, in the least squares sense, to the
    // input points projected on it. Each round projects anew, then solves each vertex with the
    // others held where they were. Returns the number of moves accepted, so a vertex moved in two
    // rounds counts twice.
    index_t MergeRecord::fit( const SurfaceMesh< 3 >& surface,
        TriangulatedSurfaceModifier< 3 >& modifier,
        index_t rounds ) const
    {
        const auto nb = static_cast< index_t >( into_.size() );
        // End vertices and corners of the surface index the same arrays, so the surface must still
        // number its vertices as the input did.
        if( rounds == 0 || nb == 0 || surface.nb_vertices() != nb )
        {
            return 0;
        }
        std::vector< index_t > first;
        std::vector< index_t > members;
        // Once is enough for all rounds: moving vertices does not change which one an input vertex
        // ended in.
        group_by_end( first, members );
        // Moves shorter than a small share of the mean triangle's size are
        // not worth their test.
        double area2 = 0;
        index_t nb_triangles = 0;
        for( index_t t = 0; t < surface.nb_polygons(); t++ )
        {
            if( usable( surface, modifier, t ) )
            {
                const auto& a = surface.point( surface.polygon_vertex( { t, 0 } ) );
                area2 += Vector< 3 >{ a, surface.point( surface.polygon_vertex( { t, 1 } ) ) }
                             .cross( Vector< 3 >{
                                 a, surface.point( surface.polygon_vertex( { t, 2 } ) ) } )
                             .length();
                nb_triangles++;
            }
        }
        // area2 sums twice the areas, hence the 2 in the divisor. The result is a squared length:
        // for a mean area of 4, moves shorter than FIT_SMALLEST_MOVE times 2 are skipped.
        const double smallest_move2 = nb_triangles > 0 ? FIT_SMALLEST_MOVE * FIT_SMALLEST_MOVE
                                                             * area2 / ( 2. * nb_triangles )
                                                       : 0.;
        // Per vertex, the normal equations of its position alone: the sum
        // of the squared weights and of the weighted residuals.
        std::vector< double > weight( nb );
        std::vector< std::array< double, 3 > > sum( nb );
        index_t nb_moved = 0;
        // Where each input vertex lands on the result: a triangle and the
        // point's place on it.
        struct Projection
        {
            index_t triangle;
            float u;
            float v;
        };
        std::vector< Projection > projections( nb );
        for( index_t round = 0; round < rounds; round++ )
        {
            // The projections over the cores, the sums after, in order.
            for_each_group(
                first, modifier,
                [&]( index_t r, index_t begin, index_t end ) {
                    // This phase only reads the surface; the moves wait until all projections are
                    // done.
                    const auto around = surface.polygons_around_vertex( r );
                    for( auto k = begin; k < end; k++ )
                    {
                        const auto p = input_point( members[k] );
                        auto triangle = NO_ID;
                        Closest best{ 0, 0, 0 };
                        for( const auto& corner : around )
                        {
                            if( !usable( surface, modifier, corner.polygon ) )
                            {
                                continue;
                            }
                            const auto found = triangle_closest( surface, p, corner.polygon );
                            // best starts at distance 0, which nothing could beat, so the first
                            // usable triangle is taken whatever its distance.
                            if( triangle == NO_ID || found.distance2 < best.distance2 )
                            {
                                best = found;
                                triangle = corner.polygon;
                            }
                        }
                        // The closest triangle may lie outside the ring around the end vertex.
                        // When the ring had no usable triangle, NO_ID passes through and the sums
                        // skip the point.
                        triangle = walk_closer( surface, modifier, p, triangle, best, FIT_WALK );
                        projections[k] = { triangle, static_cast< float >( best.u ),
                            static_cast< float >( best.v ) };
                    }
                },
                [&]( index_t k ) { projections[k].triangle = NO_ID; } );
            std::fill( weight.begin(), weight.end(), 0. );
            std::fill( sum.begin(), sum.end(), std::array< double, 3 >{ { 0, 0, 0 } } );
            // Sequential, because several projections add to the same corner, and a fixed order
            // gives the same rounding whatever the threads did.
            for( index_t k = 0; k < nb; k++ )
            {
                const auto& projection = projections[k];
                if( projection.triangle == NO_ID )
                {
                    continue;
                }
                const auto p = input_point( members[k] );
                const double a = areas_.empty() ? 1. : areas_[members[k]];
                const double u = projection.u;
                const double v = projection.v;
                const std::array< double, 3 > w{ { 1 - u - v, u, v } };
                std::array< index_t, 3 > ids;
                std::array< Point< 3 >, 3 > x;
                for( local_index_t c = 0; c < 3; c++ )
                {
                    ids[c] = surface.polygon_vertex( { projection.triangle, c } );
                    x[c] = surface.point( ids[c] );
                }
                for( local_index_t c = 0; c < 3; c++ )
                {
                    // A zero weight tells nothing about this corner, and rounding u and v to float
                    // can leave 1 - u - v slightly negative.
                    if( !( w[c] > 0 ) )
                    {
                        continue;
                    }
                    weight[ids[c]] += a * w[c] * w[c];
                    for( index_t i = 0; i < 3; i++ )
                    {
                        // What the corner must supply once the other two are held: the error w x -
                        // rest adds a w w to the weight and a w rest to the sum. For p = 1, w =
                        // 0.5 and 0.2 from the others, rest is 0.8, so 0.4 / 0.25 = 1.6 puts the
                        // point exactly on p.
                        double rest = p.value( i );
                        for( local_index_t o = 0; o < 3; o++ )
                        {
                            if( o != c )
                            {
                                rest -= w[o] * x[o].value( i );
                            }
                        }
                        sum[ids[c]][i] += a * w[c] * rest;
                    }
                }
            }
            for( index_t v = 0; v < nb; v++ )
            {
                if( !( weight[v] > 0 ) || !modifier.is_vertex_active( v ) )
                {
                    continue;
                }
                const auto& x = surface.point( v );
                std::array< double, 3 > to;
                for( index_t i = 0; i < 3; i++ )
                {
                    // The damping acts as an extra observation at the current position, so a
                    // vertex with little weight barely moves: at a weight equal to FIT_DAMPING it
                    // goes half the way to its optimum.
                    to[i] = ( sum[v][i] + FIT_DAMPING * x.value( i ) )
                            / ( weight[v] + FIT_DAMPING );
                }
                double moved2 = 0;
                for( index_t i = 0; i < 3; i++ )
                {
                    moved2 += ( to[i] - x.value( i ) ) * ( to[i] - x.value( i ) );
                }
                if( moved2 < smallest_move2 )
                {
                    continue;
                }
                const Point< 3 > full{ to };
                if( modifier.move_vertex_if_valid( v, full ) )
                {
                    nb_moved++;
                    continue;
                }
                // The full move was refused; half of it may still be valid and goes the same way.
                // There is no third try.
                for( index_t i = 0; i < 3; i++ )
                {
                    to[i] = 0.5 * ( to[i] + x.value( i ) );
                }
                nb_moved += modifier.move_vertex_if_valid( v, Point< 3 >{ to } ) ? 1 : 0;
            }
        }
        return nb_moved;
    }

    // The largest distance from an input vertex to the result, as a fraction of the input's
    // diagonal. Input vertices whose end vertex is no longer active are left out.
    double MergeRecord::largest_distance(
        const SurfaceMesh< 3 >& surface,
        const TriangulatedSurfaceModifier< 3 >& modifier ) const
    {
        // Without a positive, finite diagonal the fraction has no meaning, so 0 is returned.
        if( !( diagonal_ > 0 ) || !std::isfinite( diagonal_ ) )
        {
            return 0;
        }
        const auto nb = static_cast< index_t >( into_.size() );
        std::vector< index_t > first;
        std::vector< index_t > members;
        group_by_end( first, members );
        const auto triangle_distance2 =
            [&surface]( const Point< 3 >& p, index_t t )
        {
            return distance2(
                p,
                surface.point( surface.polygon_vertex( { t, 0 } ) ),
                surface.point( surface.polygon_vertex( { t, 1 } ) ),
                surface.point( surface.polygon_vertex( { t, 2 } ) ) );
        };
        // First against the triangles around the vertex each one ended in.
        struct Start
        {
            // An upper bound of the squared distance from the input vertex to the result; triangle
            // is where the walk starts, or NO_ID.
            double distance2;
            index_t vertex;
            index_t triangle;
        };
        // One start per input vertex, at its place in `members`; spread over
        // the cores.
        std::vector< Start > starts( nb );
        for_each_group(
            first, modifier,
            [&]( index_t r, index_t begin, index_t end ) {
                const auto around = surface.polygons_around_vertex( r );
                for( auto k = begin; k < end; k++ )
                {
                    const auto p = input_point( members[k] );
                    // The end vertex is itself on the result, so its distance is a valid bound
                    // even if no triangle is found around it.
                    Start start{ Vector< 3 >{ p, surface.point( r ) }.length2(),
                                 members[k],
                                 NO_ID };
                    for( const auto& corner : around )
                    {
                        if( surface.nb_polygon_vertices( corner.polygon ) != 3 )
                        {
                            continue;
                        }
                        const auto d = triangle_distance2( p, corner.polygon );
                        // The first triangle is kept even if it comes out no closer than the
                        // vertex, so that the walk has a start; the minimum keeps the bound from
                        // rising.
                        if( d < start.distance2 || start.triangle == NO_ID )
                        {
                            start.distance2 = std::min( d, start.distance2 );
                            start.triangle = corner.polygon;
                        }
                    }
                    starts[k] = start;
                }
            },
            [&]( index_t k ) { starts[k] = { -1., NO_ID, NO_ID }; } );
        // Drops the slots marked by the callback above, which belong to no surviving vertex.
        starts.erase( std::remove_if( starts.begin(), starts.end(),
                          []( const Start& start ) { return start.vertex == NO_ID; } ),
            starts.end() );
        // Then, farthest first, walking from triangle to closer adjacent
        // triangle: a vertex that drifted through a chain of merges is
        // usually near another part of the result. Each walk only lowers
        // its bound, so the walks stop once the next bound is below the
        // largest distance found; the farthest come off a heap, as few are
        // ever needed. The distance found does not depend on the order.
        const auto nearer = []( const Start& a, const Start& b ) {
            return a.distance2 < b.distance2;
        };
        std::make_heap( starts.begin(), starts.end(), nearer );
        constexpr index_t MAX_STEPS = 256;
        double largest2 = 0;
        std::unique_ptr< TriangleGrid > grid;
        for( auto last = starts.end(); last != starts.begin(); --last )
        {
            // Moves the largest remaining bound to last - 1, just behind the heap, which then
            // shrinks by one.
            std::pop_heap( starts.begin(), last, nearer );
            const auto start = *( last - 1 );
            // The remaining bounds are no larger than this one, so none can raise the result. With
            // bounds 9, 4 and 1, if the first settles at 5, the search ends at 4.
            if( start.distance2 <= largest2 )
            {
                break;
            }
            const auto p = input_point( start.vertex );
            Closest closest{ start.distance2, 0, 0 };
            walk_closer( surface, modifier, p, start.triangle, closest, MAX_STEPS );
            auto best = closest.distance2;
            // A walk that already ended at or below the largest distance cannot raise it, whatever
            // the true distance is, so the costlier grid search is skipped.
            if( best > largest2 )
            {
                // Still the farthest so far: every triangle that may be
                // closer, through the grid.
                if( !grid )
                {
                    // Built at the first need and kept for the later vertices, as filling it takes
                    // several passes over the triangles.
                    grid =
                        std::make_unique< TriangleGrid >( surface, modifier );
                }
                best = grid->distance2( p, best, triangle_distance2 );
            }
            largest2 = std::max( largest2, best );
        }
        // Squared distances are compared until here, so one root is enough: 25 with a diagonal of
        // 100 gives 0.05.
        return std::sqrt( largest2 ) / diagonal_;
    }
} // namespace quarn
