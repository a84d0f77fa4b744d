#pragma once

#include <string>
#include <vector>

#include <absl/strings/string_view.h>

#include <corvane/basic/atomic_file_writer.hpp>
#include <corvane/basic/number_text.hpp>
#include <corvane/io/surface_arrays.hpp>
#include <corvane/io/surface_export.hpp>
#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    namespace detail
    {
        // Readers: `name` is the file name and `context` the "[function]"
        // that starts every message.
        SurfaceArrays read_obj( absl::string_view content,
            absl::string_view name,
            absl::string_view context );
        SurfaceArrays read_off( absl::string_view content,
            absl::string_view name,
            absl::string_view context );
        SurfaceArrays read_stl( absl::string_view content,
            absl::string_view name,
            absl::string_view context );
        SurfaceArrays read_ply( absl::string_view content,
            absl::string_view name,
            absl::string_view context );
        /// glTF, text or binary (told by its content); external files are
        /// read from the folder of `name`, which is the file's path.
        SurfaceArrays read_gltf( absl::string_view content,
            absl::string_view name,
            absl::string_view context );
        /// The same with no external file read.
        SurfaceArrays read_gltf_in_memory( absl::string_view content,
            absl::string_view name,
            absl::string_view context );
        SurfaceArrays read_native( absl::string_view bytes,
            absl::string_view name,
            absl::string_view context,
            index_t dimension );

        void write_obj( const TriangulatedSurface< 3 >& surface,
            const SurfaceExportOptions& options,
            AtomicFileWriter& out );
        void write_off( const TriangulatedSurface< 3 >& surface,
            const SurfaceExportOptions& options,
            AtomicFileWriter& out );
        void write_stl( const TriangulatedSurface< 3 >& surface,
            const SurfaceExportOptions& options,
            AtomicFileWriter& out );
        void write_ply( const TriangulatedSurface< 3 >& surface,
            const SurfaceExportOptions& options,
            AtomicFileWriter& out );
        void write_gltf( const TriangulatedSurface< 3 >& surface,
            const SurfaceExportOptions& options,
            AtomicFileWriter& out );
        void write_glb( const TriangulatedSurface< 3 >& surface,
            const SurfaceExportOptions& options,
            AtomicFileWriter& out );
        /// glTF keeping the document of the file `source` (see
        /// export_triangulated_surface).
        void write_gltf_from( const TriangulatedSurface< 3 >& surface,
            absl::string_view source,
            AtomicFileWriter& out );
        void write_glb_from( const TriangulatedSurface< 3 >& surface,
            absl::string_view source,
            AtomicFileWriter& out );
        /// Vertex attributes glTF output leaves out.
        std::vector< std::string > gltf_dropped_attributes(
            const TriangulatedSurface< 3 >& surface );
        template < index_t d >
        void write_native(
            const TriangulatedSurface< d >& surface, AtomicFileWriter& out );

        /// Vertex attributes that write_ply leaves out (a name that, made a
        /// PLY property name, clashes with one already written).
        std::vector< std::string > ply_dropped_attributes(
            const TriangulatedSurface< 3 >& surface );
        /// Whether the native format stores attributes of that value type.
        bool is_stored_in_native_files( const AttributeBase& attribute );

        /// A mesh file format of the import and the export.
        struct SurfaceFormat
        {
            /// Lower case, with its dot.
            absl::string_view extension;
            SurfaceArrays ( *read )( absl::string_view content,
                absl::string_view name,
                absl::string_view context );
            void ( *write )( const TriangulatedSurface< 3 >& surface,
                const SurfaceExportOptions& options,
                AtomicFileWriter& out );
            /// Names of the numeric vertex attributes `write` leaves out
            /// (see attributes_dropped_by_export).
            std::vector< std::string > ( *dropped_vertex_attributes )(
                const TriangulatedSurface< 3 >& surface );
            /// Whether `write` stores the polygon attributes too.
            bool keeps_polygon_attributes;
            /// `write` keeping the document of a file of this format, or
            /// null when the format has none.
            void ( *write_from )( const TriangulatedSurface< 3 >& surface,
                absl::string_view source,
                AtomicFileWriter& out );
            /// Whether `write` keeps the triangles' parts
            /// (file_attribute::PRIMITIVE) apart.
            bool keeps_primitives;
        };

        /// The format of the path's extension, case-insensitive. Throws
        /// CorvaneException starting with `context`, naming the path, its
        /// extension and the supported ones.
        const SurfaceFormat& surface_format(
            absl::string_view path, absl::string_view context );
    } // namespace detail
} // namespace quarn
