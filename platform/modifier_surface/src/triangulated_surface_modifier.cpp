/*
 * Shrinks a triangulated surface by collapsing edges, with an error measure kept on its vertices.
 * The constructor sums the planes of nearby triangles into a quadric per vertex; border and crease
 * planes may be added before collapsing starts. collapse_placements then proposes where an edge's
 * merged vertex could go, collapse_edge_if_valid tests one proposal, and apply_collapse relinks
 * the mesh from the star and fans that the test left in star_ and fans_. Removed elements are
 * merely flagged and keep their numbers until clean() compacts the mesh, its quadrics and its
 * marks, and returns the renumbering.
 */
#include <quarn/modifier_surface/triangulated_surface_modifier.hpp>

#include <corvane/mesh/fan_walker.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "collapse_rules.hpp"
#include "validity_context.hpp"

namespace quarn
{
    namespace
    {
        /// The side of a triangle joining two of its vertices.
        PolygonEdge side_between( const SurfaceMesh< 3 >& surface,
            index_t triangle,
            index_t a,
            index_t b )
        {
            // The ends are compared in both orders, since two neighbours may name their common
            // side in opposite directions: asked for 9 and 7, the triangle (4, 7, 9) answers with
            // its side 7-9.
            for( local_index_t e = 0; e < 3; e++ )
            {
                const auto v = surface.polygon_edge_vertices( { triangle, e } );
                if( ( v[0] == a && v[1] == b ) || ( v[0] == b && v[1] == a ) )
                {
                    return { triangle, e };
                }
            }
            // The callers here ask for two corners of the triangle itself, so the loop normally
            // returns first.
            return {};
        }

        // Length of the diagonal of the axis-aligned box around the points, grown from vertex 0.
        // Vertices outside any triangle count too, since points are read and not polygons. The
        // result is 0 for an empty surface or coincident points, which the constructor checks
        // before dividing by it. Extreme corners (0, 0, 0) and (3, 4, 0) give 5.
        double bounding_box_diagonal( const SurfaceMesh< 3 >& surface )
        {
            if( surface.nb_vertices() == 0 )
            {
                return 0;
            }
            auto low = surface.point( 0 );
            auto high = low;
            for( index_t v = 1; v < surface.nb_vertices(); v++ )
            {
                const auto& p = surface.point( v );
                for( index_t i = 0; i < 3; i++ )
                {
                    low.set_value( i, std::min( low.value( i ), p.value( i ) ) );
                    high.set_value( i, std::max( high.value( i ), p.value( i ) ) );
                }
            }
            return Vector< 3 >{ low, high }.length();
        }

        /// A triangle whose twice area is at most this share of the squared
        /// diagonal counts as zero area: its corners are closer than the
        /// coordinates resolve (a sliver of corners one unit in the last
        /// place apart), and its normal would be noise.
        constexpr double ZERO_AREA_RATIO = 1e-30;

        /// v / length, component by component: Vector's division refuses
        /// lengths below an absolute threshold, the callers check theirs.
        Vector< 3 > divided( const Vector< 3 >& v, double length )
        {
            return Vector< 3 >{ { v.value( 0 ) / length, v.value( 1 ) / length,
                v.value( 2 ) / length } };
        }

        /// The unit normal and twice the area of a triangle: zero area for a
        /// degenerate one or another polygon. Computed when needed rather
        /// than kept: an array of them was 32 MB of fresh memory per use at
        /// 10^6 triangles, and its first touch a fifth of the set-up.
        std::pair< Vector< 3 >, double > triangle_plane(
            const SurfaceMesh< 3 >& surface, index_t p, double zero_twice_area )
        {
            // Other polygons report zero area like degenerate triangles, so callers need a single
            // test, second == 0, before they use the normal.
            if( surface.nb_polygon_vertices( p ) != 3 )
            {
                return { Vector< 3 >{}, 0. };
            }
            const auto& a = surface.point( surface.polygon_vertex( { p, 0 } ) );
            const auto& b = surface.point( surface.polygon_vertex( { p, 1 } ) );
            const auto& c = surface.point( surface.polygon_vertex( { p, 2 } ) );
            // The cross product of two sides gives both results at once: its length is twice the
            // area, its direction the normal. With a = (0, 0, 0), b = (2, 0, 0) and c = (0, 3, 0)
            // it is (0, 0, 6): twice area 6, normal (0, 0, 1).
            const auto cross = Vector< 3 >{ a, b }.cross( Vector< 3 >{ a, c } );
            const auto twice_area = cross.length();
            // Written as a negated "greater than" so that a NaN area is turned down as well; an
            // infinite one needs the second test.
            if( !( twice_area > zero_twice_area ) || !std::isfinite( twice_area ) )
            {
                return { Vector< 3 >{}, 0. };
            }
            return { divided( cross, twice_area ), twice_area };
        }

        /// The mean twice area of the surface's non-degenerate triangles (0
        /// when there is none).
        double mean_twice_area( const SurfaceMesh< 3 >& surface, double zero_twice_area )
        {
            double total = 0;
            index_t nb = 0;
            for( index_t p = 0; p < surface.nb_polygons(); p++ )
            {
                const auto twice_area = triangle_plane( surface, p, zero_twice_area ).second;
                if( twice_area != 0 )
                {
                    total += twice_area;
                    nb++;
                }
            }
            // Degenerate triangles are left out of the count as well as the sum. Twice areas 2, 0
            // and 4 give 3, not 2. A result of 0 tells seed_quadrics that there is no plane to
            // add.
            return nb > 0 ? total / nb : 0;
        }

        /// The weight of a triangle's own plane in the quadrics.
        double plane_weight( double twice_area, double mean, PlaneWeights weights )
        {
            // Dividing by the mean makes the weight independent of the model's scale. With a mean
            // of 2, a twice area of 6 weighs 3 in both modes, while a twice area of 1 weighs 0.5
            // by area and 1 otherwise. The mean must not be 0; callers come here with a
            // non-degenerate triangle in hand.
            const auto relative = twice_area / mean;
            return weights == PlaneWeights::by_area ? relative : std::max( 1., relative );
        }

        /// Adds to both ends of a side the plane through it perpendicular
        /// to the given unit normal.
        void add_side_plane( const SurfaceMesh< 3 >& surface,
            detail::QuadricStore& quadrics,
            const std::array< index_t, 2 >& ends,
            const Vector< 3 >& normal,
            double weight )
        {
            // Such a plane contains the side and stands upright on the triangle, so sliding a
            // vertex along the side costs nothing and leaving it sideways does. For a side along x
            // and the normal (0, 0, 1), the plane's normal is (0, -1, 0). Movement along the
            // triangle's own normal is left to the triangle's plane.
            const Vector< 3 > along{ surface.point( ends[0] ), surface.point( ends[1] ) };
            const auto length = along.length();
            // A side of no length has no direction to build a plane from; it adds nothing instead
            // of dividing by zero.
            if( !( length > 0 ) || !std::isfinite( length ) )
            {
                return;
            }
            // The direction has unit length and lies at a right angle to the unit normal, so their
            // product has unit length too and needs no scaling before it is weighted.
            const auto perpendicular = divided( along, length ).cross( normal );
            for( const auto v : ends )
            {
                quadrics.add_plane( v, perpendicular, weight );
            }
        }

        /// Every vertex gets the planes of the triangles around it, each
        /// weighted by its area over the mean area (slightly closer results
        /// than unit weights), by default never below 1: with lighter
        /// planes, the vertices among small triangles could move further
        /// than the bound (at a bound of 0.2% three meshes of ten ended up
        /// to 1.2 times the bound away from their input; with the floor all
        /// were within 0.92 times). Borders that slide get planes of their
        /// own (add_border_planes). Degenerate triangles add nothing.
        void seed_quadrics( const SurfaceMesh< 3 >& surface,
            PlaneWeights weights,
            detail::ValidityContext& context )
        {
            // The zero-area threshold and the mean must be set in the context before this runs, as
            // the constructor does: the first decides which triangles count, the second scales
            // their weights.
            auto& quadrics = context.quadrics;
            const auto mean = context.mean_twice_area;
            const auto zero = context.zero_twice_area;
            // Each range of vertices takes the planes of the triangles
            // around it in polygon order, as one pass over the polygons
            // would: the sums do not depend on the number of threads.
            quadrics.seed( surface.nb_vertices(), [&]( index_t begin, index_t end ) {
                // Without a usable triangle there is no mean to divide by, so the range is left as
                // it is.
                if( mean == 0 )
                {
                    return;
                }
                for( index_t p = 0; p < surface.nb_polygons(); p++ )
                {
                    if( surface.nb_polygon_vertices( p ) != 3 )
                    {
                        continue;
                    }
                    const std::array< index_t, 3 > corners{ { surface.polygon_vertex( { p, 0 } ),
                        surface.polygon_vertex( { p, 1 } ), surface.polygon_vertex( { p, 2 } ) } };
                    // Each range scans the whole list of polygons but writes to its own vertices
                    // alone, so two ranges do not write the same quadric. A triangle with corners
                    // 3, 120 and 121 is met by both the range 0-100 and the range 100-200: the
                    // first adds its plane to vertex 3, the second to the other two.
                    const auto mine = [begin, end]( index_t v ) { return v >= begin && v < end; };
                    // Checked before the plane is computed, so that a range spends no cross
                    // product and square root on triangles that belong to others.
                    if( !mine( corners[0] ) && !mine( corners[1] ) && !mine( corners[2] ) )
                    {
                        continue;
                    }
                    const auto plane = triangle_plane( surface, p, zero );
                    if( plane.second == 0 )
                    {
                        continue;
                    }
                    const auto weight = plane_weight( plane.second, mean, weights );
                    for( const auto v : corners )
                    {
                        if( mine( v ) )
                        {
                            quadrics.add_plane( v, plane.first, weight );
                        }
                    }
                }
            } );
        }
    } // namespace

    TriangulatedSurfaceModifier< 3 >::TriangulatedSurfaceModifier(
        const SurfaceMesh< 3 >& surface,
        TriangulatedSurfaceBuilder< 3 >& builder,
        PlaneWeights weights )
        : surface_( surface ), builder_( builder ), weights_( weights )
    {
        // Methods write through the builder and read the outcome back through surface_, often
        // within one collapse, so both must refer to the same mesh.
        CORVANE_EXCEPTION( &builder.mesh() == &surface,
            "[TriangulatedSurfaceModifier::TriangulatedSurfaceModifier] The "
            "builder edits another surface" );
        context_ = std::make_unique< detail::ValidityContext >( limits_ );
        star_ = std::make_unique< detail::EdgeStar >();
        const auto diagonal = bounding_box_diagonal( surface );
        // A surface without extent, or with an infinite one, gets no scale and no planes. While
        // the quadrics are empty, collapse_error and vertex_error answer 0.
        if( diagonal > 0 && std::isfinite( diagonal ) )
        {
            context_->inverse_diagonal = 1 / diagonal;
            // Areas grow with the square of lengths, hence the squared diagonal: a diagonal of 10
            // puts the threshold at 1e-28. It has to be known before the mean, which skips the
            // triangles below it.
            context_->zero_twice_area = ZERO_AREA_RATIO * diagonal * diagonal;
            context_->mean_twice_area = mean_twice_area( surface, context_->zero_twice_area );
            seed_quadrics( surface, weights, *context_ );
        }
    }

    TriangulatedSurfaceModifier< 3 >::~TriangulatedSurfaceModifier() = default;

    void TriangulatedSurfaceModifier< 3 >::set_limits(
        const CollapseLimits& limits )
    {
        // Everything is checked before limits_ or the context changes, so a refused call leaves
        // the earlier limits in force. The comparisons are false for NaN, which is therefore
        // refused too.
        CORVANE_EXCEPTION( limits.max_error > 0,
            "[TriangulatedSurfaceModifier::set_limits] The error bound must "
            "be above 0 (got ",
            limits.max_error, ")" );
        for( const auto angle : { limits.max_normal_turn_degrees,
                 limits.min_angle_degrees, limits.crease_turn_degrees,
                 limits.fold_check_turn_degrees } )
        {
            CORVANE_EXCEPTION( angle >= 0 && angle <= 180,
                "[TriangulatedSurfaceModifier::set_limits] Angles are in "
                "degrees between 0 and 180 (got ",
                angle, ")" );
        }
        limits_ = limits;
        // A temporary context turns the limits into the squares and cosines the tests compare
        // with, and those fields are copied one by one. Replacing the whole context would lose the
        // quadrics, the marks and the far-crossing grid built so far. A new field derived from the
        // limits has to be added to this list.
        const detail::ValidityContext fresh( limits );
        context_->max_error2 = fresh.max_error2;
        context_->cos_max_normal_turn = fresh.cos_max_normal_turn;
        context_->sin_min_angle = fresh.sin_min_angle;
        context_->refuse_folds = fresh.refuse_folds;
        context_->cos_fold_check_turn = fresh.cos_fold_check_turn;
        context_->vertices_move = fresh.vertices_move;
        context_->borders_slide = fresh.borders_slide;
        context_->cos_crease_turn = fresh.cos_crease_turn;
        context_->min_angle_free_error2 = fresh.min_angle_free_error2;
        context_->keep_volume_share = fresh.keep_volume_share;
        context_->new_folds_only = fresh.new_folds_only;
    }

    double TriangulatedSurfaceModifier< 3 >::collapse_error(
        index_t edge, const Point< 3 >& point ) const
    {
        CORVANE_EXCEPTION( surface_.are_edges_enabled()
                               && edge < surface_.edges().nb_edges(),
            "[TriangulatedSurfaceModifier::collapse_error] Edge ", edge,
            " is not an edge of the surface" );
        // Without quadrics there is nothing to measure against, and the answer is 0 for an edge
        // that passed the check above.
        if( context_->quadrics.empty() )
        {
            return 0;
        }
        const auto& ends = surface_.edges().edge_vertices( edge );
        // Rounding can push the value of a quadric slightly below zero when the point lies on its
        // planes; the floor keeps the square root defined.
        return std::sqrt( std::max(
            0., context_->collapse_error2( surface_, ends[0], ends[1], point ) ) );
    }

    // The quadric has the form y.A.y + 2 b.y + c, with y measured from the vertex. At the vertex
    // itself y is 0, so the constant c alone is the squared error there and no evaluation is
    // needed.
    double TriangulatedSurfaceModifier< 3 >::vertex_error( index_t vertex ) const
    {
        CORVANE_EXCEPTION( vertex < surface_.nb_vertices(),
            "[TriangulatedSurfaceModifier::vertex_error] Vertex ", vertex,
            " is out of range (", surface_.nb_vertices(), " vertices)" );
        if( context_->quadrics.empty() )
        {
            return 0;
        }
        // Quadrics are kept measured from their vertex.
        return std::sqrt( std::max( 0., context_->quadrics.get( vertex ).c ) );
    }

    // Fills `out` with the candidate points for an edge, smallest error first, and returns their
    // number: 0 when both ends are fixed, and at most four, for which `out` needs room. Each
    // candidate names the end to keep, and its point and end can be handed to
    // collapse_edge_if_valid. Nothing is tested here for folds, angles or topology. The caller
    // must pass an existing edge, as this method does not check it.
    index_t TriangulatedSurfaceModifier< 3 >::collapse_placements(
        index_t edge, Placements& out ) const
    {
        const auto& ctx = *context_;
        const auto& ends = surface_.edges().edge_vertices( edge );
        const auto v0 = ends[0];
        const auto v1 = ends[1];
        const auto& p0 = surface_.point( v0 );
        const auto& p1 = surface_.point( v1 );
        const bool border0 = is_border_vertex( v0 );
        const bool border1 = is_border_vertex( v1 );
        // An end is fixed by a lock, or by lying on a border while borders may not slide. An edge
        // along such a border therefore has no candidate.
        const bool fixed0 = ctx.has_mark( v0, detail::ValidityContext::LOCKED )
                            || ( border0 && !ctx.borders_slide );
        const bool fixed1 = ctx.has_mark( v1, detail::ValidityContext::LOCKED )
                            || ( border1 && !ctx.borders_slide );
        index_t n = 0;
        const auto add_kept = [&]( const Point< 3 >& point, index_t kept ) {
            out[n++] = { point, kept,
                ctx.quadrics.empty() ? 0.
                                     : ctx.collapse_error2( surface_, v0, v1, point ) };
        };
        if( fixed0 && fixed1 )
        {
            return 0;
        }
        // A border vertex joined to an interior one stays where it is, since any other point would
        // pull the border inwards or outwards.
        if( fixed0 || ( border0 && !border1 ) )
        {
            add_kept( p0, v0 );
            return n;
        }
        if( fixed1 || ( border1 && !border0 ) )
        {
            add_kept( p1, v1 );
            return n;
        }
        if( ctx.vertices_move && !ctx.quadrics.empty() )
        {
            Point< 3 > midpoint;
            for( index_t i = 0; i < 3; i++ )
            {
                midpoint.set_value( i, 0.5 * ( p0.value( i ) + p1.value( i ) ) );
            }
            // The merged quadric measured from p0, in units of the diagonal.
            const double s = ctx.inverse_diagonal;
            // Each quadric is measured from its own vertex, so the second must be re-based on p0
            // before the two can be added. With p0 = (0, 0, 0), p1 = (2, 0, 0) and a diagonal of
            // 10, s is 0.1, from_p1 is (-0.2, 0, 0) and the edge vector e is (0.2, 0, 0).
            double from_p1[3];
            double e[3];
            for( index_t i = 0; i < 3; i++ )
            {
                from_p1[i] = ( p0.value( i ) - p1.value( i ) ) * s;
                e[i] = -from_p1[i];
            }
            auto q = ctx.quadrics.get( v0 );
            q += ctx.quadrics.get( v1 ).moved( from_p1 );
            // Every candidate of this branch is measured on the merged
            // quadric, y from p0 in units of the diagonal.
            const auto add_at = [&]( const Point< 3 >& point, const double y[3],
                                    index_t kept ) {
                out[n++] = { point, kept, q.evaluate( y ) };
            };
            // A computed point that lands on an end keeps that end in
            // place (and its attribute values); elsewhere the first end
            // moves there.
            const auto kept_at = [&]( const Point< 3 >& point ) {
                // The second comparison matters when both ends coincide: the first end is then
                // kept.
                return point == p1 && point != p0 ? v1 : v0;
            };
            const auto at = [&]( const double y[3] ) {
                Point< 3 > point;
                for( index_t i = 0; i < 3; i++ )
                {
                    // Inverse of the scaling above: y is divided by s to return to model units,
                    // then added to p0.
                    point.set_value( i, p0.value( i ) + y[i] / s );
                }
                return point;
            };
            bool placed = false;
            // An edge with both ends on the border skips the free minimiser, which could lie off
            // the border. Its candidates stay on the edge itself.
            if( !( border0 && border1 ) )
            {
                // The minimiser, A y = -b, through the adjugate of the
                // symmetric A (xx xy xz yy yz zz), when the Frobenius
                // condition number is below 1e5 and the point is within an
                // edge length of the midpoint.
                const auto* a = q.a;
                // Cofactors of A; being symmetric, it needs six instead of nine. For A = diag(2,
                // 4, 1) they are c00 = 4, c11 = 2, c22 = 8 and the determinant is 8. With b = (-2,
                // 0, 0) the minimiser is then y = (4 * 2 / 8, 0, 0) = (1, 0, 0).
                const double c00 = a[3] * a[5] - a[4] * a[4];
                const double c01 = a[2] * a[4] - a[1] * a[5];
                const double c02 = a[1] * a[4] - a[2] * a[3];
                const double c11 = a[0] * a[5] - a[2] * a[2];
                const double c12 = a[1] * a[2] - a[0] * a[4];
                const double c22 = a[0] * a[3] - a[1] * a[1];
                const double det = a[0] * c00 + a[1] * c01 + a[2] * c02;
                const double norm_a = std::sqrt( a[0] * a[0] + a[3] * a[3] + a[5] * a[5]
                                                 + 2 * ( a[1] * a[1] + a[2] * a[2] + a[4] * a[4] ) );
                const double norm_adjugate =
                    std::sqrt( c00 * c00 + c11 * c11 + c22 * c22
                               + 2 * ( c01 * c01 + c02 * c02 + c12 * c12 ) );
                // The inverse is the adjugate over the determinant, so this is the condition
                // number test with the division multiplied out. Where the planes are parallel, as
                // in a flat region, or share one line, as along a straight crease, the determinant
                // is zero or tiny and the minimiser is not unique. For diag(1, 1, 1e-6) the left
                // side is about 1.41 and the right side 0.1: refused.
                if( det != 0 && std::isfinite( det )
                    && norm_a * norm_adjugate < 1e5 * std::fabs( det ) )
                {
                    const double y[3] = {
                        -( c00 * q.b[0] + c01 * q.b[1] + c02 * q.b[2] ) / det,
                        -( c01 * q.b[0] + c11 * q.b[1] + c12 * q.b[2] ) / det,
                        -( c02 * q.b[0] + c12 * q.b[1] + c22 * q.b[2] ) / det
                    };
                    const auto point = at( y );
                    // A solvable system can still put its minimum far away. For an edge of length
                    // 2 a point up to 2 from the midpoint is accepted; beyond that, the search
                    // along the edge takes over.
                    if( point.is_finite()
                        && Vector< 3 >{ midpoint, point }.length2()
                               <= Vector< 3 >{ p0, p1 }.length2() )
                    {
                        add_at( point, y, kept_at( point ) );
                        placed = true;
                    }
                }
            }
            if( !placed )
            {
                // The best point on the edge: Q(t e) is smallest at
                // t = -b.e / e.A.e.
                double ae[3];
                q.apply( e, ae );
                const double eae = e[0] * ae[0] + e[1] * ae[1] + e[2] * ae[2];
                const double be = q.b[0] * e[0] + q.b[1] * e[1] + q.b[2] * e[2];
                // e.A.e is zero when the edge lies in all the planes summed: the error is then the
                // same all along it and no point stands out.
                if( eae > 0 )
                {
                    const double t = -be / eae;
                    // Outside 0 to 1 the best point of the segment is one of its ends, and at 0.5
                    // it is the midpoint; those three are added below anyway. With e.A.e = 4 and
                    // b.e = -1, t is 0.25, a quarter of the way from p0 to p1.
                    if( t > 0 && t < 1 && t != 0.5 )
                    {
                        const double y[3] = { t * e[0], t * e[1], t * e[2] };
                        const auto point = at( y );
                        add_at( point, y, kept_at( point ) );
                    }
                }
            }
            const double half[3] = { 0.5 * e[0], 0.5 * e[1], 0.5 * e[2] };
            const double zero[3] = { 0, 0, 0 };
            // These three follow whatever was found above, because the best point by error may
            // still fail the validity test and the caller then has others to try.
            add_at( midpoint, half, v0 );
            add_at( p0, zero, v0 );
            add_at( p1, e, v1 );
        }
        else
        {
            // Vertices may not move, or there is no quadric to place them with: the choice is
            // between the two ends as they stand.
            add_kept( p0, v0 );
            add_kept( p1, v1 );
        }
        // On a tie the earlier one wins: the minimiser, then the midpoint,
        // which keeps flat regions evenly meshed.
        for( index_t i = 1; i < n; i++ )
        {
            // Insertion sort, short enough for four entries at most. The strict comparison leaves
            // equal errors in the order they were added: errors 0.3, 0.1, 0.1, 0.2 come out as the
            // second, third, fourth and first candidate.
            for( auto j = i; j > 0 && out[j].error2 < out[j - 1].error2; j-- )
            {
                std::swap( out[j], out[j - 1] );
            }
        }
        return n;
    }

    // Adds upright planes along the border sides, so that a border vertex can slide along a
    // straight border but pays for leaving it. The planes add up, so a second call makes the
    // borders count more. Polygons are read without asking whether they are still active; the call
    // belongs before the first collapse.
    void TriangulatedSurfaceModifier< 3 >::add_border_planes( double weight )
    {
        auto& quadrics = context_->quadrics;
        if( quadrics.empty() || !( weight > 0 ) )
        {
            return;
        }
        for( index_t p = 0; p < surface_.nb_polygons(); p++ )
        {
            // Triangles without a border side are dropped before their plane is computed; on a
            // large surface that is usually the bulk of them.
            if( surface_.nb_polygon_vertices( p ) != 3
                || ( surface_.polygon_adjacent( { p, 0 } ) != NO_ID
                     && surface_.polygon_adjacent( { p, 1 } ) != NO_ID
                     && surface_.polygon_adjacent( { p, 2 } ) != NO_ID ) )
            {
                continue;
            }
            const auto plane = triangle_plane( surface_, p, context_->zero_twice_area );
            if( plane.second == 0 )
            {
                continue;
            }
            for( local_index_t e = 0; e < 3; e++ )
            {
                if( surface_.polygon_adjacent( { p, e } ) == NO_ID )
                {
                    // The triangle's own weight is used again, in the mode chosen at construction,
                    // multiplied by the caller's factor: a triangle weighing 3 with a factor of 10
                    // gives its border side a plane of weight 30.
                    add_side_plane( surface_, quadrics,
                        surface_.polygon_edge_vertices( { p, e } ), plane.first,
                        weight * plane_weight( plane.second, context_->mean_twice_area, weights_ ) );
                }
            }
        }
    }

    // Finds the sharp edges that form long enough chains, marks their vertices as crease and gives
    // them planes that hold them on the crease line. min_length is a share of the bounding box
    // diagonal, not a length in model units. The result counts edges, not chains. Like
    // add_border_planes, it adds to what is there and reads polygons without checking that they
    // are active, so it belongs before collapsing.
    index_t TriangulatedSurfaceModifier< 3 >::add_crease_planes(
        double min_dihedral_degrees, double min_length, double weight )
    {
        auto& quadrics = context_->quadrics;
        if( quadrics.empty() )
        {
            return 0;
        }
        // Normals are compared by cosine, which falls as the angle grows, hence "at most" in the
        // test below. With a limit of 30 degrees the cosine is about 0.866: two faces at a right
        // angle (0) are sharp, two coplanar ones (1) are not.
        const double cos_limit =
            std::cos( min_dihedral_degrees * 3.14159265358979323846 / 180 );
        const auto zero = context_->zero_twice_area;
        struct Sharp
        {
            index_t p;
            index_t q;
            std::array< index_t, 2 > ends;
            double length;
        };
        std::vector< Sharp > sharp;
        double total_length = 0;
        index_t nb_edges = 0;
        for( index_t p = 0; p < surface_.nb_polygons(); p++ )
        {
            const auto plane = triangle_plane( surface_, p, zero );
            if( plane.second == 0 )
            {
                continue;
            }
            for( local_index_t e = 0; e < 3; e++ )
            {
                const auto q = surface_.polygon_adjacent( { p, e } );
                // An interior side is seen from both of its triangles; taking it from the lower
                // number alone counts it once. Border sides have no second normal to compare with.
                if( q == NO_ID || q <= p || q >= surface_.nb_polygons() )
                {
                    continue;
                }
                const auto across = triangle_plane( surface_, q, zero );
                if( across.second == 0 )
                {
                    continue;
                }
                const auto ends = surface_.polygon_edge_vertices( { p, e } );
                const auto length =
                    Vector< 3 >{ surface_.point( ends[0] ), surface_.point( ends[1] ) }
                        .length();
                // The mean length is taken over smooth and sharp edges alike, so it reflects the
                // mesh and not the creases.
                total_length += length;
                nb_edges++;
                if( plane.first.dot( across.first ) <= cos_limit
                    && length > 0 )
                {
                    sharp.push_back( { p, q, ends, length } );
                }
            }
        }
        if( sharp.empty() )
        {
            return 0;
        }
        const double mean_length = total_length / nb_edges;
        // Chains: sharp edges whose two ends each meet another sharp edge,
        // joined through their vertices (union-find).
        std::vector< index_t > degree( surface_.nb_vertices(), 0 );
        // Number of sharp edges at each vertex. One that ends in a smooth area leaves a vertex of
        // degree 1 there.
        for( const auto& edge : sharp )
        {
            degree[edge.ends[0]]++;
            degree[edge.ends[1]]++;
        }
        std::vector< index_t > parent( surface_.nb_vertices() );
        for( index_t v = 0; v < parent.size(); v++ )
        {
            parent[v] = v;
        }
        const auto root = [&parent]( index_t v ) {
            while( parent[v] != v )
            {
                // Path halving: each vertex passed is linked to its grandparent, which keeps later
                // searches short although the trees are joined without regard to size.
                parent[v] = parent[parent[v]];
                v = parent[v];
            }
            return v;
        };
        const auto inner = [&degree]( const Sharp& edge ) {
            // The first and last edges of an open chain fail this test. In a chain of five sharp
            // edges a-b-c-d-e-f, the vertices a and f have degree 1, so b-c, c-d and d-e remain. A
            // closed loop keeps all its edges, and an isolated sharp edge, often noise, drops out.
            return degree[edge.ends[0]] >= 2 && degree[edge.ends[1]] >= 2;
        };
        for( const auto& edge : sharp )
        {
            if( inner( edge ) )
            {
                parent[root( edge.ends[0] )] = root( edge.ends[1] );
            }
        }
        // Lengths are summed at the root of each chain, in a second pass: roots still change while
        // chains are being joined, and a sum made then would be split over several vertices.
        std::vector< double > chain_length( surface_.nb_vertices(), 0. );
        for( const auto& edge : sharp )
        {
            if( inner( edge ) )
            {
                chain_length[root( edge.ends[0] )] +=
                    edge.length * context_->inverse_diagonal;
            }
        }
        index_t nb_creases = 0;
        auto& marks = context_->marks;
        for( const auto& edge : sharp )
        {
            // Both ends of an inner edge were joined above, so either of them leads to the chain's
            // root.
            if( !inner( edge ) || chain_length[root( edge.ends[0] )] < min_length )
            {
                continue;
            }
            nb_creases++;
            // The marks may not exist yet. The first crease edge creates them; for later ones the
            // size is already right and this does nothing.
            marks.resize( surface_.nb_vertices(), 0 );
            for( const auto v : edge.ends )
            {
                marks[v] |= detail::ValidityContext::CREASE;
            }
            // Longer edges hold harder: one of twice the mean length gets twice the weight. At
            // least one edge was counted, since a sharp one was found, so the mean is above 0.
            const double w = weight * edge.length / mean_length;
            // Both faces contribute a plane through the edge. At a right-angled edge the two are
            // perpendicular, so leaving the crease line costs in either direction while sliding
            // along it stays free.
            for( const auto f : { edge.p, edge.q } )
            {
                add_side_plane(
                    surface_, quadrics, edge.ends, triangle_plane( surface_, f, zero ).first, w );
            }
        }
        return nb_creases;
    }

    // Caches which vertices lie on a border in their marks. From then on is_border_vertex reads a
    // bit instead of asking the surface, and clean() carries the bits over to the new numbers.
    void TriangulatedSurfaceModifier< 3 >::remember_borders()
    {
        // Collapses keep the marks true: once is enough.
        if( context_->borders_known )
        {
            return;
        }
        auto& marks = context_->marks;
        marks.resize( surface_.nb_vertices(), 0 );
        // The ends of the sides without a polygon across: one pass over the
        // polygons, not a walk around every vertex.
        for( index_t p = 0; p < surface_.nb_polygons(); p++ )
        {
            // A triangle that was collapsed away keeps its old adjacencies, which could show a
            // border that is no longer there.
            if( !is_polygon_active( p ) )
            {
                continue;
            }
            const auto size = surface_.nb_polygon_vertices( p );
            for( local_index_t e = 0; e < size; e++ )
            {
                if( surface_.polygon_adjacent( { p, e } ) == NO_ID )
                {
                    for( const auto v : surface_.polygon_edge_vertices( { p, e } ) )
                    {
                        marks[v] |= detail::ValidityContext::BORDER;
                    }
                }
            }
        }
        // Set after the pass: is_border_vertex trusts the marks as soon as this is true.
        context_->borders_known = true;
    }

    bool TriangulatedSurfaceModifier< 3 >::is_border_vertex( index_t vertex ) const
    {
        return context_->borders_known
                   ? context_->has_mark( vertex, detail::ValidityContext::BORDER )
                   : surface_.is_vertex_on_border( vertex );
    }

    // Asks the processor to load what a later test of this vertex will read. It changes no result.
    // The range check is needed because the addresses come from indexed access, even though
    // nothing is read through them here.
    void TriangulatedSurfaceModifier< 3 >::prefetch_vertex( index_t vertex ) const
    {
        if( vertex >= surface_.nb_vertices() )
        {
            return;
        }
        if( !context_->quadrics.empty() )
        {
            context_->quadrics.prefetch( vertex );
        }
        if( vertex < context_->marks.size() )
        {
            __builtin_prefetch( &context_->marks[vertex] );
        }
        __builtin_prefetch( &surface_.point( vertex ) );
        __builtin_prefetch( &surface_.polygon_around_vertex( vertex ) );
    }

    // Second stage of the prefetch: it reads the vertex's first corner to learn which triangle to
    // load, so it pays off once prefetch_vertex has had time to bring that corner in.
    void TriangulatedSurfaceModifier< 3 >::prefetch_first_triangle( index_t vertex ) const
    {
        if( vertex >= surface_.nb_vertices() )
        {
            return;
        }
        const auto& corner = surface_.polygon_around_vertex( vertex );
        if( corner.polygon >= surface_.nb_polygons() )
        {
            return;
        }
        if( surface_.all_triangles() )
        {
            // Corners lie three to a triangle, so those of triangle 5 start at 15.
            __builtin_prefetch( &surface_.triangle_corner_vertex( 3 * corner.polygon ) );
            __builtin_prefetch( &surface_.triangle_corner_adjacent( 3 * corner.polygon ) );
        }
    }

    void TriangulatedSurfaceModifier< 3 >::unlock_vertex( index_t vertex )
    {
        auto& marks = context_->marks;
        // A vertex beyond the marks was not locked, so there is nothing to clear. The mask removes
        // the lock bit and leaves the border and crease bits alone.
        if( vertex < marks.size() )
        {
            marks[vertex] &= static_cast< unsigned char >(
                ~detail::ValidityContext::LOCKED );
        }
    }

    bool TriangulatedSurfaceModifier< 3 >::is_vertex_locked( index_t vertex ) const
    {
        return context_->has_mark( vertex, detail::ValidityContext::LOCKED );
    }

    void TriangulatedSurfaceModifier< 3 >::lock_vertex( index_t vertex )
    {
        CORVANE_EXCEPTION( vertex < surface_.nb_vertices(),
            "[TriangulatedSurfaceModifier::lock_vertex] Vertex ", vertex,
            " is out of range" );
        auto& marks = context_->marks;
        // The marks are created when first needed. Growing them fills with 0 and keeps the bits
        // already set.
        marks.resize( surface_.nb_vertices(), 0 );
        marks[vertex] |= detail::ValidityContext::LOCKED;
    }

    bool TriangulatedSurfaceModifier< 3 >::is_vertex_active( index_t vertex ) const
    {
        // The flags grow on demand in ensure_flag_sizes. A vertex past their end has not been
        // removed, so it counts as active.
        return vertex < surface_.nb_vertices()
               && ( vertex >= vertex_removed_.size() || !vertex_removed_[vertex] );
    }

    bool TriangulatedSurfaceModifier< 3 >::is_polygon_active(
        index_t polygon ) const
    {
        return polygon < surface_.nb_polygons()
               && ( polygon >= polygon_removed_.size()
                    || !polygon_removed_[polygon] );
    }

    // Brings the flags, and the quadrics if there are any, up to the present size of the surface.
    // Resizing keeps existing flags, and new elements start as not removed. It must run before
    // code that writes flags by index, such as apply_collapse.
    void TriangulatedSurfaceModifier< 3 >::ensure_flag_sizes()
    {
        vertex_removed_.resize( surface_.nb_vertices(), false );
        polygon_removed_.resize( surface_.nb_polygons(), false );
        if( !context_->quadrics.empty() )
        {
            context_->quadrics.resize( surface_.nb_vertices() );
        }
        if( surface_.are_edges_enabled() )
        {
            edge_removed_.resize( surface_.edges().nb_edges(), false );
        }
    }

    // Takes one vanishing triangle out of the mesh and joins its two neighbours. Returns a corner
    // at the opposite vertex and a triangle that will hold the kept vertex, or two empty corners
    // if no neighbour remains. It must run while the triangles around `gone` still name it, since
    // the sides are looked up by their vertices.
    std::pair< PolygonVertex, PolygonVertex >
        TriangulatedSurfaceModifier< 3 >::unlink_triangle(
            index_t triangle,
            index_t keep,
            index_t gone,
            index_t opposite,
            CollapseEdgeInfo& info )
    {
        //        opposite
        //        /      \            the triangle vanishes; its two
        //  across_gone  across_keep  neighbours become adjacent and share
        //      /          \          the edge opposite-keep
        //    gone -------- keep
        const auto side_gone = side_between( surface_, triangle, gone, opposite );
        const auto side_keep = side_between( surface_, triangle, keep, opposite );
        const auto across_gone = surface_.polygon_adjacent( side_gone );
        const auto across_keep = surface_.polygon_adjacent( side_keep );
        const auto edge_gone = surface_.polygon_edge( side_gone );
        const auto edge_keep = surface_.polygon_edge( side_keep );
        if( across_gone != NO_ID )
        {
            const auto side =
                side_between( surface_, across_gone, gone, opposite );
            // The neighbour on the side that goes takes over the other neighbour and the surviving
            // edge. If there was no other neighbour, the side becomes a border.
            builder_.set_polygon_adjacent( side, across_keep );
            builder_.set_polygon_edge( side, edge_keep );
        }
        if( across_keep != NO_ID )
        {
            const auto side =
                side_between( surface_, across_keep, keep, opposite );
            // This side already refers to the surviving edge, so its adjacency alone changes.
            builder_.set_polygon_adjacent( side, across_gone );
        }
        edge_removed_[edge_gone] = true;
        info.removed_edges.push_back( edge_gone );
        polygon_removed_[triangle] = true;
        if( across_gone == NO_ID && across_keep == NO_ID )
        {
            // An ear: its apex was in no other triangle and goes with it.
            edge_removed_[edge_keep] = true;
            info.removed_edges.push_back( edge_keep );
            vertex_removed_[opposite] = true;
            builder_.set_vertex_fans( opposite, {} );
            if( !context_->quadrics.empty() )
            {
                context_->quadrics.release_tail( opposite );
            }
            info.removed_apex = opposite;
            return { PolygonVertex{}, PolygonVertex{} };
        }
        // The topology test refuses the last triangle around the opposite
        // vertex (but for an ear), so one neighbour at least remains.
        const auto survivor = across_keep != NO_ID ? across_keep : across_gone;
        // The second corner has no local index yet: the surviving triangle may still name the
        // vertex that goes. apply_collapse looks it up after the renaming.
        return { PolygonVertex{ survivor,
                     surface_.vertex_in_polygon( survivor, opposite ) },
            PolygonVertex{ survivor, NO_LID } };
    }

    // Chooses the corner from which walks around a vertex start. Inside the surface any corner
    // will do. On a border it must be the one whose previous side is open, or a forward walk would
    // miss the triangles before it. Call it once links and corner vertices are final.
    void TriangulatedSurfaceModifier< 3 >::set_fan_start( index_t vertex,
        const PolygonVertex& corner,
        bool on_border,
        const PolygonVertex& border_start )
    {
        if( !on_border )
        {
            builder_.associate_polygon_vertex_to_vertex( corner, vertex );
            return;
        }
        // The old start is reused if its triangle survives, still names this vertex and is still
        // open on its previous side. For the kept vertex it may come from the fan of the vertex
        // that went, whose corners have been renamed by now.
        if( border_start.polygon != NO_ID && !polygon_removed_[border_start.polygon]
            && surface_.polygon_vertex( border_start ) == vertex
            && surface_.polygon_adjacent(
                   PolygonEdge{ surface_.previous_polygon_vertex( border_start ) } )
                   == NO_ID )
        {
            builder_.associate_polygon_vertex_to_vertex( border_start, vertex );
            return;
        }
        // Back to the corner whose previous side is on the border (the
        // given one if the walk comes round).
        FanWalker< 3 > walker{ surface_, vertex, corner };
        // The step count is bounded by the number of polygons, so inconsistent links cannot make
        // the walk endless.
        for( index_t step = 0; step < surface_.nb_polygons(); step++ )
        {
            const auto taken = walker.backward();
            if( taken == FanWalker< 3 >::Step::closed )
            {
                walker.restart();
            }
            if( taken != FanWalker< 3 >::Step::next )
            {
                break;
            }
        }
        builder_.associate_polygon_vertex_to_vertex( walker.corner(), vertex );
    }

    // Lists the edges around the remaining vertex, with the vertex at their other end, for the
    // caller to re-evaluate. It appends, so the list must be empty on entry.
    void TriangulatedSurfaceModifier< 3 >::collect_edges_to_update(
        CollapseEdgeInfo& info )
    {
        const auto vertex = info.remaining_vertex;
        auto& fan = fans_[0];
        bool on_border = false;
        detail::triangle_fan( surface_, vertex, fan, on_border );
        nb_corners_walked_ += fan.size();
        for( const auto& corner : fan )
        {
            info.edges_to_update.push_back(
                { surface_.polygon_edge( PolygonEdge{ corner } ),
                    surface_.polygon_vertex(
                        surface_.next_polygon_vertex( corner ) ) } );
        }
        // Each corner gives the edge towards its next vertex, which covers a closed fan. An open
        // fan has one edge more, the previous side of its first corner: five triangles around an
        // interior vertex give five edges, three around a border vertex give four.
        if( on_border && !fan.empty() )
        {
            const auto previous = surface_.previous_polygon_vertex( fan.front() );
            info.edges_to_update.push_back(
                { surface_.polygon_edge( PolygonEdge{ previous } ),
                    surface_.polygon_vertex( previous ) } );
        }
    }

    TriangulatedSurfaceModifier< 3 >::CollapseEdgeInfo
        TriangulatedSurfaceModifier< 3 >::collapse_edge( index_t edge, index_t kept )
    {
        CORVANE_EXCEPTION( kept < surface_.nb_vertices(),
            "[TriangulatedSurfaceModifier::collapse_edge] Vertex ", kept,
            " is out of range" );
        // A copy of the kept end's own position, so the collapse leaves that end in place.
        const auto point = surface_.point( kept );
        return collapse_edge( edge, kept, point );
    }

    // Collapses on demand: it tests the topology but not the error, angle or fold limits, and
    // throws where collapse_edge_if_valid returns false. The topology test also fills star_ and
    // fans_, from which apply_collapse works.
    TriangulatedSurfaceModifier< 3 >::CollapseEdgeInfo
        TriangulatedSurfaceModifier< 3 >::collapse_edge(
            index_t edge, index_t kept, const Point< 3 >& point )
    {
        CORVANE_EXCEPTION( surface_.are_edges_enabled(),
            "[TriangulatedSurfaceModifier::collapse_edge] Edges are not "
            "enabled" );
        CORVANE_EXCEPTION( is_edge_active( edge ),
            "[TriangulatedSurfaceModifier::collapse_edge] Edge ", edge,
            " is not an active edge of the surface" );
        const auto& ends = surface_.edges().edge_vertices( edge );
        CORVANE_EXCEPTION( kept == ends[0] || kept == ends[1],
            "[TriangulatedSurfaceModifier::collapse_edge] Vertex ", kept,
            " is not an end of edge ", edge );
        CORVANE_EXCEPTION( point.is_finite(),
            "[TriangulatedSurfaceModifier::collapse_edge] The point given for "
            "edge ",
            edge, " is not finite" );
        // The fans still hold corners from an earlier call. They would be counted as walked if the
        // test refused the edge before reaching them.
        fans_[0].clear();
        fans_[1].clear();
        const auto valid = detail::collapse_topology_valid( surface_, edge, *star_, fans_ );
        nb_corners_walked_ += fans_[0].size() + fans_[1].size();
        CORVANE_EXCEPTION( valid,
            "[TriangulatedSurfaceModifier::collapse_edge] Collapsing edge ",
            edge, " would break the surface's topology" );
        CollapseEdgeInfo info;
        apply_collapse( edge, kept, point, info );
        return info;
    }

    std::uint64_t TriangulatedSurfaceModifier< 3 >::nb_corners_walked() const
    {
        return nb_corners_walked_;
    }

    bool TriangulatedSurfaceModifier< 3 >::is_collapse_valid(
        index_t edge, index_t kept ) const
    {
        // The range check comes first because the position of `kept` is read for the second call.
        return kept < surface_.nb_vertices()
               && is_collapse_valid( edge, kept, surface_.point( kept ) );
    }

    // Tests a collapse without changing the surface. Its star and fans are separate for each
    // thread, unlike star_ and fans_, so calls from several threads do not overwrite each other's
    // scratch data.
    bool TriangulatedSurfaceModifier< 3 >::is_collapse_valid(
        index_t edge, index_t kept, const Point< 3 >& point ) const
    {
        if( !is_edge_active( edge ) )
        {
            return false;
        }
        // Scratch only: no allocation once they have grown.
        thread_local detail::EdgeStar star;
        thread_local std::array< std::vector< PolygonVertex >, 2 > fans;
        return detail::collapse_valid(
            surface_, edge, kept, point, *context_, star, fans );
    }

    bool TriangulatedSurfaceModifier< 3 >::collapse_edge_if_valid(
        index_t edge, index_t kept, CollapseEdgeInfo& info )
    {
        if( kept >= surface_.nb_vertices() )
        {
            return false;
        }
        const auto point = surface_.point( kept );
        return collapse_edge_if_valid( edge, kept, point, info );
    }

    // Tests and, if allowed, applies a collapse. On refusal it returns false with the mesh and
    // `info` unchanged, so one `info` can serve many attempts.
    bool TriangulatedSurfaceModifier< 3 >::collapse_edge_if_valid( index_t edge,
        index_t kept,
        const Point< 3 >& point,
        CollapseEdgeInfo& info )
    {
        if( !is_edge_active( edge ) )
        {
            return false;
        }
        fans_[0].clear();
        fans_[1].clear();
        const auto valid = detail::collapse_valid(
            surface_, edge, kept, point, *context_, *star_, fans_ );
        nb_corners_walked_ += fans_[0].size() + fans_[1].size();
        if( !valid )
        {
            return false;
        }
        info.edges_to_update.clear();
        // The point the test settled on (CollapseLimits::keep_volume_share).
        const auto settled = star_->point;
        apply_collapse( edge, kept, settled, info );
        return true;
    }

    // Performs a collapse already found valid. star_ and fans_ must come from a test of this same
    // edge, with no change to the mesh since. The order matters: quadrics and border states are
    // read from the old mesh, vanishing triangles are unlinked, the vertex that goes is renamed,
    // the point is moved, and the fans are then restarted.
    void TriangulatedSurfaceModifier< 3 >::apply_collapse( index_t edge,
        index_t kept,
        const Point< 3 >& point,
        CollapseEdgeInfo& info )
    {
        const auto& star = *star_;
        ensure_flag_sizes();

        // Position of the kept vertex in the star. fans_ follows the same order, so 1 - kept_end
        // gives the fan of the vertex that goes.
        const index_t kept_end = star.vertices[1] == kept ? 1 : 0;
        const auto keep = star.vertices[kept_end];
        const auto gone = star.vertices[1 - kept_end];
        const auto& gone_fan = fans_[1 - kept_end];
        if( !context_->quadrics.empty() )
        {
            // Done before the point moves: both quadrics are measured from the current positions
            // of their vertices and are re-based on the new point.
            context_->quadrics.set(
                keep, context_->merged( surface_, keep, gone, point ) );
            context_->quadrics.release_tail( gone );
        }
        auto& marks = context_->marks;
        if( gone < marks.size() && keep < marks.size() )
        {
            // The merged vertex stays on a crease if either end was on one. A lock on the vertex
            // that goes is not passed on.
            marks[keep] |= marks[gone] & detail::ValidityContext::CREASE;
        }
        // Where the fans of the vertices that stay start on a border, before
        // anything moves.
        const bool keep_on_border = star.on_border[0] || star.on_border[1];
        // (A fan walked from a border starts on it.)
        const auto keep_border_start = star.on_border[kept_end] ? fans_[kept_end].front()
                                       : star.on_border[1 - kept_end]
                                           ? fans_[1 - kept_end].front()
                                           : PolygonVertex{};
        const index_t nb_triangles = std::min< index_t >( star.nb_triangles, 2 );
        std::array< bool, 2 > opposite_on_border{ { false, false } };
        std::array< PolygonVertex, 2 > opposite_starts;
        for( index_t i = 0; i < nb_triangles; i++ )
        {
            // Whether an opposite vertex lies on a border shows in the previous side of its first
            // corner. It is recorded now because unlinking changes those adjacencies.
            opposite_starts[i] = surface_.polygon_around_vertex( star.opposites[i] );
            opposite_on_border[i] =
                opposite_starts[i].polygon != NO_ID
                && surface_.polygon_adjacent( PolygonEdge{
                       surface_.previous_polygon_vertex( opposite_starts[i] ) } )
                       == NO_ID;
        }

        std::array< PolygonVertex, 2 > opposite_corners;
        PolygonVertex keep_corner;
        info.removed_edges.clear();
        info.removed_edges.push_back( edge );
        info.removed_apex = NO_ID;
        for( index_t i = 0; i < nb_triangles; i++ )
        {
            const auto corners = unlink_triangle(
                star.triangles[i], keep, gone, star.opposites[i], info );
            opposite_corners[i] = corners.first;
            if( corners.second.polygon != NO_ID )
            {
                keep_corner = corners.second;
            }
        }
        // The triangles of the vertex that goes now use the one that stays,
        // and so do their edges.
        for( const auto& corner : gone_fan )
        {
            // Vanished triangles need no renaming, and their edges were dealt with when they were
            // unlinked.
            if( polygon_removed_[corner.polygon] )
            {
                continue;
            }
            builder_.set_polygon_vertex( corner, keep );
            // The two sides of a triangle that meet at this corner. Neighbouring triangles share
            // them, so an edge can come up twice; the comparison with `gone` makes the second
            // visit harmless.
            for( const auto& side : { PolygonEdge{ corner },
                     PolygonEdge{ surface_.previous_polygon_vertex( corner ) } } )
            {
                const auto side_edge = surface_.polygon_edge( side );
                const auto& vertices = surface_.edges().edge_vertices( side_edge );
                for( local_index_t v = 0; v < 2; v++ )
                {
                    if( vertices[v] == gone )
                    {
                        builder_.set_edge_vertex( side_edge, v, keep );
                    }
                }
            }
        }
        edge_removed_[edge] = true;
        vertex_removed_[gone] = true;
        builder_.set_vertex_fans( gone, {} );
        // Compared before the point is written, and needed again below for the far-crossing grid.
        // An end that stays put is not written at all.
        const bool kept_moved = surface_.point( keep ) != point;
        if( kept_moved )
        {
            builder_.set_point( keep, point );
        }

        // The corner is looked up here because the triangle may have named the other vertex until
        // the loop above.
        keep_corner.vertex =
            surface_.vertex_in_polygon( keep_corner.polygon, keep );
        set_fan_start( keep, keep_corner, keep_on_border, keep_border_start );
        for( index_t i = 0; i < nb_triangles; i++ )
        {
            // The apex of an ear was removed with its triangle and has no fan to restart.
            if( opposite_corners[i].polygon != NO_ID )
            {
                set_fan_start( star.opposites[i], opposite_corners[i],
                    opposite_on_border[i], opposite_starts[i] );
            }
        }

        info.remaining_vertex = keep;
        info.point = point;
        info.removed_vertex = gone;
        info.nb_removed_triangles = nb_triangles;
        collect_edges_to_update( info );
        // Told last, when links, flags and position are final.
        if( context_->far_crossings )
        {
            context_->far_crossings->collapsed( fans_, kept_end, kept_moved, nb_triangles );
        }
    }

    // Moves a vertex without changing the connections. Returns false, with nothing changed in the
    // mesh, for a removed vertex or a refused move.
    bool TriangulatedSurfaceModifier< 3 >::move_vertex_if_valid(
        index_t vertex, const Point< 3 >& point )
    {
        if( !is_vertex_active( vertex ) )
        {
            return false;
        }
        if( !detail::move_valid( surface_, vertex, point, *context_, *star_, fans_ ) )
        {
            return false;
        }
        if( !context_->quadrics.empty() )
        {
            // The quadric is re-based while the surface still holds the old position it is
            // measured from; after set_point the offset would be lost.
            context_->quadrics.set( vertex, context_->moved( surface_, vertex, point ) );
        }
        builder_.set_point( vertex, point );
        if( context_->far_crossings )
        {
            // Reported like a collapse whose kept end 0 moved and in which no triangle vanished.
            context_->far_crossings->collapsed( fans_, 0, true, 0 );
        }
        return true;
    }

    // Starts keeping a grid that later tests use to detect crossings between distant parts. It
    // returns false, and watches nothing, when the surface already crosses itself, unless
    // even_if_crossing is set. If a grid exists it is kept and the argument has no effect. The
    // flags are sized first because the grid is built with them.
    bool TriangulatedSurfaceModifier< 3 >::watch_far_crossings( bool even_if_crossing )
    {
        ensure_flag_sizes();
        if( context_->far_crossings )
        {
            return true;
        }
        auto grid = std::make_unique< detail::CrossingGrid >( surface_, polygon_removed_ );
        if( !even_if_crossing && grid->crosses_itself() )
        {
            return false;
        }
        context_->far_crossings = std::move( grid );
        return true;
    }

    bool TriangulatedSurfaceModifier< 3 >::watches_far_crossings() const
    {
        return context_->far_crossings != nullptr;
    }

    TriangulatedSurfaceModifier< 3 >::CleanMappings
        TriangulatedSurfaceModifier< 3 >::clean()
    {
        // Compacting renumbers the polygons the grid was built on. To go on watching, call
        // watch_far_crossings again.
        context_->far_crossings.reset();
        ensure_flag_sizes();
        auto mappings = builder_.compact( polygon_removed_, vertex_removed_ );
        auto& quadrics = context_->quadrics;
        if( !quadrics.empty() )
        {
            const auto& vertex_mapping = mappings.second;
            for( index_t v = 0; v < vertex_mapping.size(); v++ )
            {
                // The mapping gives the new number of each old vertex, or NO_ID if it was removed.
                // For 0, NO_ID, 1 the quadric of vertex 0 stays, that of vertex 1 is released and
                // that of vertex 2 moves to 1.
                if( vertex_mapping[v] != NO_ID && vertex_mapping[v] != v )
                {
                    quadrics.move( v, vertex_mapping[v] );
                }
                else if( vertex_mapping[v] == NO_ID )
                {
                    quadrics.release_tail( v );
                }
            }
            quadrics.resize( surface_.nb_vertices() );
        }
        auto& marks = context_->marks;
        if( !marks.empty() )
        {
            const auto& vertex_mapping = mappings.second;
            // Marks are rebuilt in a new array, so no bit of a removed vertex survives. The old
            // array can be shorter than the mapping, hence the double bound.
            std::vector< unsigned char > kept( surface_.nb_vertices(), 0 );
            for( index_t v = 0; v < vertex_mapping.size() && v < marks.size(); v++ )
            {
                if( vertex_mapping[v] != NO_ID )
                {
                    kept[vertex_mapping[v]] = marks[v];
                }
            }
            marks = std::move( kept );
        }
        std::vector< index_t > edge_mapping;
        if( surface_.are_edges_enabled() )
        {
            edge_mapping = builder_.delete_edges( edge_removed_ );
        }
        // The old flags refer to old numbers and would hide elements that are in use, so they
        // restart at the new sizes.
        vertex_removed_.assign( surface_.nb_vertices(), false );
        polygon_removed_.assign( surface_.nb_polygons(), false );
        edge_removed_.assign(
            surface_.are_edges_enabled() ? surface_.edges().nb_edges() : 0,
            false );
        // compact returns the polygon mapping first, whereas CleanMappings takes vertices,
        // polygons, then edges. The edge mapping is empty when edges are not enabled.
        return CleanMappings{ std::move( mappings.second ),
            std::move( mappings.first ), std::move( edge_mapping ) };
    }
} // namespace quarn
