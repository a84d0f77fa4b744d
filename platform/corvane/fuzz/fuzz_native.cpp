#include <cstring>
#include <string>

#include <zlib.h>

#include <corvane/io/triangulated_surface_file.hpp>

#include "fuzz_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput( const std::uint8_t* data, std::size_t size )
{
    // The first byte steers: bit 0 picks the dimension, so that both loaders
    // are reached; bit 1 rewrites the checksum, so that mutations get past
    // it to the checks of counts, coordinates, indices and attributes.
    if( size == 0 )
    {
        return 0;
    }
    const bool planar = data[0] & 1;
    std::string bytes( reinterpret_cast< const char* >( data + 1 ), size - 1 );
    if( ( data[0] & 2 ) && bytes.size() >= 4 )
    {
        const auto crc = static_cast< std::uint32_t >( crc32( 0,
            reinterpret_cast< const Bytef* >( bytes.data() ),
            static_cast< uInt >( bytes.size() - 4 ) ) );
        for( int i = 0; i < 4; i++ )
        {
            bytes[bytes.size() - 4 + i] = static_cast< char >( crc >> ( 8 * i ) );
        }
    }
    return quarn::fuzz_reader( reinterpret_cast< const std::uint8_t* >( bytes.data() ),
        bytes.size(), [planar]( absl::string_view content ) {
            return planar ? quarn::parse_triangulated_surface< 2 >(
                                content, "fuzz.cv_tsf2d" )
                          : quarn::parse_triangulated_surface< 3 >(
                              content, "fuzz.cv_tsf3d" );
        } );
}
