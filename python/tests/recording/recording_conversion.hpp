#pragma once

#include <string>
#include <vector>

// A stand-in for the conversion library, for testing the Python module: each
// function records its name and the exact bytes of the prefix it received,
// then returns prefix + ".recorded", a result set in advance, or throws.

namespace quarn
{
    namespace recording
    {
        struct Call
        {
            std::string function;
            std::string prefix;
        };

        const std::vector< Call >& calls();
        int initialize_count();
        /// The next calls return this text instead of prefix + ".recorded".
        void set_result( std::string result );
        /// The next calls throw CorvaneException with this message.
        void set_error( std::string message );
        /// Forgets the calls and the result or error set.
        void reset();
    } // namespace recording
} // namespace quarn
