// Reading and writing mesh files of 10^6 triangles: parse from memory (the
// reader alone), import from a file (read, parse, build the surface), export;
// positions only, and with a normal, a colour and texture coordinates per
// vertex ("_attributes", files named sphere_attributes.*).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include <absl/strings/match.h>
#include <benchmark/benchmark.h>

#include <corvane/io/surface_export.hpp>
#include <corvane/io/surface_import.hpp>
#include <corvane/io/triangulated_surface_file.hpp>

#include <corvane/testing/surfaces.hpp>

namespace
{
    using quarn::SurfaceArrays;

    /// The sphere with a normal, an opaque colour and texture coordinates
    /// per vertex.
    quarn::TriangulatedSurface< 3 > with_attributes(
        const quarn::TriangulatedSurface< 3 >& sphere )
    {
        // The sphere is const and stays without attributes, so its points and triangles are
        // flattened into arrays and a second surface is built from them.
        std::vector< double > coordinates;
        for( const auto& point : sphere.points() )
        {
            coordinates.insert(
                coordinates.end(), point.values().begin(), point.values().end() );
        }
        std::vector< quarn::index_t > triangles;
        for( quarn::index_t t = 0; t < sphere.nb_polygons(); t++ )
        {
            const auto v = sphere.triangle_vertices( t );
            triangles.insert( triangles.end(), v.begin(), v.end() );
        }
        auto surface = quarn::make_triangulated_surface< 3 >( coordinates, triangles );
        auto& manager = surface.vertex_attribute_manager();
        // The empty braces give the default value, zeros, which the loop below replaces for every
        // vertex.
        auto normal = manager.find_or_create_attribute< quarn::VariableAttribute,
            std::array< double, 3 > >( "normal", {} );
        auto color = manager.find_or_create_attribute< quarn::VariableAttribute,
            std::array< double, 3 > >( "color", {} );
        auto texcoord = manager.find_or_create_attribute< quarn::VariableAttribute,
            std::array< double, 2 > >( "texcoord", {} );
        for( quarn::index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            const auto& p = surface.point( v );
            // The position itself is stored as the normal, without scaling it to unit length.
            normal->set_value( v, { p.value( 0 ), p.value( 1 ), p.value( 2 ) } );
            // Red takes the low 8 bits of the vertex index and green the next 8, so the values
            // vary from vertex to vertex and stay within [0, 1]. Vertex 1000 gets 232 / 255, 3 /
            // 255 and 1.
            color->set_value( v, { ( v % 256 ) / 255., ( v / 256 % 256 ) / 255., 1 } );
            // Maps x and z from [-1, 1] to [0, 1]. A noisy coordinate just beyond 1 lands just
            // beyond the range too: 1.01 gives 1.005.
            texcoord->set_value( v, { 0.5 + 0.5 * p.value( 0 ), 0.5 + 0.5 * p.value( 2 ) } );
        }
        return surface;
    }

    // Both the constructor and make_attributed() write one file per entry, and the entry is the
    // key, or the end of the key, under which path() finds it. A benchmark can only name
    // extensions listed here.
    constexpr const char* EXTENSIONS[] = { ".ply", ".off", ".obj", ".stl",
        ".cv_tsf3d" };

    /// A noisy sphere of 10^6 triangles written once in every format into a
    /// temporary folder, removed at exit. The sphere with attributes and its
    /// files are made when a benchmark first asks for them, so that the
    /// others run in the same memory as without them.
    class Files
    {
    public:
        // The first call builds the sphere and writes the plain files, which is why the benchmarks
        // below call it before their timed loop. The static object is destroyed at normal exit,
        // and that removes the folder.
        static Files& get()
        {
            static Files files;
            return files;
        }
        const std::string& path( const std::string& extension )
        {
            // A leading "_" marks the files with attributes, which must exist before the lookup.
            // Any key that was never written makes at() throw std::out_of_range.
            if( absl::StartsWith( extension, "_" ) )
            {
                make_attributed();
            }
            return paths_.at( extension );
        }
        const std::string& content( const std::string& extension )
        {
            // The file is read on the first request and kept, so later benchmarks on it parse the
            // same text from memory. The returned reference stays valid as other texts are added,
            // because std::map does not move its elements.
            auto& text = contents_[extension];
            if( text.empty() )
            {
                // Binary mode keeps the bytes as they are on disk, so the size of the text is that
                // of the file.
                std::ifstream in( path( extension ), std::ios::binary );
                text.assign( std::istreambuf_iterator< char >( in ),
                    std::istreambuf_iterator< char >() );
            }
            return text;
        }
        const quarn::TriangulatedSurface< 3 >& surface( bool attributes )
        {
            if( attributes )
            {
                make_attributed();
                return *attributed_;
            }
            return surface_;
        }
        ~Files()
        {
            // The overload with an error code does not throw for a failed removal, as an exception
            // leaving a destructor would end the program. The outputs of export_file() lie in the
            // same folder and go with it.
            std::error_code ignored;
            std::filesystem::remove_all( folder_, ignored );
        }

    private:
        Files()
            : surface_( quarn::test::uv_sphere( 501, 1000, 1, 0.01 ).build() )
        {
            // mkdtemp replaces the six X in place with characters that make the name unique and
            // creates the folder, so it needs a writable string rather than a literal.
            std::string pattern =
                ( std::filesystem::temp_directory_path() / "bench_io_XXXXXX" )
                    .string();
            folder_ = ::mkdtemp( &pattern[0] );
            for( const auto* extension : EXTENSIONS )
            {
                paths_[extension] = ( folder_ / ( std::string{ "sphere" } + extension ) ).string();
                quarn::export_triangulated_surface( surface_, paths_[extension] );
            }
        }

        // Does its work once: attributed_ is null until the first call and doubles as the flag.
        // Both path() and surface() come through here, so either may be asked first.
        void make_attributed()
        {
            if( attributed_ )
            {
                return;
            }
            attributed_ = std::make_unique< quarn::TriangulatedSurface< 3 > >(
                with_attributes( surface_ ) );
            for( const auto* extension : EXTENSIONS )
            {
                // For ".ply" the key is "_attributes.ply" and the file is sphere_attributes.ply.
                const auto name = std::string{ "_attributes" } + extension;
                paths_[name] = ( folder_ / ( "sphere" + name ) ).string();
                quarn::export_triangulated_surface( *attributed_, paths_[name] );
            }
        }

        quarn::TriangulatedSurface< 3 > surface_;
        // Held by pointer so that the second surface takes no memory until it is asked for.
        std::unique_ptr< quarn::TriangulatedSurface< 3 > > attributed_;
        std::filesystem::path folder_;
        // Full file paths by extension: ".ply" for the plain sphere, "_attributes.ply" for the one
        // with attributes.
        std::map< std::string, std::string > paths_;
        // Texts already read by content(), under the same keys as paths_.
        std::map< std::string, std::string > contents_;
    };

    // bytes and triangles are those of a single iteration; the totals are formed here, so callers
    // must not multiply them by the iteration count.
    void report( benchmark::State& state, size_t bytes, size_t triangles )
    {
        state.SetBytesProcessed( static_cast< int64_t >( state.iterations() * bytes ) );
        state.counters["triangles"] = static_cast< double >( triangles );
        // kIsIterationInvariantRate multiplies by the number of iterations itself before dividing
        // by the time.
        state.counters["triangles/s"] = benchmark::Counter(
            static_cast< double >( triangles ), benchmark::Counter::kIsIterationInvariantRate );
        state.counters["bytes/triangle"] =
            static_cast< double >( bytes ) / static_cast< double >( triangles );
    }

    using Parser = SurfaceArrays ( * )( absl::string_view, absl::string_view );

    // The text is fetched before the loop, so neither writing nor reading the file is timed.
    // Freeing the arrays is, since they go out of scope inside each iteration.
    void parse_format(
        benchmark::State& state, Parser parse, const char* extension )
    {
        const auto& content = Files::get().content( extension );
        size_t triangles = 0;
        for( auto _ : state )
        {
            const auto arrays = parse( content, "sphere" );
            triangles = arrays.nb_triangles();
            // Passing the pointer to the result keeps the compiler from dropping the parse as
            // unused.
            benchmark::DoNotOptimize( arrays.coordinates.data() );
        }
        report( state, content.size(), triangles );
    }

    // Measured as in parse_format(), with the call to the native reader, a template on the
    // dimension, written out.
    void parse_native( benchmark::State& state, const char* extension )
    {
        const auto& content = Files::get().content( extension );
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
        // content() is called only for the size, but it also reads the file before the timing
        // starts, so the imports usually find it in the system's file cache.
        const auto bytes = Files::get().content( extension ).size();
        size_t triangles = 0;
        for( auto _ : state )
        {
            // The time covers the whole path from file to surface, and the destruction of the
            // surface at the end of each iteration.
            const auto surface = quarn::import_triangulated_surface( path );
            triangles = surface.nb_polygons();
        }
        report( state, bytes, triangles );
    }

    void export_file(
        benchmark::State& state, const char* extension, bool ascii = false )
    {
        // The same "_" prefix that selects the file selects the surface, so what is exported
        // matches the extension asked for.
        const bool attributes = absl::StartsWith( extension, "_" );
        const auto& surface = Files::get().surface( attributes );
        // A separate name keeps the export from overwriting a file that the parse and import
        // benchmarks read. It still ends in the format's extension, the only thing here that tells
        // the exporter the format: sphere.ply gives sphere.ply.out.ply.
        const auto path = Files::get().path( extension ) + ".out" + extension;
        quarn::SurfaceExportOptions options;
        options.ascii = ascii;
        for( auto _ : state )
        {
            quarn::export_triangulated_surface( surface, path, options );
        }
        // The size is read after the loop, from the file left by the last iteration; each
        // iteration rewrites the same one.
        report( state, std::filesystem::file_size( path ), surface.nb_polygons() );
    }
} // namespace

// The second macro argument only names the case, here parse_format/ply_binary; those after it are
// passed to the function after the state.
BENCHMARK_CAPTURE( parse_format, ply_binary, quarn::parse_ply, ".ply" )
    ->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( parse_format, off_ascii, quarn::parse_off, ".off" )
    ->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( parse_format, obj, quarn::parse_obj, ".obj" )
    ->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( parse_format, stl_binary, quarn::parse_stl, ".stl" )
    ->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( parse_native, native, ".cv_tsf3d" )->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( import_file, ply_binary, ".ply" )->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( import_file, off_ascii, ".off" )->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( import_file, native, ".cv_tsf3d" )->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( export_file, ply_binary, ".ply" )->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( export_file, off_ascii, ".off" )->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( export_file, native, ".cv_tsf3d" )->Unit( benchmark::kMillisecond );
// With attributes, after the others (see Files).
BENCHMARK_CAPTURE( parse_format, ply_binary_attributes, quarn::parse_ply,
    "_attributes.ply" )
    ->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( parse_format, off_ascii_attributes, quarn::parse_off,
    "_attributes.off" )
    ->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( parse_format, obj_attributes, quarn::parse_obj, "_attributes.obj" )
    ->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( parse_native, native_attributes, "_attributes.cv_tsf3d" )
    ->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( import_file, ply_binary_attributes, "_attributes.ply" )
    ->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( import_file, native_attributes, "_attributes.cv_tsf3d" )
    ->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( export_file, ply_binary_attributes, "_attributes.ply" )
    ->Unit( benchmark::kMillisecond );
// The one case that sets ascii. It writes to the same path as the binary case above, which does no
// harm because each case reads the size right after its own loop.
BENCHMARK_CAPTURE( export_file, ply_ascii_attributes, "_attributes.ply", true )
    ->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( export_file, obj_attributes, "_attributes.obj" )
    ->Unit( benchmark::kMillisecond );
BENCHMARK_CAPTURE( export_file, native_attributes, "_attributes.cv_tsf3d" )
    ->Unit( benchmark::kMillisecond );
