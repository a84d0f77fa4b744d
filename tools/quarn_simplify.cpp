// quarn-simplify: import a mesh file, simplify it, export the result and
// print a summary.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <absl/strings/str_join.h>

#include <corvane/basic/logger.hpp>
#include <corvane/io/surface_export.hpp>
#include <corvane/io/surface_import.hpp>
#include <corvane/io/triangulated_surface_file.hpp>
#include <corvane/mesh/weld.hpp>

#include <quarn/conversion/save_viewable.hpp>
#include <quarn/qem_proxy/simplify.hpp>

#include "batch.hpp"
#include "command_line.hpp"
#include "json_line.hpp"
#include "progress_report.hpp"
#include "summary.hpp"

namespace
{
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;

    using quarn::ToolOptions;
    using quarn::UsageError;
    using quarn::tool_message;

    using quarn::Summary;

    double seconds_since( Clock::time_point start )
    {
        return std::chrono::duration< double >( Clock::now() - start ).count();
    }

    // The most resident memory this process has held so far. Linux gives ru_maxrss in units of
    // 1024 bytes, hence the factor.
    long peak_rss_bytes()
    {
        rusage usage{};
        getrusage( RUSAGE_SELF, &usage );
        return usage.ru_maxrss * 1024L;
    }

    // Writes the summary for a reader, on standard output. Rows for welding, topology, dropped
    // attributes, trace, snapshot, diagnostics failure and viewable file appear only when their
    // field is set; the others are always there.
    void print_text( const Summary& s )
    {
        // An input without triangles shows 0% instead of dividing by zero; 1000 down to 250 shows
        // 25.0%.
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
        // An error that is not finite stands for one that was not measured. A finite one is a
        // share of the diagonal: 0.0125 prints as 1.25%.
        if( std::isfinite( s.max_error ) )
        {
            std::printf( "error:     %.3g%% of the diagonal (stopped: %s)\n",
                100 * s.max_error, s.stopped_by.c_str() );
        }
        else
        {
            std::printf( "error:     not measured (stopped: %s)\n", s.stopped_by.c_str() );
        }
        if( s.fewest_triangles > 0 )
        {
            std::printf( "topology:  allows no fewer than %u triangles (pieces, border loops, "
                         "genus), more than the target\n",
                s.fewest_triangles );
        }
        std::printf( "time:      %.3f s simplifying, %.3f s in total\n",
            s.simplify_seconds, s.total_seconds );
        std::printf( "memory:    %.1f MB peak\n", s.peak_rss_bytes / 1e6 );
        std::printf( "output:    %s\n",
            s.output.empty() ? "(none: use -o FILE)" : s.output.c_str() );
        // The first pair spells out its type so that the list's element type can be deduced; its
        // references avoid copying the name lists.
        for( const auto& [names, why] :
            { std::pair< const std::vector< std::string >&, const char* >{
                  s.not_read, "not read from the input" },
                { s.dropped_attributes, "not held by the output's format" } } )
        {
            if( !names.empty() )
            {
                std::printf( "dropped:   %s (%s)\n", absl::StrJoin( names, ", " ).c_str(),
                    why );
            }
        }
        if( !s.trace.empty() )
        {
            std::printf( "trace:     %s\n", s.trace.c_str() );
        }
        if( !s.snapshot.empty() )
        {
            std::printf( "snapshot:  %s\n", s.snapshot.c_str() );
        }
        if( !s.diagnostics_error.empty() )
        {
            std::printf( "diagnostics not written: %s\n", s.diagnostics_error.c_str() );
        }
        if( !s.viewable.empty() )
        {
            std::printf( "viewable:  %s\n", s.viewable.c_str() );
        }
    }

    // Stream formatting keeps six significant digits and no trailing zeros: 12.5 gives "12.5",
    // where std::to_string would give "12.500000".
    std::string text( double value )
    {
        std::ostringstream out;
        out << value;
        return out.str();
    }

    /// Whether the two paths name one file (through links too), existing
    /// or not.
    bool same_file( const fs::path& a, const fs::path& b )
    {
        std::error_code error;
        if( fs::exists( a, error ) && fs::exists( b, error ) )
        {
            // Compares the files themselves, not their names, so hard links count as one file too.
            return fs::equivalent( a, b, error );
        }
        // At least one does not exist yet, so only names can be compared: the part that exists has
        // its links resolved, and the rest is tidied as text.
        return fs::weakly_canonical( a, error ) == fs::weakly_canonical( b, error );
    }

    /// The run would overwrite its own input or output with a diagnostic
    /// file (the library writes them whatever is there): exit status 2.
    void check_diagnostics_clash( const fs::path& input,
        const fs::path& output,
        const fs::path& directory )
    {
        // Both names are tested against both paths, before anything is read. The folder must
        // already be the resolved one, or the comparison would be made against another place.
        for( const auto* name : { quarn::trace_file_name, quarn::snapshot_file_name } )
        {
            const auto diagnostic = directory / name;
            for( const auto& [what, path] :
                { std::pair< const char*, const fs::path& >{ "input", input },
                    { "output", output } } )
            {
                // An empty path is an output that was not asked for, and clashes with nothing.
                if( !path.empty() && same_file( path, diagnostic ) )
                {
                    throw UsageError( std::string{ "the " } + what + " " + path.string()
                                      + " is the diagnostic file " + name
                                      + " this run writes in " + directory.string()
                                      + ": choose another folder with --diagnostics=DIR" );
                }
            }
        }
    }

    /// The message of a library error without the library function that
    /// starts it ("[export_triangulated_surface] "): users did not call it.
    std::string user_message( std::string message )
    {
        // Both marks are needed: a message that merely contains "] " further on, in a file name
        // for instance, is kept whole. "[load] no such file" becomes "no such file".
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
        // The logger's own console output goes off first, so that the sink below is what shows the
        // messages, in this tool's wording.
        quarn::Logger::set_console( false );
        quarn::Logger::add_sink( []( Level level, absl::string_view message ) {
            std::cerr << tool_message( level == Level::DEBUG  ? "debug"
                                       : level == Level::INFO ? "info"
                                       : level == Level::WARN ? "warning"
                                                              : "error",
                             user_message( std::string{ message } ) )
                      << std::endl;
        } );
    }

    /// Why nothing can be written into the folder, or empty. A folder that
    /// is missing is fine when `created`, if it can be made.
    std::string folder_problem( const fs::path& folder, bool created )
    {
        std::error_code error;
        // Climbs to the nearest ancestor that exists: for /a/b/c with only /a there, it ends at
        // /a. The root has no relative part, which ends the loop even if the root cannot be
        // examined; its parent is itself.
        auto existing = folder;
        while( !fs::exists( existing, error ) && existing.has_relative_path() )
        {
            existing = existing.parent_path();
        }
        // The climb moved, so the folder is missing, and the caller does not say it will be made.
        if( existing != folder && !created )
        {
            return "no such folder";
        }
        // The climb can also end at a plain file, under which no folder can be made.
        if( !fs::is_directory( existing, error ) )
        {
            return existing.string() + " is not a folder";
        }
        // Adding an entry to a folder takes both write and search permission. For a missing folder
        // this tests the ancestor in which the first new one would be created.
        if( ::access( existing.c_str(), W_OK | X_OK ) != 0 )
        {
            return std::strerror( errno );
        }
        return {};
    }

    /// Everything that can be checked before the input is read, so that a
    /// mistake costs no reading and simplifying and leaves no diagnostics:
    /// the input's and the output's formats (the output's: status 2) and
    /// every folder written into. A diagnostics folder that cannot be
    /// written into stops nothing: returns why, or empty.
    std::string check_before_reading( const ToolOptions& options,
        const fs::path& input,
        const fs::path& output,
        const fs::path& viewable,
        const fs::path& directory )
    {
        // A failure here leaves as it was thrown, while the one for the output below is turned
        // into a UsageError, which main() answers with status 2.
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
        std::string diagnostics_problem;
        if( options.diagnostics )
        {
            // Passed as one that will be created, because run() makes this folder before it writes
            // anything.
            const auto problem = folder_problem( directory, true );
            if( !problem.empty() )
            {
                diagnostics_problem =
                    "cannot write into folder " + directory.string() + ": " + problem;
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
            // A missing folder is accepted for an output only if it is the diagnostics folder,
            // which run() creates before exporting. So an output in new/ works by default, as
            // diagnostics go beside it, but is refused when diagnostics are off or go elsewhere.
            // Canonical paths make two spellings of one folder match.
            const bool made = options.diagnostics && diagnostics_problem.empty()
                              && fs::weakly_canonical( folder, error )
                                     == fs::weakly_canonical( directory, error );
            const auto problem = folder_problem( folder, made );
            if( !problem.empty() )
            {
                // Unlike the diagnostics problem, this ends the run: these files were asked for by
                // name.
                throw std::runtime_error( std::string{ "cannot write " } + what
                                          + " into folder " + folder.string()
                                          + ": " + problem );
            }
        }
        return diagnostics_problem;
    }

    /// Writes the cost trace and the snapshot into the folder, after the
    /// outputs; notes in the summary those written. Returns why one could
    /// not be, or empty.
    std::string write_diagnostics( const quarn::TriangulatedSurface< 3 >& surface,
        const quarn::SimplifyResult& result,
        const fs::path& directory,
        Summary& summary )
    {
        std::string errors;
        // Joins the failures with "; ", so two of them read as one message.
        const auto note = [&errors]( const std::string& error ) {
            errors += ( errors.empty() ? "" : "; " ) + error;
        };
        const auto trace = ( directory / quarn::trace_file_name ).string();
        const auto snapshot = ( directory / quarn::snapshot_file_name ).string();
        // Each file has its own try block, so a trace that fails does not cost the snapshot. The
        // summary gets a path only after its write returned, which keeps a failed file out of the
        // printed rows.
        try
        {
            quarn::append_cost_trace( trace, result.cost_trace );
            summary.trace = trace;
        }
        catch( const std::exception& error )
        {
            note( user_message( error ) );
        }
        try
        {
            quarn::save_triangulated_surface< 3 >( surface, snapshot );
            summary.snapshot = snapshot;
        }
        catch( const std::exception& error )
        {
            note( user_message( error ) );
        }
        return errors;
    }

    // Translates the command line's options into the library's. Without a target, target_triangles
    // keeps the library's default.
    quarn::SimplifyOptions simplify_options( const ToolOptions& options )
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
        // Written by the tool, after the outputs.
        result.diagnostics = false;
        return result;
    }

    bool is_gltf( const fs::path& path )
    {
        auto extension = path.extension().string();
        // Lower case makes ".GLB" count as well. The parameter is unsigned char because
        // std::tolower is undefined for negative values other than EOF, which a plain char may
        // hold.
        std::transform( extension.begin(), extension.end(), extension.begin(),
            []( unsigned char c ) { return static_cast< char >( std::tolower( c ) ); } );
        return extension == ".gltf" || extension == ".glb";
    }

    // Handles one input from start to end: resolve paths, check, read, weld, simplify, export,
    // write diagnostics, print. Failures leave as exceptions for main() to turn into a status; a
    // failure to write diagnostics is only a warning, and the run still returns 0.
    int run( const ToolOptions& options )
    {
        const auto start = Clock::now();
        Summary summary;
        const auto input = fs::absolute( options.inputs.front() );
        // Empty stays empty here and for the viewable file, as that is how the later steps know
        // the file was not asked for.
        const auto output =
            options.output.empty() ? fs::path{} : fs::absolute( options.output );
        const auto viewable = options.viewable.empty()
                                  ? fs::path{}
                                  : fs::absolute( options.viewable );
        // Diagnostics go to the folder given, else beside the output, else into the current
        // folder. This must be settled before the clash check and the folder checks, which both
        // take it.
        fs::path directory = options.directory;
        if( directory.empty() )
        {
            directory = output.empty() ? fs::current_path() : output.parent_path();
        }
        directory = fs::absolute( directory );
        if( options.diagnostics )
        {
            check_diagnostics_clash( input, output, directory );
        }
        // Kept in the summary from here on: write_diagnostics() replaces it only when diagnostics
        // are still on, so a reason found now also reaches the printed result.
        summary.diagnostics_error =
            check_before_reading( options, input, output, viewable, directory );
        if( !summary.diagnostics_error.empty() )
        {
            std::cerr << tool_message( "warning",
                             "diagnostics will not be written: " + summary.diagnostics_error )
                      << std::endl;
        }
        const bool diagnostics = options.diagnostics && summary.diagnostics_error.empty();

        if( options.verbose )
        {
            std::cerr << "reading " << input.string() << '\n';
        }
        auto surface = quarn::import_triangulated_surface( input.string(), summary.not_read );
        summary.input = input.string();
        // Counted before welding, so the summary compares the result with the file as it was read,
        // and triangles lost by the join count as part of the reduction.
        summary.input_vertices = surface.nb_vertices();
        summary.input_triangles = surface.nb_polygons();
        if( !options.no_weld )
        {
            summary.welded_vertices = quarn::weld_identical_vertices( surface );
            // A triangle with two corners at one point goes with the join:
            // nothing may be left to simplify or to write.
            if( surface.nb_polygons() == 0 )
            {
                throw std::runtime_error( input.string()
                                          + ": no triangles once the vertices at one "
                                            "position are joined (each had two corners "
                                            "there; --no-weld keeps them apart)" );
            }
        }

        auto simplify = simplify_options( options );
        // Declared outside the block because the callback holds a reference to it and is called
        // during quarn::simplify() further down.
        std::optional< quarn::ProgressReport > progress;
        if( options.verbose )
        {
            // Worked out from the count after welding, which is the one simplification starts
            // from, so the percentages begin at zero.
            const auto target = quarn::target_triangles_for( simplify, surface.nb_polygons() );
            progress.emplace( surface.nb_polygons(),
                target ? std::optional< quarn::index_t >{ *target } : std::nullopt,
                ::isatty( STDERR_FILENO ) != 0 );
            simplify.progress = [&progress]( quarn::index_t triangles ) {
                progress->update( triangles );
                return true;
            };
        }
        // Times the simplification alone; reading and welding count only towards the total.
        const auto simplify_start = Clock::now();
        const auto result = quarn::simplify( surface, simplify );
        summary.simplify_seconds = seconds_since( simplify_start );
        if( progress )
        {
            progress->finish( result.triangles_after );
        }
        // Read from the surface again, because simplify() changed it in place.
        summary.output_vertices = surface.nb_vertices();
        summary.output_triangles = surface.nb_polygons();
        summary.max_error = result.max_error;
        summary.stopped_by = quarn::to_string( result.stopped_by );
        summary.fewest_triangles = result.fewest_triangles;
        // The error is a share of the diagonal, so 0.25 is worded as 25%. The warning goes both to
        // standard error and into the summary, and the result is still written.
        if( result.max_error > quarn::far_result_error )
        {
            summary.warning = "the result is up to " + text( 100 * result.max_error )
                              + "% of the diagonal away from the input: its shape may "
                                "be lost (ask for more triangles or set --max-error)";
            std::cerr << tool_message( "warning", summary.warning ) << std::endl;
        }

        // The outputs asked for first, then the diagnostics, whose failure
        // costs only themselves.
        if( diagnostics )
        {
            // Done before the export, since the output may lie in this very folder and the early
            // check let it be missing for that reason. The error code keeps a failure from
            // throwing here.
            std::error_code error;
            fs::create_directories( directory, error );
        }
        if( !output.empty() )
        {
            summary.dropped_attributes =
                quarn::attributes_dropped_by_export( surface, output.string() );
            // glTF to glTF: the input's materials, images and node tree go
            // along.
            quarn::export_triangulated_surface( surface, output.string(),
                options.output_options, is_gltf( input ) ? input.string() : "" );
            // Set only once the export has returned. Without an output it stays empty, which
            // print_text() shows as "none".
            summary.output = output.string();
        }
        if( !viewable.empty() )
        {
            summary.viewable =
                quarn::save_viewable_triangulated_surface< 3 >( surface, viewable.string() );
        }
        if( diagnostics )
        {
            summary.diagnostics_error = write_diagnostics( surface, result, directory, summary );
            if( !summary.diagnostics_error.empty() )
            {
                std::cerr << tool_message( "warning",
                                 "diagnostics not written: " + summary.diagnostics_error )
                          << std::endl;
            }
        }
        // Both are taken after the last file is written, so the time covers checks, reading and
        // writing, and the memory peak includes the exports.
        summary.total_seconds = seconds_since( start );
        summary.peak_rss_bytes = peak_rss_bytes();
        // Either form goes to standard output, while progress and warnings go to standard error,
        // so a program reading the JSON gets that line alone.
        if( options.json )
        {
            std::cout << quarn::json_line( quarn::to_json( summary ) ) << std::endl;
        }
        else
        {
            print_text( summary );
        }
        return 0;
    }
} // namespace

// Parses the arguments, then runs one input here or, with an output directory, hands the whole
// list to the batch. Exceptions end here as one error line and a status: 2 for a mistake in the
// request, 1 for anything else derived from std::exception.
int main( int argc, char** argv )
{
    auto command_line =
        quarn::parse_command_line( std::vector< std::string >( argv + 1, argv + argc ) );
    std::cout << command_line.out;
    std::cerr << command_line.err;
    // No options means there is nothing to run: the parser's text is already printed and its
    // status is the answer.
    if( !command_line.options )
    {
        return command_line.exit_status;
    }
    const auto& options = *command_line.options;
    // Installed before any work, so that messages from reading onwards come out in this tool's
    // form.
    show_library_messages();
    try
    {
        if( options.output_directory.empty() )
        {
            return run( options );
        }
        // The link /proc/self/exe gives the path of the running executable itself, whatever name
        // or relative path it was started by.
        return quarn::run_batch(
            fs::read_symlink( "/proc/self/exe" ).string(), quarn::batch_options( options ) );
    }
    catch( const UsageError& e )
    {
        std::cerr << tool_message( "error", user_message( e ) ) << std::endl;
        return 2;
    }
    catch( const quarn::BatchPlanError& e )
    {
        std::cerr << tool_message( "error", user_message( e ) ) << std::endl;
        return 2;
    }
    catch( const std::exception& e )
    {
        std::cerr << tool_message( "error", user_message( e ) ) << std::endl;
        return 1;
    }
}
