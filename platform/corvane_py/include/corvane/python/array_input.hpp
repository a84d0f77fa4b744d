#pragma once

#include <memory>
#include <string>
#include <vector>

#include <absl/types/span.h>

#include <pybind11/pybind11.h>

#include <corvane/basic/common.hpp>
#include <corvane/python/buffer_rows.hpp>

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
        /// sequence of n * width numbers. Refusals are InputError (TypeError
        /// or ValueError in Python), their messages starting with the
        /// argument's name as given by the caller.
        template < typename T >
        class Rows
        {
        public:
            Rows() = default;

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
                return static_cast< bool >( buffer_ );
            }
            const std::string& argument() const
            {
                return argument_;
            }

            /// Reads rows of `width` values; `width` 0 takes the width from
            /// the argument (1 for a flat buffer or sequence of numbers).
            static Rows read(
                pybind11::handle object, index_t width, std::string argument );

        private:
            void read_buffer( pybind11::handle object, index_t width );
            void read_sequence( const pybind11::tuple& items, index_t width );
            void read_flat_sequence(
                const pybind11::tuple& items, index_t width );
            void keep( std::vector< T > values );

            std::unique_ptr< pybind11::buffer_info > buffer_;
            std::vector< T > storage_;
            absl::Span< const T > values_;
            index_t nb_rows_{ 0 };
            index_t width_{ 0 };
            std::string argument_;
        };

        using Coordinates = Rows< double >;
        using Indices = Rows< index_t >;

        // Readers and checks are apart: a constructor reads every argument
        // first (reading may run Python code, such as an __index__, that
        // could change a buffer already viewed), then checks what it is
        // about to use, then builds, with no Python code in between.

        Coordinates read_coordinates(
            pybind11::handle object, index_t width, std::string argument );
        Indices read_vertex_indices(
            pybind11::handle object, index_t width, std::string argument );

        /// ValueError for a NaN or infinite value.
        void check_finite( const Coordinates& coordinates );
        /// ValueError for an index that is not below the vertex count.
        void check_vertices( const Indices& indices, index_t nb_vertices );

        /// Index lists of varying length (polygons, cells): offsets (nb
        /// lists + 1) and the concatenated indices. Always a copy.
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

        /// Reads a sequence of index sequences (or a 2D buffer), each list
        /// checked against the vertex count and given a size within
        /// [min_size, max_size].
        IndexLists read_index_lists( pybind11::handle object,
            index_t min_size,
            index_t max_size,
            index_t nb_vertices,
            const std::string& argument );

        /// Turns InputError into TypeError or ValueError for the module.
        void register_input_errors();

        /// Raises the ValueError that the Python constructors give for a
        /// CorvaneException met while building a mesh.
        [[noreturn]] void raise_value_error( const std::exception& error );
    } // namespace python
} // namespace quarn
