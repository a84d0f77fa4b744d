// quarn-simplify's command line on fuzzed arguments: parsing never throws,
// ends with a status that says why (help or version on standard output, an
// error line on standard error), accepts only consistent options, and what a
// batch passes on to each file's run parses back to the same options.
//
// Input: the arguments, separated by NUL bytes (at most 32).

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../command_line.hpp"

namespace
{
    namespace fs = std::filesystem;
    using quarn::ToolOptions;

    // Aborting is what makes the fuzzer count the input as a failure; the message names the broken
    // rule.
    [[noreturn]] void finding( const std::string& what )
    {
        std::fprintf( stderr, "finding: %s\n", what.c_str() );
        std::abort();
    }

    std::string lower_case( std::string text )
    {
        for( auto& c : text )
        {
            // tolower() is undefined for negative values other than EOF, which bytes from 0x80 up
            // would be where char is signed.
            c = static_cast< char >( std::tolower( static_cast< unsigned char >( c ) ) );
        }
        return text;
    }

    /// The options, or none when the tool is to stop (checked: with what
    /// it prints and a status that fits).
    std::optional< ToolOptions > parse(
        const std::vector< std::string >& arguments, std::string& errors )
    {
        // Nothing is caught around this call, so a parser that throws ends the run just as a
        // finding does.
        auto line = quarn::parse_command_line( arguments );
        // Handed out before the checks, so that a caller who expected options can say why they
        // were refused.
        errors = line.err;
        if( line.options )
        {
            // Options mean the tool goes on, so the status has to be 0 and both texts empty.
            if( line.exit_status != 0 || !line.out.empty() || !line.err.empty() )
            {
                finding( "options to go on with, and a status or a text" );
            }
            return line.options;
        }
        if( line.exit_status == 0 && ( line.out.empty() || !line.err.empty() ) )
        {
            finding( "status 0 without a help or version text" );
        }
        // The order of the tests matters: err is known not to be empty before back() reads its
        // last character. rfind() from position 0 can match only at the start, so the text must
        // begin with the tool's error prefix.
        if( line.exit_status == 2
            && ( line.err.empty() || !line.out.empty()
                 || line.err.rfind( quarn::tool_message( "error", "" ), 0 ) != 0
                 || line.err.back() != '\n' ) )
        {
            finding( "status 2 without an error line of the tool's: " + line.err );
        }
        // A stop has only two statuses, 0 and 2; anything else is a finding.
        if( line.exit_status != 0 && line.exit_status != 2 )
        {
            finding( "status " + std::to_string( line.exit_status ) );
        }
        return std::nullopt;
    }

    bool is_ply( const std::string& path )
    {
        // The extension starts at the last dot and its case is ignored: mesh.PLY counts, but a
        // file named just .ply has no extension and does not.
        return lower_case( fs::path( path ).extension().string() ) == ".ply";
    }

    void check_accepted( const ToolOptions& o )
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
        // The output folder alone makes a run a batch, and the rules for output, format and jobs
        // depend on it.
        const bool batch = !o.output_directory.empty();
        if( o.inputs.size() > 1 && !batch )
        {
            finding( "several inputs without --output-dir" );
        }
        if( batch && ( !o.output.empty() || !o.viewable.empty() ) )
        {
            finding( "--output-dir with -o or --viewable" );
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
        // Written as the negation of the valid range so that NaN, for which both comparisons are
        // false, is reported too.
        if( o.ratio && !( *o.ratio > 0 && *o.ratio <= 1 ) )
        {
            finding( "ratio out of range accepted" );
        }
        // Infinity passes the first comparison and is caught by isfinite(); NaN already fails the
        // first.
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
            bool ply = batch ? o.format == "ply" : is_ply( o.output );
            if( batch && o.format.empty() )
            {
                // Without a format the inputs' own extensions decide, and one other extension is
                // enough: a.ply with b.off ends as false. At least one input was established
                // above, so true never comes from an empty list.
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

    /// The run a batch starts for its first input (as planned, as the batch
    /// does; the plan only reads the file system) parses to the same
    /// simplification options, with its output, its working folder and its
    /// input.
    void check_batch_arguments( const ToolOptions& o )
    {
        const auto batch = quarn::batch_options( o );
        std::vector< quarn::BatchFile > plan;
        try
        {
            plan = quarn::plan_batch( batch );
        }
        catch( const quarn::BatchPlanError& )
        {
            return;  // refused before any run
        }
        // front() needs an entry in the plan; check_accepted() has already made sure that the
        // options hold at least one input.
        const auto& file = plan.front();
        std::string errors;
        // Going through parse() puts the child's arguments under the same status and text checks
        // as the fuzzed ones.
        const auto child = parse( quarn::batch_run_arguments( file, batch ), errors );
        if( !child )
        {
            finding( "a batch run's arguments are refused: " + errors );
        }
        const auto same = []( const absl::optional< double >& a,
                              const absl::optional< double >& b ) {
            // The bits are compared, not the values, so a number that loses its last digit on the
            // way through text is noticed, and so is 0.0 turned into -0.0. Once both sides agree
            // on having a value, testing one of them is enough.
            return a.has_value() == b.has_value()
                   && ( !a || std::memcmp( &*a, &*b, sizeof( double ) ) == 0 );
        };
        if( child->target != o.target || !same( child->ratio, o.ratio )
            || !same( child->max_error, o.max_error ) || child->placement != o.placement
            || child->lock_borders != o.lock_borders || child->no_weld != o.no_weld
            || child->output_options.ascii != o.output_options.ascii
            || child->output_options.float_positions != o.output_options.float_positions )
        {
            finding( "a batch run's options differ from the batch's" );
        }
        // The child must be a plain single-file run: one input, a JSON summary and no output
        // folder, since with one it would plan a batch again. Its working folder is compared only
        // when diagnostics are on.
        if( child->inputs != std::vector< std::string >{ file.input.string() }
            || child->output != file.output.string() || !child->json
            || !child->output_directory.empty() || child->diagnostics != o.diagnostics
            || ( o.diagnostics && child->directory != file.directory.string() ) )
        {
            finding( "a batch run's input, output, summary or diagnostics are not "
                     "the planned ones" );
        }
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput( const std::uint8_t* data, std::size_t size )
{
    // Starting with one empty argument means the list is never empty: no data gives one empty
    // argument, and n NUL bytes give n + 1 arguments.
    std::vector< std::string > arguments{ "" };
    for( std::size_t i = 0; i < size; i++ )
    {
        if( data[i] == 0 )
        {
            // A NUL after the 32nd argument would open a 33rd, so the whole input is dropped
            // rather than cut short.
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
    std::string errors;
    if( const auto options = parse( arguments, errors ) )
    {
        check_accepted( *options );
        if( !options->output_directory.empty() )
        {
            check_batch_arguments( *options );
        }
    }
    return 0;
}
