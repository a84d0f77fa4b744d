#include <fstream>

#include <absl/strings/str_cat.h>

#include <corvane/basic/logger.hpp>
#include <corvane/io/triangulated_surface_file.hpp>

#include <quarn/modifier_surface/collapse_validity.hpp>

#include "qem_simplifier.hpp"

namespace quarn
{
    namespace
    {
        // Costs strictly inside this band are skipped.
        constexpr double SKIP_BAND_LOW = 1e-5;
        constexpr double SKIP_BAND_HIGH = 5e-4;
        // Progress is reported when the running count is a multiple of this.
        constexpr index_t PROGRESS_STEP = 10000;
        // The running count assumes two triangles go per collapse.
        constexpr index_t TRIANGLES_PER_COLLAPSE = 2;

        constexpr const char* TRACE_FILE = "min_costs.csv";
        constexpr const char* SNAPSHOT_FILE = "modified_iter1.cv_tsf3d";
        constexpr const char* NORMAL_ATTRIBUTE = "vertex normal";

        // Appended to, never truncated; failures to open or write are
        // silent (the stream stays failed) and do not stop the simplification.
        std::ofstream open_trace()
        {
            std::ofstream trace( TRACE_FILE, std::ios::out | std::ios::app );
            trace << "nb_triangles,min_cost\n";
            return trace;
        }

        void write_trace_row(
            std::ofstream& trace, index_t nb_triangles, double cost )
        {
            trace << nb_triangles << "," << cost << "\n";
        }
    } // namespace

    bool in_skip_band( double cost )
    {
        return cost > SKIP_BAND_LOW && cost < SKIP_BAND_HIGH;
    }

    void QEMSimplifier::push_candidate( index_t edge )
    {
        if( !modifier_.is_edge_active( edge ) )
        {
            return;
        }
        candidates_.push( evaluate_collapse( edge ) );
    }

    CollapseCandidate QEMSimplifier::pop_candidate()
    {
        return candidates_.pop();
    }

    //  nb_active_polygons = nb_polygons
    //  normal[v] = polygon_vertex_normal(v)          for every vertex
    //  push_candidate(e)                             for every edge
    //  while queue not empty:
    //      c = pop
    //      skip if edge inactive, cost in band, or collapse invalid
    //      v = collapse(c.edge, c.point); normal[v] = c.normal or 0
    //      push_candidate(e) for every edge reported around v
    //      nb_active_polygons -= 2; progress every 10000
    //  clean, disable edges, drop normals, save snapshot
    void QEMSimplifier::run()
    {
        index_t nb_active_polygons = mesh_.nb_polygons();

        for( index_t v = 0; v < mesh_.nb_vertices(); v++ )
        {
            vertex_normals_->modify_value( v ) = mesh_.polygon_vertex_normal( v );
        }
        const auto nb_edges = mesh_.edges().nb_edges();
        for( index_t e = 0; e < nb_edges; e++ )
        {
            push_candidate( e );
        }

        auto trace = open_trace();
        double last_cost = 0.0;
        while( !candidates_.empty() )
        {
            const auto candidate = pop_candidate();
            last_cost = candidate.cost;
            if( !modifier_.is_edge_active( candidate.edge ) )
            {
                continue;
            }
            if( in_skip_band( candidate.cost ) )
            {
                continue;
            }
            if( !is_collapse_edge_valid< 3 >(
                    mesh_, candidate.edge, candidate.point ) )
            {
                continue;
            }
            const auto info =
                modifier_.collapse_edge( candidate.edge, candidate.point );
            vertex_normals_->modify_value( info.remaining_vertex ) =
                candidate.normal.value_or( Vector< 3 >{} );
            for( const auto& entry : info.edges_to_update )
            {
                push_candidate( entry.edge );
            }
            nb_active_polygons -= TRIANGLES_PER_COLLAPSE;
            if( nb_active_polygons % PROGRESS_STEP == 0 )
            {
                Logger::log_debug(
                    absl::StrCat( "nb_active_polygons", " = ", nb_active_polygons ) );
                write_trace_row( trace, nb_active_polygons, candidate.cost );
            }
        }
        write_trace_row( trace, nb_active_polygons, last_cost );
        trace.close();

        modifier_.clean();
        Logger::log_debug(
            absl::StrCat( "mesh_.nb_polygons()", " = ", mesh_.nb_polygons() ) );
        mesh_.disable_edges();
        mesh_.vertex_attribute_manager().delete_attribute( NORMAL_ATTRIBUTE );
        save_triangulated_surface< 3 >( mesh_, SNAPSHOT_FILE );
    }
} // namespace quarn
