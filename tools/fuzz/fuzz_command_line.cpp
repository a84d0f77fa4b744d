// quarn-simplify's command line on fuzzed arguments: parsing never throws,
// accepts only consistent options, and what a batch passes on to each
// file's run parses back to the same options.
//
// Input: the arguments, separated by NUL bytes (at most 32).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "../command_line.hpp"

namespace
{
    namespace fs = std::filesystem;
    using quarn::cli::Options;

    [[noreturn]] void finding( const std::string& what )
    {
        std::fprintf( stderr, "finding: %s\n", what.c_str() );
        std::abort();
    }

    int parse( const std::vector< std::string >& arguments, Options& options,
        std::string& errors )
    {
        std::vector< const char* > argv{ "quarn-simplify" };
        for( const auto& argument : arguments )
        {
            argv.push_back( argument.c_str() );
        }
        std::ostringstream out;
        std::ostringstream err;
        const int status = quarn::cli::parse_command_line(
            static_cast< int >( argv.size() ), argv.data(), options, out, err );
        errors = err.str();
        if( status == 0 && out.str().empty() )
        {
            finding( "status 0 without a help text" );
        }
        if( status == 2 && errors.empty() )
        {
            finding( "status 2 without a message" );
        }
        if( status != -1 && status != 0 && status != 2 )
        {
            finding( "status " + std::to_string( status ) );
        }
        return status;
    }

    bool is_ply( const std::string& path )
    {
        return quarn::cli::lower_case( fs::path( path ).extension().string() ) == ".ply";
    }

    void check_accepted( const Options& o )
    {
        if( o.inputs.empty() )
        {
            finding( "accepted without an input" );
        }
        for( const auto& input : o.inputs )
        {
            if( input.empty() )
            {
                finding( "accepted an empty input" );
            }
        }
        const bool batch = !o.output_directory.empty();
        if( o.inputs.size() > 1 && !batch )
        {
            finding( "several inputs without --output-dir" );
        }
        if( batch && ( !o.output.empty() || !o.directory.empty() || !o.viewable.empty() ) )
        {
            finding( "--output-dir with -o, -C or --viewable" );
        }
        if( !batch && ( !o.format.empty() || o.jobs != 1 ) )
        {
            finding( "--format or -j without --output-dir" );
        }
        if( o.target
            && ( *o.target < 1 || *o.target > std::numeric_limits< quarn::index_t >::max() ) )
        {
            finding( "target out of range accepted" );
        }
        if( o.target && o.ratio )
        {
            finding( "both a target and a ratio" );
        }
        if( o.ratio && !( *o.ratio > 0 && *o.ratio <= 1 ) )
        {
            finding( "ratio out of range accepted" );
        }
        if( o.max_error && !( *o.max_error > 0 && std::isfinite( *o.max_error ) ) )
        {
            finding( "bound out of range accepted" );
        }
        if( o.jobs < 1 || o.jobs > 1024 )
        {
            finding( "jobs out of range accepted" );
        }
        if( o.output_options.ascii || o.output_options.float_positions )
        {
            bool ply = batch ? quarn::cli::lower_case( o.format ) == "ply" : is_ply( o.output );
            if( batch && o.format.empty() )
            {
                ply = true;
                for( const auto& input : o.inputs )
                {
                    ply = ply && is_ply( input );
                }
            }
            if( !ply )
            {
                finding( "--ascii or --float accepted for another format" );
            }
        }
    }

    /// The run a batch starts for its first input (as planned; the plan
    /// only reads the file system) parses to the same simplification
    /// options.
    void check_batch_arguments( const Options& o )
    {
        const auto batch = quarn::cli::batch_options( o );
        std::vector< quarn::BatchFile > plan;
        try
        {
            plan = quarn::plan_batch( batch );
        }
        catch( const quarn::BatchPlanError& )
        {
            return;  // refused before any run
        }
        auto arguments = batch.simplify_arguments;
        arguments.insert( arguments.end(),
            { "-o", plan.front().output.string(), "-C", plan.front().directory.string(),
                "--json", "--", plan.front().input.string() } );
        Options child;
        std::string errors;
        if( parse( arguments, child, errors ) != -1 )
        {
            finding( "a batch run's arguments are refused: " + errors );
        }
        const auto same = []( const absl::optional< double >& a,
                              const absl::optional< double >& b ) {
            return a.has_value() == b.has_value()
                   && ( !a || std::memcmp( &*a, &*b, sizeof( double ) ) == 0 );
        };
        if( child.target != o.target || !same( child.ratio, o.ratio )
            || !same( child.max_error, o.max_error ) || child.placement != o.placement
            || child.lock_borders != o.lock_borders || child.no_weld != o.no_weld
            || child.no_diagnostics != o.no_diagnostics
            || child.output_options.ascii != o.output_options.ascii
            || child.output_options.float_positions != o.output_options.float_positions )
        {
            finding( "a batch run's options differ from the batch's" );
        }
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput( const std::uint8_t* data, std::size_t size )
{
    std::vector< std::string > arguments{ "" };
    for( std::size_t i = 0; i < size; i++ )
    {
        if( data[i] == 0 )
        {
            if( arguments.size() == 32 )
            {
                return 0;
            }
            arguments.emplace_back();
        }
        else
        {
            arguments.back() += static_cast< char >( data[i] );
        }
    }
    Options options;
    std::string errors;
    if( parse( arguments, options, errors ) == -1 )
    {
        check_accepted( options );
        if( !options.output_directory.empty() )
        {
            check_batch_arguments( options );
        }
    }
    return 0;
}
