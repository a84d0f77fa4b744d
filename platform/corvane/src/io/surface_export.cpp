#include <corvane/io/surface_export.hpp>

#include <charconv>

#include <corvane/io/triangulated_surface_file.hpp>

#include "file_access.hpp"
#include "formats.hpp"

namespace quarn
{
    namespace detail
    {
        void append_number( std::string& text, double value )
        {
            char buffer[32];
            const auto result =
                std::to_chars( buffer, buffer + sizeof( buffer ), value );
            text.append( buffer, result.ptr );
        }
    } // namespace detail

    void export_triangulated_surface(
        const TriangulatedSurface< 3 >& surface, absl::string_view path )
    {
        constexpr absl::string_view CONTEXT = "[export_triangulated_surface]";
        using Writer = void ( * )(
            const TriangulatedSurface< 3 >&, detail::AtomicFileWriter& );
        const auto extension = detail::file_extension( path );
        Writer writer = nullptr;
        if( extension == ".obj" )
        {
            writer = detail::write_obj;
        }
        else if( extension == ".off" )
        {
            writer = detail::write_off;
        }
        else if( extension == ".stl" )
        {
            writer = detail::write_stl;
        }
        else if( extension == ".ply" )
        {
            writer = detail::write_ply;
        }
        else if( extension == ".cv_tsf3d" )
        {
            writer = detail::write_native< 3 >;
        }
        else
        {
            throw CorvaneException( CONTEXT, " ", path,
                ": unknown extension '", extension,
                "' (supported: .obj, .off, .stl, .ply, .cv_tsf3d)" );
        }
        detail::AtomicFileWriter out{ path, CONTEXT };
        writer( surface, out );
        out.commit();
    }
} // namespace quarn
