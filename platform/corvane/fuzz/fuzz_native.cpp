#include <corvane/io/triangulated_surface_file.hpp>

#include "fuzz_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput( const std::uint8_t* data, std::size_t size )
{
    // The first byte picks the dimension, so that both loaders are reached.
    if( size == 0 )
    {
        return 0;
    }
    const bool planar = data[0] & 1;
    return quarn::fuzz_reader( data + 1, size - 1,
        [planar]( absl::string_view bytes ) {
            return planar ? quarn::parse_triangulated_surface< 2 >(
                                bytes, "fuzz.cv_tsf2d" )
                          : quarn::parse_triangulated_surface< 3 >(
                              bytes, "fuzz.cv_tsf3d" );
        } );
}
