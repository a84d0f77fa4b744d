#include <gtest/gtest.h>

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
        EXPECT_EQ( a.no_diagnostics, b.no_diagnostics );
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
            const auto& name = option.flags.back();
            SCOPED_TRACE( name );
            Arguments batch{ "a.ply", "b.ply", "--output-dir", "out", "-j", "2", "--json",
                name };
            if( !option.value_name.empty() )
            {
                batch.push_back( !option.choices.empty() ? "ENDPOINT"
                                 : option.value_name == "N" ? "7"
                                                            : "0.25" );
            }
            const auto options = parsed( batch );
            ASSERT_EQ( options.per_file_arguments.size(), 1u );
            auto single = options.per_file_arguments;
            single.insert( single.end(), { "-o", "x.ply", "--", "a.ply" } );
            const auto file = parsed( single );
            expect_same_run( options, file );
            EXPECT_EQ( file.per_file_arguments, options.per_file_arguments );
        }
    }

    TEST( CommandLine, AnswersHelpAndRefusesNonsenseInOneLine )
    {
        const auto help = parse_command_line( { "--help" } );
        EXPECT_EQ( help.exit_status, 0 );
        EXPECT_FALSE( help.options );
        for( const auto& option : quarn::tool_options() )
        {
            EXPECT_NE( help.out.find( option.flags.back() ), std::string::npos )
                << option.flags.back();
        }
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
            EXPECT_EQ( result.err.rfind( "quarn-simplify: error: ", 0 ), 0u ) << result.err;
            EXPECT_EQ( result.err.find( '\n' ), result.err.size() - 1 ) << result.err;
        }
    }
} // namespace
