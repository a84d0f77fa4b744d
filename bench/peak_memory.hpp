#pragma once

#include <sys/resource.h>

namespace quarn
{
    namespace bench
    {
        /// The process's peak resident memory so far, in bytes.
        inline double peak_rss_bytes()
        {
            rusage usage{};
            getrusage( RUSAGE_SELF, &usage );
            return usage.ru_maxrss * 1024.0;
        }
    } // namespace bench
} // namespace quarn
