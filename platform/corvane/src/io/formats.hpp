#pragma once

#include <absl/strings/string_view.h>

#include <corvane/io/surface_arrays.hpp>
#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    namespace detail
    {
        class AtomicFileWriter;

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
        SurfaceArrays read_native( absl::string_view bytes,
            absl::string_view name,
            absl::string_view context,
            index_t dimension );

        void write_obj(
            const TriangulatedSurface< 3 >& surface, AtomicFileWriter& out );
        void write_off(
            const TriangulatedSurface< 3 >& surface, AtomicFileWriter& out );
        void write_stl(
            const TriangulatedSurface< 3 >& surface, AtomicFileWriter& out );
        void write_ply(
            const TriangulatedSurface< 3 >& surface, AtomicFileWriter& out );
        template < index_t d >
        void write_native(
            const TriangulatedSurface< d >& surface, AtomicFileWriter& out );

        /// Appends the shortest text that reads back as exactly `value`.
        void append_number( std::string& text, double value );
    } // namespace detail
} // namespace quarn
