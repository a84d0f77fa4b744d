#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <quarn/qem_proxy/simplify.hpp>

namespace quarn
{
    /// The progress of one simplification on standard error: the share of
    /// the target done and an estimate of the time left (or, without a
    /// target, the triangles left and the time so far). On a terminal, one
    /// line rewritten in place, at most ten times a second; otherwise plain
    /// lines, at each tenth of the way or after five seconds, never a
    /// carriage return.
    class ProgressReport
    {
    public:
        using Clock = std::chrono::steady_clock;

        ProgressReport( index_t triangles,
            std::optional< index_t > target,
            bool terminal,
            Clock::time_point start = Clock::now() );

        /// The simplification is down to `triangles`. Writes a line, or
        /// rewrites it, when it is time to.
        void update( index_t triangles, Clock::time_point now = Clock::now() );

        /// The simplification ended with `triangles`: the last line.
        void finish( index_t triangles, Clock::time_point now = Clock::now() );

        /// What update() shows for this count at this time.
        std::string text( index_t triangles, Clock::time_point now ) const;

    private:
        index_t start_triangles_;
        std::optional< index_t > target_;
        bool terminal_;
        Clock::time_point start_;
        std::optional< Clock::time_point > last_shown_;
        int last_tenth_{ -1 };
        bool line_open_{ false };
    };
} // namespace quarn
