#include "command_line.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include <CLI/CLI.hpp>

#include <corvane/basic/number_text.hpp>

namespace quarn
{
    namespace cli
    {
        namespace
        {
            namespace fs = std::filesystem;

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

        } // namespace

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

        int parse_command_line( int argc,
            const char* const* argv,
            Options& options,
            std::ostream& out,
            std::ostream& err )
        {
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
                return app.exit( e, out, err );
            }
            catch( const CLI::ParseError& e )
            {
                app.exit( e, out, err );
                return 2;
            }
            options.placement = lower_case( placement ) == "endpoint" ? quarn::Placement::endpoint
                                                                      : quarn::Placement::optimal;
            if( target->count() > 0 )
            {
                options.target_text = target->results().front();
            }
            try
            {
                check_no_empty_values( app );
                check_values( options );
            }
            catch( const UsageError& e )
            {
                err << "quarn-simplify: error: " << e.what() << std::endl;
                return 2;
            }
            return -1;
        }

        BatchOptions batch_options( const Options& options )
        {
            BatchOptions batch;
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

    } // namespace cli
} // namespace quarn
