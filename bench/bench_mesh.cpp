// Building a surface from arrays, enabling its edges, and walking the fan of
// every vertex, on a generated closed surface of about 1M triangles.

#include <benchmark/benchmark.h>

#include <corvane/testing/surfaces.hpp>

#include "peak_memory.hpp"

namespace
{
    // The arrays are generated on the first call and shared by the benchmarks, which each build
    // their own surfaces from them.
    const quarn::test::TriangleSoup& data()
    {
        static const auto sphere = quarn::test::sphere_of( 1000000, 0.0 );
        return sphere;
    }

    // Called after the timed loop, when the iteration count is final. The peak is that of the
    // whole process, so benchmarks run earlier in it count too; run one alone to read its memory.
    void set_counters( benchmark::State& state )
    {
        const auto n = static_cast< double >( data().nb_triangles() );
        state.counters["triangles"] = n;
        state.counters["triangles_per_s"] = benchmark::Counter(
            n * state.iterations(), benchmark::Counter::kIsRate );
        state.counters["peak_rss_B_per_tri"] =
            quarn::bench::peak_rss_bytes() / n;
    }

    void build_from_arrays( benchmark::State& state )
    {
        for( auto _ : state )
        {
            auto surface = data().build();
            benchmark::DoNotOptimize( surface.nb_polygons() );
        }
        set_counters( state );
    }
    BENCHMARK( build_from_arrays )->Unit( benchmark::kMillisecond );

    void enable_edges( benchmark::State& state )
    {
        auto surface = data().build();
        for( auto _ : state )
        {
            surface.enable_edges();
            benchmark::DoNotOptimize( surface.edges().nb_edges() );
            // The edges are dropped again, untimed, so that the next iteration has to build them
            // from nothing.
            state.PauseTiming();
            surface.disable_edges();
            state.ResumeTiming();
        }
        set_counters( state );
    }
    BENCHMARK( enable_edges )->Unit( benchmark::kMillisecond );

    void polygons_around_every_vertex( benchmark::State& state )
    {
        const auto surface = data().build();
        for( auto _ : state )
        {
            // The fan sizes are summed, and the sum kept below, so that the compiler cannot remove
            // the walk. A triangle is met once from each of its three vertices.
            std::size_t total = 0;
            for( quarn::index_t v = 0; v < surface.nb_vertices(); v++ )
            {
                total += surface.polygons_around_vertex( v ).size();
            }
            benchmark::DoNotOptimize( total );
        }
        set_counters( state );
    }
    BENCHMARK( polygons_around_every_vertex )->Unit( benchmark::kMillisecond );
} // namespace
