#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace quarn
{
    /// Calls body(begin, end) on consecutive ranges covering [0, size), on
    /// up to eight threads when the size is worth it (at least `grain` items
    /// a thread), else once on this thread. The body must only read shared
    /// state and write its own range. Results do not depend on the number
    /// of threads. The first exception of a range is rethrown here.
    template < typename Body >
    void for_each_range( std::size_t size, std::size_t grain, const Body& body )
    {
        const std::size_t cores =
            std::max( 1u, std::min( 8u, std::thread::hardware_concurrency() ) );
        const auto nb = std::min< std::size_t >(
            cores, grain > 0 ? size / grain : cores );
        if( nb <= 1 )
        {
            body( std::size_t{ 0 }, size );
            return;
        }
        std::vector< std::exception_ptr > failures( nb );
        std::vector< std::thread > threads;
        threads.reserve( nb - 1 );
        const auto run = [&]( std::size_t t ) {
            try
            {
                body( size * t / nb, size * ( t + 1 ) / nb );
            }
            catch( ... )
            {
                failures[t] = std::current_exception();
            }
        };
        try
        {
            for( std::size_t t = 1; t < nb; t++ )
            {
                threads.emplace_back( run, t );
            }
        }
        catch( ... )
        {
            // No thread to be had: the ranges not started run here.
            for( auto t = threads.size() + 1; t < nb; t++ )
            {
                run( t );
            }
        }
        run( 0 );
        for( auto& thread : threads )
        {
            thread.join();
        }
        for( const auto& failure : failures )
        {
            if( failure )
            {
                std::rethrow_exception( failure );
            }
        }
    }
} // namespace quarn
