/*
 * Turns the argument words into either a checked ToolOptions or an exit status with text to print.
 * One table holds, for each named option, its description and the function that binds it to a
 * field; the parser, the exported option list and the arguments for batch runs are all derived
 * from it. parse_command_line fills a Parsed from that table, then settles the values that depend
 * on several options, checks them, and last records the per-file options as text for batch_options
 * to hand on. Failures found on the way become a CommandLine with status 2 instead of leaving as
 * exceptions.
 */
#include "command_line.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include <CLI/CLI.hpp>

namespace quarn
{
    namespace
    {
        namespace fs = std::filesystem;

        /// Options as they are read, before the words become values.
        struct Parsed
        {
            // Most options are bound straight to the fields in here, so this object has to outlive
            // the CLI::App that holds references to them.
            ToolOptions options;
            // Kept as the word typed, in any letter case; parse_command_line maps it to the enum
            // once parsing is over.
            std::string placement{ "optimal" };
            // The folder of --diagnostics=DIR. It stays empty for a bare --diagnostics, so whether
            // the option was given has to be read from its count, not from this string.
            std::string diagnostics_folder;
            // Overrules -C, which may stand beside it, whereas --diagnostics together with it is
            // refused by the parser.
            bool no_diagnostics{ false };
        };

        using Bind = CLI::Option* (*)( CLI::App&, const std::string& names, Parsed& );

        // Pairs what is said about an option with how it is read, so that adding a row to the
        // table is enough for the parser, the help and tool_options() to know it.
        struct Entry
        {
            // Drives behaviour as well as text: value_name decides how per_file_arguments writes
            // the option, and per_file whether it is written at all.
            OptionInfo info;
            // A plain function pointer, so the lambdas in the table cannot capture; whatever they
            // need comes in through the Parsed argument.
            Bind bind;
        };

        // Serves both as the completion choices and as the parser's check for --format. The
        // entries are lower case without a dot because the value is lowered and then compared in
        // that form, as with "ply".
        const std::vector< std::string > FORMATS{ "obj", "off", "stl", "ply", "gltf",
            "glb", "cv_tsf3d" };
        // parse_command_line tests for "endpoint" alone and takes any other accepted word as
        // optimal, so a word added here also needs a case there.
        const std::vector< std::string > PLACEMENTS{ "optimal", "endpoint" };

        /// The options: how each reads its value, and what every other
        /// view of the command line says about it.
        const std::vector< Entry >& entries()
        {
            using C = ValueCompletion;
            // Built at the first call and kept for the whole run, so references to its rows stay
            // valid. The rows copy FORMATS and PLACEMENTS at that moment, so the first call must
            // come after those two are initialised.
            static const std::vector< Entry > table{
                { { { "-o", "--output" }, "FILE",
                      "where to write the simplified mesh (format by extension)",
                      C::mesh_file },
                    []( CLI::App& app, const std::string& names, Parsed& p ) {
                        return app.add_option( names, p.options.output );
                    } },
                { { { "--diagnostics" }, "DIR",
                      "also write the cost trace min_costs.csv (appended to) "
                      "and the snapshot modified_iter1.cv_tsf3d, the result as "
                      "a native file, into DIR (created if missing; by default "
                      "the output's folder; with --output-dir, DIR/NAME/ for "
                      "each INPUT, DIR by default the output folder). Written "
                      "after the output: if they cannot be, a warning says why",
                      C::folder, {}, false, true },
                    []( CLI::App& app, const std::string& names, Parsed& p ) {
                        // Its value only as --diagnostics=DIR, so that
                        // "--diagnostics INPUT" never takes the input.
                        return app.add_flag( names + "{}", p.diagnostics_folder );
                    } },
                { { { "-C", "--directory" }, "DIR", "the same as --diagnostics=DIR",
                      C::folder },
                    []( CLI::App& app, const std::string& names, Parsed& p ) {
                        // Takes the next word as its value, unlike --diagnostics: "-C out a.off"
                        // reads out as the folder and a.off as the input.
                        return app.add_option( names, p.options.directory );
                    } },
                { { { "--no-diagnostics" }, "",
                      "write no diagnostic files (the default; also after -C)" },
                    []( CLI::App& app, const std::string& names, Parsed& p ) {
                        return app.add_flag( names, p.no_diagnostics );
                    } },
                { { { "--viewable" }, "PREFIX",
                      "also write the result as a viewable VTK file PREFIX.vtp",
                      C::file },
                    []( CLI::App& app, const std::string& names, Parsed& p ) {
                        return app.add_option( names, p.options.viewable );
                    } },
                { { { "--output-dir" }, "DIR",
                      "write each INPUT's result into DIR, named after it "
                      "(created if missing)",
                      C::folder },
                    []( CLI::App& app, const std::string& names, Parsed& p ) {
                        // A non-empty value is what the later checks take as the sign of a batch:
                        // it permits several inputs and changes how PLY output is recognised.
                        return app.add_option( names, p.options.output_directory );
                    } },
                { { { "--format" }, "EXT",
                      "with --output-dir: write every result in this format "
                      "instead of its input's (obj, off, stl, ply, gltf, glb or cv_tsf3d)",
                      C::choice, FORMATS },
                    []( CLI::App& app, const std::string& names, Parsed& p ) {
                        // The check ignores case but leaves the value as typed, so "PLY" arrives
                        // unchanged and is lowered after parsing.
                        return app.add_option( names, p.options.format )
                            ->check( CLI::IsMember( FORMATS, CLI::ignore_case ) );
                    } },
                { { { "-j", "--jobs" }, "N",
                      "with --output-dir: simplify this many files at once, "
                      "each in a process of its own (default 1)" },
                    []( CLI::App& app, const std::string& names, Parsed& p ) {
                        // Both ends are included: 1 and 1024 pass, 0 and 1025 are usage errors
                        // from the parser.
                        return app.add_option( names, p.options.jobs )
                            ->check( CLI::Range( 1, 1024 ) );
                    } },
                { { { "--target" }, "N",
                      "stop at this many triangles (or above, where the "
                      "topology or --max-error forbids going further)",
                      C::none, {}, true },
                    []( CLI::App& app, const std::string& names, Parsed& p ) {
                        // No range is attached here; check_values does that, so that its message
                        // can quote the number as it was typed.
                        return app.add_option( names, p.options.target );
                    } },
                { { { "--ratio" }, "R",
                      "stop at this fraction of the input's triangles, in (0, 1]",
                      C::none, {}, true },
                    []( CLI::App& app, const std::string& names, Parsed& p ) {
                        return app.add_option( names, p.options.ratio );
                    } },
                { { { "--max-error" }, "E",
                      "largest error, as a fraction of the bounding-box "
                      "diagonal: simplify as far as it allows, flattest regions "
                      "first (a hard cap; with --target or --ratio, whichever "
                      "stops first). Without --max-error, --target and "
                      "--ratio: one pass at 0.005",
                      C::none, {}, true },
                    []( CLI::App& app, const std::string& names, Parsed& p ) {
                        // Being optional, the field stays unset without the option, which
                        // check_values tells apart from a given value of 0: the first is accepted,
                        // the second refused.
                        return app.add_option( names, p.options.max_error );
                    } },
                { { { "--placement" }, "HOW",
                      "with --target, --ratio or --max-error, where a merged "
                      "vertex goes: 'optimal' (default: where the error is "
                      "smallest; attributes interpolated) or 'endpoint' (on "
                      "one of the two vertices: every output vertex is an "
                      "input vertex, attributes exact; shortest edge first "
                      "under a growing bound)",
                      C::choice, PLACEMENTS, true },
                    []( CLI::App& app, const std::string& names, Parsed& p ) {
                        return app.add_option( names, p.placement )
                            ->check( CLI::IsMember( PLACEMENTS, CLI::ignore_case ) );
                    } },
                { { { "--lock-borders" }, "",
                      "keep every border vertex where it is (for tiles that "
                      "must still fit together); by default borders slide "
                      "along themselves",
                      C::none, {}, true },
                    []( CLI::App& app, const std::string& names, Parsed& p ) {
                        // A flag may also be written with a value: --lock-borders=false stores
                        // false, the case per_file_arguments has to tell from a plain
                        // --lock-borders.
                        return app.add_flag( names, p.options.lock_borders );
                    } },
                { { { "--no-weld" }, "",
                      "keep apart the vertices that share a position and "
                      "every value (by default they are joined after reading, "
                      "so that a mesh stored as separate faces or cut along "
                      "invisible cracks simplifies whole)",
                      C::none, {}, true },
                    []( CLI::App& app, const std::string& names, Parsed& p ) {
                        return app.add_flag( names, p.options.no_weld );
                    } },
                { { { "--ascii" }, "", "write PLY output as text instead of binary",
                      C::none, {}, true },
                    []( CLI::App& app, const std::string& names, Parsed& p ) {
                        return app.add_flag( names, p.options.output_options.ascii );
                    } },
                { { { "--float" }, "",
                      "write PLY output's positions, normals and texture "
                      "coordinates in single precision instead of double",
                      C::none, {}, true },
                    []( CLI::App& app, const std::string& names, Parsed& p ) {
                        return app.add_flag(
                            names, p.options.output_options.float_positions );
                    } },
                { { { "--json" }, "",
                      "print the summary as one JSON object on standard output "
                      "(one line per file with --output-dir)" },
                    []( CLI::App& app, const std::string& names, Parsed& p ) {
                        // Not marked per_file, since batch_options carries it in a field of its
                        // own; marking it would also put it among the copied arguments.
                        return app.add_flag( names, p.options.json );
                    } },
                { { { "-v", "--verbose" }, "",
                      "show progress on standard error: the share of the target "
                      "done and an estimate of the time left (plain lines, at "
                      "most one every few seconds, when standard error is not "
                      "a terminal)" },
                    []( CLI::App& app, const std::string& names, Parsed& p ) {
                        return app.add_flag( names, p.options.verbose );
                    } },
                { { { "--version" }, "", "print the version and exit" },
                    []( CLI::App& app, const std::string& names, Parsed& ) {
                        // Binds no field: meeting the flag makes the parser throw
                        // CLI::CallForVersion, which parse_command_line catches to print the
                        // version.
                        return app.set_version_flag( names, tool_version() );
                    } },
            };
            return table;
        }

        // Joins the flags in the comma-separated form CLI11 expects for the names of one option:
        // "-o" and "--output" give "-o,--output".
        std::string joined_flags( const OptionInfo& info )
        {
            std::string names;
            for( const auto& flag : info.flags )
            {
                names += ( names.empty() ? "" : "," ) + flag;
            }
            return names;
        }

        std::string lower_case( std::string text )
        {
            // The character goes through unsigned char because std::tolower is undefined for
            // negative values other than EOF, which bytes of non-ASCII file names can be where
            // char is signed.
            std::transform( text.begin(), text.end(), text.begin(),
                []( unsigned char c ) { return static_cast< char >( std::tolower( c ) ); } );
            return text;
        }

        // Formats as a stream does, with up to six significant digits and no padding: -0.5 gives
        // "-0.5", where std::to_string would give "-0.500000".
        std::string text( double value )
        {
            std::ostringstream out;
            out << value;
            return out.str();
        }

        /// CLI11's help, with an optional value shown as --name[=VALUE].
        class HelpFormatter : public CLI::Formatter
        {
        public:
            std::string make_option_name(
                const CLI::Option* option, bool positional ) const override
            {
                // The name of a flag with a default value comes with that value in braces, here
                // the empty "{}" that --diagnostics was declared with. Cutting those two
                // characters leaves "--diagnostics".
                auto name = CLI::Formatter::make_option_name( option, positional );
                const auto braces = name.find( "{}" );
                if( braces != std::string::npos )
                {
                    name.erase( braces, 2 );
                }
                return name;
            }

            std::string make_option_opts( const CLI::Option* option ) const override
            {
                auto opts = CLI::Formatter::make_option_opts( option );
                // rfind from position 0 tests for a prefix only. The values that define() wrote as
                // "[=DIR]" match, and losing the space joins them to the name as
                // "--diagnostics[=DIR]"; other values, such as " FILE", keep theirs.
                if( opts.rfind( " [=", 0 ) == 0 )
                {
                    opts.erase( 0, 1 );
                }
                return opts;
            }
        };

        /// The parser of the table, with the options' relations.
        void define( CLI::App& app, Parsed& parsed )
        {
            // Set before parsing so that the text app.help() gives for --help goes through the
            // overrides above.
            app.formatter( std::make_shared< HelpFormatter >() );
            // The one option outside the table, hence absent from tool_options(). Bound to a
            // vector, it collects several words; having none is an error of the parser.
            app.add_option( "INPUT", parsed.options.inputs,
                   "mesh file(s) to simplify; several need --output-dir" )
                ->required();
            for( const auto& entry : entries() )
            {
                // The binding functions give no description, so help text and value name are set
                // here from the same row. The order of the rows becomes the order in --help.
                auto* option = entry.bind( app, joined_flags( entry.info ), parsed );
                option->description( entry.info.help );
                if( entry.info.optional_value )
                {
                    // The "[=" at the start is the mark HelpFormatter::make_option_opts looks for;
                    // the two have to change together.
                    option->type_name( "[=" + entry.info.value_name + "]" );
                }
                else if( !entry.info.value_name.empty() )
                {
                    option->type_name( entry.info.value_name );
                }
            }
            // Looks options up by name, which works only once the loop above has added them. A
            // name that is not there throws, and parse_command_line would report that as a usage
            // error for every command line.
            const auto get = [&]( const char* name ) { return app.get_option( name ); };
            get( "--diagnostics" )
                ->excludes( get( "--no-diagnostics" ) )
                ->excludes( get( "--directory" ) );
            get( "--output-dir" )
                ->excludes( get( "--output" ) )
                ->excludes( get( "--directory" ) )
                ->excludes( get( "--viewable" ) );
            get( "--format" )->needs( get( "--output-dir" ) );
            get( "--jobs" )->needs( get( "--output-dir" ) );
            get( "--ratio" )->excludes( get( "--target" ) );
        }

        /// --ascii and --float are PLY's: every output must be a PLY file
        /// (-o FILE.ply, or with --output-dir: --format ply or PLY inputs).
        void check_ply_outputs( const ToolOptions& options )
        {
            constexpr const char* problem = "--ascii and --float apply to PLY output";
            // A single run is judged by the extension of -o alone, in any letter case. Without -o
            // the path is empty and has no extension, so it is refused as well.
            if( options.output_directory.empty() )
            {
                if( lower_case( fs::path( options.output ).extension().string() ) != ".ply" )
                {
                    throw UsageError( std::string{ problem } + " (-o FILE.ply)" );
                }
                return;
            }
            // A given format decides for every output, so the inputs' extensions no longer matter.
            // The plain comparison relies on the format having been lowered already.
            if( !options.format.empty() )
            {
                if( options.format != "ply" )
                {
                    throw UsageError( std::string{ problem } + " (--format ply)" );
                }
                return;
            }
            // Without a format each output keeps its input's extension, so one input that is not
            // PLY refuses the batch: with a.ply and b.obj the message names b.obj.
            for( const auto& input : options.inputs )
            {
                if( lower_case( fs::path( input ).extension().string() ) != ".ply" )
                {
                    throw UsageError( std::string{ problem } + ": " + input
                                      + " would be written in its own format (add "
                                        "--format ply)" );
                }
            }
        }

        /// An option given an empty value ('' in a shell) is refused: the
        /// parser would leave it unset and the run would go on without it.
        void check_no_empty_values( const CLI::App& app )
        {
            for( const auto* option : app.get_options() )
            {
                const auto& values = option->results();
                // Options that expect no value are skipped, because an empty result there can come
                // from the bare flag itself, as with --diagnostics.
                if( option->get_items_expected_max() == 0
                    || std::none_of( values.begin(), values.end(),
                        []( const std::string& value ) { return value.empty(); } ) )
                {
                    continue;
                }
                // Passing whether the option is positional selects the right kind of name: INPUT
                // for the inputs, a dashed name for the others.
                const auto name = option->get_name( option->get_positional() );
                throw UsageError( name
                                  + ( name == "--viewable" ? " needs a file prefix"
                                                           : " needs a value" )
                                  + ", got an empty one" );
            }
        }

        /// The ratio passes as it is, to the library that rounds it: its
        /// checks, in the flag's name, before any input is read.
        void check_ratio( const ToolOptions& options )
        {
            // Only the ratio is copied and the other fields keep their defaults, so that a bad
            // --max-error, say, is not reported under the name of --ratio.
            quarn::SimplifyOptions ratio_only;
            ratio_only.ratio = options.ratio;
            try
            {
                quarn::check_simplify_options( ratio_only );
            }
            catch( const quarn::InvalidSimplifyOption& error )
            {
                throw UsageError( "--ratio " + error.problem() );
            }
        }

        /// Checks the values the parser cannot.
        void check_values( const ToolOptions& options )
        {
            // The extra hint answers "--diagnostics DIR a.off": DIR is not taken as the flag's
            // value but counts as a second input, which leads here.
            if( options.inputs.size() > 1 && options.output_directory.empty() )
            {
                throw UsageError( std::string{ "several inputs need --output-dir DIR" }
                                  + ( options.diagnostics
                                          ? " (a folder for --diagnostics is "
                                            "written --diagnostics=DIR)"
                                          : "" ) );
            }
            // The upper limit is that of index_t, while the field is a 64-bit integer, so a count
            // too large for the mesh indices is caught here before it could be narrowed.
            if( options.target
                && ( *options.target < 1
                     || *options.target > std::numeric_limits< index_t >::max() ) )
            {
                throw UsageError( "--target must be a triangle count from 1 to "
                                  + std::to_string( std::numeric_limits< index_t >::max() )
                                  + " (got " + options.target_text + ")" );
            }
            check_ratio( options );
            // Written as the negation of the valid case so that NaN is refused: every comparison
            // with NaN is false, whereas a test for "<= 0" would let it through.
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

        /// The per-file options given, as a single run's arguments.
        std::vector< std::string > per_file_arguments( const CLI::App& app )
        {
            std::vector< std::string > arguments;
            for( const auto& entry : entries() )
            {
                // The last flag is the long one, since short forms come first in the table; the
                // "--name=value" form below depends on that.
                const auto& name = entry.info.flags.back();
                const auto* option = app.get_option( name );
                // Options not given are left out, so each file's run applies its own defaults.
                if( !entry.info.per_file || option->count() == 0 )
                {
                    continue;
                }
                if( entry.info.value_name.empty() )
                {
                    // A flag given a false value (--no-weld=false) is not
                    // passed on as set.
                    if( option->as< bool >() )
                    {
                        arguments.push_back( name );
                    }
                    continue;
                }
                // Uses the words as typed, not the converted numbers, so nothing is lost by
                // formatting: "--max-error 0.01" becomes "--max-error=0.01". Joined by "=", name
                // and value stay one argument.
                for( const auto& value : option->results() )
                {
                    arguments.push_back( name + "=" + value );
                }
            }
            return arguments;
        }

        // Leaves options empty, which is how a caller tells that there is nothing to run.
        CommandLine usage_error( const std::string& message )
        {
            CommandLine result;
            result.exit_status = 2;
            result.err = tool_message( "error", message ) + "\n";
            return result;
        }
    } // namespace

    std::string tool_message( const char* level, const std::string& message )
    {
        return std::string{ tool_name } + ": " + level + ": " + message;
    }

    std::string without_error_prefix( const std::string& line )
    {
        // An empty message gives just the prefix, "quarn-simplify: error: ", so the two functions
        // cannot drift apart. A line "quarn-simplify: error: no such file" comes back as "no such
        // file"; one with another level is returned whole.
        const auto prefix = tool_message( "error", "" );
        return line.rfind( prefix, 0 ) == 0 ? line.substr( prefix.size() ) : line;
    }

    const std::vector< OptionInfo >& tool_options()
    {
        // Copied out of the table once, at the first call, because callers are to see the
        // descriptions without the binding functions. The returned reference stays valid for the
        // rest of the run.
        static const auto infos = [] {
            std::vector< OptionInfo > result;
            for( const auto& entry : entries() )
            {
                result.push_back( entry.info );
            }
            return result;
        }();
        return infos;
    }

    const char* tool_description()
    {
        // The 0.5% named here and the 0.005 in the help of --max-error describe the same default,
        // so they have to change together.
        return "Simplifies a triangulated surface by edge collapse, keeping its "
               "topology. By default shortest edge first, within 0.5% of the "
               "bounding-box diagonal; with --target, --ratio or --max-error, "
               "cheapest quadric error first, each merged vertex placed where "
               "that error is smallest (or on an input vertex with --placement "
               "endpoint), until the size is reached or the next collapse would "
               "pass --max-error.\n"
               "Reads and writes OBJ, OFF, STL, PLY, glTF (.gltf, .glb) and the "
               "native .cv_tsf3d format (chosen by the file extension); vertex "
               "normals, colours, texture coordinates and other attributes stay "
               "with the vertices that remain, and the summary lists those the "
               "input's reader or the output's format cannot hold. glTF to glTF "
               "keeps the input's materials, images and node tree.\n"
               "With --diagnostics, also writes min_costs.csv (cost trace, "
               "appended) and modified_iter1.cv_tsf3d (snapshot) into the "
               "output's folder or another.\n"
               "With --output-dir, simplifies every INPUT with the same options: "
               "INPUT a/NAME.EXT goes to DIR/NAME.EXT (or DIR/NAME.FORMAT), its "
               "trace and snapshot (with --diagnostics) to DIR/NAME/; one line "
               "per file; a file that "
               "fails does not stop the others, and the exit status is then 1.";
    }

    std::string tool_version()
    {
        return std::string{ tool_name } + " " + QUARN_VERSION;
    }

    // Expects options as parse_command_line returns them, with the per-file arguments filled in.
    // Target, ratio, error bound and the like travel only as those arguments; output and viewable
    // are not copied, since the parser refuses them beside --output-dir.
    BatchOptions batch_options( const ToolOptions& options )
    {
        BatchOptions batch;
        batch.inputs = options.inputs;
        batch.output_directory = options.output_directory;
        batch.format = options.format;
        batch.jobs = options.jobs;
        batch.json = options.json;
        batch.verbose = options.verbose;
        batch.diagnostics = options.diagnostics;
        batch.diagnostics_directory = options.directory;
        batch.simplify_arguments = options.per_file_arguments;
        return batch;
    }

    CommandLine parse_command_line( const std::vector< std::string >& arguments )
    {
        Parsed parsed;
        CLI::App app{ tool_description(), tool_name };
        // The handlers run from the narrowest type to the widest: CallForVersion is a Success,
        // Success is a ParseError, and that is a std::exception. With Success first, --version
        // would print the help.
        try
        {
            define( app, parsed );
            // The parser takes the arguments last first.
            std::vector< std::string > reversed( arguments.rbegin(), arguments.rend() );
            // Fills parsed through the bound references and applies the checks and relations set
            // in define(); everything below relies on it having returned normally.
            app.parse( reversed );
        }
        catch( const CLI::CallForVersion& )
        {
            CommandLine result;
            result.out = tool_version() + "\n";
            return result;
        }
        catch( const CLI::Success& )
        {
            // The exit status keeps its default of 0 and options stays empty: text to print, but
            // no run.
            CommandLine result;
            result.out = app.help();
            return result;
        }
        catch( const CLI::ParseError& error )
        {
            return usage_error( std::string{ error.what() } + " (see --help)" );
        }
        catch( const std::exception& error )
        {
            return usage_error( error.what() );
        }
        auto& options = parsed.options;
        options.placement = lower_case( parsed.placement ) == "endpoint"
                                ? Placement::endpoint
                                : Placement::optimal;
        options.format = lower_case( options.format );
        // Counts occurrences instead of testing the folders, because a bare --diagnostics asks for
        // the files without naming one.
        const bool asked = app.get_option( "--diagnostics" )->count() > 0
                           || app.get_option( "--directory" )->count() > 0;
        options.diagnostics = asked && !parsed.no_diagnostics;
        // The parser refuses -C together with --diagnostics, so at most one of the two folders is
        // set. After "-C out --no-diagnostics" the folder remains although diagnostics is false,
        // so the flag has to be read first.
        if( options.directory.empty() )
        {
            options.directory = parsed.diagnostics_folder;
        }
        if( const auto* target = app.get_option( "--target" ); target->count() > 0 )
        {
            // Taken from the raw results, since the converted number may already have been cut to
            // the largest one.
            options.target_text = target->results().front();
        }
        try
        {
            // Comes before the value checks, which would misread an empty string as an option not
            // given: two inputs with --output-dir '' would be told that they need --output-dir.
            check_no_empty_values( app );
            check_values( options );
        }
        catch( const UsageError& error )
        {
            return usage_error( error.what() );
        }
        // Has to come before the move below, as options refers to parsed.options and is left
        // moved-from by it.
        options.per_file_arguments = per_file_arguments( app );
        CommandLine result;
        result.options = std::move( options );
        return result;
    }
} // namespace quarn
