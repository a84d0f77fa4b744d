// quarn-simplify: import a mesh file, simplify it, export the result and
// print a summary.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include <corvane/basic/logger.hpp>
#include <corvane/basic/number_text.hpp>
#include <corvane/io/surface_export.hpp>
#include <corvane/io/surface_import.hpp>
#include <corvane/mesh/weld.hpp>

#include <quarn/conversion/save_viewable.hpp>
#include <quarn/qem_proxy/simplify.hpp>

#include "batch.hpp"
#include "json_text.hpp"

namespace
{
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;

    using quarn::json_string;

    struct Options
    {
        std::vector< std::string > inputs;
        std::string output;
        std::string directory;
        std::string viewable;
        absl::optional< std::int64_t > target;
        /// --target as given: a number too large for `target` reads as
        /// the largest one.
        std::string target_text;
        absl::optional< double > ratio;
        absl::optional< double > max_error;
        quarn::Placement placement{ quarn::Placement::optimal };
        bool lock_borders{ false };
        bool no_weld{ false };
        bool no_diagnostics{ false };
        quarn::SurfaceExportOptions output_options;
        bool json{ false };
        bool verbose{ false };
        std::string output_directory;
        std::string format;
        std::size_t jobs{ 1 };
    };

    /// Thrown for option values that make no sense: exit status 2.
    struct UsageError : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    struct Summary
    {
        std::string input;
        quarn::index_t input_vertices{ 0 };
        quarn::index_t input_triangles{ 0 };
        /// Vertices joined at import: same position, same values.
        quarn::index_t welded_vertices{ 0 };
        quarn::index_t output_vertices{ 0 };
        quarn::index_t output_triangles{ 0 };
        double simplify_seconds{ 0 };
        double max_error{ 0 };
        std::string stopped_by;
        /// Empty, or one line for the user: the result may have lost the
        /// shape.
        std::string warning;
        double total_seconds{ 0 };
        long peak_rss_bytes{ 0 };
        std::string output;
        /// Attributes of the result that the output's format does not hold.
        std::vector< std::string > dropped_attributes;
        /// Empty when not written: see trace_error.
        std::string trace;
        /// Why the trace could not be written, or empty.
        std::string trace_error;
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

    std::string json_or_null( const std::string& text )
    {
        return text.empty() ? "null" : json_string( text );
    }

    void print_json( const Summary& s )
    {
        std::cout << "{\"input\": " << json_string( s.input )
                  << ", \"input_vertices\": " << s.input_vertices
                  << ", \"input_triangles\": " << s.input_triangles
                  << ", \"welded_vertices\": " << s.welded_vertices
                  << ", \"output_vertices\": " << s.output_vertices
                  << ", \"output_triangles\": " << s.output_triangles
                  << ", \"simplify_seconds\": " << s.simplify_seconds
                  << ", \"max_error\": " << s.max_error
                  << ", \"stopped_by\": " << json_string( s.stopped_by )
                  << ", \"warning\": " << json_or_null( s.warning )
                  << ", \"total_seconds\": " << s.total_seconds
                  << ", \"peak_rss_bytes\": " << s.peak_rss_bytes
                  << ", \"output\": " << json_or_null( s.output )
                  << ", \"dropped_attributes\": [";
        for( size_t i = 0; i < s.dropped_attributes.size(); i++ )
        {
            std::cout << ( i == 0 ? "" : ", " ) << json_string( s.dropped_attributes[i] );
        }
        std::cout << "]"
                  << ", \"trace\": " << json_or_null( s.trace )
                  << ", \"snapshot\": " << json_or_null( s.snapshot )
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
        if( s.welded_vertices > 0 )
        {
            std::printf( "welded:    %u vertices at the position of another, with "
                         "the same values (--no-weld keeps them)\n",
                s.welded_vertices );
        }
        std::printf( "error:     %.3g%% of the diagonal (stopped: %s)\n",
            100 * s.max_error, s.stopped_by.c_str() );
        std::printf( "time:      %.3f s simplifying, %.3f s in total\n",
            s.simplify_seconds, s.total_seconds );
        std::printf( "memory:    %.1f MB peak\n", s.peak_rss_bytes / 1e6 );
        std::printf( "output:    %s\n",
            s.output.empty() ? "(none: use -o FILE)" : s.output.c_str() );
        if( !s.dropped_attributes.empty() )
        {
            std::string names;
            for( const auto& name : s.dropped_attributes )
            {
                names += ( names.empty() ? "" : ", " ) + name;
            }
            std::printf( "dropped:   %s (not held by the output's format)\n",
                names.c_str() );
        }
        const auto no_trace = s.trace_error.empty()
                                  ? std::string{ "(none: --no-diagnostics)" }
                                  : "(not written: " + s.trace_error + ")";
        std::printf( "trace:     %s\n",
            s.trace.empty() ? no_trace.c_str() : s.trace.c_str() );
        std::printf( "snapshot:  %s\n",
            s.snapshot.empty() ? "(none: --no-diagnostics)" : s.snapshot.c_str() );
        if( !s.viewable.empty() )
        {
            std::printf( "viewable:  %s\n", s.viewable.c_str() );
        }
    }

    std::string text( double value )
    {
        std::ostringstream out;
        out << value;
        return out.str();
    }

    std::string lower_case( std::string text )
    {
        std::transform( text.begin(), text.end(), text.begin(),
            []( unsigned char c ) { return static_cast< char >( std::tolower( c ) ); } );
        return text;
    }

    /// --ascii and --float are PLY's: every output must be a PLY file
    /// (-o FILE.ply, or with --output-dir: --format ply or PLY inputs).
    void check_ply_outputs( const Options& options )
    {
        constexpr const char* problem = "--ascii and --float apply to PLY output";
        if( options.output_directory.empty() )
        {
            if( lower_case( fs::path( options.output ).extension().string() ) != ".ply" )
            {
                throw UsageError( std::string{ problem } + " (-o FILE.ply)" );
            }
            return;
        }
        if( !options.format.empty() )
        {
            if( lower_case( options.format ) != "ply" )
            {
                throw UsageError( std::string{ problem } + " (--format ply)" );
            }
            return;
        }
        for( const auto& input : options.inputs )
        {
            if( lower_case( fs::path( input ).extension().string() ) != ".ply" )
            {
                throw UsageError( std::string{ problem } + ": " + input
                                  + " would be written in its own format (add --format ply)" );
            }
        }
    }

    /// An option given an empty value ('' in a shell) is refused: CLI11
    /// would leave it unset and the run would go on without it.
    void check_no_empty_values( const CLI::App& app )
    {
        for( const auto* option : app.get_options() )
        {
            const auto& values = option->results();
            if( option->get_items_expected_max() == 0
                || std::none_of( values.begin(), values.end(),
                    []( const std::string& value ) { return value.empty(); } ) )
            {
                continue;
            }
            const auto name = option->get_name( option->get_positional() );
            throw UsageError( name
                              + ( name == "--viewable" ? " needs a file prefix"
                                                       : " needs a value" )
                              + ", got an empty one" );
        }
    }

    /// Checks the values CLI11 cannot: exit status 2 on nonsense.
    void check_values( const Options& options )
    {
        if( options.inputs.size() > 1 && options.output_directory.empty() )
        {
            throw UsageError( "several inputs need --output-dir DIR" );
        }
        if( options.target
            && ( *options.target < 1
                 || *options.target > std::numeric_limits< quarn::index_t >::max() ) )
        {
            throw UsageError( "--target must be a triangle count from 1 to "
                              + std::to_string( std::numeric_limits< quarn::index_t >::max() )
                              + " (got " + options.target_text + ")" );
        }
        if( options.ratio && !( *options.ratio > 0 && *options.ratio <= 1 ) )
        {
            throw UsageError( "--ratio must be above 0 and at most 1 (got "
                              + text( *options.ratio ) + ")" );
        }
        if( options.max_error
            && !( *options.max_error > 0 && std::isfinite( *options.max_error ) ) )
        {
            throw UsageError(
                "--max-error must be above 0 and finite, a fraction of the "
                "bounding-box diagonal (got "
                + text( *options.max_error ) + ")" );
        }
        if( options.output_options.ascii || options.output_options.float_positions )
        {
            check_ply_outputs( options );
        }
    }

    /// The batch of --output-dir, each file simplified by this tool with
    /// the same options.
    quarn::BatchOptions batch_options( const Options& options )
    {
        quarn::BatchOptions batch;
        batch.inputs = options.inputs;
        batch.output_directory = options.output_directory;
        batch.format = lower_case( options.format );
        batch.jobs = options.jobs;
        batch.json = options.json;
        batch.verbose = options.verbose;
        batch.diagnostics = !options.no_diagnostics;
        auto& arguments = batch.simplify_arguments;
        if( options.target )
        {
            arguments.insert( arguments.end(), { "--target", std::to_string( *options.target ) } );
        }
        if( options.ratio )
        {
            arguments.insert( arguments.end(), { "--ratio", quarn::double_text( *options.ratio ) } );
        }
        if( options.max_error )
        {
            arguments.insert(
                arguments.end(), { "--max-error", quarn::double_text( *options.max_error ) } );
        }
        arguments.insert(
            arguments.end(), { "--placement", quarn::to_string( options.placement ) } );
        if( options.lock_borders )
        {
            arguments.emplace_back( "--lock-borders" );
        }
        if( options.no_weld )
        {
            arguments.emplace_back( "--no-weld" );
        }
        if( options.no_diagnostics )
        {
            arguments.emplace_back( "--no-diagnostics" );
        }
        if( options.output_options.ascii )
        {
            arguments.emplace_back( "--ascii" );
        }
        if( options.output_options.float_positions )
        {
            arguments.emplace_back( "--float" );
        }
        return batch;
    }

    /// Whether the two paths name one file (through links too), existing
    /// or not.
    bool same_file( const fs::path& a, const fs::path& b )
    {
        std::error_code error;
        if( fs::exists( a, error ) && fs::exists( b, error ) )
        {
            return fs::equivalent( a, b, error );
        }
        return fs::weakly_canonical( a, error ) == fs::weakly_canonical( b, error );
    }

    /// The run would overwrite its own input or output with a diagnostic
    /// file (the library writes them whatever is there): exit status 2.
    void check_diagnostics_clash( const fs::path& input,
        const fs::path& output,
        const fs::path& directory )
    {
        for( const auto* name : { quarn::trace_file_name, quarn::snapshot_file_name } )
        {
            const auto diagnostic = directory / name;
            for( const auto& [what, path] :
                { std::pair< const char*, const fs::path& >{ "input", input },
                    { "output", output } } )
            {
                if( !path.empty() && same_file( path, diagnostic ) )
                {
                    throw UsageError( std::string{ "the " } + what + " " + path.string()
                                      + " is the diagnostic file " + name
                                      + " this run writes in " + directory.string()
                                      + ": choose another -C folder or --no-diagnostics" );
                }
            }
        }
    }

    /// The message of a library error without the library function that
    /// starts it ("[export_triangulated_surface] "): users did not call it.
    std::string user_message( std::string message )
    {
        const auto end = message.find( "] " );
        if( !message.empty() && message.front() == '[' && end != std::string::npos )
        {
            message.erase( 0, end + 2 );
        }
        return message;
    }

    std::string user_message( const std::exception& error )
    {
        return user_message( std::string{ error.what() } );
    }

    /// The library's log lines as this tool's, on standard error.
    void show_library_messages()
    {
        using Level = quarn::Logger::Level;
        quarn::Logger::set_console( false );
        quarn::Logger::add_sink( []( Level level, absl::string_view message ) {
            std::cerr << "quarn-simplify: "
                      << ( level == Level::DEBUG  ? "debug"
                           : level == Level::INFO ? "info"
                           : level == Level::WARN ? "warning"
                                                  : "error" )
                      << ": " << user_message( std::string{ message } ) << std::endl;
        } );
    }

    /// Why nothing can be written into the folder, or empty. A folder that
    /// is missing is fine when `created`, if it can be made.
    std::string folder_problem( const fs::path& folder, bool created )
    {
        std::error_code error;
        auto existing = folder;
        while( !fs::exists( existing, error ) && existing.has_relative_path() )
        {
            existing = existing.parent_path();
        }
        if( existing != folder && !created )
        {
            return "no such folder";
        }
        if( !fs::is_directory( existing, error ) )
        {
            return existing.string() + " is not a folder";
        }
        if( ::access( existing.c_str(), W_OK | X_OK ) != 0 )
        {
            return std::strerror( errno );
        }
        return {};
    }

    /// Everything that can be checked before the input is read, so that a
    /// mistake costs no reading and simplifying and leaves no diagnostics:
    /// the input's and the output's formats (the output's: status 2) and
    /// every folder written into.
    void check_before_reading( const Options& options,
        const fs::path& input,
        const fs::path& output,
        const fs::path& viewable,
        const fs::path& directory )
    {
        const bool diagnostics = !options.no_diagnostics;
        quarn::check_surface_file_extension( input.string() );
        if( !output.empty() )
        {
            try
            {
                quarn::check_surface_file_extension( output.string() );
            }
            catch( const std::exception& error )
            {
                throw UsageError( "output " + user_message( error ) );
            }
            if( fs::is_directory( output ) )
            {
                throw std::runtime_error(
                    "cannot write the output " + output.string() + ": it is a folder" );
            }
        }
        if( diagnostics )
        {
            const auto problem = folder_problem( directory, true );
            if( !problem.empty() )
            {
                throw std::runtime_error( "cannot write diagnostics into folder "
                                          + directory.string() + ": " + problem );
            }
        }
        for( const auto& [what, file] :
            { std::pair< const char*, const fs::path& >{ "the output", output },
                { "the viewable file", viewable } } )
        {
            if( file.empty() )
            {
                continue;
            }
            const auto folder = file.parent_path();
            std::error_code error;
            const bool made = diagnostics
                              && fs::weakly_canonical( folder, error )
                                     == fs::weakly_canonical( directory, error );
            const auto problem = folder_problem( folder, made );
            if( !problem.empty() )
            {
                throw std::runtime_error( std::string{ "cannot write " } + what
                                          + " into folder " + folder.string()
                                          + ": " + problem );
            }
        }
    }

    quarn::SimplifyOptions simplify_options(
        const Options& options, const fs::path& directory )
    {
        quarn::SimplifyOptions result;
        if( options.target )
        {
            result.target_triangles = static_cast< quarn::index_t >( *options.target );
        }
        result.ratio = options.ratio;
        result.max_error = options.max_error;
        result.placement = options.placement;
        result.lock_borders = options.lock_borders;
        result.diagnostics = !options.no_diagnostics;
        result.diagnostics_directory = directory.string();
        if( options.verbose )
        {
            result.progress = []( quarn::index_t triangles ) {
                std::cerr << "\rsimplifying: " << triangles << " triangles left   "
                          << std::flush;
                return true;
            };
        }
        return result;
    }

    int run( const Options& options )
    {
        const auto start = Clock::now();
        Summary summary;
        const auto input = fs::absolute( options.inputs.front() );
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
        if( !options.no_diagnostics )
        {
            check_diagnostics_clash( input, output, directory );
        }
        check_before_reading( options, input, output, viewable, directory );

        if( options.verbose )
        {
            std::cerr << "reading " << input.string() << '\n';
        }
        auto surface = quarn::import_triangulated_surface( input.string() );
        summary.input = input.string();
        summary.input_vertices = surface.nb_vertices();
        summary.input_triangles = surface.nb_polygons();
        if( !options.no_weld )
        {
            summary.welded_vertices = quarn::weld_identical_vertices( surface );
        }

        if( !options.no_diagnostics )
        {
            std::error_code error;
            fs::create_directories( directory, error );
            if( error || !fs::is_directory( directory ) )
            {
                throw std::runtime_error( "cannot write diagnostics into folder "
                                          + directory.string() + ": "
                                          + ( error ? error.message()
                                                    : "not a folder" ) );
            }
        }
        const auto simplify_start = Clock::now();
        const auto result = quarn::simplify(
            surface, simplify_options( options, directory ) );
        summary.simplify_seconds = seconds_since( simplify_start );
        if( options.verbose )
        {
            std::cerr << "\rsimplified: " << result.triangles_after
                      << " triangles                 \n";
        }
        summary.output_vertices = surface.nb_vertices();
        summary.output_triangles = surface.nb_polygons();
        summary.max_error = result.max_error;
        summary.stopped_by = quarn::to_string( result.stopped_by );
        if( result.max_error > quarn::far_result_error )
        {
            summary.warning = "the result is up to " + text( 100 * result.max_error )
                              + "% of the diagonal away from the input: its shape may "
                                "be lost (ask for more triangles or set --max-error)";
            std::cerr << "quarn-simplify: warning: " << summary.warning << std::endl;
        }
        if( !options.no_diagnostics )
        {
            // The library has said why on standard error (a warning).
            summary.trace_error = result.trace_error;
            if( result.trace_error.empty() )
            {
                summary.trace = ( directory / quarn::trace_file_name ).string();
            }
            summary.snapshot = ( directory / quarn::snapshot_file_name ).string();
        }

        if( !output.empty() )
        {
            summary.dropped_attributes =
                quarn::attributes_dropped_by_export( surface, output.string() );
            quarn::export_triangulated_surface(
                surface, output.string(), options.output_options );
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
        // A diagnostic file that could not be written fails the run, as an
        // unwritable diagnostics folder does, the result being kept.
        return summary.trace_error.empty() ? 0 : 1;
    }
} // namespace

int main( int argc, char** argv )
{
    Options options;
    CLI::App app{ "Simplifies a triangulated surface by edge collapse, "
                  "keeping its topology. By default shortest edge first, "
                  "within 0.5% of the bounding-box diagonal; with --target, "
                  "--ratio or --max-error, cheapest quadric error first, each "
                  "merged vertex placed where that error is smallest (or on "
                  "an input vertex with --placement endpoint), until the size "
                  "is reached or the next collapse would pass --max-error.\n"
                  "Reads and writes OBJ, OFF, STL, PLY and the native "
                  ".cv_tsf3d format (chosen by the file extension); vertex "
                  "normals, colours, texture coordinates and other attributes "
                  "stay with the vertices that remain, and the summary lists "
                  "those the output's format cannot hold.\n"
                  "Also writes min_costs.csv (cost trace, appended) and "
                  "modified_iter1.cv_tsf3d (snapshot) into the working "
                  "folder (-C, by default the output's folder).\n"
                  "With --output-dir, simplifies every INPUT with the same "
                  "options: INPUT a/NAME.EXT goes to DIR/NAME.EXT (or "
                  "DIR/NAME.FORMAT), its trace and snapshot to DIR/NAME/; one "
                  "line per file; a file that fails does not stop the others, "
                  "and the exit status is then 1.",
        "quarn-simplify" };
    app.add_option( "INPUT", options.inputs,
           "mesh file(s) to simplify; several need --output-dir" )
        ->required();
    auto* output = app.add_option( "-o,--output", options.output,
        "where to write the simplified mesh (format by extension)" );
    auto* directory = app.add_option( "-C,--directory", options.directory,
        "folder for min_costs.csv and modified_iter1.cv_tsf3d (created if "
        "missing)" );
    auto* viewable = app.add_option( "--viewable", options.viewable,
        "also write the result as a viewable VTK file PREFIX.vtp" );
    auto* output_directory =
        app.add_option( "--output-dir", options.output_directory,
               "write each INPUT's result into DIR, named after it, with its "
               "trace and snapshot in DIR/NAME/ (created if missing)" )
            ->type_name( "DIR" )
            ->excludes( output )
            ->excludes( directory )
            ->excludes( viewable );
    app.add_option( "--format", options.format,
           "with --output-dir: write every result in this format instead "
           "of its input's (obj, off, stl, ply or cv_tsf3d)" )
        ->type_name( "EXT" )
        ->check( CLI::IsMember( { "obj", "off", "stl", "ply", "cv_tsf3d" },
            CLI::ignore_case ) )
        ->needs( output_directory );
    app.add_option( "-j,--jobs", options.jobs,
           "with --output-dir: simplify this many files at once, each in a "
           "process of its own (default 1)" )
        ->type_name( "N" )
        ->check( CLI::Range( 1, 1024 ) )
        ->needs( output_directory );
    auto* target = app.add_option( "--target", options.target,
        "stop at this many triangles (or above, where the topology or "
        "--max-error forbids going further)" );
    app.add_option( "--ratio", options.ratio,
                       "stop at this fraction of the input's triangles, in (0, 1]" )
        ->excludes( target );
    app.add_option( "--max-error", options.max_error,
        "largest error, as a fraction of the bounding-box diagonal: simplify "
        "as far as it allows, flattest regions first (a hard cap; with "
        "--target or --ratio, whichever stops first). Without --max-error, "
        "--target and --ratio: one pass at 0.005" );
    std::string placement = "optimal";
    app.add_option( "--placement", placement,
           "with --target, --ratio or --max-error, where a merged vertex goes: "
           "'optimal' (default: where the error is smallest; attributes "
           "interpolated) or 'endpoint' (on one of the two vertices: every "
           "output vertex is an input vertex, attributes exact; shortest "
           "edge first under a growing bound)" )
        ->type_name( "HOW" )
        ->check( CLI::IsMember( { "optimal", "endpoint" }, CLI::ignore_case ) );
    app.add_flag( "--lock-borders", options.lock_borders,
        "keep every border vertex where it is (for tiles that must still "
        "fit together); by default borders slide along themselves" );
    app.add_flag( "--no-weld", options.no_weld,
        "keep apart the vertices that share a position and every value (by "
        "default they are joined after reading, so that a mesh stored as "
        "separate faces or cut along invisible cracks simplifies whole)" );
    app.add_flag( "--ascii", options.output_options.ascii,
        "write PLY output as text instead of binary" );
    app.add_flag( "--float", options.output_options.float_positions,
        "write PLY output's positions, normals and texture coordinates in "
        "single precision instead of double" );
    app.add_flag( "--no-diagnostics", options.no_diagnostics,
        "write neither min_costs.csv nor modified_iter1.cv_tsf3d" );
    app.add_flag( "--json", options.json,
        "print the summary as one JSON object on standard output (one line "
        "per file with --output-dir)" );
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
    options.placement = lower_case( placement ) == "endpoint" ? quarn::Placement::endpoint
                                                              : quarn::Placement::optimal;
    if( target->count() > 0 )
    {
        options.target_text = target->results().front();
    }
    show_library_messages();
    try
    {
        check_no_empty_values( app );
        check_values( options );
        if( options.output_directory.empty() )
        {
            return run( options );
        }
        return quarn::run_batch(
            fs::read_symlink( "/proc/self/exe" ).string(), batch_options( options ) );
    }
    catch( const UsageError& e )
    {
        std::cerr << "quarn-simplify: error: " << user_message( e ) << std::endl;
        return 2;
    }
    catch( const quarn::BatchPlanError& e )
    {
        std::cerr << "quarn-simplify: error: " << user_message( e ) << std::endl;
        return 2;
    }
    catch( const std::exception& e )
    {
        std::cerr << "quarn-simplify: error: " << user_message( e ) << std::endl;
        return 1;
    }
}
