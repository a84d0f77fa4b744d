/*
 * Exports a surface to the format chosen by the file extension, and tells which attributes that
 * format would lose. Both export functions follow one order: find the format, check that the
 * result could be read back, open the writer, write, commit. Everything that can be refused up
 * front is refused before the writer exists. The format table entry supplies the write functions
 * and the list of dropped attributes.
 */
#include <corvane/io/surface_export.hpp>

#include <algorithm>
#include <cmath>

#include "file_attributes.hpp"
#include "formats.hpp"

namespace
{
    /// Every reader refuses non-finite values: the vertex attributes the
    /// format writes must have none, or the file would not read back.
    /// (Colours are written clamped to [0, 1], NaN as 0.)
    void check_finite_values( const quarn::TriangulatedSurface< 3 >& surface,
        const quarn::detail::SurfaceFormat& format,
        absl::string_view path,
        absl::string_view context )
    {
        using quarn::detail::AttributeKind;
        // Attributes the format leaves out cannot spoil the file, so their values are not checked.
        // Names are matched exactly; an entry such as "c (alpha)" matches no attribute "c", which
        // does no harm as colours are skipped by kind.
        const auto dropped = format.dropped_vertex_attributes( surface );
        for( const auto& attribute : quarn::detail::numeric_vertex_attributes( surface ) )
        {
            if( attribute.kind == AttributeKind::COLOR
                || std::find( dropped.begin(), dropped.end(), attribute.name )
                       != dropped.end() )
            {
                continue;
            }
            for( quarn::index_t v = 0; v < surface.nb_vertices(); v++ )
            {
                // Checks each component, so one NaN in a three-item vector is enough to refuse the
                // export.
                for( quarn::index_t i = 0; i < attribute.items; i++ )
                {
                    const auto value = attribute.attribute->generic_item_value(
                        v, static_cast< quarn::local_index_t >( i ) );
                    if( !std::isfinite( value ) )
                    {
                        throw quarn::CorvaneException( context, " ", path,
                            ": vertex attribute '", attribute.name, "', vertex ",
                            v, ": non-finite value ", value,
                            ", which no reader would take back" );
                    }
                }
            }
        }
    }

    /// Every reader refuses a file without triangles: none is written.
    void check_has_triangles( const quarn::TriangulatedSurface< 3 >& surface,
        absl::string_view path,
        absl::string_view context )
    {
        if( surface.nb_polygons() == 0 )
        {
            throw quarn::CorvaneException( context, " ", path,
                ": the surface has no triangles, and no reader would take "
                "such a file back" );
        }
    }
} // namespace

namespace quarn
{
    void export_triangulated_surface( const TriangulatedSurface< 3 >& surface,
        absl::string_view path,
        const SurfaceExportOptions& options )
    {
        constexpr absl::string_view CONTEXT = "[export_triangulated_surface]";
        const auto& format = detail::surface_format( path, CONTEXT );
        check_has_triangles( surface, path, CONTEXT );
        check_finite_values( surface, format, path, CONTEXT );
        AtomicFileWriter out{ path, CONTEXT };
        format.write( surface, options, out );
        // Has to come last: if the write function throws, this line is not reached.
        out.commit();
    }

    void export_triangulated_surface( const TriangulatedSurface< 3 >& surface,
        absl::string_view path,
        const SurfaceExportOptions& options,
        absl::string_view gltf_source )
    {
        constexpr absl::string_view CONTEXT = "[export_triangulated_surface]";
        const auto& format = detail::surface_format( path, CONTEXT );
        // Formats without a write_from function, and calls with an empty source, take the ordinary
        // export above, which runs its own checks.
        if( format.write_from == nullptr || gltf_source.empty() )
        {
            export_triangulated_surface( surface, path, options );
            return;
        }
        check_has_triangles( surface, path, CONTEXT );
        check_finite_values( surface, format, path, CONTEXT );
        AtomicFileWriter out{ path, CONTEXT };
        // write_from takes no options, so the caller's options matter only when the call falls
        // back to the ordinary export.
        format.write_from( surface, gltf_source, out );
        out.commit();
    }

    void check_surface_file_extension( absl::string_view path )
    {
        // Called for its exception on an unknown extension; the returned format is not needed.
        detail::surface_format( path, "[check_surface_file_extension]" );
    }

    // Vertex attributes appear under the names the format reports, polygon attributes with
    // "polygon " in front.
    std::vector< std::string > attributes_dropped_by_export(
        const TriangulatedSurface< 3 >& surface, absl::string_view path )
    {
        const auto& format =
            detail::surface_format( path, "[attributes_dropped_by_export]" );
        auto dropped = format.dropped_vertex_attributes( surface );
        // The native format has this flag set, and its own function already lists polygon
        // attributes with the prefix, so no name is added twice.
        if( !format.keeps_polygon_attributes )
        {
            for( const auto& name : detail::numeric_polygon_attributes( surface ) )
            {
                // A format can store the primitive attribute while losing the other polygon
                // attributes; it is then not reported as dropped.
                if( format.keeps_primitives && name == file_attribute::PRIMITIVE )
                {
                    continue;
                }
                dropped.push_back( "polygon " + name );
            }
        }
        return dropped;
    }
} // namespace quarn
