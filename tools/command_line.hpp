#pragma once

// The command line of quarn-simplify: its options, how they are parsed and
// checked, and what a batch passes on to each file's run.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <absl/types/optional.h>

#include <corvane/io/surface_export.hpp>
#include <quarn/qem_proxy/simplify.hpp>

#include "batch.hpp"

namespace quarn
{
    namespace cli
    {
        struct Options
        {
            std::vector< std::string > inputs;
            std::string output;
            std::string directory;
            std::string viewable;
            absl::optional< std::int64_t > target;
            /// --target as given: a number too large for `target` reads as
            /// the largest one.
            std::string target_text;
            absl::optional< double > ratio;
            absl::optional< double > max_error;
            quarn::Placement placement{ quarn::Placement::optimal };
            bool lock_borders{ false };
            bool no_weld{ false };
            bool no_diagnostics{ false };
            quarn::SurfaceExportOptions output_options;
            bool json{ false };
            bool verbose{ false };
            std::string output_directory;
            std::string format;
            std::size_t jobs{ 1 };
        };

        /// Thrown for option values that make no sense: exit status 2.
        struct UsageError : std::runtime_error
        {
            using std::runtime_error::runtime_error;
        };

        /// The text of a number as this tool shows it.
        std::string text( double value );
        std::string lower_case( std::string text );

        /// Parses and checks the command line into `options`. Returns -1
        /// when the tool should go on, or the exit status it should end
        /// with: 0 after --help (printed to `out`), 2 for wrong usage or
        /// nonsense values (one line on `err`). Reads and writes no file.
        int parse_command_line( int argc,
            const char* const* argv,
            Options& options,
            std::ostream& out,
            std::ostream& err );

        /// The batch of --output-dir, each file simplified by this tool with
        /// the same options.
        BatchOptions batch_options( const Options& options );
    } // namespace cli
} // namespace quarn
