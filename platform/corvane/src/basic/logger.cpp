/*
 * Sends log messages to the error stream and to registered callbacks. All functions share one
 * process-wide state, whose mutex guards the console flag, the id counter and the sink list. The
 * level is checked first, without the mutex, so a filtered message costs little.
 */
#include <corvane/basic/logger.hpp>

#include <atomic>
#include <iostream>
#include <mutex>
#include <utility>
#include <vector>

namespace quarn
{
    namespace
    {
        struct LoggerState
        {
            std::mutex mutex;
            // Atomic because log() and level() read it without taking the mutex.
            std::atomic< Logger::Level > level{ Logger::Level::INFO };
            bool console{ true };
            int next_id{ 0 };
            std::vector< std::pair< int, Logger::Sink > > sinks;
        };

        LoggerState& state()
        {
            // Never freed, so destructors of static objects can still log at exit.
            static LoggerState* instance = new LoggerState;
            return *instance;
        }

        const char* level_name( Logger::Level level )
        {
            switch( level )
            {
            case Logger::Level::DEBUG:
                return "debug";
            case Logger::Level::INFO:
                return "info";
            case Logger::Level::WARN:
                return "warning";
            case Logger::Level::ERROR:
                return "error";
            default:
                return "";
            }
        }
    } // namespace

    void Logger::set_level( Level level )
    {
        state().level = level;
    }

    Logger::Level Logger::level()
    {
        return state().level;
    }

    int Logger::add_sink( Sink sink )
    {
        auto& s = state();
        std::lock_guard< std::mutex > lock( s.mutex );
        // Ids only count up, so removing a sink does not free its id for another one.
        const auto id = s.next_id++;
        s.sinks.emplace_back( id, std::move( sink ) );
        return id;
    }

    void Logger::remove_sink( int id )
    {
        auto& s = state();
        std::lock_guard< std::mutex > lock( s.mutex );
        for( auto it = s.sinks.begin(); it != s.sinks.end(); ++it )
        {
            // Ids are unique, so the search stops at the first match; an unknown id changes
            // nothing.
            if( it->first == id )
            {
                s.sinks.erase( it );
                return;
            }
        }
    }

    void Logger::set_console( bool enabled )
    {
        auto& s = state();
        std::lock_guard< std::mutex > lock( s.mutex );
        s.console = enabled;
    }

    void Logger::log( Level level, absl::string_view message )
    {
        auto& s = state();
        // A message at exactly the set level passes.
        if( level < s.level.load() )
        {
            return;
        }
        // Held during the output and the sink calls, so messages from several threads do not mix.
        // A sink must therefore not log or add or remove sinks itself: the mutex is not recursive.
        std::lock_guard< std::mutex > lock( s.mutex );
        if( s.console )
        {
            std::cerr << "[" << level_name( level ) << "] " << message << '\n';
        }
        for( const auto& sink : s.sinks )
        {
            sink.second( level, message );
        }
    }

    void Logger::log_debug( absl::string_view message )
    {
        log( Level::DEBUG, message );
    }
    void Logger::log_info( absl::string_view message )
    {
        log( Level::INFO, message );
    }
    void Logger::log_warn( absl::string_view message )
    {
        log( Level::WARN, message );
    }
    void Logger::log_error( absl::string_view message )
    {
        log( Level::ERROR, message );
    }
} // namespace quarn
