// The surface modifier on generated noisy spheres of 10^4 to 10^6 triangles.
// One pass visits every edge in index order, tests the collapse of each
// active one onto its first vertex and applies it when valid; clean() then
// compacts what the pass left. Surfaces are built untimed.
//   build/bin/bench_modifier --benchmark_filter='/1000000'

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>

#include <quarn/modifier_surface/triangulated_surface_modifier.hpp>

#include <corvane/testing/surfaces.hpp>

namespace
{
    /// Heap allocations made by the program, to show that collapses make
    /// none once the scratch buffers have grown.
    std::atomic< std::size_t > nb_allocations{ 0 };
} // namespace

// Replaces the global operator for the whole program, so allocations by the libraries and the
// benchmark framework count too. The default array form calls this one and is counted with it.
void* operator new( std::size_t size )
{
    // Relaxed order is enough: only the number matters, and no other data is published through it.
    nb_allocations.fetch_add( 1, std::memory_order_relaxed );
    // malloc may return null for a size of 0, which would look like a failure, while operator new
    // must return a valid pointer.
    if( void* pointer = std::malloc( size == 0 ? 1 : size ) )
    {
        return pointer;
    }
    throw std::bad_alloc{};
}

// Memory now comes from malloc, so the matching delete must be replaced as well and give it back
// with free.
void operator delete( void* pointer ) noexcept
{
    std::free( pointer );
}

// The sized form, which compilers may call instead since C++14.
void operator delete( void* pointer, std::size_t /*unused*/ ) noexcept
{
    std::free( pointer );
}

namespace
{
    using quarn::index_t;

    // Generates each size once. operator[] inserts an empty entry for a new n, and the empty
    // triangle list is what tells that it still has to be filled. References stay valid as other
    // sizes are added.
    const quarn::test::TriangleSoup& cached_sphere( std::size_t n )
    {
        static std::map< std::size_t, quarn::test::TriangleSoup > cache;
        auto& entry = cache[n];
        if( entry.triangles.empty() )
        {
            entry = quarn::test::sphere_of( n, 0.05 );
        }
        return entry;
    }

    /// A surface with its builder and modifier, destroyed in that order's
    /// reverse.
    struct Edited
    {
        // Members are initialised in the order they are declared, whatever the order written here:
        // the builder needs the surface and the modifier needs both. Reordering the declarations
        // would use a member before it exists.
        explicit Edited( std::size_t n )
            : surface( cached_sphere( n ).build() ),
              builder( quarn::TriangulatedSurfaceBuilder< 3 >::create( surface ) ),
              modifier( surface, *builder )
        {
            // collapse_pass() walks the edges by index, so they must be enabled first.
            surface.enable_edges();
        }
        quarn::TriangulatedSurface< 3 > surface;
        std::unique_ptr< quarn::TriangulatedSurfaceBuilder< 3 > > builder;
        quarn::TriangulatedSurfaceModifier< 3 > modifier;
    };

    // Counts of one pass, kept as double because they go straight into rates and ratios.
    struct Pass
    {
        double tested{ 0 };
        double collapsed{ 0 };
    };

    Pass collapse_pass( Edited& edited )
    {
        Pass pass;
        const auto& surface = edited.surface;
        // The number of edges is read once, before the first collapse, and bounds the whole pass.
        const auto nb_edges = surface.edges().nb_edges();
        for( index_t edge = 0; edge < nb_edges; edge++ )
        {
            // An earlier collapse in the same pass may have removed this edge.
            if( !edited.modifier.is_edge_active( edge ) )
            {
                continue;
            }
            pass.tested++;
            const auto kept = surface.edges().edge_vertices( edge )[0];
            if( edited.modifier.is_collapse_valid( edge, kept ) )
            {
                const auto info = edited.modifier.collapse_edge( edge, kept );
                benchmark::DoNotOptimize( info.edges_to_update.size() );
                pass.collapsed++;
            }
        }
        return pass;
    }

    void collapse( benchmark::State& state )
    {
        const auto n = static_cast< std::size_t >( state.range( 0 ) );
        std::unique_ptr< Edited > edited;
        Pass pass;
        double in = 0;
        double allocations = 0;
        for( auto _ : state )
        {
            state.PauseTiming();
            // The old surface is freed before the new one is built. Assigning alone would build
            // the new one first and hold both in memory for a while.
            edited.reset();
            edited = std::make_unique< Edited >( n );
            in = edited->surface.nb_polygons();
            // Read after the surface is built, so that only allocations made during the pass are
            // counted.
            const auto allocations_before = nb_allocations.load();
            state.ResumeTiming();
            // Every iteration starts from the same arrays, so the counts of the last pass stand
            // for each of them and are multiplied by the iterations for the rates below.
            pass = collapse_pass( *edited );
            allocations =
                static_cast< double >( nb_allocations.load() - allocations_before );
        }
        edited.reset();
        const auto iterations = static_cast< double >( state.iterations() );
        // The complexity fit uses the real number of triangles, since the size asked for is only
        // met approximately.
        state.SetComplexityN( static_cast< benchmark::IterationCount >( in ) );
        state.counters["triangles_in"] = in;
        state.counters["collapses"] = pass.collapsed;
        state.counters["collapses_per_s"] = benchmark::Counter(
            pass.collapsed * iterations, benchmark::Counter::kIsRate );
        state.counters["tests_per_s"] = benchmark::Counter(
            pass.tested * iterations, benchmark::Counter::kIsRate );
        state.counters["allocations_per_collapse"] = allocations / pass.collapsed;
    }
    // Complexity( oN ) fits a linear cost to the three sizes, which shows whether the time per
    // triangle stays constant.
    BENCHMARK( collapse )
        ->Arg( 10000 )
        ->Arg( 100000 )
        ->Arg( 1000000 )
        ->Unit( benchmark::kMillisecond )
        ->Complexity( benchmark::oN );

    void clean( benchmark::State& state )
    {
        const auto n = static_cast< std::size_t >( state.range( 0 ) );
        std::unique_ptr< Edited > edited;
        double in = 0;
        double out = 0;
        for( auto _ : state )
        {
            state.PauseTiming();
            edited.reset();
            edited = std::make_unique< Edited >( n );
            in = edited->surface.nb_polygons();
            // Without a pass there would be nothing to compact. It runs while the timer is paused,
            // so only clean() and the reading of the new count are timed.
            collapse_pass( *edited );
            state.ResumeTiming();
            edited->modifier.clean();
            out = edited->surface.nb_polygons();
        }
        edited.reset();
        state.SetComplexityN( static_cast< benchmark::IterationCount >( in ) );
        state.counters["triangles_in"] = in;
        state.counters["triangles_out"] = out;
        state.counters["triangles_in_per_s"] = benchmark::Counter(
            in * static_cast< double >( state.iterations() ),
            benchmark::Counter::kIsRate );
    }
    // Each iteration needs a fresh surface and a collapse pass, untimed:
    // a fixed count keeps the run short.
    BENCHMARK( clean )
        ->Iterations( 10 )
        ->Arg( 10000 )
        ->Arg( 100000 )
        ->Arg( 1000000 )
        ->Unit( benchmark::kMillisecond )
        ->Complexity( benchmark::oN );
} // namespace
