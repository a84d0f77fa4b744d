#include <corvane/io/surface_import.hpp>

#include "fuzz_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput( const std::uint8_t* data, std::size_t size )
{
    // Text or binary glTF, told by the content.
    return quarn::fuzz_reader( data, size, []( absl::string_view content ) {
        return quarn::parse_gltf( content, "fuzz.gltf" );
    } );
}
