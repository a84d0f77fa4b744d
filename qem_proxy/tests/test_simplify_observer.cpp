/*
 * Drives QuadricRun directly on a grid to check what it reports to its SimplifyObserver.
 * run_on_grid sets up the surface, its builder and modifier and the run, and returns the stop
 * reason with the triangles left. Recorder keeps the reported counts in order, and the test
 * compares them with the run's own counters, first for a full run and then for one that is told to
 * stop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <corvane/mesh/surface_mesh_builder.hpp>

#include <quarn/modifier_surface/triangulated_surface_modifier.hpp>

#include "fixtures.hpp"
#include "quadric_run.hpp"
#include "simplify_observer.hpp"

namespace
{
    using quarn::index_t;

    /// What the loop told it, and when it says stop.
    struct Recorder final : quarn::SimplifyObserver
    {
        std::vector< index_t > collapses;
        std::vector< index_t > steps;
        // Counts from 1; 0 never stops the run, because progressed() adds its step before it
        // compares and the size is then at least 1.
        std::size_t stop_at_step{ 0 };

        void collapsed( index_t triangles, double cost ) override
        {
            EXPECT_GE( cost, 0. );
            collapses.push_back( triangles );
        }
        bool progressed( index_t triangles ) override
        {
            steps.push_back( triangles );
            return steps.size() != stop_at_step;
        }
        void stopped( index_t, double ) override {}
        void finished( const quarn::TriangulatedSurface< 3 >& ) override {}
    };

    quarn::SimplifyStop run_on_grid( Recorder& recorder, quarn::SimplifyCounts& counts,
        index_t& triangles_left )
    {
        // 12800 triangles: one step below 10000 on the way to 100.
        auto surface = quarn::test::grid( 80, 80 );
        surface.enable_edges();
        auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( surface );
        quarn::TriangulatedSurfaceModifier< 3 > modifier{ surface, *builder };
        quarn::SimplifyOptions options;
        quarn::QuadricRun run{ surface, modifier, nullptr, counts, options, 100 };
        const auto stop = run.run( recorder );
        triangles_left = run.triangles();
        index_t active = 0;
        // Collapsed triangles stay in the surface's numbering and are only marked inactive, so
        // nb_polygons() would give too many here.
        for( index_t p = 0; p < surface.nb_polygons(); p++ )
        {
            active += modifier.is_polygon_active( p );
        }
        EXPECT_EQ( active, triangles_left );
        return stop;
    }

    // The loop reports every collapse with the count it leaves, and a
    // progress step exactly where the count goes below a multiple of
    // 10000; a step answered with false ends the run there.
    TEST( SimplifyObserver, ToldOfEveryCollapseAndEachStep )
    {
        Recorder recorder;
        quarn::SimplifyCounts counts;
        index_t left = 0;
        EXPECT_EQ( run_on_grid( recorder, counts, left ),
            quarn::SimplifyStop::target_reached );
        ASSERT_EQ( recorder.collapses.size(), counts.collapses );
        // Read backwards, the counts must not fall, so forwards they never rise.
        EXPECT_TRUE( std::is_sorted( recorder.collapses.rbegin(), recorder.collapses.rend() ) );
        EXPECT_EQ( recorder.collapses.back(), left );
        EXPECT_LE( left, 100u );
        // The step must carry the count actually reached: if a collapse goes from 10001 to 9999,
        // the report is 9999, not 10000.
        const auto below = std::find_if( recorder.collapses.begin(),
            recorder.collapses.end(), []( index_t t ) { return t < 10000; } );
        ASSERT_NE( below, recorder.collapses.end() );
        EXPECT_EQ( recorder.steps, std::vector< index_t >{ *below } );

        Recorder stopping;
        stopping.stop_at_step = 1;
        quarn::SimplifyCounts stopped_counts;
        EXPECT_EQ( run_on_grid( stopping, stopped_counts, left ),
            quarn::SimplifyStop::cancelled );
        // Both runs start from the same grid and must agree up to the step. After the answer false
        // no further collapse may follow, so the last collapse, the step and the triangles left
        // are one number.
        EXPECT_EQ( stopping.steps, recorder.steps );
        EXPECT_EQ( stopping.collapses.back(), stopping.steps.front() );
        EXPECT_EQ( left, stopping.steps.front() );
    }
} // namespace
