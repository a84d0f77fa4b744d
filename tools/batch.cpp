/*
 * Simplifies many files by running a program once per file and gathering the results. Planning
 * comes first: plan_batch() derives an output and a working folder from each input's name and
 * throws BatchPlanError on a clash, before a folder is made or a process started. run_batch() then
 * turns the plan into argument lists, and its callback reads what a finished process printed: the
 * last line of standard output as a JSON summary, standard error as warnings and the reason of a
 * failure. The order of the plan ties these steps together, since a result is matched to its file
 * by index.
 */
#include "batch.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include <quarn/qem_proxy/simplify.hpp>

#include "command_line.hpp"
#include "json_line.hpp"
#include "process_pool.hpp"
#include "summary.hpp"

namespace quarn
{
    namespace
    {
        namespace fs = std::filesystem;

        /// A path as it will be compared: absolute, links of its existing
        /// part resolved.
        std::string comparable( const fs::path& path )
        {
            // The error code keeps a path that cannot be resolved from throwing; it is then
            // compared as given, with "." and ".." removed by text alone. The callers pass
            // absolute paths, which this fallback relies on.
            std::error_code error;
            const auto canonical = fs::weakly_canonical( path, error );
            return ( error ? path : canonical ).lexically_normal().string();
        }

        /// Device and inode of an existing file (to find hard links), or
        /// none.
        std::optional< std::pair< dev_t, ino_t > > identity( const fs::path& path )
        {
            // stat() follows symbolic links, so a link has the identity of its target. A failure
            // is ordinary here: most outputs do not exist yet when the plan is checked.
            struct stat status{};
            if( ::stat( path.c_str(), &status ) != 0 )
            {
                return std::nullopt;
            }
            return std::make_pair( status.st_dev, status.st_ino );
        }

        /// Refuses plans in which a file the batch writes (an output, a
        /// trace, a snapshot) is one of its inputs, which would be replaced
        /// before it is read, or in which a file's output is another's
        /// working folder.
        void check_written_paths( const std::vector< BatchFile >& files,
                                  const BatchOptions& options )
        {
            // A file the batch will write: the plan entry it belongs to and its role, used in the
            // messages and to tell outputs from diagnostics. The pointer leads into the vector
            // being checked, which must not change meanwhile.
            struct Written
            {
                const BatchFile* file;
                std::string what;
            };
            // Two indexes are needed: paths also cover files not yet made, while identities catch
            // an existing file reached under another name by a hard link.
            std::map< std::string, Written > by_path;
            std::map< std::pair< dev_t, ino_t >, Written > by_identity;
            const auto add = [&]( const fs::path& path, const BatchFile& file,
                                  std::string what ) {
                const Written written{ &file, std::move( what ) };
                // emplace() keeps the first entry of a key, so a message names the first file in
                // the plan that writes there.
                by_path.emplace( comparable( path ), written );
                if( const auto id = identity( path ) )
                {
                    by_identity.emplace( *id, written );
                }
            };
            // Stays empty without diagnostics, so the folder check below then finds nothing.
            std::map< std::string, const BatchFile* > folders;
            for( const auto& file : files )
            {
                add( file.output, file, "output" );
                if( options.diagnostics )
                {
                    add( file.directory / trace_file_name, file, "trace" );
                    add( file.directory / snapshot_file_name, file, "snapshot" );
                    folders.emplace( comparable( file.directory ), &file );
                }
            }
            // A second loop, because an input may clash with something a later file writes.
            // Example: b.off is a symbolic link to out/a.off, and a.off is simplified into out;
            // both paths resolve to out/a.off.
            for( const auto& file : files )
            {
                // Different names can still meet here. With one root for both and no --format, the
                // input "a.b" has the output "a.b", and the input "a.b.off" has the working folder
                // "a.b". A single input "a" without extension clashes with itself in the same way.
                const auto folder = folders.find( comparable( file.output ) );
                if( folder != folders.end() )
                {
                    throw BatchPlanError(
                        "the output " + file.output.string() + " of " +
                        file.given + " is the working folder of " +
                        folder->second->given +
                        ": rename one of them or simplify them separately" );
                }
                auto written = by_path.find( comparable( file.input ) );
                const Written* found =
                    written != by_path.end() ? &written->second : nullptr;
                if( found == nullptr )
                {
                    // Tried when the path gave no match. An input that does not exist has no
                    // identity and so passes this check.
                    const auto id = identity( file.input );
                    const auto linked =
                        id ? by_identity.find( *id ) : by_identity.end();
                    found = linked != by_identity.end() ? &linked->second
                                                        : nullptr;
                }
                if( found == nullptr )
                {
                    continue;
                }
                // The file's own output is the input itself, as when /d/a.off is simplified into
                // /d with its extension kept. An input that is its own trace or snapshot gets the
                // general message below, with the hint about --diagnostics.
                if( found->file == &file && found->what == "output" )
                {
                    throw BatchPlanError( "the output of " + file.given +
                                          " would replace it: choose another "
                                          "--output-dir or another --format" );
                }
                throw BatchPlanError(
                    "the input " + file.given + " would be written over by the " +
                    found->what + " of " + found->file->given +
                    ( found->what == "output"
                          ? ""
                          : " (without --diagnostics none is written)" ) +
                    ": choose another --output-dir" );
            }
        }

        /// Refuses an output that is the diagnostics folder or a folder
        /// above it: the working folders are made inside it first, and the
        /// output could not be written.
        void check_diagnostics_root( const std::vector< BatchFile >& files,
                                     const fs::path& diagnostics_root )
        {
            const auto root = fs::path{ comparable( diagnostics_root ) };
            for( const auto& file : files )
            {
                const auto output = fs::path{ comparable( file.output ) };
                // Compares whole path components, so /w/di does not count as being above /w/diag.
                // If the output runs out first, it equals the root or lies above it: with the root
                // /w/out/diag, the output /w/out is refused, while /w/out/a.off differs at "a.off"
                // and passes.
                const auto end =
                    std::mismatch( output.begin(), output.end(), root.begin(), root.end() )
                        .first;
                if( end == output.end() )
                {
                    throw BatchPlanError(
                        "the output " + file.output.string() + " of " + file.given +
                        " is the diagnostics folder " + diagnostics_root.string() +
                        " or a folder above it: choose another --diagnostics=DIR" );
                }
            }
        }
    } // namespace

    // Returns one entry per input, in the order given, or throws at the first problem found. It
    // reads the file system to compare paths but creates nothing.
    std::vector< BatchFile > plan_batch( const BatchOptions& options )
    {
        const auto root = fs::absolute( options.output_directory );
        const auto diagnostics_root =
            options.diagnostics_directory.empty()
                ? root
                : fs::absolute( options.diagnostics_directory );
        // From a name without extension to the input that claimed it first.
        std::map< std::string, std::string > by_name;
        std::vector< BatchFile > files;
        for( const auto& given : options.inputs )
        {
            BatchFile file;
            file.given = given;
            file.input = fs::absolute( given );
            // Drops the last extension alone: "a.b.off" becomes "a.b".
            const auto name = file.input.stem().string();
            if( name.empty() || name == "." || name == ".." )
            {
                // Its output or its working folder would be the output
                // folder or its parent ("a/", "a/..", "...x").
                const auto file_name = file.input.filename().string();
                throw BatchPlanError( "the input " + given
                                      + ( file_name.empty() || file_name == "." || file_name == ".."
                                              ? " ends in a folder, not a file name"
                                              : " has no name before its extension to name "
                                                "its output" ) );
            }
            // extension() includes the dot, while the format is given without one. An input
            // without extension keeps none unless a format is set.
            const auto extension = options.format.empty()
                                       ? file.input.extension().string()
                                       : "." + options.format;
            file.output = root / ( name + extension );
            file.directory = diagnostics_root / name;
            // The name alone decides, so a.off and a.obj are refused together even though their
            // extensions differ: they would share the working folder. An input listed twice is
            // refused as well.
            const auto known = by_name.emplace( name, given );
            if( !known.second )
            {
                throw BatchPlanError( given + " and " +
                                      known.first->second +
                                      " would both be written as " +
                                      ( root / name ).string() +
                                      ".*: rename one of them or simplify "
                                      "them separately" );
            }
            files.push_back( std::move( file ) );
        }
        // Needs the complete list, as the clashes are between files.
        check_written_paths( files, options );
        // Without a separate diagnostics folder the root is the output folder itself, and the
        // outputs are planned inside it, so the check is not needed.
        if( options.diagnostics && !options.diagnostics_directory.empty() )
        {
            check_diagnostics_root( files, diagnostics_root );
        }
        return files;
    }

    // The command line of one run: the options passed through, then those the batch sets itself.
    // New options have to go before the "--", after which arguments are by convention no longer
    // read as options.
    std::vector< std::string > batch_run_arguments( const BatchFile& file,
                                                    const BatchOptions& options )
    {
        auto arguments = options.simplify_arguments;
        // --json is passed whatever options.json says, because run_batch() reads the summary from
        // it even when it prints plain text.
        arguments.insert( arguments.end(), { "--output=" + file.output.string(), "--json" } );
        if( options.diagnostics )
        {
            arguments.push_back( "--diagnostics=" + file.directory.string() );
        }
        // Whatever the file is called, it is the input.
        arguments.insert( arguments.end(), { "--", file.input.string() } );
        return arguments;
    }

    namespace
    {
        // Lets the callers find the last line with rfind(): without it, the text after the final
        // newline would be empty.
        std::string without_trailing_newlines( std::string text )
        {
            while( !text.empty() &&
                   ( text.back() == '\n' || text.back() == '\r' ) )
            {
                text.pop_back();
            }
            return text;
        }

        /// The summary a successful run printed (its last line), or why it
        /// cannot be read.
        std::optional< Summary > summary_of( const ProcessResult& result,
                                             std::string& problem )
        {
            const auto out = without_trailing_newlines( result.out );
            try
            {
                // With a single line rfind() gives npos, and npos + 1 wraps to 0, so the whole
                // text is taken. For "note\n{}" the newline is at 4 and parsing starts at 5.
                return summary_from_json(
                    parse_json_line( out.substr( out.rfind( '\n' ) + 1 ) ) );
            }
            catch( const nlohmann::json::exception& error )
            {
                problem = std::string{ "printed no summary (" } + error.what() + ")";
                return std::nullopt;
            }
        }

        /// The names as JSON strings separated by ", ".
        std::string quoted( const std::vector< std::string >& names )
        {
            // An empty list gives an empty string, which run_batch() takes as the sign to leave
            // out its note on dropped attributes.
            std::string text;
            for( const auto& name : names )
            {
                text += ( text.empty() ? "" : ", " ) + json_line( name );
            }
            return text;
        }

        /// What a failed run wrote before the line failure_of() gives.
        std::string earlier_lines_of( const ProcessResult& result )
        {
            const auto err = without_trailing_newlines( result.err );
            // After a signal failure_of() quotes no line of standard error, so all of it counts as
            // earlier; the newline trimmed above is put back.
            if( result.signal != 0 )
            {
                return err.empty() ? err : err + "\n";
            }
            // Has to split where failure_of() does. "w1\nw2\nbad\n" gives "w1\nw2\n", and a single
            // line gives nothing.
            const auto last = err.rfind( '\n' );
            return last == std::string::npos ? "" : err.substr( 0, last + 1 );
        }

        /// The lines a file's run wrote on standard error, each of the
        /// tool's own naming the file.
        std::string naming( const BatchFile& file, const std::string& lines )
        {
            std::string out;
            std::size_t start = 0;
            while( start < lines.size() )
            {
                auto end = lines.find( '\n', start );
                // The newline stays with its line, so the pieces join up again unchanged; a last
                // line without one ends at the end of the text.
                end = end == std::string::npos ? lines.size() : end + 1;
                auto line = lines.substr( start, end - start );
                // Built by tool_message() itself, so that the test follows its wording.
                const auto prefix = tool_message( "warning", "" );
                // rfind() from position 0 tests whether the line starts with the prefix. The
                // search is for the absolute input, the spelling the run was given; a line already
                // holding it is not named twice.
                if( line.rfind( prefix, 0 ) == 0
                    && line.find( file.input.string() ) == std::string::npos )
                {
                    line.insert( prefix.size(), file.given + ": " );
                }
                out += line;
                start = end;
            }
            return out;
        }

        /// Why a file's run failed, in one line.
        std::string failure_of( const ProcessResult& result )
        {
            // The signal comes first: a process ended by one has not exited with a status of its
            // own.
            if( result.signal != 0 )
            {
                return "ended by signal " + std::to_string( result.signal ) +
                       " (" + strsignal( result.signal ) + ")";
            }
            const auto err = without_trailing_newlines( result.err );
            // The last line is taken as the error. When nothing is left of it, the exit status is
            // reported instead.
            const auto line = without_error_prefix( err.substr( err.rfind( '\n' ) + 1 ) );
            if( line.empty() )
            {
                return "exited with status " +
                       std::to_string( result.exit_status );
            }
            return line;
        }
    } // namespace

    // Returns 0 if all files succeeded and 1 if some failed. A failed file is reported and
    // counted, not thrown; exceptions are for a refused plan or an unusable output folder.
    int run_batch( const std::string& program, const BatchOptions& options )
    {
        const auto files = plan_batch( options );
        std::error_code error;
        fs::create_directories( options.output_directory, error );
        // An existing folder is no error for create_directories(). The second test covers a path
        // that is something other than a folder, where the error may be unset and the message says
        // so.
        if( error || !fs::is_directory( options.output_directory ) )
        {
            throw std::runtime_error(
                "cannot write into folder " + options.output_directory + ": " +
                ( error ? error.message() : "not a folder" ) );
        }

        std::vector< std::vector< std::string > > argument_lists;
        for( const auto& file : files )
        {
            argument_lists.push_back( batch_run_arguments( file, options ) );
        }
        // Shared by the calls of the callback below and changed without a lock, so those calls
        // must not overlap.
        std::size_t nb_done = 0;
        std::size_t nb_failed = 0;
        run_processes(
            program,
            argument_lists,
            options.jobs,
            [&]( std::size_t index, const ProcessResult& result )
            {
                // The index is the position in argument_lists, hence in files, while nb_done
                // counts in the order of finishing.
                const auto& file = files[index];
                nb_done++;
                std::string why;
                std::optional< Summary > summary;
                // A clean exit is not enough: without a readable summary the file still counts as
                // failed, with the reason in why.
                if( result.exit_status == 0 && result.signal == 0 )
                {
                    summary = summary_of( result, why );
                }
                else
                {
                    why = failure_of( result );
                }
                const bool ok = summary.has_value();
                // Warnings of a run that succeeded; of one that did not, the
                // lines before its error line (below, naming the file).
                std::cerr << naming( file, ok ? result.err : earlier_lines_of( result ) );
                if( ok && options.json )
                {
                    // endl flushes, so a reader of the output gets a line as soon as its file is
                    // done.
                    std::cout << json_line( to_json( *summary ) ) << std::endl;
                }
                else if( ok )
                {
                    const auto dropped = quoted( summary->dropped_attributes );
                    std::printf( "%s -> %s: %u -> %u triangles (%s), %.2f s%s%s\n",
                        file.given.c_str(),
                        file.output.c_str(),
                        summary->input_triangles,
                        summary->output_triangles,
                        summary->stopped_by.c_str(),
                        summary->total_seconds,
                        dropped.empty() ? "" : "; dropped by the format: ",
                        dropped.c_str() );
                    // Sends the line out at once and keeps its place among those written through
                    // std::cout.
                    std::fflush( stdout );
                }
                else
                {
                    nb_failed++;
                    // Every error line names its file.
                    std::cerr << tool_message( "error",
                                     ( why.find( file.input.string() ) == std::string::npos
                                             ? file.given + ": "
                                             : "" )
                                         + why )
                              << '\n';
                    // Failures also get a JSON line, so the output accounts for them next to the
                    // summaries.
                    if( options.json )
                    {
                        std::cout << json_line( { { "input", file.input.string() },
                                                  { "error", why } } )
                                  << std::endl;
                    }
                }
                // Progress goes to standard error, which leaves standard output to the results.
                if( options.verbose )
                {
                    std::cerr << "[" << nb_done << "/" << files.size() << "] "
                              << ( ok ? "done: " : "failed: " ) << file.given
                              << '\n';
                }
            } );
        // Left out with --json, where a plain sentence would break the lines of JSON. With 5 files
        // and 2 failures it reads "3 of 5 files simplified, 2 failed".
        if( !options.json )
        {
            std::cout << ( files.size() - nb_failed ) << " of " << files.size()
                      << " files simplified";
            if( nb_failed > 0 )
            {
                std::cout << ", " << nb_failed << " failed";
            }
            std::cout << std::endl;
        }
        return nb_failed == 0 ? 0 : 1;
    }
} // namespace quarn
