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

#include <corvane/basic/logger.hpp>
#include <corvane/basic/number_text.hpp>
#include <corvane/io/surface_export.hpp>
#include <corvane/io/surface_import.hpp>
#include <corvane/mesh/weld.hpp>

#include <quarn/conversion/save_viewable.hpp>
#include <quarn/qem_proxy/simplify.hpp>

#include "batch.hpp"
#include "command_line.hpp"
#include "json_text.hpp"

namespace
{
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;

    using quarn::json_string;
    using quarn::cli::lower_case;
    using quarn::cli::Options;
    using quarn::cli::text;
    using quarn::cli::UsageError;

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
    const int status =
        quarn::cli::parse_command_line( argc, argv, options, std::cout, std::cerr );
    if( status >= 0 )
    {
        return status;
    }
    show_library_messages();
    try
    {
        if( options.output_directory.empty() )
        {
            return run( options );
        }
        return quarn::run_batch(
            fs::read_symlink( "/proc/self/exe" ).string(), quarn::cli::batch_options( options ) );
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
