#include <corvane/python/array_input.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <absl/strings/str_cat.h>

namespace py = pybind11;

namespace
{
    using quarn::index_t;

    [[noreturn]] void type_error(
        const std::string& argument, const std::string& detail )
    {
        throw py::type_error( absl::StrCat( argument, ": ", detail ) );
    }

    [[noreturn]] void value_error(
        const std::string& argument, const std::string& detail )
    {
        throw py::value_error( absl::StrCat( argument, ": ", detail ) );
    }

    std::string type_name( PyObject* object )
    {
        return Py_TYPE( object )->tp_name;
    }

    bool is_text( PyObject* object )
    {
        return PyUnicode_Check( object ) || PyBytes_Check( object )
               || PyByteArray_Check( object );
    }

    /// Whether an item of a sequence is itself a row rather than a number
    /// (numbers, NumPy's scalars included, are not sequences).
    bool is_row( PyObject* item )
    {
        return !is_text( item ) && PySequence_Check( item );
    }

    /// Element type of a buffer, from its struct-module format.
    struct ElementFormat
    {
        enum class Kind
        {
            signed_integer,
            unsigned_integer,
            floating
        };
        Kind kind{ Kind::floating };
        Py_ssize_t size{ 0 };
    };

    bool parse_format( const Py_buffer& view, ElementFormat& format )
    {
        const char* code = view.format == nullptr ? "B" : view.format;
        if( *code == '@' || *code == '=' || *code == '<' )
        {
            code++;
        }
        else if( ( *code == '>' || *code == '!' ) && view.itemsize != 1 )
        {
            return false;
        }
        if( code[0] == '\0' || code[1] != '\0' )
        {
            return false;
        }
        format.size = view.itemsize;
        switch( *code )
        {
        case 'b':
        case 'h':
        case 'i':
        case 'l':
        case 'q':
        case 'n':
            format.kind = ElementFormat::Kind::signed_integer;
            break;
        case 'B':
        case 'H':
        case 'I':
        case 'L':
        case 'Q':
        case 'N':
        case '?':
            format.kind = ElementFormat::Kind::unsigned_integer;
            break;
        case 'f':
        case 'd':
            format.kind = ElementFormat::Kind::floating;
            return format.size == 4 || format.size == 8;
        default:
            return false;
        }
        return format.size == 1 || format.size == 2 || format.size == 4
               || format.size == 8;
    }

    template < typename Integer >
    Integer load( const char* data )
    {
        Integer value;
        std::memcpy( &value, data, sizeof( Integer ) );
        return value;
    }

    /// One buffer element: as a double, or as an integer with its sign.
    struct Element
    {
        bool is_float{ false };
        double real{ 0 };
        bool negative{ false };
        std::uint64_t magnitude{ 0 };
    };

    Element read_element( const char* data, const ElementFormat& format )
    {
        Element element;
        if( format.kind == ElementFormat::Kind::floating )
        {
            element.is_float = true;
            element.real = format.size == 4 ? load< float >( data )
                                            : load< double >( data );
            return element;
        }
        std::int64_t value{ 0 };
        if( format.kind == ElementFormat::Kind::signed_integer )
        {
            switch( format.size )
            {
            case 1:
                value = load< std::int8_t >( data );
                break;
            case 2:
                value = load< std::int16_t >( data );
                break;
            case 4:
                value = load< std::int32_t >( data );
                break;
            default:
                value = load< std::int64_t >( data );
            }
            element.negative = value < 0;
            element.magnitude = element.negative
                                    ? 0
                                    : static_cast< std::uint64_t >( value );
            element.real = static_cast< double >( value );
            return element;
        }
        switch( format.size )
        {
        case 1:
            element.magnitude = load< std::uint8_t >( data );
            break;
        case 2:
            element.magnitude = load< std::uint16_t >( data );
            break;
        case 4:
            element.magnitude = load< std::uint32_t >( data );
            break;
        default:
            element.magnitude = load< std::uint64_t >( data );
        }
        element.real = static_cast< double >( element.magnitude );
        return element;
    }

    /// Conversion of one value, from a buffer element or a Python object.
    template < typename T >
    struct Convert;

    template <>
    struct Convert< double >
    {
        static constexpr bool view_format( const ElementFormat& format )
        {
            return format.kind == ElementFormat::Kind::floating
                   && format.size == 8;
        }
        static double from_element( const Element& element,
            std::size_t /*position*/,
            const std::string& /*argument*/ )
        {
            return element.real;
        }
        static double from_object(
            PyObject* item, std::size_t position, const std::string& argument )
        {
            if( PyFloat_Check( item ) )
            {
                return PyFloat_AS_DOUBLE( item );
            }
            if( !is_text( item ) )
            {
                const double value = PyFloat_AsDouble( item );
                if( value != -1.0 || PyErr_Occurred() == nullptr )
                {
                    return value;
                }
                PyErr_Clear();
            }
            type_error( argument, absl::StrCat( "value ", position,
                                      " is not a number (",
                                      type_name( item ), ")" ) );
        }
    };

    template <>
    struct Convert< index_t >
    {
        static constexpr bool view_format( const ElementFormat& format )
        {
            return format.kind == ElementFormat::Kind::unsigned_integer
                   && format.size == sizeof( index_t );
        }
        static index_t checked( bool negative,
            std::uint64_t magnitude,
            std::size_t position,
            const std::string& argument )
        {
            if( negative || magnitude >= quarn::NO_ID )
            {
                value_error( argument, absl::StrCat( "value ", position,
                                           " is not between 0 and ",
                                           quarn::NO_ID - 1 ) );
            }
            return static_cast< index_t >( magnitude );
        }
        static index_t from_element( const Element& element,
            std::size_t position,
            const std::string& argument )
        {
            if( element.is_float )
            {
                type_error( argument,
                    "indices must be integers, not floating-point values" );
            }
            return checked(
                element.negative, element.magnitude, position, argument );
        }
        static index_t from_object(
            PyObject* item, std::size_t position, const std::string& argument )
        {
            PyObject* integer = PyNumber_Index( item );
            if( integer == nullptr )
            {
                PyErr_Clear();
                type_error( argument, absl::StrCat( "value ", position,
                                          " is not an integer (",
                                          type_name( item ), ")" ) );
            }
            int overflow{ 0 };
            const long long value =
                PyLong_AsLongLongAndOverflow( integer, &overflow );
            Py_DECREF( integer );
            return checked( value < 0 || overflow != 0,
                static_cast< std::uint64_t >( value ), position, argument );
        }
    };

    index_t checked_count(
        Py_ssize_t count, index_t width, const std::string& argument )
    {
        if( count < 0
            || static_cast< std::uint64_t >( count )
                   >= static_cast< std::uint64_t >( quarn::NO_ID ) )
        {
            value_error( argument,
                absl::StrCat( "too many rows (", count, ") for ", width,
                    "-value rows" ) );
        }
        return static_cast< index_t >( count );
    }

    /// The items of a tuple. Sequences are read through a tuple copy, so that
    /// a __float__ or __index__ that changes a list cannot pull items away.
    PyObject** items_of( PyObject* tuple )
    {
        return &PyTuple_GET_ITEM( tuple, 0 );
    }

    struct PythonObject
    {
        explicit PythonObject( PyObject* object ) : object_( object ) {}
        ~PythonObject()
        {
            Py_XDECREF( object_ );
        }
        PythonObject( const PythonObject& ) = delete;
        PythonObject& operator=( const PythonObject& ) = delete;
        PyObject* object_;
    };
} // namespace

namespace quarn
{
    namespace python
    {
        template < typename T >
        FlatArray< T >::FlatArray( FlatArray&& other ) noexcept
            : buffer_( other.buffer_ ),
              has_buffer_( other.has_buffer_ ),
              storage_( std::move( other.storage_ ) ),
              values_( has_buffer_ ? other.values_
                                   : absl::MakeConstSpan( storage_ ) ),
              nb_rows_( other.nb_rows_ ),
              width_( other.width_ )
        {
            other.has_buffer_ = false;
            other.values_ = {};
        }

        template < typename T >
        FlatArray< T >& FlatArray< T >::operator=( FlatArray&& other ) noexcept
        {
            if( this != &other )
            {
                release();
                buffer_ = other.buffer_;
                has_buffer_ = other.has_buffer_;
                storage_ = std::move( other.storage_ );
                values_ = has_buffer_ ? other.values_
                                      : absl::MakeConstSpan( storage_ );
                nb_rows_ = other.nb_rows_;
                width_ = other.width_;
                other.has_buffer_ = false;
                other.values_ = {};
            }
            return *this;
        }

        template < typename T >
        FlatArray< T >::~FlatArray()
        {
            release();
        }

        template < typename T >
        void FlatArray< T >::release()
        {
            if( has_buffer_ )
            {
                PyBuffer_Release( &buffer_ );
                has_buffer_ = false;
            }
        }

        template < typename T >
        FlatArray< T > FlatArray< T >::read(
            py::handle object, index_t width, const std::string& argument )
        {
            FlatArray< T > result;
            PyObject* source = object.ptr();
            if( source == nullptr || source == Py_None )
            {
                type_error( argument, "expected a sequence or a buffer, not None" );
            }
            if( PyObject_CheckBuffer( source ) && !PyUnicode_Check( source ) )
            {
                Py_buffer view;
                if( PyObject_GetBuffer( source, &view, PyBUF_RECORDS_RO ) != 0 )
                {
                    throw py::error_already_set();
                }
                struct Release
                {
                    Py_buffer* view;
                    bool keep{ false };
                    ~Release()
                    {
                        if( !keep )
                        {
                            PyBuffer_Release( view );
                        }
                    }
                } release{ &view };
                ElementFormat format;
                if( !parse_format( view, format ) )
                {
                    type_error( argument,
                        absl::StrCat( "unsupported buffer format '",
                            view.format == nullptr ? "B" : view.format,
                            "' (expected numbers)" ) );
                }
                Py_ssize_t rows{ 0 };
                Py_ssize_t columns{ 1 };
                if( view.ndim == 1 )
                {
                    rows = view.shape[0];
                }
                else if( view.ndim == 2 )
                {
                    rows = view.shape[0];
                    columns = view.shape[1];
                }
                else
                {
                    value_error( argument,
                        absl::StrCat( "expected a buffer of 1 or 2 dimensions, "
                                      "got ",
                            view.ndim ) );
                }
                Py_ssize_t total = rows * columns;
                if( view.ndim == 2 )
                {
                    if( width != 0 && columns != width )
                    {
                        value_error( argument,
                            absl::StrCat( "expected shape (n, ", width,
                                "), got (", rows, ", ", columns, ")" ) );
                    }
                    result.width_ = static_cast< index_t >( columns );
                }
                else
                {
                    result.width_ = width == 0 ? 1 : width;
                    if( total % result.width_ != 0 )
                    {
                        value_error( argument,
                            absl::StrCat( "a flat buffer of ", total,
                                " values is not made of rows of ",
                                result.width_ ) );
                    }
                }
                if( result.width_ == 0 && total != 0 )
                {
                    value_error( argument, "rows of zero values" );
                }
                result.nb_rows_ = checked_count(
                    result.width_ == 0 ? 0 : total / result.width_,
                    result.width_, argument );
                if( Convert< T >::view_format( format )
                    && PyBuffer_IsContiguous( &view, 'C' ) )
                {
                    result.buffer_ = view;
                    result.has_buffer_ = true;
                    release.keep = true;
                    result.values_ = absl::MakeConstSpan(
                        static_cast< const T* >( view.buf ),
                        static_cast< std::size_t >( total ) );
                    return result;
                }
                result.storage_.reserve( static_cast< std::size_t >( total ) );
                const auto* base = static_cast< const char* >( view.buf );
                const Py_ssize_t row_stride = view.strides[0];
                const Py_ssize_t column_stride =
                    view.ndim == 2 ? view.strides[1] : 0;
                for( Py_ssize_t r = 0; r < rows; r++ )
                {
                    for( Py_ssize_t c = 0; c < columns; c++ )
                    {
                        const auto element = read_element(
                            base + r * row_stride + c * column_stride, format );
                        result.storage_.push_back( Convert< T >::from_element(
                            element, result.storage_.size(), argument ) );
                    }
                }
                result.values_ = absl::MakeConstSpan( result.storage_ );
                return result;
            }

            if( is_text( source ) || !PySequence_Check( source ) )
            {
                type_error( argument,
                    absl::StrCat( "expected a sequence or a buffer of numbers, "
                                  "not ",
                        type_name( source ) ) );
            }
            PythonObject sequence{ PySequence_Tuple( source ) };
            if( sequence.object_ == nullptr )
            {
                throw py::error_already_set();
            }
            const Py_ssize_t size = PyTuple_GET_SIZE( sequence.object_ );
            PyObject** items = items_of( sequence.object_ );
            const bool rows = size > 0 && is_row( items[0] );
            if( !rows )
            {
                result.width_ = width == 0 ? 1 : width;
                if( size % result.width_ != 0 )
                {
                    value_error( argument,
                        absl::StrCat( "a flat sequence of ", size,
                            " values is not made of rows of ",
                            result.width_ ) );
                }
                result.storage_.reserve( static_cast< std::size_t >( size ) );
                for( Py_ssize_t i = 0; i < size; i++ )
                {
                    if( is_row( items[i] ) )
                    {
                        type_error( argument,
                            absl::StrCat( "item ", i,
                                " is a sequence among numbers" ) );
                    }
                    result.storage_.push_back( Convert< T >::from_object(
                        items[i], static_cast< std::size_t >( i ), argument ) );
                }
                result.nb_rows_ =
                    checked_count( size / result.width_, result.width_, argument );
                result.values_ = absl::MakeConstSpan( result.storage_ );
                return result;
            }
            for( Py_ssize_t i = 0; i < size; i++ )
            {
                if( !is_row( items[i] ) )
                {
                    type_error( argument,
                        absl::StrCat( "row ", i, " is not a sequence (",
                            type_name( items[i] ), ")" ) );
                }
                PythonObject row{ PySequence_Tuple( items[i] ) };
                if( row.object_ == nullptr )
                {
                    throw py::error_already_set();
                }
                const Py_ssize_t row_size = PyTuple_GET_SIZE( row.object_ );
                if( i == 0 )
                {
                    result.width_ = width == 0
                                        ? static_cast< index_t >( row_size )
                                        : width;
                    if( result.width_ == 0 )
                    {
                        value_error( argument, "rows of zero values" );
                    }
                    result.storage_.reserve(
                        static_cast< std::size_t >( size ) * result.width_ );
                }
                if( row_size != result.width_ )
                {
                    value_error( argument,
                        absl::StrCat( "row ", i, " has ", row_size,
                            " values, expected ", result.width_ ) );
                }
                PyObject** values = items_of( row.object_ );
                for( Py_ssize_t j = 0; j < row_size; j++ )
                {
                    if( is_row( values[j] ) )
                    {
                        type_error( argument, absl::StrCat( "row ", i,
                                                  " holds a sequence, not a number" ) );
                    }
                    result.storage_.push_back( Convert< T >::from_object(
                        values[j], result.storage_.size(), argument ) );
                }
            }
            result.nb_rows_ = checked_count( size, result.width_, argument );
            result.values_ = absl::MakeConstSpan( result.storage_ );
            return result;
        }

        template class FlatArray< double >;
        template class FlatArray< index_t >;

        Coordinates read_coordinates(
            py::handle object, index_t width, const std::string& argument )
        {
            auto coordinates = Coordinates::read( object, width, argument );
            const auto values = coordinates.values();
            for( std::size_t i = 0; i < values.size(); i++ )
            {
                if( !std::isfinite( values[i] ) )
                {
                    value_error( argument,
                        absl::StrCat( "row ", i / coordinates.width(),
                            " has a value that is not finite" ) );
                }
            }
            return coordinates;
        }

        Indices read_vertex_indices( py::handle object,
            index_t width,
            index_t nb_vertices,
            const std::string& argument )
        {
            auto indices = Indices::read( object, width, argument );
            const auto values = indices.values();
            for( std::size_t i = 0; i < values.size(); i++ )
            {
                if( values[i] >= nb_vertices )
                {
                    value_error( argument,
                        absl::StrCat( "row ", i / indices.width(),
                            " refers to vertex ", values[i], ", but there are ",
                            nb_vertices, " points" ) );
                }
            }
            return indices;
        }

        IndexLists read_index_lists( py::handle object,
            index_t min_size,
            index_t max_size,
            index_t nb_vertices,
            const std::string& argument )
        {
            IndexLists result;
            PyObject* source = object.ptr();
            const auto add_row = [&]( absl::Span< const index_t > row,
                                     std::size_t position ) {
                if( row.size() < min_size || row.size() > max_size )
                {
                    value_error( argument,
                        absl::StrCat( "row ", position, " has ", row.size(),
                            " vertices, expected ", min_size,
                            min_size == max_size
                                ? std::string{}
                                : absl::StrCat( " to ", max_size ) ) );
                }
                for( const auto vertex : row )
                {
                    if( vertex >= nb_vertices )
                    {
                        value_error( argument,
                            absl::StrCat( "row ", position, " refers to vertex ",
                                vertex, ", but there are ", nb_vertices,
                                " points" ) );
                    }
                }
                result.indices.insert(
                    result.indices.end(), row.begin(), row.end() );
                result.offsets.push_back(
                    static_cast< index_t >( result.indices.size() ) );
            };
            if( source != nullptr && PyObject_CheckBuffer( source ) )
            {
                const auto flat = Indices::read( object, 0, argument );
                for( index_t r = 0; r < flat.nb_rows(); r++ )
                {
                    add_row( flat.values().subspan(
                                 std::size_t{ r } * flat.width(), flat.width() ),
                        r );
                }
                return result;
            }
            if( source == nullptr || is_text( source )
                || !PySequence_Check( source ) )
            {
                type_error( argument, "expected a sequence of index sequences" );
            }
            PythonObject sequence{ PySequence_Tuple( source ) };
            if( sequence.object_ == nullptr )
            {
                throw py::error_already_set();
            }
            const Py_ssize_t size = PyTuple_GET_SIZE( sequence.object_ );
            checked_count( size, 1, argument );
            PyObject** items = items_of( sequence.object_ );
            std::vector< index_t > row;
            for( Py_ssize_t i = 0; i < size; i++ )
            {
                if( !is_row( items[i] ) )
                {
                    type_error( argument,
                        absl::StrCat( "row ", i, " is not a sequence (",
                            type_name( items[i] ), ")" ) );
                }
                PythonObject list{ PySequence_Tuple( items[i] ) };
                if( list.object_ == nullptr )
                {
                    throw py::error_already_set();
                }
                const Py_ssize_t row_size =
                    PyTuple_GET_SIZE( list.object_ );
                PyObject** values = items_of( list.object_ );
                row.clear();
                for( Py_ssize_t j = 0; j < row_size; j++ )
                {
                    row.push_back( Convert< index_t >::from_object( values[j],
                        static_cast< std::size_t >( j ), argument ) );
                }
                add_row( row, static_cast< std::size_t >( i ) );
            }
            return result;
        }

        void raise_value_error( const std::exception& error )
        {
            throw py::value_error( error.what() );
        }
    } // namespace python
} // namespace quarn
