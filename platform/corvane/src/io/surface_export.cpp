#include <corvane/io/surface_export.hpp>

#include "file_attributes.hpp"
#include "formats.hpp"

namespace quarn
{
    void export_triangulated_surface( const TriangulatedSurface< 3 >& surface,
        absl::string_view path,
        const SurfaceExportOptions& options )
    {
        constexpr absl::string_view CONTEXT = "[export_triangulated_surface]";
        const auto& format = detail::surface_format( path, CONTEXT );
        AtomicFileWriter out{ path, CONTEXT };
        format.write( surface, options, out );
        out.commit();
    }

    void check_surface_file_extension( absl::string_view path )
    {
        detail::surface_format( path, "[check_surface_file_extension]" );
    }

    std::vector< std::string > attributes_dropped_by_export(
        const TriangulatedSurface< 3 >& surface, absl::string_view path )
    {
        const auto& format =
            detail::surface_format( path, "[attributes_dropped_by_export]" );
        auto dropped = format.dropped_vertex_attributes( surface );
        if( !format.keeps_polygon_attributes )
        {
            for( const auto& name : detail::numeric_polygon_attributes( surface ) )
            {
                dropped.push_back( "polygon " + name );
            }
        }
        return dropped;
    }
} // namespace quarn
