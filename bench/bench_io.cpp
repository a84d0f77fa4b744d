// Reading and writing mesh files of 10^6 triangles: parse from memory (the
// reader alone), import from a file (read, parse, build the surface), export.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include <corvane/io/surface_export.hpp>
#include <corvane/io/surface_import.hpp>
#include <corvane/io/triangulated_surface_file.hpp>

#include <corvane/testing/surfaces.hpp>

namespace
{
    using quarn::SurfaceArrays;

    /// A noisy sphere of 10^6 triangles written once in every format into a
    /// temporary folder, removed at exit.
    class Files
    {
    public:
        static Files& get()
        {
            static Files files;
            return files;
        }
        const std::string& path( const std::string& extension )
        {
            return paths_.at( extension );
        }
        const std::string& content( const std::string& extension )
        {
            auto& text = contents_[extension];
            if( text.empty() )
            {
                std::ifstream in( path( extension ), std::ios::binary );
                text.assign( std::istreambuf_iterator< char >( in ),
                    std::istreambuf_iterator< char >() );
            }
            return text;
        }
        const quarn::TriangulatedSurface< 3 >& surface() const
        {
            return surface_;
        }
        ~Files()
        {
            std::error_code ignored;
            std::filesystem::remove_all( folder_, ignored );
        }

    private:
        Files()
            : surface_( quarn::test::uv_sphere( 501, 1000, 1, 0.01 ).build() )
        {
            std::string pattern =
                ( std::filesystem::temp_directory_path() / "bench_io_XXXXXX" )
                    .string();
            folder_ = ::mkdtemp( &pattern[0] );
            for( const auto* extension :
                { ".ply", ".off", ".obj", ".stl", ".cv_tsf3d" } )
            {
                paths_[extension] = ( folder_ / ( std::string{ "sphere" } + extension ) ).string();
                quarn::export_triangulated_surface( surface_, paths_[extension] );
            }
        }

        quarn::TriangulatedSurface< 3 > surface_;
        std::filesystem::path folder_;
        std::map< std::string, std::string > paths_;
        std::map< std::string, std::string > contents_;
    };

    void report( benchmark::State& state, size_t bytes, size_t triangles )
    {
        state.SetBytesProcessed( static_cast< int64_t >( state.iterations() * bytes ) );
        state.counters["triangles"] = static_cast< double >( triangles );
        state.counters["triangles/s"] = benchmark::Counter(
            static_cast< double >( triangles ), benchmark::Counter::kIsIterationInvariantRate );
        state.counters["bytes/triangle"] =
            static_cast< double >( bytes ) / static_cast< double >( triangles );
    }

    using Parser = SurfaceArrays ( * )( absl::string_view, absl::string_view );

    void parse_format(
        benchmark::State& state, Parser parse, const char* extension )
    {
        const auto& content = Files::get().content( extension );
        size_t triangles = 0;
        for( auto _ : state )
        {
            const auto arrays = parse( content, "sphere" );
            triangles = arrays.nb_triangles();
            benchmark::DoNotOptimize( arrays.coordinates.data() );
        }
        report( state, content.size(), triangles );
    }

    void parse_native( benchmark::State& state )
    {
        const auto& content = Files::get().content( ".cv_tsf3d" );
        size_t triangles = 0;
        for( auto _ : state )
        {
            const auto arrays =
                quarn::parse_triangulated_surface< 3 >( content, "sphere" );
            triangles = arrays.nb_triangles();
            benchmark::DoNotOptimize( arrays.coordinates.data() );
        }
        report( state, content.size(), triangles );
    }

    void import_file( benchmark::State& state, const char* extension )
    {
        const auto& path = Files::get().path( extension );
        const auto bytes = Files::get().content( extension ).size();
        size_t triangles = 0;
        for( auto _ : state )
        {
            const auto surface = quarn::import_triangulated_surface( path );
            triangles = surface.nb_polygons();
        }
        report( state, bytes, triangles );
    }

    void export_file( benchmark::State& state, const char* extension )
    {
        const auto& surface = Files::get().surface();
        const auto path = Files::get().path( extension ) + ".out" + extension;
        for( auto _ : state )
        {
            quarn::export_triangulated_surface( surface, path );
        }
        report( state, std::filesystem::file_size( path ), surface.nb_polygons() );
    }
} // namespace

BENCHMARK_CAPTURE( parse_format, ply_binary, quarn::parse_ply, ".ply" )
    ->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( parse_format, off_ascii, quarn::parse_off, ".off" )
    ->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( parse_format, obj, quarn::parse_obj, ".obj" )
    ->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( parse_format, stl_binary, quarn::parse_stl, ".stl" )
    ->Unit( benchmark::kMillisecond );
BENCHMARK( parse_native )->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( import_file, ply_binary, ".ply" )->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( import_file, off_ascii, ".off" )->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( import_file, native, ".cv_tsf3d" )->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( export_file, ply_binary, ".ply" )->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( export_file, off_ascii, ".off" )->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( export_file, native, ".cv_tsf3d" )->Unit( benchmark::kMillisecond );
