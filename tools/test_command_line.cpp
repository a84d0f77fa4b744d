/*
 * Tests parse_command_line() through its results: options, exit status, and the text for standard
 * output and standard error. Several tests walk the option table itself, so a new option is
 * checked as soon as it is listed there. A batch is checked by parsing it, then parsing the
 * arguments it would hand to a file's run and comparing the two sets of options. Refused command
 * lines must give status 2, and the error text is checked where its form matters.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "command_line.hpp"

namespace
{
    using quarn::parse_command_line;
    using Arguments = std::vector< std::string >;

    quarn::ToolOptions parsed( const Arguments& arguments )
    {
        auto command_line = parse_command_line( arguments );
        // A refusal is recorded with its error text, and default options are returned so that the
        // test goes on without reading an empty optional.
        EXPECT_TRUE( command_line.options.has_value() ) << command_line.err;
        return command_line.options.value_or( quarn::ToolOptions{} );
    }

    /// What a file's run simplifies and writes with.
    void expect_same_run( const quarn::ToolOptions& a, const quarn::ToolOptions& b )
    {
        EXPECT_EQ( a.target, b.target );
        EXPECT_EQ( a.ratio, b.ratio );
        EXPECT_EQ( a.max_error, b.max_error );
        EXPECT_EQ( a.placement, b.placement );
        EXPECT_EQ( a.lock_borders, b.lock_borders );
        EXPECT_EQ( a.no_weld, b.no_weld );
        EXPECT_EQ( a.output_options.ascii, b.output_options.ascii );
        EXPECT_EQ( a.output_options.float_positions, b.output_options.float_positions );
    }

    // Every option of a file's run given to a batch reaches each file's run
    // and means the same there; the batch's own options do not.
    TEST( CommandLine, BatchPassesEveryPerFileOptionOnAsGiven )
    {
        for( const auto& option : quarn::tool_options() )
        {
            if( !option.per_file )
            {
                continue;
            }
            // The last flag stands for the option. It goes at the end of the batch, so that a
            // value can follow it and the flag cases below can replace it through back().
            const auto& name = option.flags.back();
            SCOPED_TRACE( name );
            Arguments batch{ "a.ply", "b.ply", "--output-dir", "out", "-j", "2", "--json",
                name };
            if( !option.value_name.empty() )
            {
                // One sample value has to suit each kind of option: ENDPOINT where there are
                // choices, 7 for a value named N, otherwise 0.25. A per-file option that accepts
                // none of these needs a branch of its own.
                batch.push_back( !option.choices.empty() ? "ENDPOINT"
                                 : option.value_name == "N" ? "7"
                                                            : "0.25" );
            }
            const auto options = parsed( batch );
            // Exactly one argument shows two things: an option and its value are passed on joined,
            // and --output-dir, -j and --json are not passed on. The assertion ends the test here,
            // since the steps below build on that argument.
            ASSERT_EQ( options.per_file_arguments.size(), 1u );
            auto single = options.per_file_arguments;
            // Completes the passed argument to a full command line for one file; "--" ends the
            // options, so what follows is an input.
            single.insert( single.end(), { "-o", "x.ply", "--", "a.ply" } );
            const auto file = parsed( single );
            expect_same_run( options, file );
            // Parsing the passed argument again must give the same argument, not a changed or
            // longer list.
            EXPECT_EQ( file.per_file_arguments, options.per_file_arguments );
            // A flag set to false is not passed on as set (the option
            // fuzzer found --no-weld=0... reaching each file's run as
            // --no-weld).
            if( option.value_name.empty() )
            {
                for( const auto* value : { "false", "0" } )
                {
                    auto off = batch;
                    off.back() = name + "=" + value;
                    EXPECT_TRUE( parsed( off ).per_file_arguments.empty() ) << value;
                }
            }
        }
    }

    // Diagnostics only when asked; a folder only with '=', so that the
    // next argument stays an input.
    TEST( CommandLine, DiagnosticsWhenAskedAndWhere )
    {
        struct Case
        {
            Arguments arguments;
            bool diagnostics;
            std::string directory;
        };
        // -C switches diagnostics on by itself, and a later --no-diagnostics switches them off but
        // leaves the folder set. In the third case a.off has to remain the input and not become
        // the folder.
        const std::vector< Case > cases{ { { "a.off" }, false, "" },
            { { "a.off", "--diagnostics" }, true, "" },
            { { "--diagnostics", "a.off" }, true, "" },
            { { "a.off", "--diagnostics=d" }, true, "d" },
            { { "a.off", "-C", "d" }, true, "d" },
            { { "a.off", "-C", "d", "--no-diagnostics" }, false, "d" },
            { { "a.off", "b.off", "--output-dir", "o", "--diagnostics=d" }, true, "d" } };
        for( const auto& c : cases )
        {
            SCOPED_TRACE( c.arguments.front() + " " + c.arguments.back() );
            const auto options = parsed( c.arguments );
            EXPECT_EQ( options.diagnostics, c.diagnostics );
            EXPECT_EQ( options.directory, c.directory );
            EXPECT_EQ( options.inputs.front(), c.arguments.front() == "--diagnostics"
                                                   ? "a.off"
                                                   : c.arguments.front() );
        }
        // Contradictions are refused, not settled by the last one given: on together with off, and
        // two different folders.
        for( const auto& bad : std::vector< Arguments >{
                 { "a.off", "--diagnostics", "--no-diagnostics" },
                 { "a.off", "--diagnostics=d", "-C", "e" } } )
        {
            EXPECT_EQ( parse_command_line( bad ).exit_status, 2 );
        }
        // Here "d" counts as a second input, and the message has to point to the spelling with
        // '='.
        const auto hint = parse_command_line( { "a.off", "--diagnostics", "d" } );
        EXPECT_NE( hint.err.find( "--diagnostics=DIR" ), std::string::npos ) << hint.err;
    }

    TEST( CommandLine, AnswersHelpAndRefusesNonsenseInOneLine )
    {
        const auto version = parse_command_line( { "--version" } );
        EXPECT_EQ( version.exit_status, 0 );
        EXPECT_EQ( version.out, quarn::tool_version() + "\n" );
        EXPECT_TRUE( std::regex_match(
            version.out, std::regex( "quarn-simplify [0-9]+\\.[0-9]+\\.[0-9]+\n" ) ) )
            << version.out;
        const auto help = parse_command_line( { "--help" } );
        EXPECT_EQ( help.exit_status, 0 );
        // Help succeeds but carries no options, which tells the caller that there is nothing to
        // run.
        EXPECT_FALSE( help.options );
        for( const auto& option : quarn::tool_options() )
        {
            EXPECT_NE( help.out.find( option.flags.back() ), std::string::npos )
                << option.flags.back();
        }
        // In turn: no arguments, an unknown option, an empty value, a ratio out of range, a
        // missing value, two inputs without an output folder, a refused format, and a name with a
        // NUL byte. The last one states its length of 4, as the string would otherwise end at the
        // NUL.
        const std::vector< Arguments > bad{ {},
            { "a.off", "--no-such-option" },
            { "a.off", "--ratio", "" },
            { "a.off", "--ratio", "2" },
            { "a.off", "--target" },
            { "a.off", "b.off" },
            { "a.off", "--format", "ply" },
            { "a.off", std::string( "--\0x", 4 ) } };
        for( const auto& arguments : bad )
        {
            const auto result = parse_command_line( arguments );
            EXPECT_EQ( result.exit_status, 2 );
            EXPECT_FALSE( result.options );
            // rfind() from position 0 can match just at the start, so this tests for a prefix.
            EXPECT_EQ( result.err.rfind( "quarn-simplify: error: ", 0 ), 0u ) << result.err;
            // The first newline must be the last character, which makes the message a single line.
            // An empty message would pass this check, as both sides wrap to npos, but it fails the
            // prefix check above.
            EXPECT_EQ( result.err.find( '\n' ), result.err.size() - 1 ) << result.err;
        }
    }
} // namespace
