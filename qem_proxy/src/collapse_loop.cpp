#include "qem_simplifier.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <absl/strings/str_cat.h>

#include <corvane/basic/logger.hpp>

#include "quadric_run.hpp"
#include "simplify_observer.hpp"

namespace quarn
{
    namespace
    {
        // Costs strictly inside this band are skipped.
        constexpr double SKIP_BAND_LOW = 1e-5;
        constexpr double SKIP_BAND_HIGH = 5e-4;
        // The running count assumes two triangles go per collapse.
        constexpr index_t TRIANGLES_PER_COLLAPSE = 2;

        // A target or a bound of the caller's: the error bound starts here and grows by this
        // factor per pass; above the switch the normal may turn up to the
        // relaxed limit. Measured against a quadric simplifier at the same
        // triangle counts (10% of 15 real meshes): finer steps or an earlier
        // start were no better, one pass at a bound found by bisection was
        // 2.7 times worse (order matters more than the final bound). With
        // the turn relaxed to 90 degrees a femur gained 26 self-intersecting
        // pairs and a cow's Hausdorff distance doubled; at 45 degrees the
        // median over 14 CGAL demo and bundled meshes was 1.07 times the
        // quadric simplifier's Hausdorff distance (worst 1.58), every mesh
        // reached its target, one gained 3 self-intersecting pairs; at 30
        // degrees the femur stopped at 17% of its triangles.
        constexpr double TARGET_FIRST_BOUND = 5e-4;
        constexpr double TARGET_BOUND_GROWTH = 1.19;
        constexpr double TARGET_RELAX_TURN_ABOVE = 0.01;
        constexpr double TARGET_RELAXED_TURN_DEGREES = 45;

        constexpr double INFINITE = std::numeric_limits< double >::infinity();

        /// A running sum of normals, added component by component in the
        /// order they come, from zero, as Vector::operator+= does.
        struct NormalSum
        {
            double value[3]{ 0, 0, 0 };

            void add( const std::array< double, 3 >& normal )
            {
                value[0] += normal[0];
                value[1] += normal[1];
                value[2] += normal[2];
            }
            /// sum / |sum| as Vector's division gives it; false where it
            /// refuses (length at most 1e-30, or not a number).
            bool normalized( std::array< double, 3 >& unit ) const
            {
                double length2 = 0;
                length2 += value[0] * value[0];
                length2 += value[1] * value[1];
                length2 += value[2] * value[2];
                const double length = std::sqrt( length2 );
                if( !( std::fabs( length ) > 1e-30 ) )
                {
                    return false;
                }
                unit = { value[0] / length, value[1] / length, value[2] / length };
                return true;
            }
        };

        double dot( const Vector< 3 >& a, const std::array< double, 3 >& b )
        {
            double result = 0;
            result += a.value( 0 ) * b[0];
            result += a.value( 1 ) * b[1];
            result += a.value( 2 ) * b[2];
            return result;
        }

        /// The triangles of the fan that do not hold `other`, as they are.
        void add_kept( const VertexFan& fan, index_t other, NormalSum& sum )
        {
            for( const auto& corner : fan.corners )
            {
                if( !corner.has_vertex( other ) && corner.has_normal )
                {
                    sum.add( corner.normal );
                }
            }
        }

        /// The triangles of the fan that do not hold `other`, with the fan's
        /// vertex at the point.
        void add_moved( const TriangulatedSurface< 3 >& mesh,
            const VertexFan& fan,
            index_t other,
            const Point< 3 >& point,
            NormalSum& sum )
        {
            std::array< double, 3 > normal;
            for( const auto& corner : fan.corners )
            {
                if( corner.has_vertex( other ) )
                {
                    continue;
                }
                if( corner_triangle_normal( point, mesh.point( corner.next ),
                        mesh.point( corner.previous ), corner.local, normal ) )
                {
                    sum.add( normal );
                }
            }
        }

        /// A name for the simplifier's normals that no attribute of the
        /// surface has: the caller's attributes, whatever their names, are
        /// never reused, overwritten or deleted.
        std::string scratch_normal_name( const AttributeManager& manager )
        {
            // The control character keeps it out of the way of names
            // people choose; the number, of names a file happened to hold.
            const std::string base = "\x01simplifier vertex normal";
            auto name = base;
            for( index_t n = 1; manager.attribute_exists( name ); n++ )
            {
                name = absl::StrCat( base, " ", n );
            }
            return name;
        }
    } // namespace

    bool in_skip_band( double cost )
    {
        return cost > SKIP_BAND_LOW && cost < SKIP_BAND_HIGH;
    }

    const char* to_string( Placement placement )
    {
        return placement == Placement::optimal ? "optimal" : "endpoint";
    }

    const char* to_string( SimplifyStop stop )
    {
        switch( stop )
        {
        case SimplifyStop::target_reached:
            return "target_reached";
        case SimplifyStop::bound_reached:
            return "bound_reached";
        case SimplifyStop::nothing_left:
            return "nothing_left";
        case SimplifyStop::cancelled:
            return "cancelled";
        }
        return "unknown";
    }

    QEMSimplifier::QEMSimplifier( TriangulatedSurface< 3 >& mesh, PlaneWeights weights )
        : mesh_( mesh ),
          scale_( mesh ),
          builder_( TriangulatedSurfaceBuilder< 3 >::create( mesh ) ),
          modifier_( mesh_, *builder_, weights )
    {
        mesh_.enable_edges();
    }

    QEMSimplifier::~QEMSimplifier()
    {
        // After a failure too: the scratch normals are the simplifier's.
        drop_normals();
    }

    const std::shared_ptr< NormalAttribute >& QEMSimplifier::vertex_normals()
    {
        if( !vertex_normals_ )
        {
            normal_name_ = scratch_normal_name( mesh_.vertex_attribute_manager() );
            vertex_normals_ =
                mesh_.vertex_attribute_manager()
                    .find_or_create_attribute< VariableAttribute,
                        absl::optional< Vector< 3 > > >( normal_name_,
                        absl::nullopt, AttributeProperties{ true, false } );
        }
        return vertex_normals_;
    }

    void QEMSimplifier::drop_normals()
    {
        if( vertex_normals_ )
        {
            vertex_normals_.reset();
            mesh_.vertex_attribute_manager().delete_attribute( normal_name_ );
        }
    }

    void QEMSimplifier::push_candidate( index_t edge )
    {
        if( !modifier_.is_edge_active( edge ) )
        {
            return;
        }
        CandidatePayload payload;
        const auto length = evaluate_collapse( edge, payload );
        candidates_.push( length, edge, payload );
        counts_.evaluations++;
        counts_.peak_queue = std::max< std::uint64_t >( counts_.peak_queue, candidates_.size() );
    }

    SimplifyCounts QEMSimplifier::counts() const
    {
        auto result = counts_;
        result.evaluation_corners = fans_.nb_corners_walked();
        result.validity_corners = modifier_.nb_corners_walked();
        return result;
    }

    void QEMSimplifier::seed_normals()
    {
        hub_normals_.clear();
        const auto& normals = vertex_normals();
        for( index_t v = 0; v < mesh_.nb_vertices(); v++ )
        {
            normals->modify_value( v ) = mesh_.polygon_vertex_normal( v );
        }
    }

    void QEMSimplifier::queue_live_edges()
    {
        fans_.clear();
        const auto nb_edges = mesh_.edges().nb_edges();
        // The fans of a few edges' ends are walked together first.
        constexpr index_t CHUNK = 16;
        std::array< index_t, 2 * CHUNK > ends;
        for( index_t first = 0; first < nb_edges; first += CHUNK )
        {
            const auto last = std::min( nb_edges, first + CHUNK );
            std::size_t nb_ends = 0;
            for( auto e = first; e < last; e++ )
            {
                if( modifier_.is_edge_active( e ) )
                {
                    for( const auto v : mesh_.edges().edge_vertices( e ) )
                    {
                        ends[nb_ends++] = v;
                    }
                }
            }
            fans_.prepare( mesh_, ends.data(), nb_ends );
            for( auto e = first; e < last; e++ )
            {
                push_candidate( e );
            }
        }
    }

    void QEMSimplifier::queue_edges_around(
        const TriangulatedSurfaceModifier< 3 >::CollapseEdgeInfo& info )
    {
        // The fans of the far ends are walked together first.
        constexpr std::size_t CHUNK = 31;
        std::array< index_t, CHUNK + 1 > ends;
        const auto& entries = info.edges_to_update;
        for( std::size_t first = 0; first < entries.size(); first += CHUNK )
        {
            const auto last = std::min( entries.size(), first + CHUNK );
            ends[0] = info.remaining_vertex;
            for( auto i = first; i < last; i++ )
            {
                ends[1 + i - first] = entries[i].vertex;
            }
            fans_.prepare( mesh_, ends.data(), 1 + last - first );
            for( auto i = first; i < last; i++ )
            {
                push_candidate( entries[i].edge );
            }
        }
    }

    // The normals after moving q onto p and p onto q from one walk of each
    // fan: a triangle holding both ends is one of those that vanish (each
    // fan holds every triangle of its vertex, once). Each is the unit sum,
    // in fan order, of the normals of the triangles that stay, the moved
    // vertex's with it at the other's position.
    double QEMSimplifier::evaluate_collapse(
        index_t edge, CandidatePayload& payload ) const
    {
        const auto vertices = mesh_.edges().edge_vertices( edge );
        const auto p = vertices[0];
        const auto q = vertices[1];
        const auto& normal_p = vertex_normals_->value( p );
        const auto& normal_q = vertex_normals_->value( q );
        // Read after the walks: on their way meanwhile.
        __builtin_prefetch( &normal_p );
        __builtin_prefetch( &normal_q );
        const auto& fan_p = fans_.fan( mesh_, p );
        const auto& fan_q = fans_.fan( mesh_, q );
        NormalSum sum_p;
        NormalSum sum_q;
        if( !fan_p.truncated && !fan_q.truncated )
        {
            add_kept( fan_p, q, sum_p );
            add_moved( mesh_, fan_q, p, mesh_.point( p ), sum_p );
            add_kept( fan_q, p, sum_q );
            add_moved( mesh_, fan_p, q, mesh_.point( q ), sum_q );
        }
        else
        {
            // At a hub, the triangles that stay come from its kept sum, and
            // those that would move with it are taken as they are: the
            // normal after moving a hub by one edge is not worth a walk of
            // its whole fan per edge (the validity test still checks every
            // triangle of a collapse it accepts).
            std::array< double, 3 > staying_p{};
            std::array< double, 3 > staying_q{};
            if( fan_p.truncated )
            {
                staying_p = staying_at_hub( p, q, fan_q );
            }
            if( fan_q.truncated )
            {
                staying_q = staying_at_hub( q, p, fan_p );
            }
            if( fan_p.truncated )
            {
                sum_p.add( staying_p );
            }
            else
            {
                add_kept( fan_p, q, sum_p );
            }
            if( fan_q.truncated )
            {
                sum_p.add( staying_q );
                sum_q.add( staying_q );
            }
            else
            {
                add_moved( mesh_, fan_q, p, mesh_.point( p ), sum_p );
                add_kept( fan_q, p, sum_q );
            }
            if( fan_p.truncated )
            {
                sum_q.add( staying_p );
            }
            else
            {
                add_moved( mesh_, fan_p, q, mesh_.point( q ), sum_q );
            }
        }
        std::array< double, 3 > after_p{};
        std::array< double, 3 > after_q{};
        const bool has_after_p = sum_p.normalized( after_p );
        const bool has_after_q = sum_q.normalized( after_q );
        if( normal_p && normal_q && has_after_p && has_after_q )
        {
            const auto dp = 1.0 - dot( *normal_p, after_p );
            const auto dq = 1.0 - dot( *normal_q, after_q );
            const auto length = mesh_.edge_length( vertices );
            payload.cost = length * ( dp > dq ? dq : dp );
            if( dq > dp )
            {
                payload.kept_vertex = p;
                payload.set_normal( after_p );
            }
            else
            {
                payload.kept_vertex = q;
                payload.set_normal( after_q );
            }
            return length;
        }
        payload.cost = 0.;
        payload.kept_vertex = p;
        if( has_after_p )
        {
            payload.set_normal( after_p );
        }
        else
        {
            payload.clear_normal();
        }
        return 0.;
    }

    std::array< double, 3 > QEMSimplifier::staying_at_hub(
        index_t hub, index_t other, const VertexFan& other_fan ) const
    {
        auto staying = hub_normals_.sum( mesh_, hub );
        // The triangles on the edge, from the other end's fan; when it is a
        // hub too, from a walk of this one.
        const VertexFan* fan = &other_fan;
        auto shared_with = hub;
        if( other_fan.truncated )
        {
            walk_fan( mesh_, hub, hub_fan_ );
            fan = &hub_fan_;
            shared_with = other;
        }
        for( const auto& corner : fan->corners )
        {
            if( corner.has_vertex( shared_with ) && corner.has_normal )
            {
                for( index_t i = 0; i < 3; i++ )
                {
                    staying[i] -= corner.normal[i];
                }
            }
        }
        return staying;
    }

    CollapseCandidate QEMSimplifier::evaluate_collapse( index_t edge )
    {
        vertex_normals();
        fans_.clear();
        hub_normals_.clear();
        CandidatePayload payload;
        const auto length = evaluate_collapse( edge, payload );
        CollapseCandidate candidate{ edge, payload.cost, length,
            mesh_.point( payload.kept_vertex ), absl::nullopt };
        if( payload.has_normal() )
        {
            candidate.normal = payload.normal_or_zero();
        }
        return candidate;
    }

    //  while queue not empty:
    //      c = pop
    //      skip if edge inactive, cost in band, or collapse invalid
    //      v = collapse(c.edge, c.point); normal[v] = c.normal or 0
    //      push_candidate(e) for every edge reported around v
    //      nb_active_polygons -= 2; progress every 10000
    //      stop at the target or when the progress callback says so
    void QEMSimplifier::collapse_queued( Pass& pass, SimplifyObserver& observer )
    {
        const auto max_error = modifier_.limits().max_error;
        TriangulatedSurfaceModifier< 3 >::CollapseEdgeInfo info;
        while( !candidates_.empty() )
        {
            if( !pass.crossings_asked && triangles_ <= pass.watch_crossings_from )
            {
                pass.crossings_asked = true;
                modifier_.watch_far_crossings();
            }
            // The cost of an entry of a removed edge is read only if it turns
            // out to be the last one popped: no push comes between, so its
            // released slot still holds it.
            const auto key = candidates_.pop();
            counts_.pops++;
            if( !modifier_.is_edge_active( key.edge ) )
            {
                counts_.removed_edge_pops++;
                candidates_.release( key.slot );
                unread_cost_slot_ = key.slot;
                continue;
            }
            const auto candidate = candidates_.payload( key.slot );
            candidates_.release( key.slot );
            // The next candidate's rest is needed after this one's work.
            candidates_.prefetch_top_payload();
            last_cost_ = candidate.cost;
            unread_cost_slot_ = NO_ID;
            if( pass.skip_band && in_skip_band( candidate.cost ) )
            {
                counts_.band_skips++;
                continue;
            }
            if( !modifier_.collapse_edge_if_valid( key.edge, candidate.kept_vertex, info ) )
            {
                counts_.refusals++;
                if( pass.watch_bound )
                {
                    const auto error = modifier_.collapse_error(
                        key.edge, mesh_.point( candidate.kept_vertex ) );
                    if( error > max_error )
                    {
                        pass.min_refused_error =
                            std::min( pass.min_refused_error, error );
                    }
                }
                continue;
            }
            fans_.clear();
            hub_normals_.forget( info.remaining_vertex );
            for( const auto& entry : info.edges_to_update )
            {
                hub_normals_.forget( entry.vertex );
                // The evaluations below read the far ends' normals, fans and
                // positions: ask for them all at once.
                __builtin_prefetch( &vertex_normals_->value( entry.vertex ) );
                __builtin_prefetch( &mesh_.polygon_around_vertex( entry.vertex ) );
                __builtin_prefetch( &mesh_.point( entry.vertex ) );
            }
            vertex_normals_->modify_value( info.remaining_vertex ) =
                candidate.normal_or_zero();
            if( merges_ )
            {
                merges_->merged( info.removed_vertex, info.remaining_vertex );
            }
            queue_edges_around( info );
            pass.nb_collapses++;
            counts_.collapses++;
            counted_triangles_ -= TRIANGLES_PER_COLLAPSE;
            observer.collapsed( counted_triangles_, candidate.cost );
            const auto before = triangles_;
            triangles_ -= info.nb_removed_triangles;
            if( before / PROGRESS_STEP != triangles_ / PROGRESS_STEP
                && !observer.progressed( triangles_ ) )
            {
                pass.cancelled = true;
                return;
            }
            if( triangles_ <= pass.target )
            {
                pass.target_reached = true;
                return;
            }
        }
        if( unread_cost_slot_ != NO_ID )
        {
            last_cost_ = candidates_.payload( unread_cost_slot_ ).cost;
            unread_cost_slot_ = NO_ID;
        }
    }

    double QEMSimplifier::error_reached() const
    {
        return merges_ ? merges_->largest_distance( mesh_, modifier_ ) : 0.;
    }

    void QEMSimplifier::strip()
    {
        modifier_.clean();
        Logger::log_debug(
            absl::StrCat( "mesh_.nb_polygons()", " = ", mesh_.nb_polygons() ) );
        mesh_.disable_edges();
        drop_normals();
    }

    //  nb_active_polygons = nb_polygons
    //  normal[v] = polygon_vertex_normal(v)          for every vertex
    //  push_candidate(e)                             for every edge
    //  collapse until the queue is empty
    //  clean, disable edges, drop normals, save snapshot
    void QEMSimplifier::run()
    {
        counted_triangles_ = triangles_ = mesh_.nb_polygons();
        seed_normals();
        queue_live_edges();
        PlainOutputs outputs{ triangles_ };
        last_cost_ = 0.0;
        Pass pass;
        collapse_queued( pass, outputs );
        candidates_.clear_and_release();
        outputs.stopped( counted_triangles_, last_cost_ );
        strip();
        scale_.restore();
        outputs.finished( mesh_ );
    }

    SimplifyResult QEMSimplifier::run( const SimplifyOptions& options )
    {
        SimplifyResult result;
        result.triangles_before = mesh_.nb_polygons();
        merges_ = std::make_unique< MergeRecord >( mesh_ );
        counted_triangles_ = triangles_ = mesh_.nb_polygons();
        const bool bounded = options.target_triangles || options.max_error;
        const bool by_error = bounded && options.placement == Placement::optimal;
        OptionsOutputs outputs{ options,
            by_error ? TraceRows::on_crossing : TraceRows::at_multiples, triangles_ };

        Pass pass;
        pass.watch_bound = true;
        auto limits = modifier_.limits();
        if( !by_error )
        {
            seed_normals();
        }
        if( by_error )
        {
            // Its cost is the quadrics': no scratch normals (blended at
            // every collapse, 2.5% of a run, unread; created, 45 ms of a
            // 10^6-triangle run).
            QuadricRun run{ mesh_, modifier_, merges_.get(), counts_, options,
                options.target_triangles.value_or( 0 ) };
            result.stopped_by = run.run( outputs );
            counted_triangles_ = triangles_ = run.triangles();
            last_cost_ = run.last_cost();
            result.fewest_triangles = run.target_out_of_reach();
            pass.cancelled = result.stopped_by == SimplifyStop::cancelled;
            pass.target_reached = result.stopped_by == SimplifyStop::target_reached;
            if( !pass.cancelled )
            {
                run.fit_to_input();
            }
        }
        else if( !bounded )
        {
            // One pass, as the plain entry.
            queue_live_edges();
            pass.min_refused_error = INFINITE;
            collapse_queued( pass, outputs );
            result.stopped_by = pass.min_refused_error < INFINITE
                                    ? SimplifyStop::bound_reached
                                    : SimplifyStop::nothing_left;
        }
        else
        {
            // Passes under a growing bound, every live edge re-ranked each
            // time: an edge refused once is otherwise ranked again only when
            // a neighbouring collapse changes it.
            const auto cap = options.max_error.value_or( INFINITE );
            pass.skip_band = false;
            pass.target = options.target_triangles.value_or( 0 );
            pass.watch_crossings_from = far_crossings_watched_from( pass.target );
            limits.max_error = std::min( TARGET_FIRST_BOUND, cap );
            while( true )
            {
                if( triangles_ <= pass.target )
                {
                    pass.target_reached = true;
                    break;
                }
                const bool relaxed = limits.max_error > TARGET_RELAX_TURN_ABOVE;
                if( relaxed )
                {
                    limits.max_normal_turn_degrees = TARGET_RELAXED_TURN_DEGREES;
                    limits.refuse_folds = true;
                }
                modifier_.set_limits( limits );
                pass.nb_collapses = 0;
                pass.min_refused_error = INFINITE;
                queue_live_edges();
                collapse_queued( pass, outputs );
                if( pass.target_reached || pass.cancelled )
                {
                    break;
                }
                if( limits.max_error >= cap )
                {
                    result.stopped_by = pass.min_refused_error < INFINITE
                                            ? SimplifyStop::bound_reached
                                            : SimplifyStop::nothing_left;
                    break;
                }
                if( pass.nb_collapses == 0 && relaxed
                    && pass.min_refused_error == INFINITE )
                {
                    result.stopped_by = SimplifyStop::nothing_left;
                    break;
                }
                limits.max_error = std::min( cap,
                    std::max( limits.max_error * TARGET_BOUND_GROWTH,
                        pass.min_refused_error ) );
            }
        }
        if( pass.target_reached )
        {
            result.stopped_by = SimplifyStop::target_reached;
        }
        if( pass.cancelled )
        {
            result.stopped_by = SimplifyStop::cancelled;
        }
        result.max_error = error_reached();
        candidates_.clear_and_release();

        outputs.stopped( counted_triangles_, last_cost_ );
        strip();
        scale_.restore();
        // Throws what the progress callback threw; writes the diagnostics.
        outputs.finished( mesh_ );
        result.triangles_after = mesh_.nb_polygons();
        result.cost_trace = outputs.cost_trace();
        result.diagnostics_error = outputs.diagnostics_error();
        return result;
    }
} // namespace quarn
