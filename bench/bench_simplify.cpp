// simplify() on generated surfaces of 10^4 to 10^6 triangles, on the bundled
// mesh, on a mesh file of your own, and on vertices of very high valence:
// time, input triangles per second, peak memory per input triangle and the
// work per collapse. Each iteration simplifies a fresh copy, built untimed.
// The second argument is the mode: 0 the plain entry (until nothing is left),
// 1 a target of 10% of the triangles.
//
// Run one case per process to read its peak memory:
//   build/bin/bench_simplify --benchmark_filter='torus/1000000/0'
//   QUARN_BENCH_MESH=bunny.ply build/bin/bench_simplify --benchmark_filter=mesh_file

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include <corvane/io/surface_import.hpp>
#include <quarn/qem_proxy/simplify.hpp>

#include <corvane/testing/surfaces.hpp>

#include "peak_memory.hpp"
#include "qem_simplifier.hpp"
#include "quadric_run.hpp"

namespace
{
    namespace fs = std::filesystem;
    using quarn::index_t;

    /// simplify() writes its trace and snapshot into the working directory.
    void enter_scratch_directory()
    {
        static const auto directory = [] {
            auto path = fs::temp_directory_path() / "quarn-bench-simplify";
            fs::create_directories( path );
            fs::current_path( path );
            return path;
        }();
        (void) directory;
    }

    void run( benchmark::State& state,
        const std::function< quarn::TriangulatedSurface< 3 >() >& make,
        bool to_a_tenth )
    {
        enter_scratch_directory();
        double in = 0, out = 0;
        quarn::SimplifyCounts counts;
        for( auto _ : state )
        {
            state.PauseTiming();
            auto surface = make();
            fs::remove( quarn::trace_file_name );
            in = surface.nb_polygons();
            quarn::SimplifyOptions options;
            options.diagnostics = false;
            options.target_triangles = static_cast< index_t >( in / 10 );
            state.ResumeTiming();
            // As simplify() builds it.
            quarn::QEMSimplifier simplifier{ surface,
                to_a_tenth ? quarn::plane_weights_for( options, surface.nb_polygons() )
                           : quarn::PlaneWeights::at_least_one };
            if( to_a_tenth )
            {
                simplifier.run( options );
            }
            else
            {
                simplifier.run();
            }
            counts = simplifier.counts();
            out = surface.nb_polygons();
        }
        state.SetComplexityN( static_cast< benchmark::IterationCount >( in ) );
        state.counters["triangles_in"] = in;
        state.counters["triangles_out"] = out;
        state.counters["in_triangles_per_s"] = benchmark::Counter(
            in * state.iterations(), benchmark::Counter::kIsRate );
        state.counters["peak_rss_B_per_in_tri"] =
            quarn::bench::peak_rss_bytes() / in;
        const double collapses = std::max< double >( 1, counts.collapses );
        state.counters["pops_per_collapse"] = counts.pops / collapses;
        state.counters["removed_edge_pops_per_collapse"] =
            counts.removed_edge_pops / collapses;
        state.counters["evaluations_per_collapse"] = counts.evaluations / collapses;
        state.counters["corners_per_collapse"] =
            ( counts.evaluation_corners + counts.validity_corners ) / collapses;
        state.counters["peak_queue_per_in_tri"] = counts.peak_queue / in;
    }

    const quarn::test::TriangleSoup& cached(
        const char* kind, std::size_t n )
    {
        static std::map< std::pair< std::string, std::size_t >,
            quarn::test::TriangleSoup >
            cache;
        auto& entry = cache[{ kind, n }];
        if( entry.triangles.empty() )
        {
            if( std::string( kind ) == "sphere" )
            {
                entry = quarn::test::sphere_of( n, 0.05 );
            }
            else
            {
                const auto nu = static_cast< quarn::index_t >(
                    std::lround( std::sqrt( n ) ) );
                entry = quarn::test::torus( nu, nu / 2, 1, 0.3 );
            }
        }
        return entry;
    }

    void sphere( benchmark::State& state )
    {
        const auto n = static_cast< std::size_t >( state.range( 0 ) );
        run( state, [n] { return cached( "sphere", n ).build(); }, state.range( 1 ) );
    }
    BENCHMARK( sphere )
        ->ArgsProduct( { { 10000, 100000, 1000000 }, { 0, 1 } } )
        ->Unit( benchmark::kMillisecond );

    void torus( benchmark::State& state )
    {
        const auto n = static_cast< std::size_t >( state.range( 0 ) );
        run( state, [n] { return cached( "torus", n ).build(); }, state.range( 1 ) );
    }
    BENCHMARK( torus )
        ->ArgsProduct( { { 10000, 100000, 1000000 }, { 0, 1 } } )
        ->Unit( benchmark::kMillisecond );

    void bundled_fandisk( benchmark::State& state )
    {
        run( state,
            [] {
                return quarn::import_triangulated_surface(
                    std::string( QUARN_DATA_DIR ) + "/fandisk.off" );
            },
            state.range( 0 ) );
    }
    BENCHMARK( bundled_fandisk )->Arg( 0 )->Arg( 1 )->Unit( benchmark::kMillisecond );

    /// The mesh named by QUARN_BENCH_MESH (any format the library reads),
    /// read once.
    void mesh_file( benchmark::State& state )
    {
        const char* path = std::getenv( "QUARN_BENCH_MESH" );
        if( path == nullptr )
        {
            state.SkipWithError( "set QUARN_BENCH_MESH to a mesh file" );
            return;
        }
        static const auto surface = quarn::import_triangulated_surface( path );
        static quarn::test::TriangleSoup arrays = [] {
            quarn::test::TriangleSoup data;
            for( const auto& point : surface.points() )
            {
                data.coordinates.insert( data.coordinates.end(),
                    { point.value( 0 ), point.value( 1 ), point.value( 2 ) } );
            }
            for( index_t t = 0; t < surface.nb_polygons(); t++ )
            {
                const auto v = surface.triangle_vertices( t );
                data.triangles.insert( data.triangles.end(), v.begin(), v.end() );
            }
            return data;
        }();
        run( state, [] { return arrays.build(); }, state.range( 0 ) );
    }
    BENCHMARK( mesh_file )->Arg( 0 )->Arg( 1 )->Unit( benchmark::kMillisecond );

    /// Vertex 0 at the centre of n triangles to the circle.
    void disk_fan( benchmark::State& state )
    {
        const auto n = static_cast< index_t >( state.range( 0 ) );
        run( state, [n] { return quarn::test::disk_fan( n ).build(); },
            false );
    }
    BENCHMARK( disk_fan )->Arg( 100000 )->Unit( benchmark::kMillisecond );

    /// A polygon of n vertices cut into a fan from its first vertex, as the
    /// readers cut polygons.
    void fanned_polygon( benchmark::State& state )
    {
        const auto n = static_cast< index_t >( state.range( 0 ) );
        run( state, [n] { return quarn::test::fanned_polygon( n ).build(); },
            false );
    }
    BENCHMARK( fanned_polygon )->Arg( 1000000 )->Unit( benchmark::kMillisecond );
} // namespace
