#pragma once

#include <string>
#include <vector>

#include <absl/types/span.h>

#include <pybind11/pybind11.h>

#include <corvane/basic/common.hpp>

namespace quarn
{
    namespace python
    {
        /// Rows of numbers of one width read from a Python argument. A
        /// C-contiguous buffer of exactly the element type (float64 for
        /// coordinates, uint32 for indices) is viewed in place, the buffer
        /// held until this object goes; any other buffer format and any
        /// (nested) sequence is converted into storage owned here.
        ///
        /// Shapes accepted: a buffer of shape (n, width) or a flat one of n *
        /// width values; a sequence of n rows of width numbers, or a flat
        /// sequence of n * width numbers. Errors are ValueError (shape,
        /// range, non-finite value) or TypeError (not a number, not an
        /// integer, not a sequence), their messages starting with the
        /// argument's name as given by the caller.
        template < typename T >
        class FlatArray
        {
        public:
            FlatArray() = default;
            FlatArray( FlatArray&& other ) noexcept;
            FlatArray& operator=( FlatArray&& other ) noexcept;
            FlatArray( const FlatArray& ) = delete;
            FlatArray& operator=( const FlatArray& ) = delete;
            ~FlatArray();

            absl::Span< const T > values() const
            {
                return values_;
            }
            index_t nb_rows() const
            {
                return nb_rows_;
            }
            index_t width() const
            {
                return width_;
            }
            /// Whether the values are a view of the caller's buffer.
            bool is_view() const
            {
                return has_buffer_;
            }

            /// Reads rows of `width` values; `width` 0 takes the width from
            /// the argument (1 for a flat buffer or sequence of numbers).
            static FlatArray read( pybind11::handle object,
                index_t width,
                const std::string& argument );

        private:
            void release();

            Py_buffer buffer_{};
            bool has_buffer_{ false };
            std::vector< T > storage_;
            absl::Span< const T > values_;
            index_t nb_rows_{ 0 };
            index_t width_{ 0 };
        };

        using Coordinates = FlatArray< double >;
        using Indices = FlatArray< index_t >;

        /// Reads coordinates and rejects NaN and infinite values.
        Coordinates read_coordinates( pybind11::handle object,
            index_t width,
            const std::string& argument );

        /// Reads vertex indices and checks each against the vertex count.
        Indices read_vertex_indices( pybind11::handle object,
            index_t width,
            index_t nb_vertices,
            const std::string& argument );

        /// Reads a sequence of index lists of varying length (polygons,
        /// cells), each checked against the vertex count and given a size
        /// within [min_size, max_size]. Returns offsets (nb lists + 1) and
        /// the concatenated indices.
        struct IndexLists
        {
            std::vector< index_t > offsets{ 0 };
            std::vector< index_t > indices;

            index_t size() const
            {
                return static_cast< index_t >( offsets.size() - 1 );
            }
            absl::Span< const index_t > operator[]( index_t i ) const
            {
                return absl::MakeConstSpan(
                    indices.data() + offsets[i], offsets[i + 1] - offsets[i] );
            }
        };
        IndexLists read_index_lists( pybind11::handle object,
            index_t min_size,
            index_t max_size,
            index_t nb_vertices,
            const std::string& argument );

        /// Raises the ValueError that the Python constructors give for a
        /// CorvaneException met while building a mesh.
        [[noreturn]] void raise_value_error( const std::exception& error );
    } // namespace python
} // namespace quarn
