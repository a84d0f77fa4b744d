/*
 * Holds the table that ties each file extension to its reader, its writers and the function
 * listing what it drops. Import and export both go through surface_format(), which searches the
 * table and throws when nothing matches. The small functions before the table adapt the native
 * format to the common signatures and work out the dropped attributes. Supporting another format
 * means adding a row here.
 */
#include <array>

#include <absl/strings/str_join.h>

#include "file_access.hpp"
#include "file_attributes.hpp"
#include "formats.hpp"

namespace quarn
{
    namespace detail
    {
        namespace
        {
            // The table needs a reader with three parameters, so the dimension 3 is fixed here.
            SurfaceArrays read_native_3d( absl::string_view bytes,
                absl::string_view name,
                absl::string_view context )
            {
                return read_native( bytes, name, context, 3 );
            }

            void write_native_3d( const TriangulatedSurface< 3 >& surface,
                const SurfaceExportOptions& /*options*/,
                AtomicFileWriter& out )
            {
                write_native< 3 >( surface, out );
            }

            /// Vertex attributes of the kinds a text format does not hold.
            template < bool keeps_alpha >
            std::vector< std::string > dropped_by_text_format(
                const TriangulatedSurface< 3 >& surface )
            {
                std::vector< std::string > dropped;
                for( const auto& attribute : numeric_vertex_attributes( surface ) )
                {
                    // An attribute of kind OTHER is lost whole. A four-item colour keeps its first
                    // three items, so only its alpha is reported: "paint" becomes "paint (alpha)"
                    // for OBJ, while OFF, instantiated with keeps_alpha, reports nothing.
                    if( attribute.kind == AttributeKind::OTHER )
                    {
                        dropped.push_back( attribute.name );
                    }
                    else if( attribute.kind == AttributeKind::COLOR
                             && attribute.items == 4 && !keeps_alpha )
                    {
                        dropped.push_back( attribute.name + " (alpha)" );
                    }
                }
                return dropped;
            }

            // STL records have room for a normal and corner positions, so each numeric vertex
            // attribute is lost.
            std::vector< std::string > dropped_by_stl(
                const TriangulatedSurface< 3 >& surface )
            {
                std::vector< std::string > dropped;
                for( auto& attribute : numeric_vertex_attributes( surface ) )
                {
                    dropped.push_back( std::move( attribute.name ) );
                }
                return dropped;
            }

            std::vector< std::string > dropped_by_native(
                const TriangulatedSurface< 3 >& surface )
            {
                std::vector< std::string > dropped;
                // Both managers go through the same loop. Comparing addresses tells which one is
                // current, and so whether the name gets the "polygon " prefix.
                for( const auto* manager : { &surface.vertex_attribute_manager(),
                         &surface.polygon_attribute_manager() } )
                {
                    const bool polygons =
                        manager == &surface.polygon_attribute_manager();
                    for( const auto& name : manager->attribute_names() )
                    {
                        const auto& attribute = manager->find_attribute_base( name );
                        // Reports an attribute only if it can be read as numbers and the native
                        // files do not store it. One without numeric access is passed over without
                        // a report.
                        if( attribute && attribute->is_genericable()
                            && !is_stored_in_native_files( *attribute ) )
                        {
                            dropped.push_back( polygons ? "polygon " + name : name );
                        }
                    }
                }
                return dropped;
            }

            // The array size must follow the number of rows: a larger size would leave empty
            // entries that the search and the error message would also visit. The glTF rows share
            // a reader and a drop list but have separate writers, and they alone provide a
            // write_from function. Row order is the order shown in the "supported" list.
            const std::array< SurfaceFormat, 7 > FORMATS{ {
                { ".obj", read_obj, write_obj, dropped_by_text_format< false >,
                    false, nullptr, false },
                { ".off", read_off, write_off, dropped_by_text_format< true >,
                    false, nullptr, false },
                { ".stl", read_stl, write_stl, dropped_by_stl, false, nullptr,
                    false },
                { ".ply", read_ply, write_ply, ply_dropped_attributes, false,
                    nullptr, false },
                { ".gltf", read_gltf, write_gltf, gltf_dropped_attributes, false,
                    write_gltf_from, true },
                { ".glb", read_gltf, write_glb, gltf_dropped_attributes, false,
                    write_glb_from, true },
                { ".cv_tsf3d", read_native_3d, write_native_3d, dropped_by_native,
                    true, nullptr, true },
            } };
        } // namespace

        // The returned reference points into the table, which lives as long as the program, so
        // callers may keep it.
        const SurfaceFormat& surface_format(
            absl::string_view path, absl::string_view context )
        {
            const auto extension = file_extension( path );
            for( const auto& format : FORMATS )
            {
                // Extensions must be equal as a whole, including the dot, so ".gltf" and ".glb"
                // select different rows.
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
