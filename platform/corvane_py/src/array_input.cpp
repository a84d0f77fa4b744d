/*
 * Turns array-like Python arguments into flat runs of doubles or vertex indices cut into rows, and
 * refuses bad ones with messages that name the argument. Rows::read() sends a buffer to
 * read_buffer(), which views its memory or converts it, and a sequence to read_sequence(), which
 * copies it number by number; both leave values_, nb_rows_ and width_ set. Whether coordinates are
 * finite and indices refer to existing points is checked by separate calls on the result.
 * read_index_lists() serves rows of varying length and checks them as it goes. An InputError
 * reaches Python as TypeError or ValueError once register_input_errors() has run.
 */
#include <corvane/python/array_input.hpp>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>

namespace py = pybind11;

namespace
{
    using quarn::index_t;
    using quarn::python::type_error;
    using quarn::python::value_error;

    std::string type_name( py::handle object )
    {
        return Py_TYPE( object.ptr() )->tp_name;
    }

    // Text passes Python's sequence test, so is_row() and Rows::read() have to rule it out by
    // type, or "12" would be taken for a row of two items.
    bool is_text( py::handle object )
    {
        return py::isinstance< py::str >( object )
               || py::isinstance< py::bytes >( object )
               || py::isinstance< py::bytearray >( object );
    }

    /// Whether an item of a sequence is itself a row rather than a number
    /// (numbers, NumPy's scalars included, are not sequences).
    bool is_row( py::handle item )
    {
        return !is_text( item ) && py::isinstance< py::sequence >( item );
    }

    // bytes and bytearray pass here, so one given as the whole argument is read through its
    // buffer, although is_row() refuses one as an item of a sequence.
    bool is_buffer( py::handle object )
    {
        return py::isinstance< py::buffer >( object )
               && !py::isinstance< py::str >( object );
    }

    /// A sequence's items as a tuple: a __float__ or __index__ that changes
    /// a list cannot pull items away from under the reader.
    py::tuple items_of( py::handle sequence )
    {
        // A tuple is kept as it is, since it cannot change; any other sequence is copied. The
        // tuple owns references to its items for as long as the reader holds it.
        return py::tuple( py::reinterpret_borrow< py::object >( sequence ) );
    }

    /// The object's buffer, as py::buffer::request() gives it, once its
    /// shape is known to multiply out: request() multiplies it without a
    /// check, and a shape past 2^63 (zero strides make one cheap) overflows.
    std::unique_ptr< py::buffer_info > request_buffer(
        py::handle object, const std::string& argument )
    {
        // Allocated with new because the py::buffer_info made at the end takes it over, releasing
        // and deleting it when destroyed. Until then every way out of this function has to free
        // it.
        auto* view = new Py_buffer();
        if( PyObject_GetBuffer( object.ptr(), view, PyBUF_STRIDES | PyBUF_FORMAT ) != 0 )
        {
            // A failed PyObject_GetBuffer() leaves nothing to release, so only the struct itself
            // is deleted. The Python error it set is carried on by error_already_set.
            delete view;
            throw py::error_already_set();
        }
        // Starting from the item size bounds the bytes as well as the number of values; an item
        // size of 0 counts as 1. For 8-byte items of shape (2^32, 2^32), total goes from 8 to
        // 2^35, and the next product, 2^67, overflows and is refused.
        Py_ssize_t total = view->itemsize > 0 ? view->itemsize : 1;
        for( int i = 0; i < view->ndim; i++ )
        {
            if( view->shape[i] < 0
                || __builtin_mul_overflow( total, view->shape[i], &total ) )
            {
                // The shape is copied first because the view's own array may not be read after
                // PyBuffer_Release(), and the message still needs it.
                std::vector< Py_ssize_t > shape( view->shape, view->shape + view->ndim );
                PyBuffer_Release( view );
                delete view;
                value_error( argument,
                    absl::StrCat( "the buffer's shape (", absl::StrJoin( shape, ", " ),
                        ") does not give a number of values" ) );
            }
        }
        return std::make_unique< py::buffer_info >( view );
    }

    // The result carries the raw pointer of `info`, so it may only be used while `info` is alive.
    quarn::python::BufferView view_of( const py::buffer_info& info )
    {
        return { info.ptr, info.format, info.itemsize,
            { info.shape.begin(), info.shape.end() },
            { info.strides.begin(), info.strides.end() } };
    }

    /// One number of a sequence as T.
    template < typename T >
    T number( py::handle item, std::size_t position, const std::string& argument );

    template <>
    double number< double >(
        py::handle item, std::size_t position, const std::string& argument )
    {
        if( !is_text( item ) )
        {
            const double value = PyFloat_AsDouble( item.ptr() );
            // PyFloat_AsDouble() returns -1.0 on failure, which is also a valid number; only a
            // pending Python error tells the two apart. A genuine -1.0 is returned here.
            if( value != -1.0 || PyErr_Occurred() == nullptr )
            {
                return value;
            }
            // Whatever the conversion raised is dropped for a message that gives the position and
            // type of the value.
            PyErr_Clear();
        }
        type_error( argument, absl::StrCat( "value ", position,
                                  " is not a number (", type_name( item ),
                                  ")" ) );
    }

    template <>
    index_t number< index_t >(
        py::handle item, std::size_t position, const std::string& argument )
    {
        // PyNumber_Index() takes integers and objects with __index__, such as NumPy's integers,
        // but not floats: 2.0 is refused rather than cut to 2.
        const auto integer =
            py::reinterpret_steal< py::object >( PyNumber_Index( item.ptr() ) );
        if( !integer )
        {
            PyErr_Clear();
            type_error( argument, absl::StrCat( "value ", position,
                                      " is not an integer (",
                                      type_name( item ), ")" ) );
        }
        int overflow{ 0 };
        const long long value =
            PyLong_AsLongLongAndOverflow( integer.ptr(), &overflow );
        // Overflow is reported through the flag, with no Python error set. The number does not fit
        // a long long, so its decimal text goes into the message instead.
        if( overflow != 0 )
        {
            quarn::python::index_out_of_range(
                py::str( integer ).cast< std::string >(), position, argument );
        }
        // The sign is passed apart because the cast loses it: -1 becomes 2^64 - 1.
        return quarn::python::checked_index(
            value < 0, static_cast< std::uint64_t >( value ), position, argument );
    }

    /// Appends the numbers of one row to `values`, numbering them from
    /// `first_position` in messages; returns the row's length.
    template < typename T >
    std::size_t append_row( py::handle row,
        std::size_t index,
        std::size_t first_position,
        std::vector< T >& values,
        const std::string& argument )
    {
        if( !is_row( row ) )
        {
            type_error( argument, absl::StrCat( "row ", index,
                                      " is not a sequence (", type_name( row ),
                                      ")" ) );
        }
        const auto items = items_of( row );
        for( std::size_t j = 0; j < items.size(); j++ )
        {
            // Tested before the conversion, since a one-element NumPy array has a __float__ and
            // could otherwise slip through as a number.
            if( is_row( items[j] ) )
            {
                type_error( argument,
                    absl::StrCat( "row ", index, " holds a sequence, not a number" ) );
            }
            // With rows of 3, the last item of row 1 has first_position 3 and j 2, and is reported
            // as value 5.
            values.push_back(
                number< T >( items[j], first_position + j, argument ) );
        }
        return items.size();
    }
} // namespace

namespace quarn
{
    namespace python
    {
        template < typename T >
        Rows< T > Rows< T >::read(
            py::handle object, index_t width, std::string argument )
        {
            Rows< T > result;
            result.argument_ = std::move( argument );
            if( object.is_none() )
            {
                type_error( result.argument_,
                    "expected a sequence or a buffer, not None" );
            }
            // Buffers come before sequences because a NumPy array is both, and its buffer spares a
            // Python call for each number.
            if( is_buffer( object ) )
            {
                result.read_buffer( object, width );
                return result;
            }
            if( is_text( object ) || !py::isinstance< py::sequence >( object ) )
            {
                type_error( result.argument_,
                    absl::StrCat( "expected a sequence or a buffer of numbers, "
                                  "not ",
                        type_name( object ) ) );
            }
            result.read_sequence( items_of( object ), width );
            return result;
        }

        template < typename T >
        void Rows< T >::read_buffer( py::handle object, index_t width )
        {
            auto info = request_buffer( object, argument_ );
            const auto view = view_of( *info );
            const auto rows = buffer_rows( view, width, argument_ );
            nb_rows_ = rows.nb_rows;
            width_ = rows.width;
            // When the memory already has the layout of T, nothing is copied: values_ points into
            // the Python object's memory, so later writes to that object show in it.
            if( is_viewable_as< T >( view ) )
            {
                // The pointer has to be taken before `info` is moved from on the next statement.
                values_ = absl::MakeConstSpan(
                    static_cast< const T* >( info->ptr ), rows.nb_values );
                // Holding the export keeps the viewed memory in place. Ending it calls into
                // Python, so the interpreter lock must be held at that point.
                buffer_ = std::move( info );
                return;
            }
            // The converted values are the reader's own, so the export can end with `info` on
            // return.
            keep( convert_buffer< T >( view, rows, argument_ ) );
        }

        template < typename T >
        void Rows< T >::read_sequence( const py::tuple& items, index_t width )
        {
            // The first item decides between flat numbers and rows. An empty sequence counts as
            // flat and gives zero rows.
            if( items.empty() || !is_row( items[0] ) )
            {
                read_flat_sequence( items, width );
                return;
            }
            std::vector< T > values;
            for( std::size_t i = 0; i < items.size(); i++ )
            {
                const auto size =
                    append_row( items[i], i, values.size(), values, argument_ );
                if( i == 0 )
                {
                    // Width 0 means that the first row sets the width for the others. An empty
                    // first row is then refused, because later code divides by the width; with a
                    // given width of 3 it fails the size check below instead.
                    width_ = width == 0 ? static_cast< index_t >( size ) : width;
                    if( width_ == 0 )
                    {
                        value_error( argument_, "rows of zero values" );
                    }
                    values.reserve( items.size() * width_ );
                }
                if( size != width_ )
                {
                    value_error( argument_,
                        absl::StrCat( "row ", i, " has ", size,
                            " values, expected ", width_ ) );
                }
            }
            // Reached only when all rows have width_ values, so `values` holds exactly
            // items.size() * width_ numbers.
            nb_rows_ = checked_count(
                static_cast< std::int64_t >( items.size() ), width_, argument_ );
            keep( std::move( values ) );
        }

        template < typename T >
        void Rows< T >::read_flat_sequence(
            const py::tuple& items, index_t width )
        {
            // Without a given width each number is a row of its own: six numbers make six rows of
            // 1, but two rows when the width is 3.
            width_ = width == 0 ? 1 : width;
            if( items.size() % width_ != 0 )
            {
                value_error( argument_,
                    absl::StrCat( "a flat sequence of ", items.size(),
                        " values is not made of rows of ", width_ ) );
            }
            std::vector< T > values;
            values.reserve( items.size() );
            for( std::size_t i = 0; i < items.size(); i++ )
            {
                // read_sequence() looked at the first item only, so a row further on, as in [1,
                // [2, 3]], is caught here.
                if( is_row( items[i] ) )
                {
                    type_error( argument_, absl::StrCat( "item ", i,
                                               " is a sequence among numbers" ) );
                }
                values.push_back( number< T >( items[i], i, argument_ ) );
            }
            nb_rows_ = checked_count(
                static_cast< std::int64_t >( items.size() / width_ ), width_,
                argument_ );
            keep( std::move( values ) );
        }

        template < typename T >
        void Rows< T >::keep( std::vector< T > values )
        {
            storage_ = std::move( values );
            // The span is taken from storage_ after the move, not from the parameter, which ends
            // with this call. Changing storage_ later would leave values_ dangling.
            values_ = absl::MakeConstSpan( storage_ );
        }

        // The member templates are defined in this source file, so other sources can link only to
        // the types instantiated here. These lines must follow the member definitions, and a
        // further type would also need its own number().
        template class Rows< double >;
        template class Rows< index_t >;

        Coordinates read_coordinates(
            py::handle object, index_t width, std::string argument )
        {
            // NaN and infinities are let through here; check_finite() is the call that refuses
            // them.
            return Coordinates::read( object, width, std::move( argument ) );
        }

        Indices read_vertex_indices(
            py::handle object, index_t width, std::string argument )
        {
            // Indices are not compared with a number of points here; that is left to
            // check_vertices().
            return Indices::read( object, width, std::move( argument ) );
        }

        void check_finite( const Coordinates& coordinates )
        {
            const auto values = coordinates.values();
            for( std::size_t i = 0; i < values.size(); i++ )
            {
                if( !std::isfinite( values[i] ) )
                {
                    // Dividing the flat position by the width gives the row: with rows of 3, value
                    // 7 lies in row 2.
                    value_error( coordinates.argument(),
                        absl::StrCat( "row ", i / coordinates.width(),
                            " has a value that is not finite" ) );
                }
            }
        }

        void check_vertices( const Indices& indices, index_t nb_vertices )
        {
            const auto values = indices.values();
            for( std::size_t i = 0; i < values.size(); i++ )
            {
                // Vertices count from 0, so with 4 points index 3 is the last one accepted, and
                // with no points every index is refused.
                if( values[i] >= nb_vertices )
                {
                    value_error( indices.argument(),
                        absl::StrCat( "row ", i / indices.width(),
                            " refers to vertex ", values[i], ", but there are ",
                            nb_vertices, " points" ) );
                }
            }
        }

        /// Appends one list after checking its size and vertices.
        static void add_list( IndexLists& lists,
            absl::Span< const index_t > list,
            std::size_t position,
            index_t min_size,
            index_t max_size,
            index_t nb_vertices,
            const std::string& argument )
        {
            // Both bounds are included. The message reads "expected 3" when they are equal and
            // "expected 3 to 4" when they are 3 and 4.
            if( list.size() < min_size || list.size() > max_size )
            {
                value_error( argument,
                    absl::StrCat( "row ", position, " has ", list.size(),
                        " vertices, expected ", min_size,
                        min_size == max_size ? std::string{}
                                             : absl::StrCat( " to ", max_size ) ) );
            }
            for( const auto vertex : list )
            {
                if( vertex >= nb_vertices )
                {
                    value_error( argument,
                        absl::StrCat( "row ", position, " refers to vertex ",
                            vertex, ", but there are ", nb_vertices,
                            " points" ) );
                }
            }
            // Appended only after all checks, so `lists` does not end up with part of a bad list.
            // The offset pushed is where the list ends: from empty lists, sizes 3 and 4 push 3 and
            // then 7.
            lists.indices.insert( lists.indices.end(), list.begin(), list.end() );
            lists.offsets.push_back(
                static_cast< index_t >( lists.indices.size() ) );
        }

        IndexLists read_index_lists( py::handle object,
            index_t min_size,
            index_t max_size,
            index_t nb_vertices,
            const std::string& argument )
        {
            IndexLists lists;
            if( is_buffer( object ) )
            {
                // Width 0 leaves the row length to the buffer. All its rows are equally long, yet
                // each still goes through add_list() for the size and vertex checks.
                const auto rows = Indices::read( object, 0, argument );
                for( index_t r = 0; r < rows.nb_rows(); r++ )
                {
                    // The row number is widened to std::size_t before multiplying, so that the
                    // start of the row is not computed in index_t.
                    add_list( lists,
                        rows.values().subspan(
                            std::size_t{ r } * rows.width(), rows.width() ),
                        r, min_size, max_size, nb_vertices, argument );
                }
                return lists;
            }
            if( object.is_none() || is_text( object )
                || !py::isinstance< py::sequence >( object ) )
            {
                type_error( argument, "expected a sequence of index sequences" );
            }
            const auto items = items_of( object );
            // Called for its check of the number of rows alone; the result is not needed.
            checked_count(
                static_cast< std::int64_t >( items.size() ), 1, argument );
            std::vector< index_t > list;
            for( std::size_t i = 0; i < items.size(); i++ )
            {
                list.clear();
                // Position 0 makes messages count values within the row. Unlike Rows::read(), this
                // path takes no flat sequence: [0, 1, 2] fails with row 0 not being a sequence.
                append_row( items[i], i, 0, list, argument );
                add_list( lists, list, i, min_size, max_size, nb_vertices,
                    argument );
            }
            return lists;
        }

        void register_input_errors()
        {
            // The translator is local, so it serves only the extension module that registers it;
            // each module whose functions let an InputError out has to make this call.
            py::register_local_exception_translator(
                []( std::exception_ptr error ) {
                    try
                    {
                        if( error )
                        {
                            // Rethrowing is how the type is found. Any exception other than
                            // InputError leaves the lambda again, which tells pybind11 to try the
                            // next translator.
                            std::rethrow_exception( error );
                        }
                    }
                    catch( const InputError& input )
                    {
                        PyErr_SetString(
                            input.kind() == InputError::Kind::type
                                ? PyExc_TypeError
                                : PyExc_ValueError,
                            input.what() );
                    }
                } );
        }

        void raise_value_error( const std::exception& error )
        {
            // Does not return: the error's message is carried over into a Python ValueError.
            throw py::value_error( error.what() );
        }
    } // namespace python
} // namespace quarn
