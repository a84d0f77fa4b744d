/*
 * Turns Python buffers into rows of doubles or indices, checking format, shape and range on the
 * way. buffer_rows settles how many rows of what width a buffer holds, is_viewable_as tells
 * whether its memory can be read in place as T, and convert_buffer copies it into a vector
 * whatever its strides or byte order. The last two index the strides by dimension without checking
 * them, so buffer_rows has to accept the view first. Bad input leaves as an InputError, raised
 * through type_error and value_error with the argument's name in front.
 */
#include <corvane/python/buffer_rows.hpp>

#include <cstring>
#include <type_traits>

#include <absl/strings/escaping.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>

namespace
{
    using quarn::index_t;
    using quarn::python::BufferView;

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
        std::int64_t size{ 0 };
        /// Big-endian elements, read on this little-endian machine.
        bool swapped{ false };
    };

    // One row of the table that parse_format searches; which of the two sizes applies depends on
    // the format's prefix.
    struct FormatCode
    {
        char code;
        ElementFormat::Kind kind;
        std::int64_t native_size;
        std::int64_t standard_size; // 0: native only
    };

    constexpr ElementFormat::Kind signed_kind =
        ElementFormat::Kind::signed_integer;
    constexpr ElementFormat::Kind unsigned_kind =
        ElementFormat::Kind::unsigned_integer;
    constexpr ElementFormat::Kind float_kind = ElementFormat::Kind::floating;

    // The numeric codes of the struct module, with their sizes: native
    // ('@' or no prefix) and standard ('=', '<', '>' or '!').
    constexpr FormatCode format_codes[] = { { 'b', signed_kind, 1, 1 },
        { 'B', unsigned_kind, 1, 1 }, { '?', unsigned_kind, 1, 1 },
        { 'h', signed_kind, sizeof( short ), 2 },
        { 'H', unsigned_kind, sizeof( short ), 2 },
        { 'i', signed_kind, sizeof( int ), 4 },
        { 'I', unsigned_kind, sizeof( int ), 4 },
        { 'l', signed_kind, sizeof( long ), 4 },
        { 'L', unsigned_kind, sizeof( long ), 4 },
        { 'q', signed_kind, sizeof( long long ), 8 },
        { 'Q', unsigned_kind, sizeof( long long ), 8 },
        { 'n', signed_kind, sizeof( std::size_t ), 0 },
        { 'N', unsigned_kind, sizeof( std::size_t ), 0 },
        { 'f', float_kind, 4, 4 }, { 'd', float_kind, 8, 8 } };

    /// The element format, when it is one number of a known code whose size
    /// is the buffer's item size.
    bool parse_format( const BufferView& view, ElementFormat& format )
    {
        // swapped is set from the prefix alone, which is right only on a little-endian host.
        static_assert( __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
            "big-endian elements are the swapped ones" );
        // By the buffer protocol, a missing format means unsigned bytes.
        const std::string& text = view.format.empty() ? "B" : view.format;
        format.swapped = text[0] == '>' || text[0] == '!';
        // Native and standard sizes can differ: where long has 8 bytes, "l" is 8 bytes wide but
        // "<l" only 4.
        const bool standard = format.swapped || text[0] == '=' || text[0] == '<';
        const std::size_t start = ( standard || text[0] == '@' ) ? 1 : 0;
        // Exactly one code may follow the optional prefix, so "d" and "<d" pass, while "3d", "dd"
        // and a lone "<" do not.
        if( text.size() != start + 1 )
        {
            return false;
        }
        for( const auto& code : format_codes )
        {
            if( code.code == text[start] )
            {
                const auto size =
                    standard ? code.standard_size : code.native_size;
                format.kind = code.kind;
                format.size = size;
                // Size 0 marks a code without a standard form, so "<n" is refused. The size must
                // also equal the item size, since elements are later loaded by format.size.
                return size != 0 && size == view.itemsize;
            }
        }
        return false;
    }

    // parse_format with a TypeError-kind InputError in place of false. The format is escaped in
    // the message because it comes from the exporter and may hold unprintable characters.
    ElementFormat checked_format(
        const BufferView& view, const std::string& argument )
    {
        ElementFormat format;
        if( !parse_format( view, format ) )
        {
            quarn::python::type_error( argument,
                absl::StrCat( "unsupported buffer format '",
                    absl::CHexEscape( view.format.empty() ? "B" : view.format ),
                    "' (expected numbers)" ) );
        }
        return format;
    }

    /// The number of values the shape holds; ValueError when a count is
    /// negative or the product overflows.
    std::int64_t checked_product(
        const BufferView& view, const std::string& argument )
    {
        std::int64_t total{ 1 };
        for( const auto count : view.shape )
        {
            // The product is checked at each step, so (2^62, 4) is refused instead of wrapping to
            // 0. An empty shape would give 1.
            if( count < 0 || __builtin_mul_overflow( total, count, &total ) )
            {
                quarn::python::value_error( argument,
                    absl::StrCat( "the buffer's shape (",
                        absl::StrJoin( view.shape, ", " ),
                        ") does not give a number of values" ) );
            }
        }
        return total;
    }

    template < typename Value >
    Value load( const char* data )
    {
        Value value;
        // Strided or packed buffers can hold elements at unaligned addresses, where reading
        // through a cast pointer would be undefined; memcpy has no such demand.
        std::memcpy( &value, data, sizeof( Value ) );
        return value;
    }

    // Widens a signed element to 64 bits with its sign kept. The sizes in format_codes are 1, 2, 4
    // or 8 on the usual platforms, so the default branch is the 8-byte case.
    std::int64_t load_signed( const char* data, std::int64_t size )
    {
        switch( size )
        {
        case 1:
            return load< std::int8_t >( data );
        case 2:
            return load< std::int16_t >( data );
        case 4:
            return load< std::int32_t >( data );
        default:
            return load< std::int64_t >( data );
        }
    }

    std::uint64_t load_unsigned( const char* data, std::int64_t size )
    {
        switch( size )
        {
        case 1:
            return load< std::uint8_t >( data );
        case 2:
            return load< std::uint16_t >( data );
        case 4:
            return load< std::uint32_t >( data );
        default:
            return load< std::uint64_t >( data );
        }
    }

    /// One element as T.
    template < typename T >
    T element_as( const char* data,
        const ElementFormat& format,
        std::size_t position,
        const std::string& argument );

    // Brings one element into host byte order, then lets element_as convert it. position is passed
    // on only for error messages.
    template < typename T >
    T read_element( const char* data,
        const ElementFormat& format,
        std::size_t position,
        const std::string& argument )
    {
        if( !format.swapped )
        {
            return element_as< T >( data, format, position, argument );
        }
        // Eight bytes hold the widest element in format_codes. For ">h", the bytes 01 02 become 02
        // 01 and load as 258.
        char bytes[8];
        for( std::int64_t i = 0; i < format.size; i++ )
        {
            bytes[i] = data[format.size - 1 - i];
        }
        return element_as< T >( bytes, format, position, argument );
    }

    // Accepts all kinds of number. 64-bit integers beyond 2^53 may be rounded, as a double has 53
    // bits of precision.
    template <>
    double element_as< double >( const char* data,
        const ElementFormat& format,
        std::size_t /*position*/,
        const std::string& /*argument*/ )
    {
        switch( format.kind )
        {
        case ElementFormat::Kind::floating:
            return format.size == 4 ? load< float >( data )
                                    : load< double >( data );
        case ElementFormat::Kind::signed_integer:
            return static_cast< double >( load_signed( data, format.size ) );
        default:
            return static_cast< double >( load_unsigned( data, format.size ) );
        }
    }

    // Accepts integers of either sign and any size, and leaves the range test to checked_index.
    template <>
    index_t element_as< index_t >( const char* data,
        const ElementFormat& format,
        std::size_t position,
        const std::string& argument )
    {
        switch( format.kind )
        {
        case ElementFormat::Kind::floating:
            // type_error throws, so control does not fall into the next case.
            quarn::python::type_error( argument,
                "indices must be integers, not floating-point values" );
        case ElementFormat::Kind::signed_integer:
        {
            const auto value = load_signed( data, format.size );
            // The cast wraps a negative value, but checked_index is told the sign and casts it
            // back for the message: -1 is reported as -1, not as 18446744073709551615.
            return quarn::python::checked_index( value < 0,
                static_cast< std::uint64_t >( value ), position, argument );
        }
        default:
            return quarn::python::checked_index( false,
                load_unsigned( data, format.size ), position, argument );
        }
    }

    // True when elements have the very representation of T. Any T that is not floating-point is
    // taken as unsigned, so a buffer of signed 32-bit integers does not match index_t even if no
    // value is negative; it has to be converted.
    template < typename T >
    constexpr bool matches( const ElementFormat& format )
    {
        return format.size == sizeof( T ) && !format.swapped
               && format.kind
                      == ( std::is_floating_point< T >::value
                              ? ElementFormat::Kind::floating
                              : ElementFormat::Kind::unsigned_integer );
    }
} // namespace

namespace quarn
{
    namespace python
    {
        void type_error( const std::string& argument, const std::string& detail )
        {
            throw InputError(
                InputError::Kind::type, absl::StrCat( argument, ": ", detail ) );
        }

        void value_error(
            const std::string& argument, const std::string& detail )
        {
            throw InputError( InputError::Kind::value,
                absl::StrCat( argument, ": ", detail ) );
        }

        // Narrows a value to index_t. NO_ID itself is refused as well, because it is reserved and
        // must not arrive as an ordinary index.
        index_t checked_index( bool negative,
            std::uint64_t magnitude,
            std::size_t position,
            const std::string& argument )
        {
            if( negative || magnitude >= NO_ID )
            {
                index_out_of_range( negative
                                        ? absl::StrCat( static_cast< std::int64_t >( magnitude ) )
                                        : absl::StrCat( magnitude ),
                    position, argument );
            }
            return static_cast< index_t >( magnitude );
        }

        void index_out_of_range( const std::string& value,
            std::size_t position,
            const std::string& argument )
        {
            value_error( argument, absl::StrCat( "value at position ", position,
                                       " is ", value, ", not between 0 and ",
                                       NO_ID - 1 ) );
        }

        // Limits a row count to what index_t can hold below NO_ID; width serves only the message.
        index_t checked_count(
            std::int64_t count, index_t width, const std::string& argument )
        {
            if( count < 0 || count >= static_cast< std::int64_t >( NO_ID ) )
            {
                value_error( argument, absl::StrCat( "too many rows (", count,
                                           ") for ", width, "-value rows" ) );
            }
            return static_cast< index_t >( count );
        }

        // Works out rows from the shape alone and reads no element. Width 0 accepts any number of
        // columns; any other width is required of a 2-D buffer and used to cut up a flat one.
        BufferRows buffer_rows(
            const BufferView& view, index_t width, const std::string& argument )
        {
            // Called for its exception: a format that cannot be read is reported before any
            // problem with the shape.
            checked_format( view, argument );
            const auto ndim = view.shape.size();
            // The stride count is tested too, because later code reads strides[i] for every
            // dimension.
            if( ( ndim != 1 && ndim != 2 ) || view.strides.size() != ndim )
            {
                value_error( argument,
                    absl::StrCat(
                        "expected a buffer of 1 or 2 dimensions, got ", ndim ) );
            }
            const auto total = checked_product( view, argument );
            BufferRows rows;
            rows.nb_values = static_cast< std::size_t >( total );
            if( ndim == 2 )
            {
                const auto columns = view.shape[1];
                if( width != 0 && columns != width )
                {
                    value_error( argument,
                        absl::StrCat( "expected shape (n, ", width, "), got (",
                            view.shape[0], ", ", columns, ")" ) );
                }
                rows.width = checked_count( columns, 1, argument );
                // With no columns there is nothing to count, so shape (5, 0) gives 0 rows, not 5.
                rows.nb_rows = columns == 0 ? 0
                                            : checked_count( view.shape[0],
                                                rows.width, argument );
                return rows;
            }
            // Without a wanted width, each value of a flat buffer is a row of its own. With width
            // 3, 12 values make 4 rows, and 10 are refused because 10 % 3 is 1.
            rows.width = width == 0 ? 1 : width;
            if( total % rows.width != 0 )
            {
                value_error( argument,
                    absl::StrCat( "a flat buffer of ", total,
                        " values is not made of rows of ", rows.width ) );
            }
            rows.nb_rows =
                checked_count( total / rows.width, rows.width, argument );
            return rows;
        }

        // True when the memory can serve as a plain C array of T: same representation, aligned
        // start and row-major order without gaps. It throws nothing, so a format it cannot parse
        // just gives false.
        template < typename T >
        bool is_viewable_as( const BufferView& view )
        {
            ElementFormat format;
            if( !parse_format( view, format ) || !matches< T >( format )
                || reinterpret_cast< std::uintptr_t >( view.data ) % alignof( T )
                       != 0 )
            {
                return false;
            }
            std::int64_t step = view.itemsize;
            // Goes from the last dimension back, with step as the stride a packed array would
            // have: for doubles of shape (4, 3) it expects 8, then 24. A transposed or sliced
            // array fails here.
            for( auto i = view.shape.size(); i-- > 0; )
            {
                // An array without values has no layout to violate, whatever its strides.
                if( view.shape[i] == 0 )
                {
                    return true;
                }
                // The stride of a dimension of length 1 is never stepped over, and exporters may
                // put any number there, so it is ignored.
                if( view.shape[i] != 1 && view.strides[i] != step )
                {
                    return false;
                }
                step *= view.shape[i];
            }
            return true;
        }

        // Copies the buffer in row-major order into a packed vector. rows must come from
        // buffer_rows for the same view, which guarantees one or two dimensions with matching
        // strides.
        template < typename T >
        std::vector< T > convert_buffer( const BufferView& view,
            const BufferRows& rows,
            const std::string& argument )
        {
            const auto format = checked_format( view, argument );
            std::vector< T > values;
            // Leaves before any element is converted, so an empty floating-point buffer passes as
            // indices, although one with values would be refused.
            if( rows.nb_values == 0 )
            {
                return values;
            }
            const auto* base = static_cast< const char* >( view.data );
            const std::int64_t outer = view.shape[0];
            const std::int64_t inner = view.shape.size() == 2 ? view.shape[1] : 1;
            const std::int64_t outer_step = view.strides[0];
            // A flat buffer is walked as rows of one element, so its inner step is never used.
            const std::int64_t inner_step =
                view.shape.size() == 2 ? view.strides[1] : 0;
            values.reserve( rows.nb_values );
            for( std::int64_t r = 0; r < outer; r++ )
            {
                // Strides are signed byte offsets from the first element, so a reversed array with
                // stride -8 works as well.
                const char* row = base + r * outer_step;
                for( std::int64_t c = 0; c < inner; c++ )
                {
                    // values.size() is the element's position in row-major order: row 2, column 1
                    // of a three-column buffer is reported as position 7.
                    values.push_back( read_element< T >( row + c * inner_step,
                        format, values.size(), argument ) );
                }
            }
            return values;
        }

        // The templates are defined here and not in the header, so each T used elsewhere needs an
        // instantiation in this list.
        template bool is_viewable_as< double >( const BufferView& );
        template bool is_viewable_as< index_t >( const BufferView& );
        template std::vector< double > convert_buffer< double >(
            const BufferView&, const BufferRows&, const std::string& );
        template std::vector< index_t > convert_buffer< index_t >(
            const BufferView&, const BufferRows&, const std::string& );
    } // namespace python
} // namespace quarn
