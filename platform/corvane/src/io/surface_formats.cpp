#include <array>

#include <absl/strings/str_join.h>

#include "file_access.hpp"
#include "formats.hpp"

namespace quarn
{
    namespace detail
    {
        namespace
        {
            SurfaceArrays read_native_3d( absl::string_view bytes,
                absl::string_view name,
                absl::string_view context )
            {
                return read_native( bytes, name, context, 3 );
            }

            const std::array< SurfaceFormat, 5 > FORMATS{ {
                { ".obj", read_obj, write_obj },
                { ".off", read_off, write_off },
                { ".stl", read_stl, write_stl },
                { ".ply", read_ply, write_ply },
                { ".cv_tsf3d", read_native_3d, write_native< 3 > },
            } };
        } // namespace

        const SurfaceFormat& surface_format(
            absl::string_view path, absl::string_view context )
        {
            const auto extension = file_extension( path );
            for( const auto& format : FORMATS )
            {
                if( format.extension == extension )
                {
                    return format;
                }
            }
            throw CorvaneException( context, " ", path, ": unknown extension '",
                extension, "' (supported: ",
                absl::StrJoin( FORMATS, ", ",
                    []( std::string* out, const SurfaceFormat& format ) {
                        out->append( format.extension.data(), format.extension.size() );
                    } ),
                ")" );
        }
    } // namespace detail
} // namespace quarn
