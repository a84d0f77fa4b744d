// quarn-simplify: import a mesh file, simplify it, export the result and
// print a summary.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include <corvane/basic/logger.hpp>
#include <corvane/io/surface_export.hpp>
#include <corvane/io/surface_import.hpp>

#include <quarn/conversion/save_viewable.hpp>
#include <quarn/qem_proxy/simplify.hpp>

namespace
{
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;

    struct Options
    {
        std::string input;
        std::string output;
        std::string directory;
        std::string viewable;
        bool json{ false };
        bool verbose{ false };
    };

    struct Summary
    {
        quarn::index_t input_vertices{ 0 };
        quarn::index_t input_triangles{ 0 };
        quarn::index_t output_vertices{ 0 };
        quarn::index_t output_triangles{ 0 };
        double simplify_seconds{ 0 };
        double total_seconds{ 0 };
        long peak_rss_bytes{ 0 };
        std::string output;
        std::string trace;
        std::string snapshot;
        std::string viewable;
    };

    double seconds_since( Clock::time_point start )
    {
        return std::chrono::duration< double >( Clock::now() - start ).count();
    }

    long peak_rss_bytes()
    {
        rusage usage{};
        getrusage( RUSAGE_SELF, &usage );
        return usage.ru_maxrss * 1024L;
    }

    std::string json_string( const std::string& text )
    {
        std::string out = "\"";
        for( const unsigned char c : text )
        {
            switch( c )
            {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if( c < 0x20 )
                {
                    char buffer[8];
                    std::snprintf( buffer, sizeof( buffer ), "\\u%04x", c );
                    out += buffer;
                }
                else
                {
                    out += static_cast< char >( c );
                }
            }
        }
        return out + "\"";
    }

    std::string json_or_null( const std::string& text )
    {
        return text.empty() ? "null" : json_string( text );
    }

    void print_json( const Summary& s )
    {
        std::cout << "{\"input_vertices\": " << s.input_vertices
                  << ", \"input_triangles\": " << s.input_triangles
                  << ", \"output_vertices\": " << s.output_vertices
                  << ", \"output_triangles\": " << s.output_triangles
                  << ", \"simplify_seconds\": " << s.simplify_seconds
                  << ", \"total_seconds\": " << s.total_seconds
                  << ", \"peak_rss_bytes\": " << s.peak_rss_bytes
                  << ", \"output\": " << json_or_null( s.output )
                  << ", \"trace\": " << json_string( s.trace )
                  << ", \"snapshot\": " << json_string( s.snapshot )
                  << ", \"viewable\": " << json_or_null( s.viewable ) << "}"
                  << std::endl;
    }

    void print_text( const Summary& s )
    {
        const auto ratio = s.input_triangles == 0
                               ? 0.
                               : 100. * s.output_triangles / s.input_triangles;
        std::printf( "triangles: %u -> %u (%.1f%%)\n", s.input_triangles,
            s.output_triangles, ratio );
        std::printf( "vertices:  %u -> %u\n", s.input_vertices, s.output_vertices );
        std::printf( "time:      %.3f s simplifying, %.3f s in total\n",
            s.simplify_seconds, s.total_seconds );
        std::printf( "memory:    %.1f MB peak\n", s.peak_rss_bytes / 1e6 );
        std::printf( "output:    %s\n",
            s.output.empty() ? "(none: use -o FILE)" : s.output.c_str() );
        std::printf( "trace:     %s\n", s.trace.c_str() );
        std::printf( "snapshot:  %s\n", s.snapshot.c_str() );
        if( !s.viewable.empty() )
        {
            std::printf( "viewable:  %s\n", s.viewable.c_str() );
        }
    }

    /// Shows the library's progress lines as one updating line.
    void show_progress()
    {
        quarn::Logger::set_level( quarn::Logger::Level::DEBUG );
        quarn::Logger::set_console( false );
        quarn::Logger::add_sink(
            []( quarn::Logger::Level level, absl::string_view line ) {
                if( level != quarn::Logger::Level::DEBUG )
                {
                    std::cerr << line << '\n';
                    return;
                }
                const auto pos = line.find( " = " );
                if( pos == absl::string_view::npos )
                {
                    return;
                }
                const auto count = line.substr( pos + 3 );
                if( line.substr( 0, pos ) == "nb_active_polygons" )
                {
                    std::cerr << "\rsimplifying: about " << count
                              << " triangles left   " << std::flush;
                }
                else
                {
                    std::cerr << "\rsimplified: " << count
                              << " triangles                 \n";
                }
            } );
    }

    int run( const Options& options )
    {
        const auto start = Clock::now();
        Summary summary;
        const auto input = fs::absolute( options.input );
        const auto output =
            options.output.empty() ? fs::path{} : fs::absolute( options.output );
        const auto viewable = options.viewable.empty()
                                  ? fs::path{}
                                  : fs::absolute( options.viewable );
        fs::path directory = options.directory;
        if( directory.empty() )
        {
            directory = output.empty() ? fs::current_path() : output.parent_path();
        }
        directory = fs::absolute( directory );

        if( options.verbose )
        {
            std::cerr << "reading " << input.string() << '\n';
        }
        auto surface = quarn::import_triangulated_surface( input.string() );
        summary.input_vertices = surface.nb_vertices();
        summary.input_triangles = surface.nb_polygons();

        std::error_code error;
        fs::create_directories( directory, error );
        fs::current_path( directory, error );
        if( error )
        {
            throw std::runtime_error( "cannot work in folder " + directory.string()
                                      + ": " + error.message() );
        }
        if( options.verbose )
        {
            show_progress();
        }
        const auto simplify_start = Clock::now();
        quarn::simplify( surface );
        summary.simplify_seconds = seconds_since( simplify_start );
        summary.output_vertices = surface.nb_vertices();
        summary.output_triangles = surface.nb_polygons();
        summary.trace = ( directory / "min_costs.csv" ).string();
        summary.snapshot = ( directory / "modified_iter1.cv_tsf3d" ).string();

        if( !output.empty() )
        {
            quarn::export_triangulated_surface( surface, output.string() );
            summary.output = output.string();
        }
        if( !viewable.empty() )
        {
            summary.viewable =
                quarn::save_viewable_triangulated_surface< 3 >( surface, viewable.string() );
        }
        summary.total_seconds = seconds_since( start );
        summary.peak_rss_bytes = peak_rss_bytes();
        if( options.json )
        {
            print_json( summary );
        }
        else
        {
            print_text( summary );
        }
        return 0;
    }
} // namespace

int main( int argc, char** argv )
{
    Options options;
    CLI::App app{ "Simplifies a triangulated surface by edge collapse, "
                  "shortest edge first, keeping its topology.\n"
                  "Reads and writes OBJ, OFF, STL, PLY and the native "
                  ".cv_tsf3d format (chosen by the file extension).\n"
                  "Also writes min_costs.csv (cost trace, appended) and "
                  "modified_iter1.cv_tsf3d (snapshot) into the working "
                  "folder (-C, by default the output's folder).",
        "quarn-simplify" };
    app.add_option( "INPUT", options.input, "mesh file to simplify" )
        ->required();
    app.add_option( "-o,--output", options.output,
        "where to write the simplified mesh (format by extension)" );
    app.add_option( "-C,--directory", options.directory,
        "folder for min_costs.csv and modified_iter1.cv_tsf3d (created if "
        "missing)" );
    app.add_option( "--viewable", options.viewable,
        "also write the result as a viewable VTK file PREFIX.vtp" );
    app.add_flag( "--json", options.json,
        "print the summary as one JSON object on standard output" );
    app.add_flag( "-v,--verbose", options.verbose, "show progress" );
    try
    {
        app.parse( argc, argv );
    }
    catch( const CLI::CallForHelp& e )
    {
        return app.exit( e );
    }
    catch( const CLI::ParseError& e )
    {
        app.exit( e );
        return 2;
    }
    try
    {
        return run( options );
    }
    catch( const std::exception& e )
    {
        std::cerr << "quarn-simplify: error: " << e.what() << std::endl;
        return 1;
    }
}
