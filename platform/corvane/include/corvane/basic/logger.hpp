#pragma once

#include <functional>
#include <memory>

#include <absl/strings/string_view.h>

namespace quarn
{
    /// Process-wide logger. Lines go to every sink whose level they reach;
    /// the default sink writes to standard error. Debug lines are hidden by
    /// default (level INFO).
    class Logger
    {
    public:
        enum class Level
        {
            DEBUG = 0,
            INFO = 1,
            WARN = 2,
            ERROR = 3,
            OFF = 4
        };

        using Sink = std::function< void( Level, absl::string_view ) >;

        static void set_level( Level level );
        static Level level();

        /// Adds a sink that receives every line at or above the logger's
        /// level; returns an id for remove_sink.
        static int add_sink( Sink sink );
        static void remove_sink( int id );
        /// Turns the standard-error sink on or off (on by default).
        static void set_console( bool enabled );

        static void log_debug( absl::string_view message );
        static void log_info( absl::string_view message );
        static void log_warn( absl::string_view message );
        static void log_error( absl::string_view message );

    private:
        static void log( Level level, absl::string_view message );
    };
} // namespace quarn
