#pragma once

#include <string>

#include <corvane/basic/common.hpp>

namespace quarn
{
    namespace test
    {
        /// The message of the CorvaneException thrown by the call, or "" when
        /// it returns.
        template < typename Call >
        std::string failure( const Call& call )
        {
            try
            {
                call();
            }
            catch( const CorvaneException& error )
            {
                return error.what();
            }
            return "";
        }
    } // namespace test
} // namespace quarn
