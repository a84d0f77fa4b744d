#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <corvane/basic/common.hpp>

// Rows of numbers read from a buffer described as its exporter describes it.
// Nothing here needs the interpreter: the Python classes hand it what
// pybind11's buffer_info holds, tests and the fuzzer hand it any buffer.

namespace quarn
{
    namespace python
    {
        /// A buffer: where its first element is, the element format
        /// (struct-module syntax) and size in bytes, and per dimension the
        /// count and the step in bytes. The exporter guarantees that every
        /// element the shape and strides reach lies in its memory.
        struct BufferView
        {
            const void* data{ nullptr };
            std::string format;
            std::int64_t itemsize{ 0 };
            std::vector< std::int64_t > shape;
            std::vector< std::int64_t > strides;
        };

        /// A refused argument: TypeError or ValueError in Python. The message
        /// starts with the argument's name.
        class InputError : public std::runtime_error
        {
        public:
            enum class Kind
            {
                type,
                value
            };
            InputError( Kind kind, const std::string& message )
                : std::runtime_error( message ), kind_( kind )
            {
            }
            Kind kind() const
            {
                return kind_;
            }

        private:
            Kind kind_;
        };

        [[noreturn]] void type_error(
            const std::string& argument, const std::string& detail );
        [[noreturn]] void value_error(
            const std::string& argument, const std::string& detail );

        /// How a buffer is cut into rows: shape (nb_rows, width), or a flat
        /// buffer of nb_rows * width values.
        struct BufferRows
        {
            index_t nb_rows{ 0 };
            index_t width{ 0 };
            std::size_t nb_values{ 0 };
        };

        /// Checks the element format, the number of dimensions (1 or 2) and
        /// the shape against the expected row width (0: any; a flat buffer
        /// is then one value per row). The shape's product is checked for
        /// overflow before anything is read. InputError when refused.
        BufferRows buffer_rows( const BufferView& view,
            index_t width,
            const std::string& argument );

        /// Whether the values can be used in place as T: elements of exactly
        /// T's type (float64 for double, uint32 for index_t), C-contiguous.
        template < typename T >
        bool is_viewable_as( const BufferView& view );

        /// The values as T, row after row. Integers out of index_t's range
        /// (for index_t) and floating-point values given as indices are
        /// refused with InputError.
        template < typename T >
        std::vector< T > convert_buffer( const BufferView& view,
            const BufferRows& rows,
            const std::string& argument );

        /// An integer as an index (ValueError unless in [0, NO_ID)): a
        /// negative one given in two's complement (its int64 bits), a
        /// positive one as is; `position` counts values from the start.
        index_t checked_index( bool negative,
            std::uint64_t magnitude,
            std::size_t position,
            const std::string& argument );
        /// The ValueError for an index out of range: names its value (as
        /// text) and its position.
        [[noreturn]] void index_out_of_range( const std::string& value,
            std::size_t position,
            const std::string& argument );

        /// A count of rows or values as an index_t (ValueError beyond).
        index_t checked_count(
            std::int64_t count, index_t width, const std::string& argument );
    } // namespace python
} // namespace quarn
