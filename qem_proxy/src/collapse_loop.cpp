#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <system_error>
#include <sstream>

#include <absl/strings/str_cat.h>

#include <corvane/basic/logger.hpp>
#include <corvane/io/triangulated_surface_file.hpp>


#include "qem_simplifier.hpp"

namespace quarn
{
    const char* const trace_file_name = "min_costs.csv";
    const char* const snapshot_file_name = "modified_iter1.cv_tsf3d";

    namespace
    {
        // Costs strictly inside this band are skipped.
        constexpr double SKIP_BAND_LOW = 1e-5;
        constexpr double SKIP_BAND_HIGH = 5e-4;
        // Progress is reported when the running count is a multiple of this.
        constexpr index_t PROGRESS_STEP = 10000;
        // The running count assumes two triangles go per collapse.
        constexpr index_t TRIANGLES_PER_COLLAPSE = 2;

        constexpr const char* TRACE_HEADER = "nb_triangles,min_cost\n";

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

        // Appended to, never truncated; failures to open or write are
        // silent (the stream stays failed) and do not stop the simplification.
        std::ofstream open_trace()
        {
            std::ofstream trace( trace_file_name, std::ios::out | std::ios::app );
            trace << TRACE_HEADER;
            return trace;
        }

        void write_trace_row( std::ostream& trace, index_t nb_triangles, double cost )
        {
            trace << nb_triangles << "," << cost << "\n";
        }

        /// Why a trace block could not be appended: the errno, and the
        /// reason in words.
        struct AppendFailure
        {
            int code{ 0 };
            std::string reason;
        };

        /// A failure to append the trace: a system error whose message
        /// names the file and the reason in words ("it is a folder"), not
        /// the errno's text.
        class CostTraceError : public std::system_error
        {
        public:
            CostTraceError( int code, std::string message )
                : std::system_error( code, std::generic_category() ),
                  message_( std::move( message ) )
            {
            }

            const char* what() const noexcept override
            {
                return message_.c_str();
            }

        private:
            std::string message_;
        };

        /// Appends a whole trace block in one write under a lock, so that
        /// simplifications running at the same time never interleave rows
        /// (O_APPEND keeps blocks of other processes apart too). A block is
        /// appended whole or not at all: a write cut short (a full disk, a
        /// file size limit) is taken back, and a file an older writer left
        /// without its last line end gets one first, so that rows never
        /// glue. The trace is the simplifier's own file: a symbolic link or
        /// anything but a regular file in its place is not written through.
        /// Returns why the block is not in the file (code 0: it is).
        AppendFailure append_block( const std::string& path, const std::string& block )
        {
            static std::mutex mutex;
            std::lock_guard< std::mutex > lock( mutex );
            const int fd = ::open( path.c_str(),
                O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                0666 );
            if( fd < 0 )
            {
                const int code = errno;
                return { code,
                    code == ELOOP    ? "it is a symbolic link"
                    : code == EISDIR ? "it is a folder"
                                     : std::string{ std::strerror( code ) } };
            }
            struct stat status
            {
            };
            if( ::fstat( fd, &status ) != 0 || !S_ISREG( status.st_mode ) )
            {
                ::close( fd );
                return { EINVAL, "not a regular file" };
            }
            const auto size = ::lseek( fd, 0, SEEK_END );
            std::string text;
            char last = '\n';
            if( size > 0 && ::pread( fd, &last, 1, size - 1 ) == 1 && last != '\n' )
            {
                text = "\n";
            }
            text += block;
            std::size_t written = 0;
            int failure = 0;
            while( written < text.size() )
            {
                const auto n =
                    ::write( fd, text.data() + written, text.size() - written );
                if( n < 0 && errno == EINTR )
                {
                    continue;
                }
                if( n <= 0 )
                {
                    failure = n < 0 ? errno : ENOSPC;
                    break;
                }
                written += static_cast< std::size_t >( n );
            }
            if( written < text.size() && size >= 0 )
            {
                // Not whole: nothing of it stays.
                if( ::ftruncate( fd, size ) != 0 )
                {
                    // The file keeps the cut block; the next append starts
                    // on a new line.
                }
            }
            ::close( fd );
            if( written < text.size() )
            {
                return { failure, std::strerror( failure ) };
            }
            return {};
        }

        /// An exception's message without the mesh library function that
        /// starts it ("[save_triangulated_surface] "): callers did not call it.
        std::string message_of( const std::exception& error )
        {
            std::string message = error.what();
            const auto end = message.find( "] " );
            if( !message.empty() && message.front() == '[' && end != std::string::npos )
            {
                message.erase( 0, end + 2 );
            }
            return message;
        }

        std::string in_directory( const std::string& directory, const char* name )
        {
            if( directory.empty() )
            {
                return name;
            }
            return directory.back() == '/' ? directory + name
                                           : directory + "/" + name;
        }
    } // namespace

    void append_cost_trace( const std::string& path, const std::string& block )
    {
        const auto failure = append_block( path, block );
        if( failure.code != 0 )
        {
            throw CostTraceError( failure.code,
                "cannot append the cost trace to " + path + ": " + failure.reason );
        }
    }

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
        for( index_t v = 0; v < mesh_.nb_vertices(); v++ )
        {
            vertex_normals_->modify_value( v ) = mesh_.polygon_vertex_normal( v );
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

    //  while queue not empty:
    //      c = pop
    //      skip if edge inactive, cost in band, or collapse invalid
    //      v = collapse(c.edge, c.point); normal[v] = c.normal or 0
    //      push_candidate(e) for every edge reported around v
    //      nb_active_polygons -= 2; progress every 10000
    //      stop at the target or when the progress callback says so
    void QEMSimplifier::collapse_queued(
        Pass& pass, Counters& counters, std::ostream& trace )
    {
        const auto max_error = modifier_.limits().max_error;
        TriangulatedSurfaceModifier< 3 >::CollapseEdgeInfo info;
        while( !candidates_.empty() )
        {
            // The cost of an entry of a removed edge is read only if it turns
            // out to be the last one popped: no push comes between, so its
            // released slot still holds it.
            const auto key = candidates_.pop();
            counts_.pops++;
            if( !modifier_.is_edge_active( key.edge ) )
            {
                counts_.removed_edge_pops++;
                candidates_.release( key.slot );
                counters.unread_cost_slot = key.slot;
                continue;
            }
            const auto candidate = candidates_.payload( key.slot );
            candidates_.release( key.slot );
            // The next candidate's rest is needed after this one's work.
            candidates_.prefetch_top_payload();
            counters.last_cost = candidate.cost;
            counters.unread_cost_slot = NO_ID;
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
            counters.nb_active_polygons -= TRIANGLES_PER_COLLAPSE;
            if( counters.nb_active_polygons % PROGRESS_STEP == 0 )
            {
                Logger::log_debug( absl::StrCat(
                    "nb_active_polygons", " = ", counters.nb_active_polygons ) );
                write_trace_row( trace, counters.nb_active_polygons, candidate.cost );
            }
            const auto before = counters.nb_triangles;
            counters.nb_triangles -= info.nb_removed_triangles;
            if( before / PROGRESS_STEP != counters.nb_triangles / PROGRESS_STEP
                && !call_progress( pass, counters.nb_triangles ) )
            {
                pass.cancelled = true;
                return;
            }
            if( counters.nb_triangles <= pass.target )
            {
                pass.target_reached = true;
                return;
            }
        }
        if( counters.unread_cost_slot != NO_ID )
        {
            counters.last_cost = candidates_.payload( counters.unread_cost_slot ).cost;
            counters.unread_cost_slot = NO_ID;
        }
    }

    bool QEMSimplifier::call_progress( Pass& pass, index_t triangles )
    {
        if( !pass.progress || !*pass.progress )
        {
            return true;
        }
        try
        {
            return ( *pass.progress )( triangles );
        }
        catch( ... )
        {
            pass.failure = std::current_exception();
            return false;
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
        mesh_.vertex_attribute_manager().delete_attribute( normal_name_ );
    }

    //  nb_active_polygons = nb_polygons
    //  normal[v] = polygon_vertex_normal(v)          for every vertex
    //  push_candidate(e)                             for every edge
    //  collapse until the queue is empty
    //  clean, disable edges, drop normals, save snapshot
    void QEMSimplifier::run()
    {
        Counters counters{ mesh_.nb_polygons(), mesh_.nb_polygons() };
        seed_normals();
        queue_live_edges();
        auto trace = open_trace();
        counters.last_cost = 0.0;
        Pass pass;
        collapse_queued( pass, counters, trace );
        candidates_.clear_and_release();
        write_trace_row( trace, counters.nb_active_polygons, counters.last_cost );
        trace.close();
        strip();
        scale_.restore();
        save_triangulated_surface< 3 >( mesh_, snapshot_file_name );
    }

    SimplifyResult QEMSimplifier::run( const SimplifyOptions& options )
    {
        SimplifyResult result;
        result.triangles_before = mesh_.nb_polygons();
        merges_ = std::make_unique< MergeRecord >( mesh_ );
        Counters counters{ mesh_.nb_polygons(), mesh_.nb_polygons() };
        std::ostringstream trace;
        trace << TRACE_HEADER;

        Pass pass;
        pass.progress = &options.progress;
        pass.watch_bound = true;
        auto limits = modifier_.limits();
        const bool bounded = options.target_triangles || options.max_error;
        if( !( bounded && options.placement == Placement::optimal ) )
        {
            seed_normals();
        }
        if( bounded && options.placement == Placement::optimal )
        {
            pass.target = options.target_triangles.value_or( 0 );
            result.stopped_by = collapse_by_error( options, pass, counters, trace );
            pass.cancelled = result.stopped_by == SimplifyStop::cancelled;
            pass.target_reached = result.stopped_by == SimplifyStop::target_reached;
        }
        else if( !bounded )
        {
            // One pass, as the plain entry.
            queue_live_edges();
            pass.min_refused_error = INFINITE;
            collapse_queued( pass, counters, trace );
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
            limits.max_error = std::min( TARGET_FIRST_BOUND, cap );
            while( true )
            {
                if( counters.nb_triangles <= pass.target )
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
                collapse_queued( pass, counters, trace );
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

        write_trace_row( trace, counters.nb_active_polygons, counters.last_cost );
        strip();
        scale_.restore();
        if( pass.failure )
        {
            std::rethrow_exception( pass.failure );
        }
        result.triangles_after = mesh_.nb_polygons();
        result.cost_trace = trace.str();
        if( options.diagnostics )
        {
            // The result stands whatever happens to the diagnostic files.
            std::string errors;
            try
            {
                append_cost_trace(
                    in_directory( options.diagnostics_directory, trace_file_name ),
                    result.cost_trace );
            }
            catch( const std::exception& error )
            {
                errors = message_of( error );
            }
            try
            {
                save_triangulated_surface< 3 >( mesh_,
                    in_directory( options.diagnostics_directory, snapshot_file_name ) );
            }
            catch( const std::exception& error )
            {
                errors += ( errors.empty() ? "" : "; " ) + message_of( error );
            }
            result.diagnostics_error = std::move( errors );
        }
        return result;
    }
} // namespace quarn
