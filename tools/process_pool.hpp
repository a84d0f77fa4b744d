#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quarn
{
    /// How one child process ended, with everything it wrote.
    struct ProcessResult
    {
        /// Exit status, or -1 when a signal ended it.
        int exit_status{ -1 };
        /// The signal that ended it, or 0.
        int signal{ 0 };
        std::string out;
        std::string err;
    };

    /// Runs `program` once per argument list (argument lists exclude the
    /// program name), at most `parallel` at a time (fewer when the limit on
    /// open files, raised to its hard limit, holds fewer children's pipes), each with its standard
    /// output and error captured and its standard input closed. Calls
    /// `done(index, result)` on the calling thread as each one ends, in the
    /// order they end. A child that cannot be started ends with exit status
    /// 127 and the reason in `err`. Each child is a process of its own, so a
    /// crash or a memory blow-up in one leaves the others running.
    void run_processes(
        const std::string& program,
        const std::vector< std::vector< std::string > >& argument_lists,
        std::size_t parallel,
        const std::function< void( std::size_t, const ProcessResult& ) >&
            done );
} // namespace quarn
