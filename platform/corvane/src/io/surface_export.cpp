#include <corvane/io/surface_export.hpp>

#include "formats.hpp"

namespace quarn
{
    void export_triangulated_surface(
        const TriangulatedSurface< 3 >& surface, absl::string_view path )
    {
        constexpr absl::string_view CONTEXT = "[export_triangulated_surface]";
        const auto& format = detail::surface_format( path, CONTEXT );
        AtomicFileWriter out{ path, CONTEXT };
        format.write( surface, out );
        out.commit();
    }
} // namespace quarn
