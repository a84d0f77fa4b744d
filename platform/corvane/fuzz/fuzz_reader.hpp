#pragma once

#include <cstddef>
#include <cstdint>

#include <corvane/basic/logger.hpp>
#include <corvane/io/surface_arrays.hpp>
#include <corvane/mesh/surface_mesh_builder.hpp>

namespace quarn
{
    /// Runs a reader on one input: CorvaneException is the expected answer
    /// to a bad input; anything else (crash, other exception, sanitizer
    /// report) is a finding. What a reader accepts must build a mesh with
    /// its attributes.
    template < typename Reader >
    int fuzz_reader( const std::uint8_t* data, std::size_t size, Reader reader )
    {
        static const bool quiet = [] {
            Logger::set_level( Logger::Level::OFF );
            return true;
        }();
        (void) quiet;
        SurfaceArrays arrays;
        try
        {
            arrays = reader(
                absl::string_view{ reinterpret_cast< const char* >( data ), size } );
        }
        catch( const CorvaneException& )
        {
            return 0;
        }
        if( arrays.dimension == 3 )
        {
            build_triangulated_surface< 3 >( std::move( arrays ) );
        }
        else
        {
            build_triangulated_surface< 2 >( std::move( arrays ) );
        }
        return 0;
    }
} // namespace quarn
