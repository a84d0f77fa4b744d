// simplify() on generated surfaces of 10^4 to 10^6 triangles and on the
// bundled mesh. Each iteration simplifies a fresh copy, built untimed.
// Run one size per process to read its peak memory:
//   build/bin/bench_simplify --benchmark_filter='sphere/1000000'

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include <corvane/io/surface_import.hpp>
#include <quarn/qem_proxy/simplify.hpp>

#include <corvane/testing/surfaces.hpp>

#include "peak_memory.hpp"

namespace
{
    namespace fs = std::filesystem;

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
        const std::function< quarn::TriangulatedSurface< 3 >() >& make )
    {
        enter_scratch_directory();
        double in = 0, out = 0;
        for( auto _ : state )
        {
            state.PauseTiming();
            auto surface = make();
            fs::remove( "min_costs.csv" );
            in = surface.nb_polygons();
            state.ResumeTiming();
            quarn::simplify( surface );
            out = surface.nb_polygons();
        }
        state.SetComplexityN( static_cast< benchmark::IterationCount >( in ) );
        state.counters["triangles_in"] = in;
        state.counters["triangles_out"] = out;
        state.counters["removed_per_s"] = benchmark::Counter(
            ( in - out ) * state.iterations(), benchmark::Counter::kIsRate );
        state.counters["peak_rss_B_per_in_tri"] =
            quarn::bench::peak_rss_bytes() / in;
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
        run( state, [n] { return cached( "sphere", n ).build(); } );
    }
    BENCHMARK( sphere )
        ->Arg( 10000 )
        ->Arg( 100000 )
        ->Arg( 1000000 )
        ->Unit( benchmark::kMillisecond )
        ->Complexity( benchmark::oNLogN );

    void torus( benchmark::State& state )
    {
        const auto n = static_cast< std::size_t >( state.range( 0 ) );
        run( state, [n] { return cached( "torus", n ).build(); } );
    }
    BENCHMARK( torus )
        ->Arg( 10000 )
        ->Arg( 100000 )
        ->Arg( 1000000 )
        ->Unit( benchmark::kMillisecond );

    void bundled_fandisk( benchmark::State& state )
    {
        run( state, [] {
            return quarn::import_triangulated_surface(
                std::string( QUARN_DATA_DIR ) + "/fandisk.off" );
        } );
    }
    BENCHMARK( bundled_fandisk )->Unit( benchmark::kMillisecond );
} // namespace
