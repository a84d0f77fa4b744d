#include "quadric_run.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include <corvane/io/surface_arrays.hpp>

#include <corvane/basic/parallel.hpp>
#include "simplify_observer.hpp"
#include "topology_bound.hpp"

// The small steps of the run are inlined into the loop, as the closures
// they replace were: called per ranked edge, a call each costs about 7% of
// the run's own work.
#define HOT_INLINE __attribute__( ( always_inline ) ) inline

namespace quarn
{
    namespace
    {
        // The limits of the error-ordered run, measured on 10 meshes (CAD
        // parts, scans, characters, a genus-133 part) at 1% and 10% of
        // their triangles: with a 45-degree turn limit sharp parts came out
        // flattened; with none, a CAD part ended 3.5 times farther from its
        // input and thin parts cut through each other. 30 degrees with
        // folds refused keeps both, once the long sharp creases carry planes
        // of their own (chains of edges sharper than 60 degrees totalling
        // half the diagonal: a CAD part's network of creases has them, an
        // organic scan's noise does not) and their triangles turn at most
        // 15 degrees while the error is below 1% of the diagonal.
        constexpr double TURN_DEGREES = 30;
        constexpr double CREASE_TURN_DEGREES = 15;
        constexpr double FOLD_CHECK_TURN_DEGREES = 5;
        constexpr double CREASE_STRICT_BELOW = 0.01;
        constexpr double CREASE_DIHEDRAL_DEGREES = 60;
        constexpr double CREASE_MIN_LENGTH = 0.5;
        constexpr double CREASE_WEIGHT = 1.5;
        // Border planes ten times as heavy as their triangle's own plane:
        // at the same weight, the borders of CAD parts with holes drifted
        // inward (at 10% a part with four borders 0.97% of the diagonal
        // away, a plate with seven holes 0.38%); at ten times, 0.34% and
        // 0.27%, and a scan with 106 holes 2.9% to 2.1% at its smallest
        // size; a hundred times changed little more.
        constexpr double BORDER_WEIGHT = 10;
        // The minimiser of the quadrics lies on the surface's planes, so
        // on a convex part the result's triangles cut inside it, and the
        // mean distance stays high where the largest is low. The merged
        // vertex then crosses the plane of equal volume (the enclosed
        // volume under the triangles around the edge stays as it was),
        // along its normal, when the collapse is valid there too
        // (CollapseLimits::keep_volume_share: the validity test has both
        // fans at hand): at 10% of 27 meshes the median mean distance fell
        // by 8%, the largest by 3%. Not near a border, where the volume is open
        // and the border planes hold the shape (a scan with 106 holes lost
        // 20% there), and not farther than a tenth of the edge (a fifth or
        // two fifths changed the mean distance by 1%). In runs to below 5%
        // of the input too: at 1% of 27 meshes the mean distance fell on 13
        // (UV spheres by 44%, a cow by 17%) and rose on 3 (by at most 7%),
        // and the largest distance rose on a dragon (3.7% to 6.3% of the
        // diagonal); but not on parts with long creases (a turbine's mean
        // distance rose by 23%) nor when the target is below what the
        // topology allows (the run goes on through the dearest
        // collapses there: a model of 54 pieces 7.6% to 15%). Only in the
        // queue's part: in the passes it cost a seventh of a 1.4M-triangle
        // run to 10%, for a mean distance 5% lower on the three meshes of
        // 50k to 90k triangles.
        constexpr double MAX_VOLUME_MOVE = 0.1;
        // The smallest-angle rule refused the exact collapses along the
        // long thin triangles of CAD parts, leaving inexact ones: a blade
        // at 1% ended 0.32% of the diagonal away where a quadric simplifier
        // without the rule keeps it within 0.008%. Waived for collapses
        // that move the surface by at most 1e-5 of the diagonal, the blade
        // ends at 0.020% and a fan-shaped CAD part gains too (1.10% to
        // 0.96% at 1%); no other of 27 meshes changed. Dropping the rule
        // altogether fixed the blade but thinned and worsened organic
        // meshes (a triceratops at 1%: 5.0% to 11%).
        constexpr double MIN_ANGLE_FREE_ERROR = 1e-5;
        // On parts with long creases (CAD), up to 1e-3 of the diagonal: at
        // 1% the blade then ends at 0.008% of the diagonal (0.020% before),
        // a turbine at 3.4% (4.6%), a fan-shaped part at 1.08% (0.96%); on
        // organic meshes it let thin triangles through early on (a dragon
        // at 1%: 3.7% to 6.4%).
        constexpr double CREASED_MIN_ANGLE_FREE_ERROR = 1e-3;
        // Ties, as in flat regions where every collapse costs nothing, go to
        // the shorter edge: ranked by index instead, collapses ran in sweeps
        // that left fans of slivers, which the smallest-angle rule then
        // froze (a flat grid at 1% cut its corners off, 12% of the
        // diagonal). The key adds this weight times the squared length
        // (relative to the diagonal): 1e-4 already changed results on
        // curved meshes, 1e-5 only broke ties.
        constexpr double LENGTH_WEIGHT = 1e-5;
        // Collapses that leave the surface where it was (a squared error
        // below this, in squared diagonals: rounding) come before all
        // others, shortest first. With the length term, the long edges of
        // a CAD part's flat faces cost more than the short ones of a
        // slightly curved region: a blade at 10% ended 0.008% of the
        // diagonal away, where exact collapses alone reach the target.
        constexpr double EXACT_ERROR2 = 1e-24;
        // Deep reductions: the turn limit keeps thin parts from cutting
        // through each other, but at a few hundred triangles it refuses
        // most collapses of the parts that are still fine (fingers, the
        // bumps of a bone), whose budget then goes out of the rest: a femur
        // at 1% stopped at twice its target and 7.6% of the diagonal away, a
        // human figure lost its head. Below 5% of the input's triangles,
        // when a collapse refused only for its turn is cheaper than the
        // next allowed one by half the distance (or none is left), the
        // limit widens a step, at most once per fifth of the triangles
        // removed: the femur then reaches its target at 5.3%, the figure at
        // 2.6% (4.1% at 398 before), and folds stay refused. Widening at
        // once to 90 degrees, or before 5%, flattened a dragon's and a
        // cow's parts that the 30-degree run kept. Not when the target is
        // below what the topology allows: there the widened run only goes
        // on wrecking a surface that cannot reach it anyway.
        constexpr std::array< double, 3 > WIDER_TURN_DEGREES{ { 45, 60, 90 } };
        constexpr double WIDEN_BELOW = 0.05;
        constexpr double WIDEN_AFTER = 0.8;
        constexpr double WIDEN_JUMP2 = 4;

        // After a deep run, rounds of moving the vertices towards the
        // input (MergeRecord::fit). On 27 meshes at 1% (checker, 50k
        // samples), the median mean distance went from 1.43 to 1.23, 1.21
        // and 1.20 times CGAL Lindstrom-Turk's with 2, 3 and 5 rounds, the
        // median largest from 0.77 to 0.83, 0.87 and 0.87 times; with the
        // input's points weighed by their areas, 3 rounds give 1.19 and
        // 0.80. The mean fell or held on every mesh (by 16% on the median
        // one); the largest rose on 11 of 27, at most by 20% (a turbine,
        // 3.5% to 4.2% of the diagonal). 3 rounds took 0.5 s of a
        // 1.4M-triangle run's 3.3 s. Border vertices (where borders slide)
        // moving too: 1.15 and 0.77, the four meshes with holes 21-32%
        // closer on average.
        constexpr index_t FIT_ROUNDS = 3;

        constexpr double INFINITE = std::numeric_limits< double >::infinity();
        // Large reductions: the queue keeps every edge's cost current after
        // each collapse, but on millions of edges most of its time goes to
        // cache misses in the heap, ranking again the edges around each
        // collapse. Passes over a sorted array, ranked over the cores, do
        // the bulk of the collapses (a 1.4M-triangle scan to 10%: 1.7 times
        // faster, its distance within 3%); the queue takes the last ones,
        // which decide the distance, down from 1.5 times the target, and
        // everything below 5% of the input, where the turn limit widens.
        // On meshes of tens of thousands of triangles the passes' order
        // changed the deepest results by up to a factor of two either way
        // (the queue takes a fraction of a second there): they start at
        // this size.
        constexpr index_t PASSES_FROM = 50000;
        constexpr double PASSES_UNTIL = 1.5;
        // A pass takes at most the collapses that would bring it to its
        // goal, and none dearer than 1.5 times the cost at that rank: the
        // edges its collapses blocked wait for the next pass, not dearer
        // ones.
        constexpr double PASS_COST_SPREAD = 1.5;
        /// How far ahead of the walk its memory is asked for, in four
        /// stages (3, 2, 1 and a half times this): a candidate's ends,
        /// their marks, what they hold, their first triangle. With the
        /// last two stages and the marks read before asking for the rest,
        /// a 1.4M-triangle run to 10% took 4-5% less time; 12 ahead was 1%
        /// slower. Asking also for the fans' edges (for apply_collapse)
        /// cost 7%.
        constexpr std::size_t AHEAD = 8;

        /// Sorts (key bits << 32 | edge) values by their key, stably: two
        /// passes of 16 bits.
        void sort_by_key( std::vector< std::uint64_t >& values,
            std::vector< std::uint64_t >& scratch )
        {
            scratch.resize( values.size() );
            for( const int shift : { 32, 48 } )
            {
                std::vector< std::size_t > start( ( 1u << 16 ) + 1, 0 );
                for( const auto v : values )
                {
                    start[( ( v >> shift ) & 0xffff ) + 1]++;
                }
                for( std::size_t d = 1; d < start.size(); d++ )
                {
                    start[d] += start[d - 1];
                }
                for( const auto v : values )
                {
                    scratch[start[( v >> shift ) & 0xffff]++] = v;
                }
                values.swap( scratch );
            }
        }

        float key_of( std::uint64_t value )
        {
            const auto bits = static_cast< std::uint32_t >( value >> 32 );
            float key;
            std::memcpy( &key, &bits, sizeof key );
            return key;
        }
    } // namespace

    index_t far_crossings_watched_from( index_t target )
    {
        // Collapses that cross the surface far from their edge happen
        // among the last few large triangles: on 27 meshes at 1%, a
        // turbine gained 6 crossing pairs between 1.3 and 1.0 times its
        // target (232 to 184 triangles), and the endpoint placement 14 on
        // a femur (280 to 266); watched from 20,000 triangles, no other
        // mesh changed. Watching costs a look at the triangles near each
        // moved fan (a 10^5-triangle torus at 10% took 19% longer when
        // watched from 20,000), so the watch starts at four times the
        // target and at most 4,000 triangles, or at 2,000 when the run has
        // no target.
        constexpr double FAR_CROSSINGS_TARGETS = 4;
        constexpr double FAR_CROSSINGS_MOST = 4000;
        constexpr index_t FAR_CROSSINGS_WITHOUT_TARGET = 2000;
        if( target == 0 )
        {
            return FAR_CROSSINGS_WITHOUT_TARGET;
        }
        return static_cast< index_t >( std::min< double >(
            FAR_CROSSINGS_MOST, FAR_CROSSINGS_TARGETS * static_cast< double >( target ) ) );
    }

    bool is_deep_run( index_t target, index_t input_triangles )
    {
        return target > 0 && target < WIDEN_BELOW * input_triangles;
    }

    // Planes weighed by area alone leave a lower mean distance: at 10% of
    // 27 meshes the median mean distance fell by 5%, the largest rose by
    // 14% (a femur 0.82% to 1.47% of the diagonal). Not in deep runs,
    // where among the few triangles left the small ones' light planes sent
    // a turbine at 1% from 4.5% to 5.2% of the diagonal and a CAD blade
    // from 0.020% to 0.079%; not with a bound, which the floor keeps.
    PlaneWeights plane_weights_for( const SimplifyOptions& options, index_t input_triangles )
    {
        const bool area = options.placement == Placement::optimal && !options.max_error
                          && options.target_triangles
                          && !is_deep_run( *options.target_triangles, input_triangles );
        return area ? PlaneWeights::by_area : PlaneWeights::at_least_one;
    }

    void QuadricRun::lock_seams()
    {
        // Border vertices sharing their position with another border
        // vertex: the two sides of a texture seam, or of a crack. Sliding
        // each side on its own would open the seam.
        twins_.assign( mesh_.nb_vertices(), NO_ID );
        std::vector< index_t > border;
        for( index_t v = 0; v < mesh_.nb_vertices(); v++ )
        {
            if( modifier_.is_border_vertex( v ) )
            {
                border.push_back( v );
            }
        }
        const auto key = [this]( index_t v )
        {
            const auto& p = mesh_.point( v );
            return std::make_tuple( p.value( 0 ), p.value( 1 ), p.value( 2 ) );
        };
        std::sort( border.begin(),
                   border.end(),
                   [&key]( index_t a, index_t b )
                   { return key( a ) < key( b ); } );
        for( std::size_t i = 0; i < border.size(); )
        {
            auto j = i + 1;
            while( j < border.size() && key( border[j] ) == key( border[i] ) )
            {
                j++;
            }
            if( j - i > 1 )
            {
                for( auto k = i; k < j; k++ )
                {
                    modifier_.lock_vertex( border[k] );
                }
            }
            // Two copies: the two sides of a seam, which may go together.
            if( j - i == 2 )
            {
                twins_[border[i]] = border[i + 1];
                twins_[border[i + 1]] = border[i];
            }
            i = j;
        }
        // No pair: no seam to follow, and no lookups per edge.
        if( std::none_of( twins_.begin(), twins_.end(),
                [&]( index_t twin ) { return twin != NO_ID; } ) )
        {
            twins_.clear();
        }
    }


    bool QuadricRun::on_border_edge( index_t a, index_t b ) const
    {
        index_t nb = 0;
        for( const auto& corner : mesh_.polygons_around_vertex( a ) )
        {
            for( local_index_t k = 0; k < 3; k++ )
            {
                nb += mesh_.polygon_vertex( { corner.polygon, k } ) == b;
            }
        }
        return nb == 1;
    }


    index_t QuadricRun::seam_twin_edge( index_t edge ) const
    {
        if( twins_.empty() )
        {
            return NO_ID;
        }
        const auto& ends = mesh_.edges().edge_vertices( edge );
        const auto a = twins_[ends[0]];
        const auto b = twins_[ends[1]];
        if( a == NO_ID || b == NO_ID || !modifier_.is_vertex_locked( ends[0] )
            || !modifier_.is_vertex_locked( ends[1] ) )
        {
            return NO_ID;
        }
        const auto twin = mesh_.edge_from_vertices( a, b );
        if( twin == NO_ID || !modifier_.is_edge_active( twin )
            || !on_border_edge( ends[0], ends[1] ) || !on_border_edge( a, b ) )
        {
            return NO_ID;
        }
        return twin;
    }


    index_t QuadricRun::seam_placements( index_t edge,
        index_t twin,
        Modifier::Placements& out ) const
    {
        // Points on the edge, both sides' errors added: the seam keeps its
        // line, and both sides go to one point.
        const auto& ends = mesh_.edges().edge_vertices( edge );
        const auto& p0 = mesh_.point( ends[0] );
        const auto& p1 = mesh_.point( ends[1] );
        std::array< Modifier::Placement, 5 > all;
        const double ts[5] = { 0.5, 0, 1, 0.25, 0.75 };
        for( index_t k = 0; k < 5; k++ )
        {
            Point< 3 > point;
            for( index_t i = 0; i < 3; i++ )
            {
                point.set_value( i, ( 1 - ts[k] ) * p0.value( i ) + ts[k] * p1.value( i ) );
            }
            const auto e0 = modifier_.collapse_error( edge, point );
            const auto e1 = modifier_.collapse_error( twin, point );
            all[k] = { point, point == p1 && point != p0 ? ends[1] : ends[0],
                e0 * e0 + e1 * e1 };
        }
        std::stable_sort( all.begin(), all.end(),
            []( const Modifier::Placement& x,
                const Modifier::Placement& y ) {
                return x.error2 < y.error2;
            } );
        std::copy( all.begin(), all.begin() + out.size(), out.begin() );
        return static_cast< index_t >( out.size() );
    }


    bool QuadricRun::collapse_seam( index_t edge,
        index_t twin,
        const Modifier::Placement& placement,
        Modifier::CollapseEdgeInfo& info,
        Modifier::CollapseEdgeInfo& twin_info )
    {
        const auto ends = mesh_.edges().edge_vertices( edge );
        const auto twin_ends = mesh_.edges().edge_vertices( twin );
        // The two sides must be apart (no triangle holds a vertex of each),
        // so that collapsing one leaves the other's test true.
        for( const auto v : ends )
        {
            for( const auto& corner : mesh_.polygons_around_vertex( v ) )
            {
                for( local_index_t k = 0; k < 3; k++ )
                {
                    const auto w = mesh_.polygon_vertex( { corner.polygon, k } );
                    if( w == twin_ends[0] || w == twin_ends[1] )
                    {
                        return false;
                    }
                }
            }
        }
        const std::array< index_t, 4 > seam{ { ends[0], ends[1], twin_ends[0],
            twin_ends[1] } };
        for( const auto v : seam )
        {
            modifier_.unlock_vertex( v );
        }
        // The twin keeps the copy of the vertex that stays when it stays
        // in place; a point inside the edge moves the twin's first end.
        const auto& point = placement.point;
        const auto twin_kept = point == mesh_.point( placement.kept )
                                   ? twins_[placement.kept]
                                   : twin_ends[0];
        bool done = modifier_.is_collapse_valid( twin, twin_kept, point )
                    && modifier_.collapse_edge_if_valid( edge, placement.kept, point, info );
        if( done )
        {
            twin_info = modifier_.collapse_edge( twin, twin_kept, point );
            twins_[info.remaining_vertex] = twin_info.remaining_vertex;
            twins_[twin_info.remaining_vertex] = info.remaining_vertex;
        }
        for( const auto v : seam )
        {
            if( modifier_.is_vertex_active( v ) )
            {
                modifier_.lock_vertex( v );
            }
        }
        return done;
    }


    QuadricRun::QuadricRun( TriangulatedSurface< 3 >& mesh,
        TriangulatedSurfaceModifier< 3 >& modifier,
        MergeRecord* merges,
        SimplifyCounts& counts,
        const SimplifyOptions& options,
        index_t target )
        : mesh_( mesh ),
          modifier_( modifier ),
          merges_( merges ),
          counts_( counts ),
          target_( target ),
          cap_( options.max_error.value_or( INFINITE ) ),
          cap2_( cap_ * cap_ ),
          input_triangles_( mesh.nb_polygons() ),
          triangles_( input_triangles_ ),
          nb_edges_( mesh.edges().nb_edges() ),
          watch_from_( far_crossings_watched_from( target ) ),
          widened_at_( input_triangles_ )
    {
        strict_ = modifier_.limits();
        strict_.max_error = cap_;
        strict_.max_normal_turn_degrees = TURN_DEGREES;
        strict_.refuse_folds = true;
        strict_.fold_check_turn_degrees = FOLD_CHECK_TURN_DEGREES;
        strict_.vertices_move = true;
        strict_.borders_slide = !options.lock_borders;
        strict_.crease_turn_degrees = CREASE_TURN_DEGREES;
        strict_.min_angle_free_error = MIN_ANGLE_FREE_ERROR;
        relaxed_ = strict_;
        relaxed_.crease_turn_degrees = 180;
        // Collapses keep every vertex on the border or off it.
        modifier_.remember_borders();
        if( !options.lock_borders )
        {
            modifier_.add_border_planes( BORDER_WEIGHT );
            lock_seams();
        }
        const auto nb_creases = modifier_.add_crease_planes(
            CREASE_DIHEDRAL_DEGREES, CREASE_MIN_LENGTH, CREASE_WEIGHT );
        if( nb_creases > 0 )
        {
            strict_.min_angle_free_error = CREASED_MIN_ANGLE_FREE_ERROR;
            relaxed_.min_angle_free_error = CREASED_MIN_ANGLE_FREE_ERROR;
        }
        const auto fewest = fewest_triangles( mesh_ );
        if( target_ > 0 && target_ < fewest )
        {
            out_of_reach_ = fewest;
        }
        // Placements dearer than the next candidate wait for their turn
        // (in run()), except when the target is out of the topology's
        // reach: on a scan with 106 holes and a model of 54 pieces, both
        // stopping far above their target, waiting gathered the dearest
        // collapses at the end of the run and doubled the distance (2.05%
        // to 3.2% and 7.2% to 16%).
        defer_dearer_ = target_ == 0 || target_ >= fewest;
        deep_ = is_deep_run( target_, input_triangles_ );
        may_widen_ = deep_ && target_ >= fewest;
        keep_volume_ = !deep_ || ( target_ >= fewest && nb_creases == 0 );
        if( deep_ && merges_ )
        {
            // For the fit that ends the run, while the surface is the input.
            merges_->keep_areas( mesh_ );
        }
        // In deep runs a crossing already there is no fold: a scanned head
        // whose face cuts through itself kept the face's triangles, every
        // collapse there keeping a crossing, while the rest was used up
        // (at 1%: 331 triangles left for 259, 19.9% of the diagonal away;
        // with the rule, 2.5%, and a figure's 2.6% went to 1.4%). At 10%
        // it moved two meshes of 27 by 10% and 44%, either way: not there.
        strict_.new_folds_only = deep_;
        relaxed_.new_folds_only = deep_;
        modifier_.set_limits( strict_ );
        normals_ = mesh_.vertex_attribute_manager()
                       .find_attribute< VariableAttribute< std::array< double, 3 > > >(
                           file_attribute::NORMAL );
        const double diagonal = merges_ ? merges_->diagonal() : 0.;
        inverse_diagonal2_ = diagonal > 0 && std::isfinite( diagonal )
                                 ? 1. / ( diagonal * diagonal )
                                 : 0.;
    }

    HOT_INLINE double QuadricRun::key( index_t edge, double error2 ) const
    {
        const auto& ends = mesh_.edges().edge_vertices( edge );
        const auto length2 = inverse_diagonal2_
                             * Vector< 3 >{ mesh_.point( ends[0] ), mesh_.point( ends[1] ) }
                                   .length2();
        // Below every other key: no edge is longer than the diagonal.
        return error2 <= EXACT_ERROR2 ? EXACT_ERROR2 * length2
                                      : error2 + LENGTH_WEIGHT * length2;
    }

    HOT_INLINE void QuadricRun::rank( index_t edge )
    {
        if( !modifier_.is_edge_active( edge ) )
        {
            heap_.remove( edge );
            return;
        }
        counts_.evaluations++;
        const auto twin = seam_twin_edge( edge );
        if( twin != NO_ID )
        {
            // A seam pair is queued under its smaller edge.
            const auto first = std::min( edge, twin );
            heap_.remove( std::max( edge, twin ) );
            seam_placements( first, std::max( edge, twin ), placements_ );
            heap_.set( first, key( first, placements_[0].error2 ) );
            return;
        }
        if( modifier_.collapse_placements( edge, placements_ ) == 0 )
        {
            heap_.remove( edge );
            return;
        }
        heap_.set( edge, key( edge, placements_[0].error2 ) );
    }

    void QuadricRun::queue_all()
    {
        heap_ = EdgeHeap{ nb_edges_ };
        // The first ranking reads only the input, so it is spread over the
        // cores (a tenth of a 1.4M-triangle run on one); NaN for an edge
        // with no placement.
        std::vector< float > first_keys( nb_edges_ );
        for_each_range( nb_edges_, 1u << 15,
            [&]( std::size_t begin, std::size_t end ) {
                Modifier::Placements own;
                for( auto e = static_cast< index_t >( begin ); e < end; e++ )
                {
                    first_keys[e] =
                        modifier_.is_edge_active( e )
                                && modifier_.collapse_placements( e, own ) > 0
                            ? static_cast< float >( key( e, own[0].error2 ) )
                            : std::numeric_limits< float >::quiet_NaN();
                }
            } );
        std::vector< index_t > seam_edges;
        for( index_t e = 0; e < nb_edges_; e++ )
        {
            if( !modifier_.is_edge_active( e ) )
            {
                continue;
            }
            if( !std::isnan( first_keys[e] ) )
            {
                counts_.evaluations++;
                heap_.append( e, first_keys[e] );
            }
            else if( !twins_.empty() )
            {
                const auto& ends = mesh_.edges().edge_vertices( e );
                if( twins_[ends[0]] != NO_ID && twins_[ends[1]] != NO_ID )
                {
                    seam_edges.push_back( e );
                }
            }
        }
        first_keys = {};
        heap_.order();
        for( const auto e : seam_edges )
        {
            rank( e );
        }
        counts_.peak_queue =
            std::max< std::uint64_t >( counts_.peak_queue, heap_.size() );
        refused_.assign( nb_edges_, false );
        refused_around_.assign( mesh_.nb_vertices(), 0 );
        turn_refused_ = EdgeHeap{ may_widen_ ? nb_edges_ : 0 };
    }

    HOT_INLINE bool QuadricRun::unrefuse( index_t edge )
    {
        if( !refused_[edge] )
        {
            return false;
        }
        refused_[edge] = false;
        if( may_widen_ )
        {
            turn_refused_.remove( edge );
        }
        for( const auto v : mesh_.edges().edge_vertices( edge ) )
        {
            refused_around_[v] -= refused_around_[v] > 0;
        }
        return true;
    }

    HOT_INLINE void QuadricRun::refuse( index_t edge )
    {
        refused_[edge] = true;
        for( const auto v : mesh_.edges().edge_vertices( edge ) )
        {
            refused_around_[v] += refused_around_[v] < 0xffff;
        }
    }

    void QuadricRun::retry_around( index_t vertex )
    {
        if( refused_around_[vertex] == 0 )
        {
            return;
        }
        for( const auto& corner : mesh_.polygons_around_vertex( vertex ) )
        {
            for( const auto& side : { PolygonEdge{ corner },
                     PolygonEdge{ mesh_.previous_polygon_vertex( corner ) } } )
            {
                const auto edge = mesh_.polygon_edge( side );
                if( edge < nb_edges_ && unrefuse( edge ) )
                {
                    rank( edge );
                }
            }
        }
    }

    void QuadricRun::merge_into( const Modifier::CollapseEdgeInfo& done,
        const std::array< index_t, 2 >& ends,
        const std::array< Point< 3 >, 2 >& before )
    {
        const auto keep = done.remaining_vertex;
        carry_attributes( keep, done.removed_vertex, before[ends[0] == keep ? 0 : 1],
            before[ends[0] == keep ? 1 : 0], done.point );
        if( merges_ )
        {
            merges_->merged( done.removed_vertex, keep );
            // The apex of a comb's tooth lay at a copy that stays; its
            // input vertices are measured from the merged one.
            if( done.removed_apex != NO_ID )
            {
                merges_->merged( done.removed_apex, keep );
            }
        }
    }

    double QuadricRun::done_error2( const Modifier::CollapseEdgeInfo& done,
        const Modifier::Placement& placement ) const
    {
        if( done.point == placement.point )
        {
            return placement.error2;
        }
        const auto error = modifier_.vertex_error( done.remaining_vertex );
        return error * error;
    }

    void QuadricRun::settle( const Modifier::CollapseEdgeInfo& done,
        const std::array< index_t, 2 >& ends,
        const std::array< Point< 3 >, 2 >& before )
    {
        const auto keep = done.remaining_vertex;
        merge_into( done, ends, before );
        // The collapsed edge and the merged twins are gone.
        for( const auto edge : done.removed_edges )
        {
            heap_.remove( edge );
            if( may_widen_ )
            {
                turn_refused_.remove( edge );
            }
        }
        refused_around_[keep] = 0;
        for( const auto& entry : done.edges_to_update )
        {
            unrefuse( entry.edge );
            rank( entry.edge );
        }
        for( const auto& entry : done.edges_to_update )
        {
            retry_around( entry.vertex );
        }
    }

    bool QuadricRun::widen_turn()
    {
        if( !( may_widen_ && nb_widened_ < WIDER_TURN_DEGREES.size()
                && !turn_refused_.empty()
                && triangles_ < WIDEN_BELOW * input_triangles_
                && ( heap_.empty()
                     || ( triangles_ <= WIDEN_AFTER * widened_at_
                          && heap_.top().cost > WIDEN_JUMP2 * turn_refused_.top().cost ) ) ) )
        {
            return false;
        }
        strict_.max_normal_turn_degrees = WIDER_TURN_DEGREES[nb_widened_];
        relaxed_.max_normal_turn_degrees = WIDER_TURN_DEGREES[nb_widened_];
        nb_widened_++;
        widened_at_ = triangles_;
        modifier_.set_limits( is_relaxed_ ? relaxed_ : strict_ );
        // Refused edges may pass now, and deferred ones may take their best
        // placement.
        for( index_t e = 0; e < nb_edges_; e++ )
        {
            if( modifier_.is_edge_active( e ) )
            {
                unrefuse( e );
                rank( e );
            }
        }
        return true;
    }

    //  queue every edge (a seam pair once) by the error of its best placement
    //  until the target, the cap or an empty queue:
    //      pop the cheapest edge
    //      try its placements, best first; refused: remember it
    //      collapsed: attributes follow the point, the removed edges leave
    //      the queue, the edges around the remaining vertex are ranked
    //      again, and so are refused edges around its ring
    SimplifyStop QuadricRun::run( SimplifyObserver& observer )
    {
        if( target_ > 0 && input_triangles_ >= PASSES_FROM
            && !collapse_in_passes( passes_until(), observer ) )
        {
            return SimplifyStop::cancelled;
        }
        // Moved vertices keep the volume from here on (not in the passes).
        if( keep_volume_ )
        {
            strict_.keep_volume_share = MAX_VOLUME_MOVE;
            relaxed_.keep_volume_share = MAX_VOLUME_MOVE;
            modifier_.set_limits( is_relaxed_ ? relaxed_ : strict_ );
        }
        queue_all();
        const double relax_above2 = CREASE_STRICT_BELOW * CREASE_STRICT_BELOW;
        Modifier::CollapseEdgeInfo info;
        Modifier::CollapseEdgeInfo twin_info;
        while( true )
        {
            if( triangles_ <= target_ )
            {
                return SimplifyStop::target_reached;
            }
            if( !watch_asked_ && triangles_ <= watch_from_ )
            {
                watch_asked_ = true;
                modifier_.watch_far_crossings();
            }
            if( widen_turn() )
            {
                continue;
            }
            if( heap_.empty() )
            {
                break;
            }
            // The key's length term is below LENGTH_WEIGHT (no edge is
            // longer than the diagonal).
            if( heap_.top().cost > cap2_ + LENGTH_WEIGHT )
            {
                break;
            }
            const auto top = heap_.pop();
            counts_.pops++;
            if( !modifier_.is_edge_active( top.edge ) )
            {
                counts_.removed_edge_pops++;
                continue;
            }
            const auto ends = mesh_.edges().edge_vertices( top.edge );
            const std::array< Point< 3 >, 2 > before{
                { mesh_.point( ends[0] ), mesh_.point( ends[1] ) } };
            const auto twin = seam_twin_edge( top.edge );
            const auto nb = twin == NO_ID
                                ? modifier_.collapse_placements( top.edge, placements_ )
                                : seam_placements( top.edge, twin, placements_ );
            const bool relax = nb > 0 && placements_[0].error2 > relax_above2;
            if( relax != is_relaxed_ )
            {
                modifier_.set_limits( relax ? relaxed_ : strict_ );
                is_relaxed_ = relax;
            }
            const auto twin_ends = twin == NO_ID
                                       ? std::array< index_t, 2 >{ { NO_ID, NO_ID } }
                                       : mesh_.edges().edge_vertices( twin );
            index_t chosen = NO_ID;
            bool deferred = false;
            for( index_t k = 0; k < nb && placements_[k].error2 <= cap2_; k++ )
            {
                // A placement dearer than the next candidate is not taken
                // now: the edge waits at that cost, so that collapses run
                // in the order of what they cost, not of what their refused
                // best placement would have (a figure at 1% lost an arm to
                // one such collapse, seven times dearer than any before).
                if( defer_dearer_ && k > 0 && twin == NO_ID && !heap_.empty()
                    && static_cast< float >( key( top.edge, placements_[k].error2 ) )
                           > heap_.top().cost )
                {
                    if( modifier_.is_collapse_valid(
                            top.edge, placements_[k].kept, placements_[k].point ) )
                    {
                        heap_.set( top.edge, key( top.edge, placements_[k].error2 ) );
                        deferred = true;
                        break;
                    }
                    continue;
                }
                if( twin == NO_ID
                        ? modifier_.collapse_edge_if_valid( top.edge,
                            placements_[k].kept, placements_[k].point, info )
                        : collapse_seam( top.edge, twin, placements_[k], info, twin_info ) )
                {
                    chosen = k;
                    break;
                }
            }
            if( deferred )
            {
                continue;
            }
            if( chosen == NO_ID )
            {
                counts_.refusals++;
                // Refused for its cost: the bound stops the run, whatever
                // else is refused.
                capped_ = capped_ || ( nb > 0 && placements_[0].error2 > cap2_ );
                if( may_widen_ && twin == NO_ID && nb > 0 )
                {
                    auto unlimited = is_relaxed_ ? relaxed_ : strict_;
                    unlimited.max_normal_turn_degrees = 180;
                    unlimited.crease_turn_degrees = 180;
                    modifier_.set_limits( unlimited );
                    if( modifier_.is_collapse_valid(
                            top.edge, placements_[0].kept, placements_[0].point ) )
                    {
                        turn_refused_.set( top.edge, key( top.edge, placements_[0].error2 ) );
                    }
                    modifier_.set_limits( is_relaxed_ ? relaxed_ : strict_ );
                }
                refuse( top.edge );
                if( twin != NO_ID )
                {
                    refuse( twin );
                }
                continue;
            }
            // A copy: settling ranks the edges around, which overwrites the
            // placements (the seam twin's attributes were carried to the
            // point of the last edge ranked, not to this one).
            const auto placed = placements_[chosen];
            settle( info, ends, before );
            auto removed = info.nb_removed_triangles;
            if( twin != NO_ID )
            {
                settle( twin_info, twin_ends, before );
                removed += twin_info.nb_removed_triangles;
            }
            if( !collapsed( removed, done_error2( info, placed ), observer ) )
            {
                return SimplifyStop::cancelled;
            }
        }
        if( triangles_ <= target_ )
        {
            return SimplifyStop::target_reached;
        }
        return heap_.empty() && !capped_ ? SimplifyStop::nothing_left
                                         : SimplifyStop::bound_reached;
    }

    index_t QuadricRun::fit_to_input()
    {
        if( !deep_ || merges_ == nullptr )
        {
            return 0;
        }
        auto limits = strict_;
        limits.max_normal_turn_degrees = TURN_DEGREES;
        modifier_.set_limits( limits );
        // Moves refuse only the crossings they would make: a surface
        // that crosses itself already is watched too.
        modifier_.watch_far_crossings( true );
        return merges_->fit( mesh_, modifier_, FIT_ROUNDS );
    }

    bool QuadricRun::collapsed(
        index_t removed, double error2, SimplifyObserver& observer )
    {
        counts_.collapses++;
        last_cost_ = std::sqrt( std::max( 0., error2 ) );
        const auto previous = triangles_;
        triangles_ -= removed;
        observer.collapsed( triangles_, last_cost_ );
        return previous / PROGRESS_STEP == triangles_ / PROGRESS_STEP
               || observer.progressed( triangles_ );
    }

    index_t QuadricRun::passes_until() const
    {
        return static_cast< index_t >( std::min< double >( input_triangles_,
            std::max( WIDEN_BELOW * input_triangles_,
                PASSES_UNTIL * std::max( target_, out_of_reach_ ) ) ) );
    }

    bool QuadricRun::collapse_in_passes( index_t until, SimplifyObserver& observer )
    {
        const double relax_above2 = CREASE_STRICT_BELOW * CREASE_STRICT_BELOW;
        // The pass that last moved each vertex.
        std::vector< std::uint32_t > moved_in( mesh_.nb_vertices(), 0 );
        std::vector< float > keys( nb_edges_ );
        std::vector< std::uint64_t > order;
        std::vector< std::uint64_t > scratch;
        Modifier::CollapseEdgeInfo info;
        for( std::uint32_t pass = 1; triangles_ > until; pass++ )
        {
            // Every edge ranked at once, a seam pair left to the queue; after
            // the first pass, only the edges an end of which moved (the
            // others' ends, quadrics and positions are as they were).
            for_each_range( nb_edges_, 1u << 15,
                [&]( std::size_t begin, std::size_t end ) {
                    Modifier::Placements own;
                    for( auto e = static_cast< index_t >( begin ); e < end; e++ )
                    {
                        if( pass > 1 && !std::isnan( keys[e] ) )
                        {
                            if( !modifier_.is_edge_active( e ) )
                            {
                                keys[e] = std::numeric_limits< float >::quiet_NaN();
                                continue;
                            }
                            const auto& ends = mesh_.edges().edge_vertices( e );
                            if( moved_in[ends[0]] != pass - 1
                                && moved_in[ends[1]] != pass - 1 )
                            {
                                continue;
                            }
                        }
                        keys[e] = modifier_.is_edge_active( e )
                                          && seam_twin_edge( e ) == NO_ID
                                          && modifier_.collapse_placements( e, own ) > 0
                                          && own[0].error2 <= cap2_
                                      ? static_cast< float >(
                                          std::max( 0., key( e, own[0].error2 ) ) )
                                      : std::numeric_limits< float >::quiet_NaN();
                    }
                } );
            order.clear();
            for( index_t e = 0; e < nb_edges_; e++ )
            {
                if( !std::isnan( keys[e] ) )
                {
                    std::uint32_t bits;
                    std::memcpy( &bits, &keys[e], sizeof bits );
                    order.push_back( ( std::uint64_t{ bits } << 32 ) | e );
                }
            }
            counts_.evaluations += order.size();
            sort_by_key( order, scratch );
            const auto edge_at = [&order]( std::size_t i ) {
                return static_cast< index_t >( order[i] & 0xffffffffu );
            };
            // Whether the edge is still there with neither end moved.
            const auto may_go = [&]( index_t edge ) {
                if( !modifier_.is_edge_active( edge ) )
                {
                    return false;
                }
                const auto& ends = mesh_.edges().edge_vertices( edge );
                return moved_in[ends[0]] != pass && moved_in[ends[1]] != pass;
            };
            const std::size_t goal = ( triangles_ - until ) / 2 + 1;
            const float limit = goal < order.size()
                                    ? static_cast< float >(
                                        PASS_COST_SPREAD * key_of( order[goal] ) )
                                    : std::numeric_limits< float >::infinity();
            std::size_t nb_collapses = 0;
            for( std::size_t i = 0; i < order.size() && triangles_ > until
                                    && nb_collapses < goal;
                 i++ )
            {
                const auto edge = edge_at( i );
                if( key_of( order[i] ) > limit )
                {
                    break;
                }
                // The candidates are in no order of memory. Steps ahead,
                // ask for an edge's ends, then for their marks of this pass,
                // then, unless it is to be passed over, for what its ends
                // hold, last for the first triangle around each.
                if( i + 3 * AHEAD < order.size() )
                {
                    __builtin_prefetch( &mesh_.edges().edge_vertices( edge_at( i + 3 * AHEAD ) ) );
                }
                if( i + 2 * AHEAD < order.size() )
                {
                    for( const auto v : mesh_.edges().edge_vertices( edge_at( i + 2 * AHEAD ) ) )
                    {
                        __builtin_prefetch( &moved_in[v] );
                    }
                }
                if( i + AHEAD < order.size() && may_go( edge_at( i + AHEAD ) ) )
                {
                    for( const auto v : mesh_.edges().edge_vertices( edge_at( i + AHEAD ) ) )
                    {
                        modifier_.prefetch_vertex( v );
                    }
                }
                if( i + AHEAD / 2 < order.size() && may_go( edge_at( i + AHEAD / 2 ) ) )
                {
                    for( const auto v : mesh_.edges().edge_vertices( edge_at( i + AHEAD / 2 ) ) )
                    {
                        modifier_.prefetch_first_triangle( v );
                    }
                }
                counts_.pops++;
                if( !may_go( edge ) )
                {
                    continue;
                }
                const auto ends = mesh_.edges().edge_vertices( edge );
                const std::array< Point< 3 >, 2 > before{
                    { mesh_.point( ends[0] ), mesh_.point( ends[1] ) } };
                const auto nb = modifier_.collapse_placements( edge, placements_ );
                const bool relax = nb > 0 && placements_[0].error2 > relax_above2;
                if( relax != is_relaxed_ )
                {
                    modifier_.set_limits( relax ? relaxed_ : strict_ );
                    is_relaxed_ = relax;
                }
                // A dearer placement than the next candidate waits for the
                // next pass, as it would wait in the queue.
                const float next = i + 1 < order.size()
                                       ? key_of( order[i + 1] )
                                       : std::numeric_limits< float >::infinity();
                index_t chosen = NO_ID;
                for( index_t k = 0; k < nb && placements_[k].error2 <= cap2_; k++ )
                {
                    if( k > 0
                        && static_cast< float >( key( edge, placements_[k].error2 ) ) > next )
                    {
                        break;
                    }
                    if( modifier_.collapse_edge_if_valid(
                            edge, placements_[k].kept, placements_[k].point, info ) )
                    {
                        chosen = k;
                        break;
                    }
                }
                if( chosen == NO_ID )
                {
                    counts_.refusals++;
                    continue;
                }
                merge_into( info, ends, before );
                moved_in[info.remaining_vertex] = pass;
                nb_collapses++;
                if( !collapsed( info.nb_removed_triangles,
                        done_error2( info, placements_[chosen] ), observer ) )
                {
                    return false;
                }
            }
            // A pass that got little of its goal left hard collapses only:
            // the queue is the better judge of those.
            if( nb_collapses * 10 < goal )
            {
                break;
            }
        }
        return true;
    }

    void QuadricRun::carry_attributes(
        index_t keep,
        index_t gone,
        const Point< 3 >& keep_before,
        const Point< 3 >& gone_before,
        const Point< 3 >& point )
    {
        if( point == keep_before )
        {
            return;
        }
        // The point's parameter on the collapsed edge, from the vertex that
        // remains to the one that went.
        const Vector< 3 > along{ keep_before, gone_before };
        const auto length2 = along.length2();
        if( !( length2 > 0 ) )
        {
            return;
        }
        const auto t =
            std::min( 1.,
                      std::max( 0.,
                                Vector< 3 >{ keep_before, point }.dot( along ) /
                                    length2 ) );
        if( t == 0 )
        {
            return;
        }
        mesh_.vertex_attribute_manager().blend_values( keep, gone, t, keep );
        if( normals_ )
        {
            auto& normal = normals_->modify_value( keep );
            const auto length =
                std::sqrt( normal[0] * normal[0] + normal[1] * normal[1] +
                           normal[2] * normal[2] );
            if( length > 0 && std::isfinite( length ) )
            {
                for( auto& value : normal )
                {
                    value /= length;
                }
            }
        }
    }
} // namespace quarn
