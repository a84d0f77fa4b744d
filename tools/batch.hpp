#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarn
{
    /// Many inputs into one output folder: for INPUT a/b/NAME.EXT, the
    /// output DIR/NAME.EXT (EXT replaced by the format, if one is given) and,
    /// with diagnostics, the working folder DIR/NAME/ for the cost trace and
    /// the snapshot.
    struct BatchOptions
    {
        std::vector< std::string > inputs;
        std::string output_directory;
        /// Extension of every output, without the dot; empty: the input's.
        std::string format;
        std::size_t jobs{ 1 };
        bool json{ false };
        bool verbose{ false };
        /// Whether each run writes its trace and snapshot (the working
        /// folders are made only then), into DIR/NAME/ where DIR is this
        /// folder (empty: output_directory).
        bool diagnostics{ false };
        std::string diagnostics_directory;
        /// Options of the simplification, passed on to every file's run.
        std::vector< std::string > simplify_arguments;
    };

    /// The batch cannot be run as asked (two inputs share a name, a file
    /// the batch writes is an input or another file's working folder):
    /// nothing has been done.
    struct BatchPlanError : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    /// Where one input of a batch goes.
    struct BatchFile
    {
        /// The input as given.
        std::string given;
        /// The input, absolute.
        std::filesystem::path input;
        /// DIR/NAME.EXT
        std::filesystem::path output;
        /// The working folder for the trace and the snapshot: NAME/ in the
        /// diagnostics folder (by default DIR).
        std::filesystem::path directory;
    };

    /// The plan of a batch, in the order of the inputs; reads the file
    /// system (links, existing files) and changes nothing on it. Throws
    /// BatchPlanError when an input ends in a folder ("a/", "a/..") or its
    /// name is only dots before the extension ("...off": its working folder
    /// would be the folder above), when two inputs share a name, when a file
    /// the batch writes (an output, a trace or a snapshot) is one of the
    /// inputs (compared as files: through links too), when an output is
    /// another input's working folder, or when an output is the diagnostics
    /// folder or a folder above it.
    std::vector< BatchFile > plan_batch( const BatchOptions& options );

    /// The arguments of the run of one planned file (without the program):
    /// the per-file options, its output, --json, its working folder with
    /// diagnostics, and the input after "--".
    std::vector< std::string > batch_run_arguments(
        const BatchFile& file, const BatchOptions& options );

    /// Simplifies every input by running `program` (this tool) on it in a
    /// process of its own, `jobs` at a time, and prints one line per file as
    /// each ends: the file's JSON summary (or {"input", "error"}) with
    /// `json`, else a short text line, and the errors on standard error.
    /// A failing file never stops the others. Returns 0 when every file was
    /// simplified, 1 otherwise.
    int run_batch( const std::string& program, const BatchOptions& options );
} // namespace quarn
