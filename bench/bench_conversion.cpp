// Writing viewable files of about a million elements. The files stay in
// $QUARN_BENCH_OUT (default /tmp/quarn-bench-conversion) so that
// bench_conversion_vtk.py can time VTK's own writer on the same data.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include <corvane/mesh/tetrahedral_solid.hpp>
#include <quarn/conversion/save_viewable.hpp>

#include <corvane/testing/surfaces.hpp>

namespace quarn
{
    namespace
    {
        // create_directories makes missing parents too and does nothing when the folder exists, so
        // both benchmarks can call this in either order. It throws when the folder cannot be made.
        std::string output_folder()
        {
            const char* folder = std::getenv( "QUARN_BENCH_OUT" );
            std::string result =
                folder != nullptr ? folder : "/tmp/quarn-bench-conversion";
            std::filesystem::create_directories( result );
            return result;
        }

        /// Cube of n^3 cells, each split into 6 tetrahedra around its
        /// diagonal from corner 0 to corner 6.
        TetrahedralSolid< 3 > tetrahedral_cube( index_t n )
        {
            TetrahedralSolid< 3 > solid;
            auto builder = TetrahedralSolidBuilder< 3 >::create( solid );
            // n cells in a row have n + 1 points, as neighbouring cells share theirs.
            const auto m = n + 1;
            std::vector< double > coordinates;
            // The cast comes first so that the whole product is computed in std::size_t, not in
            // index_t.
            coordinates.reserve( 3 * static_cast< std::size_t >( m ) * m * m );
            // i runs fastest, then j, then k, which puts point (i, j, k) at index i + m * (j + m *
            // k). The lambda v below relies on this order.
            for( index_t k = 0; k < m; k++ )
            {
                for( index_t j = 0; j < m; j++ )
                {
                    for( index_t i = 0; i < m; i++ )
                    {
                        coordinates.insert( coordinates.end(),
                            { double( i ), double( j ), double( k ) } );
                    }
                }
            }
            builder->create_points( coordinates );
            // The pairs are the successive edges of the closed loop 1-2-3-7-4-5-1 through the six
            // corners off the diagonal. Each edge joined to corners 0 and 6 gives one tetrahedron,
            // and going round the loop in one direction gives all six the same orientation.
            const index_t paths[6][2] = { { 1, 2 }, { 2, 3 }, { 3, 7 },
                { 7, 4 }, { 4, 5 }, { 5, 1 } };
            std::vector< index_t > tetrahedra;
            // 24 is 6 tetrahedra of 4 vertices per cell.
            tetrahedra.reserve( 24 * static_cast< std::size_t >( n ) * n * n );
            for( index_t k = 0; k < n; k++ )
            {
                for( index_t j = 0; j < n; j++ )
                {
                    for( index_t i = 0; i < n; i++ )
                    {
                        // Index of a corner of cell (i, j, k). With n = 2 and so m = 3, corner (1,
                        // 1, 1) of cell (1, 0, 1) is 2 + 3 * (1 + 3 * 2) = 23.
                        const auto v = [&]( index_t di, index_t dj, index_t dk ) {
                            return i + di + m * ( j + dj + m * ( k + dk ) );
                        };
                        // Hexahedron corners in VTK order.
                        const index_t c[8] = { v( 0, 0, 0 ), v( 1, 0, 0 ),
                            v( 1, 1, 0 ), v( 0, 1, 0 ), v( 0, 0, 1 ),
                            v( 1, 0, 1 ), v( 1, 1, 1 ), v( 0, 1, 1 ) };
                        for( const auto& path : paths )
                        {
                            tetrahedra.insert( tetrahedra.end(),
                                { c[0], c[path[0]], c[path[1]], c[6] } );
                        }
                    }
                }
            }
            builder->create_tetrahedra( tetrahedra );
            return solid;
        }

        // save must write the same file at each call and return its path, since the size is read
        // once and stands for every iteration.
        template < typename Save >
        void run( benchmark::State& state, index_t elements, const Save& save )
        {
            // An untimed first save yields the path, so the timed ones all overwrite an existing
            // file.
            const auto path = save();
            for( auto _ : state )
            {
                benchmark::DoNotOptimize( save() );
            }
            const auto bytes = std::filesystem::file_size( path );
            state.SetBytesProcessed( static_cast< int64_t >( bytes * state.iterations() ) );
            state.counters["elements"] = elements;
            state.counters["file_MB"] = static_cast< double >( bytes ) / 1e6;
            // kIsRate divides the total over all iterations by the elapsed time.
            state.counters["elements/s"] = benchmark::Counter(
                static_cast< double >( elements ) * state.iterations(),
                benchmark::Counter::kIsRate );
        }

        void BM_save_triangulated_surface( benchmark::State& state )
        {
            // The surface is built before run(), so its construction is not timed.
            const auto surface = test::uv_sphere( 501, 1000, 1, 0.01 ).build();
            const auto prefix = output_folder() + "/surface";
            run( state, surface.nb_polygons(), [&] {
                return save_viewable_triangulated_surface( surface, prefix );
            } );
        }
        // Wall-clock time also counts waiting for the disk and work on other threads, which the
        // default CPU time of the main thread leaves out.
        BENCHMARK( BM_save_triangulated_surface )
            ->Unit( benchmark::kMillisecond )
            ->UseRealTime();

        void BM_save_tetrahedral_solid( benchmark::State& state )
        {
            // 6 * 55^3 = 998250 tetrahedra on 56^3 = 175616 points.
            const auto solid = tetrahedral_cube( 55 );
            const auto prefix = output_folder() + "/solid";
            run( state, solid.nb_polyhedra(), [&] {
                return save_viewable_tetrahedral_solid( solid, prefix );
            } );
        }
        BENCHMARK( BM_save_tetrahedral_solid )
            ->Unit( benchmark::kMillisecond )
            ->UseRealTime();
    } // namespace
} // namespace quarn
