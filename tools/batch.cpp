#include "batch.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include <quarn/qem_proxy/simplify.hpp>

#include "json_text.hpp"
#include "process_pool.hpp"

namespace quarn
{
    namespace
    {
        namespace fs = std::filesystem;

        constexpr const char* error_prefix = "quarn-simplify: error: ";

        /// A path as it will be compared: absolute, links of its existing
        /// part resolved.
        std::string comparable( const fs::path& path )
        {
            std::error_code error;
            const auto canonical = fs::weakly_canonical( path, error );
            return ( error ? path : canonical ).lexically_normal().string();
        }

        /// Device and inode of an existing file (to find hard links), or
        /// none.
        std::optional< std::pair< dev_t, ino_t > > identity( const fs::path& path )
        {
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
            struct Written
            {
                const BatchFile* file;
                std::string what;
            };
            std::map< std::string, Written > by_path;
            std::map< std::pair< dev_t, ino_t >, Written > by_identity;
            const auto add = [&]( const fs::path& path, const BatchFile& file,
                                  std::string what ) {
                const Written written{ &file, std::move( what ) };
                by_path.emplace( comparable( path ), written );
                if( const auto id = identity( path ) )
                {
                    by_identity.emplace( *id, written );
                }
            };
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
            for( const auto& file : files )
            {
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
                          : " (add --no-diagnostics to write none)" ) +
                    ": choose another --output-dir" );
            }
        }

    } // namespace

    std::vector< BatchFile > plan_batch( const BatchOptions& options )
    {
        const auto root = fs::absolute( options.output_directory );
        std::map< std::string, std::string > by_name;
        std::vector< BatchFile > files;
        for( const auto& given : options.inputs )
        {
            BatchFile file;
            file.given = given;
            file.input = fs::absolute( given );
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
            const auto extension = options.format.empty()
                                       ? file.input.extension().string()
                                       : "." + options.format;
            file.output = root / ( name + extension );
            file.directory = root / name;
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
        check_written_paths( files, options );
        return files;
    }

    namespace
    {

        std::vector< std::string > arguments_of( const BatchFile& file,
                                                 const BatchOptions& options )
        {
            auto arguments = options.simplify_arguments;
            arguments.insert( arguments.end(),
                              { "-o",
                                file.output.string(),
                                "-C",
                                file.directory.string(),
                                "--json",
                                // Whatever the file is called, it is the input.
                                "--",
                                file.input.string() } );
            return arguments;
        }

        /// The value of one key of a summary line this tool printed (numbers
        /// and plain words only).
        std::string value_of( const std::string& line, const std::string& key )
        {
            const auto quoted = "\"" + key + "\": ";
            auto start = line.find( quoted );
            if( start == std::string::npos )
            {
                return "?";
            }
            start += quoted.size();
            const auto end = line.find_first_of( ",}", start );
            auto value = line.substr( start, end - start );
            if( value.size() >= 2 && value.front() == '"' )
            {
                value = value.substr( 1, value.size() - 2 );
            }
            return value;
        }

        /// The items of the summary's "dropped_attributes" list as it was
        /// printed (JSON strings separated by ", "), empty when none.
        std::string dropped_of( const std::string& line )
        {
            const std::string key = "\"dropped_attributes\": [";
            const auto start = line.find( key );
            if( start == std::string::npos )
            {
                return {};
            }
            const auto first = start + key.size();
            bool in_string = false;
            for( auto i = first; i < line.size(); i++ )
            {
                if( in_string && line[i] == '\\' )
                {
                    i++;
                }
                else if( line[i] == '"' )
                {
                    in_string = !in_string;
                }
                else if( !in_string && line[i] == ']' )
                {
                    return line.substr( first, i - first );
                }
            }
            return {};
        }

        std::string without_trailing_newlines( std::string text )
        {
            while( !text.empty() &&
                   ( text.back() == '\n' || text.back() == '\r' ) )
            {
                text.pop_back();
            }
            return text;
        }

        /// What a failed run wrote before the line failure_of() gives.
        std::string earlier_lines_of( const ProcessResult& result )
        {
            const auto err = without_trailing_newlines( result.err );
            if( result.signal != 0 )
            {
                return err.empty() ? err : err + "\n";
            }
            const auto last = err.rfind( '\n' );
            return last == std::string::npos ? "" : err.substr( 0, last + 1 );
        }

        /// Why a file's run failed, in one line.
        std::string failure_of( const ProcessResult& result )
        {
            if( result.signal != 0 )
            {
                return "ended by signal " + std::to_string( result.signal ) +
                       " (" + strsignal( result.signal ) + ")";
            }
            const auto err = without_trailing_newlines( result.err );
            auto line = err.substr( err.rfind( '\n' ) + 1 );
            if( line.rfind( error_prefix, 0 ) == 0 )
            {
                line = line.substr( std::strlen( error_prefix ) );
            }
            if( line.empty() )
            {
                return "exited with status " +
                       std::to_string( result.exit_status );
            }
            return line;
        }
    } // namespace

    int run_batch( const std::string& program, const BatchOptions& options )
    {
        const auto files = plan_batch( options );
        std::error_code error;
        fs::create_directories( options.output_directory, error );
        if( error || !fs::is_directory( options.output_directory ) )
        {
            throw std::runtime_error(
                "cannot write into folder " + options.output_directory + ": " +
                ( error ? error.message() : "not a folder" ) );
        }

        std::vector< std::vector< std::string > > argument_lists;
        for( const auto& file : files )
        {
            argument_lists.push_back( arguments_of( file, options ) );
        }
        std::size_t nb_done = 0;
        std::size_t nb_failed = 0;
        run_processes(
            program,
            argument_lists,
            options.jobs,
            [&]( std::size_t index, const ProcessResult& result )
            {
                const auto& file = files[index];
                nb_done++;
                const bool ok = result.exit_status == 0 && result.signal == 0;
                // Warnings of a run that succeeded; of one that did not, the
                // lines before its error line (below, naming the file).
                std::cerr << ( ok ? result.err : earlier_lines_of( result ) );
                if( ok )
                {
                    const auto line = without_trailing_newlines( result.out );
                    if( options.json )
                    {
                        std::cout << line << std::endl;
                    }
                    else
                    {
                        const auto dropped = dropped_of( line );
                        std::printf(
                            "%s -> %s: %s -> %s triangles (%s), %.2f s%s%s\n",
                            file.given.c_str(),
                            file.output.c_str(),
                            value_of( line, "input_triangles" ).c_str(),
                            value_of( line, "output_triangles" ).c_str(),
                            value_of( line, "stopped_by" ).c_str(),
                            std::atof(
                                value_of( line, "total_seconds" ).c_str() ),
                            dropped.empty() ? "" : "; dropped by the format: ",
                            dropped.c_str() );
                        std::fflush( stdout );
                    }
                }
                else
                {
                    nb_failed++;
                    const auto why = failure_of( result );
                    // Every error line names its file.
                    std::cerr << error_prefix
                              << ( why.find( file.input.string() ) ==
                                           std::string::npos
                                       ? file.given + ": "
                                       : "" )
                              << why << '\n';
                    if( options.json )
                    {
                        std::cout << "{\"input\": "
                                  << json_string( file.input.string() )
                                  << ", \"error\": " << json_string( why )
                                  << "}" << std::endl;
                    }
                }
                if( options.verbose )
                {
                    std::cerr << "[" << nb_done << "/" << files.size() << "] "
                              << ( ok ? "done: " : "failed: " ) << file.given
                              << '\n';
                }
            } );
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
