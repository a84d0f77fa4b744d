#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <absl/types/optional.h>

#include <corvane/io/surface_export.hpp>

#include <quarn/qem_proxy/simplify.hpp>

#include "batch.hpp"

namespace quarn
{
    constexpr const char* tool_name = "quarn-simplify";

    /// A line of the tool's own on standard error: "quarn-simplify: LEVEL:
    /// MESSAGE" (LEVEL "error", "warning", ...), without the line end.
    std::string tool_message( const char* level, const std::string& message );

    /// The message of tool_message( "error", message ), or the line itself
    /// when it is not one.
    std::string without_error_prefix( const std::string& line );

    /// Thrown for option values that make no sense: exit status 2.
    struct UsageError : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    /// What the command line asks for.
    struct ToolOptions
    {
        std::vector< std::string > inputs;
        std::string output;
        /// Whether to write the cost trace and the snapshot, and where
        /// (empty: the output's folder, or with --output-dir each input's
        /// folder in it).
        bool diagnostics{ false };
        std::string directory;
        std::string viewable;
        absl::optional< std::int64_t > target;
        /// --target as given: a number too large for `target` reads as
        /// the largest one.
        std::string target_text;
        absl::optional< double > ratio;
        absl::optional< double > max_error;
        Placement placement{ Placement::optimal };
        bool lock_borders{ false };
        bool no_weld{ false };
        SurfaceExportOptions output_options;
        bool json{ false };
        bool verbose{ false };
        std::string output_directory;
        /// Lower case, without the dot; empty: each input's own.
        std::string format;
        std::size_t jobs{ 1 };
        /// The options given that apply to each file of a batch, as
        /// arguments of a single run ("--name=value" or "--flag").
        std::vector< std::string > per_file_arguments;
    };

    /// What may complete an option's value in a shell.
    enum class ValueCompletion
    {
        none,
        file,
        mesh_file,
        folder,
        choice
    };

    /// One option of the tool, as the parser, --help, the batch, the manual
    /// page and the shell completion see it.
    struct OptionInfo
    {
        OptionInfo( std::vector< std::string > flags_,
            std::string value_name_,
            std::string help_,
            ValueCompletion completion_ = ValueCompletion::none,
            std::vector< std::string > choices_ = {},
            bool per_file_ = false,
            bool optional_value_ = false )
            : flags( std::move( flags_ ) ),
              value_name( std::move( value_name_ ) ),
              optional_value( optional_value_ ),
              help( std::move( help_ ) ),
              completion( completion_ ),
              choices( std::move( choices_ ) ),
              per_file( per_file_ )
        {
        }

        /// Short form first, if any: "-o", "--output".
        std::vector< std::string > flags;
        /// Name of the value ("FILE"), empty for a flag that takes none.
        std::string value_name;
        /// The value may be left out; given, it is written --name=VALUE.
        bool optional_value{ false };
        std::string help;
        ValueCompletion completion{ ValueCompletion::none };
        std::vector< std::string > choices;
        /// Passed on to every file's run by the batch.
        bool per_file{ false };
    };

    /// Every option, in the order of --help (the positional INPUT is not
    /// one of them).
    const std::vector< OptionInfo >& tool_options();

    /// What the tool does, as the head of --help.
    const char* tool_description();

    /// "quarn-simplify VERSION", as --version prints it.
    std::string tool_version();

    /// The outcome of reading a command line: the options, or an exit
    /// status with what to print (help on standard output, one error line
    /// on standard error).
    struct CommandLine
    {
        std::optional< ToolOptions > options;
        int exit_status{ 0 };
        std::string out;
        std::string err;
    };

    /// Reads the arguments (without the program name) and checks every
    /// value that can be checked without the file system. Never exits,
    /// never prints, never throws for any arguments.
    CommandLine parse_command_line( const std::vector< std::string >& arguments );

    /// The batch of --output-dir: each file simplified by this tool with
    /// the per-file options as they were given.
    BatchOptions batch_options( const ToolOptions& options );
} // namespace quarn
