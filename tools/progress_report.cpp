/*
 * Turns a falling triangle count into lines on standard error. update() decides whether a line is
 * due, from the time since the last one and, off a terminal, from the tenth of the way reached;
 * text() words that line, and finish() writes the closing one. A rewritten terminal line has no
 * line break of its own, so update() leaves line_open_ set and finish() then writes over that line
 * instead of after it.
 */
#include "progress_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace quarn
{
    namespace
    {
        using Seconds = std::chrono::duration< double >;

        /// Rewrites of a terminal line, and plain lines, at most this often.
        constexpr Seconds TERMINAL_PERIOD{ 0.1 };
        constexpr Seconds LINE_PERIOD{ 5 };
        /// Below this share of the way an estimate is mostly noise.
        constexpr double ESTIMATE_FROM = 0.02;

        std::string duration_text( double seconds )
        {
            char buffer[32];
            if( seconds < 10 )
            {
                std::snprintf( buffer, sizeof( buffer ), "%.1f s", seconds );
            }
            else if( seconds < 60 )
            {
                std::snprintf( buffer, sizeof( buffer ), "%.0f s", seconds );
            }
            else
            {
                const auto minutes = static_cast< long >( seconds / 60 );
                // Floored, not rounded: 119.7 s gives "1 min 59 s", where rounding would give "1
                // min 60 s".
                std::snprintf( buffer, sizeof( buffer ), "%ld min %02.0f s", minutes,
                    std::floor( seconds - 60. * minutes ) );
            }
            return buffer;
        }
    } // namespace

    ProgressReport::ProgressReport( index_t triangles,
        std::optional< index_t > target,
        bool terminal,
        Clock::time_point start )
        : start_triangles_( triangles ),
          target_( target ),
          terminal_( terminal ),
          start_( start )
    {
    }

    std::string ProgressReport::text( index_t triangles, Clock::time_point now ) const
    {
        const double elapsed = Seconds( now - start_ ).count();
        if( !target_ || *target_ >= start_triangles_ )
        {
            return "simplifying: " + std::to_string( triangles ) + " triangles, "
                   + duration_text( elapsed ) + " so far";
        }
        // Above zero, since the branch above took every target that is not below the start. From
        // 1000 to 200 the way is 800, so 600 triangles give 0.5. The clamp covers counts above the
        // start or below the target.
        const double way = static_cast< double >( start_triangles_ ) - *target_;
        const double done = std::clamp(
            ( static_cast< double >( start_triangles_ ) - triangles ) / way, 0., 1. );
        char percent[16];
        // Floored so that 100% shows only once the target is reached: 0.999 gives 99%.
        std::snprintf( percent, sizeof( percent ), "%.0f%%", std::floor( 100 * done ) );
        std::string line = std::string{ "simplifying: " } + percent + " of the way to "
                           + std::to_string( *target_ ) + " triangles, ";
        if( done < ESTIMATE_FROM )
        {
            return line + "estimating the time left";
        }
        // Assumes the rate so far holds: 30 s at a quarter of the way leaves 90 s. The check above
        // also keeps the division away from zero.
        return line + "about " + duration_text( elapsed * ( 1 - done ) / done ) + " left";
    }

    void ProgressReport::update( index_t triangles, Clock::time_point now )
    {
        // Stays -1, which starts no line by itself, without a usable target or when the count is
        // above the start; the condition keeps both subtractions below from going under zero.
        int tenth = -1;
        if( target_ && *target_ < start_triangles_ && triangles <= start_triangles_ )
        {
            tenth = static_cast< int >(
                10. * ( start_triangles_ - triangles ) / ( start_triangles_ - *target_ ) );
        }
        // The longest duration makes the first call due on a terminal too.
        const auto since = last_shown_ ? Seconds( now - *last_shown_ ) : Seconds::max();
        const bool due = terminal_ ? since >= TERMINAL_PERIOD
                                   : ( !last_shown_ || tenth > last_tenth_
                                         || since >= LINE_PERIOD );
        if( !due )
        {
            return;
        }
        last_shown_ = now;
        // Never goes down, so a tenth already shown cannot start a second line.
        last_tenth_ = std::max( last_tenth_, tenth );
        if( terminal_ )
        {
            // Rewritten in place; the escape clears what a longer line left.
            std::cerr << '\r' << text( triangles, now ) << "\x1b[K" << std::flush;
            line_open_ = true;
        }
        else
        {
            std::cerr << text( triangles, now ) << std::endl;
        }
    }

    void ProgressReport::finish( index_t triangles, Clock::time_point now )
    {
        const auto line = "simplified: " + std::to_string( triangles ) + " triangles in "
                          + duration_text( Seconds( now - start_ ).count() );
        if( line_open_ )
        {
            std::cerr << '\r' << line << "\x1b[K" << std::endl;
        }
        else
        {
            std::cerr << line << std::endl;
        }
        line_open_ = false;
    }
} // namespace quarn
