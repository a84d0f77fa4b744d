#pragma once

#include <memory>
#include <string>
#include <vector>

#include <absl/types/span.h>

#include <pybind11/pybind11.h>

#include <corvane/basic/attribute_manager.hpp>
#include <corvane/mesh/vertex_points.hpp>

// Arrays out: read-only views of a mesh's own memory, as memoryviews (so
// numpy.asarray shares the memory). Each view keeps the mesh's Python object
// alive and is counted by the mesh guard: while any is alive, the mesh
// refuses to change (BufferError), so no view ever sees memory move.

namespace quarn
{
    namespace python
    {
        /// C-contiguous memory of one element type.
        struct ArrayLayout
        {
            const void* data{ nullptr };
            std::string format;
            pybind11::ssize_t itemsize{ 0 };
            std::vector< pybind11::ssize_t > shape;
        };

        /// A read-only memoryview of `layout`, owned by `owner` (the mesh's
        /// Python object, whose native mesh is `mesh`); `keep` holds
        /// whatever else the memory belongs to.
        pybind11::memoryview array_view( pybind11::handle owner,
            const void* mesh,
            ArrayLayout layout,
            std::shared_ptr< const void > keep = {} );

        /// n x d float64 positions.
        template < index_t d >
        pybind11::memoryview points_view(
            pybind11::handle owner, const VertexPoints< d >& mesh )
        {
            static_assert( sizeof( Point< d > ) == d * sizeof( double ),
                "points are packed doubles" );
            const auto& points = mesh.points();
            return array_view( owner, &mesh,
                { points.data(), "d", sizeof( double ),
                    { static_cast< pybind11::ssize_t >( points.size() ), d } } );
        }

        /// n x width uint32 indices (width 0: a flat array).
        pybind11::memoryview index_view( pybind11::handle owner,
            const void* mesh,
            absl::Span< const index_t > values,
            index_t width );

        /// The attribute's values: float64 (n), (n, 2) or (n, 3) for double
        /// and vector attributes, uint32 or int32 for integer ones.
        /// KeyError when there is no attribute of that name, TypeError when
        /// its values have no array form.
        pybind11::memoryview attribute_view( pybind11::handle owner,
            const void* mesh,
            const AttributeManager& manager,
            const std::string& name );

        void bind_array_views( pybind11::module_& module );
    } // namespace python
} // namespace quarn
