/*
 * Tests how a described block of memory becomes rows of coordinates or indices. buffer_rows judges
 * the format and shape and counts the rows, is_viewable_as tells whether the memory can be used in
 * place, and convert_buffer copies the elements into a vector of the wanted type. The views are
 * made by hand over local arrays, so no Python object is involved. Several refusals are compared
 * by their whole message, so rewording one means changing its test too.
 */
#include <corvane/python/buffer_rows.hpp>

#include <cstring>

#include <gtest/gtest.h>

namespace
{
    using namespace quarn;
    using namespace quarn::python;

    // The view points into the vector, which must outlive it. The item size comes from Value and
    // not from the format, so the caller keeps the two in step; strides are in bytes.
    template < typename Value >
    BufferView view_of( const std::vector< Value >& values,
        std::string format,
        std::vector< std::int64_t > shape,
        std::vector< std::int64_t > strides )
    {
        return { values.data(), std::move( format ), sizeof( Value ),
            std::move( shape ), std::move( strides ) };
    }

    // Finds the rows first because convert_buffer needs them, so a refused format or shape throws
    // before the conversion starts. "a" is the name that the expected messages begin with.
    template < typename T >
    std::vector< T > read( const BufferView& view, index_t width )
    {
        return convert_buffer< T >( view, buffer_rows( view, width, "a" ), "a" );
    }

    TEST( BufferRows, ContiguousExactTypeIsViewedOtherLayoutsConverted )
    {
        const std::vector< double > values{ 1, 2, 3, 4, 5, 6 };
        // Two rows of three doubles without gaps: 8 bytes to the next value, 3 * 8 = 24 to the
        // next row.
        const auto plain = view_of( values, "d", { 2, 3 }, { 24, 8 } );
        const auto rows = buffer_rows( plain, 3, "a" );
        EXPECT_EQ( rows.nb_rows, 2u );
        EXPECT_TRUE( is_viewable_as< double >( plain ) );
        EXPECT_FALSE( is_viewable_as< index_t >( plain ) );

        // Columns reversed by a negative stride, a row repeated by a zero one.
        const auto reversed = view_of( values, "d", { 2, 3 }, { 24, -8 } );
        // Starts on the third value, because the stride walks back from there: row 0 reads bytes
        // 16, 8 and 0 (3, 2, 1), row 1 bytes 40, 32 and 24 (6, 5, 4). Only the shape and strides
        // of `reversed` are used, as from its own start the walk would leave the array.
        const auto reversed_values = BufferView{ values.data() + 2, "d", 8,
            reversed.shape, reversed.strides };
        EXPECT_FALSE( is_viewable_as< double >( reversed_values ) );
        EXPECT_EQ( read< double >( reversed_values, 3 ),
            ( std::vector< double >{ 3, 2, 1, 6, 5, 4 } ) );
        // With a row stride of 0 the three rows start at the same address, so 1, 2 is read three
        // times and the last four values never.
        const auto repeated = view_of( values, "d", { 3, 2 }, { 0, 8 } );
        EXPECT_EQ( read< double >( repeated, 2 ),
            ( std::vector< double >{ 1, 2, 1, 2, 1, 2 } ) );

        // A float64 buffer that is not aligned for a double is copied.
        std::vector< char > bytes( 8 * 3 + 1 );
        const double three[] = { 7, 8, 9 };
        // Copied bytewise, since storing through a double pointer at an odd address is undefined
        // behaviour.
        std::memcpy( bytes.data() + 1, three, sizeof( three ) );
        const BufferView unaligned{ bytes.data() + 1, "d", 8, { 3 }, { 8 } };
        EXPECT_FALSE( is_viewable_as< double >( unaligned ) );
        EXPECT_EQ( read< double >( unaligned, 3 ),
            ( std::vector< double >{ 7, 8, 9 } ) );
    }

    TEST( BufferRows, FormatsAndTheirSizes )
    {
        const std::vector< std::int32_t > four{ 1, -2, 3, 4 };
        // The -2 shows that the sign survives the conversion from 4-byte integers to doubles.
        EXPECT_EQ( read< double >( view_of( four, "<l", { 4 }, { 4 } ), 1 ),
            ( std::vector< double >{ 1, -2, 3, 4 } ) );
        EXPECT_EQ( read< double >( view_of( four, "=i", { 4 }, { 4 } ), 2 ).size(), 4u );
        const std::vector< std::uint32_t > indices{ 0, 1, 2 };
        EXPECT_TRUE( is_viewable_as< index_t >( view_of( indices, "I", { 3 }, { 4 } ) ) );
        // With a single row the row stride is never used to step, so a 0 there must not prevent
        // viewing.
        EXPECT_TRUE( is_viewable_as< index_t >( view_of( indices, "@I", { 1, 3 }, { 0, 4 } ) ) );

        // Big-endian elements are converted, never viewed.
        const std::vector< std::uint8_t > big{ 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7 };
        // The first eight bytes hold the double and the last four the index, hence the + 8 for
        // big_index.
        const BufferView big_double{ big.data(), ">d", 8, { 1 }, { 8 } };
        EXPECT_FALSE( is_viewable_as< double >( big_double ) );
        EXPECT_EQ( read< double >( big_double, 1 ), std::vector< double >{ 1.0 } );
        const BufferView big_index{ big.data() + 8, "!I", 4, { 1 }, { 4 } };
        EXPECT_FALSE( is_viewable_as< index_t >( big_index ) );
        EXPECT_EQ( read< index_t >( big_index, 1 ), std::vector< index_t >{ 7 } );

        const std::vector< std::int64_t > eight{ 1, 2 };
        struct Refused
        {
            const char* format;
            std::int64_t itemsize;
        };
        // 'h' claims 2 bytes, 'l' in standard sizes 4, 'n' has no standard
        // size, big-endian and composite formats are not read.
        for( const auto& refused : { Refused{ "h", 8 }, Refused{ "<l", 8 },
                 Refused{ "<n", 8 }, Refused{ ">n", 8 }, Refused{ "dd", 8 },
                 Refused{ "e", 2 }, Refused{ "d", 0 }, Refused{ "\xff", 8 } } )
        {
            SCOPED_TRACE( refused.format );
            const BufferView view{ eight.data(), refused.format,
                refused.itemsize, { 1 }, { 8 } };
            // For a format that buffer_rows refuses, this must answer false and not throw: it is
            // called outside the try.
            EXPECT_FALSE( is_viewable_as< double >( view ) );
            try
            {
                buffer_rows( view, 1, "a" );
                ADD_FAILURE() << "accepted";
            }
            catch( const InputError& error )
            {
                EXPECT_EQ( error.kind(), InputError::Kind::type );
            }
        }
    }

    TEST( BufferRows, ShapesRefusedBeforeAnythingIsRead )
    {
        // A single double stands behind every shape below, however large, since the refusal has to
        // come from the shape alone.
        const std::vector< double > one{ 1 };
        struct Case
        {
            std::vector< std::int64_t > shape;
            std::vector< std::int64_t > strides;
            const char* message;
        };
        // 2^62 * 4 is 2^64, which wraps to 0 in 64 bits, so the count must be checked for overflow
        // while multiplying. Alone, 2^62 fits but leaves 1 when divided by 3, so as a flat buffer
        // it fails the row rule instead. 3 * 2^32 divides evenly, into 2^32 rows, one more than
        // the largest 32-bit number.
        const std::int64_t huge = std::int64_t{ 1 } << 62;
        for( const auto& c : { Case{ { huge, 4 }, { 0, 0 }, "a: the buffer's shape (4611686018427387904, 4) does not give a number of values" },
                 Case{ { 3, -1 }, { 0, 0 }, "a: the buffer's shape (3, -1) does not give a number of values" },
                 Case{ { 1, 1, 1 }, { 8, 8, 8 }, "a: expected a buffer of 1 or 2 dimensions, got 3" },
                 Case{ {}, {}, "a: expected a buffer of 1 or 2 dimensions, got 0" },
                 Case{ { 2, 2 }, { 0, 0 }, "a: expected shape (n, 3), got (2, 2)" },
                 Case{ { 4 }, { 0 }, "a: a flat buffer of 4 values is not made of rows of 3" },
                 Case{ { huge }, { 0 }, "a: a flat buffer of 4611686018427387904 values is not made of rows of 3" },
                 Case{ { 3 * ( std::int64_t{ 1 } << 32 ) }, { 0 }, "a: too many rows (4294967296) for 3-value rows" } } )
        {
            const BufferView view{ one.data(), "d", 8, c.shape, c.strides };
            try
            {
                buffer_rows( view, 3, "a" );
                ADD_FAILURE() << c.message;
            }
            catch( const InputError& error )
            {
                EXPECT_EQ( error.kind(), InputError::Kind::value );
                EXPECT_STREQ( error.what(), c.message );
            }
        }
        // Zero columns: no rows, however many the shape announces.
        const BufferView empty{ one.data(), "d", 8, { huge, 0 }, { 0, 0 } };
        // The count of values is 2^62 * 0 = 0, so the shape passes the overflow check; taking the
        // first dimension as the row count would give 2^62.
        EXPECT_EQ( buffer_rows( empty, 0, "a" ).nb_rows, 0u );
        EXPECT_TRUE( read< double >( empty, 0 ).empty() );
    }

    TEST( BufferRows, IndicesMustBeIntegersInRange )
    {
        const std::vector< std::int64_t > values{ 0, 5, -1 };
        // This is the largest 32-bit value: it fits the type but lies one above the accepted
        // range, so a check for overflow alone would let it through.
        const std::vector< std::uint64_t > large{ 0xFFFFFFFFu };
        const std::vector< double > reals{ 1 };
        const auto refusal = []( const BufferView& view ) -> std::string {
            try
            {
                // Width 0 sets no row length here, so flat buffers of 1 and 3 values both pass the
                // shape check and it is the elements that are refused.
                read< index_t >( view, 0 );
            }
            catch( const InputError& error )
            {
                return error.what();
            }
            // Returned as text so that a missing refusal shows up in the comparison beside the
            // expected message.
            return "accepted";
        };
        // 0 and 5 pass, then -1 is refused; positions count from 0.
        EXPECT_EQ( refusal( view_of( values, "q", { 3 }, { 8 } ) ),
            "a: value at position 2 is -1, not between 0 and 4294967294" );
        EXPECT_EQ( refusal( view_of( large, "Q", { 1 }, { 8 } ) ),
            "a: value at position 0 is 4294967295, not between 0 and 4294967294" );
        // The value is a whole number, yet it is refused: the element type decides.
        EXPECT_EQ( refusal( view_of( reals, "d", { 1 }, { 8 } ) ),
            "a: indices must be integers, not floating-point values" );
        // The same array with a shape of 2 stops before the -1, so elements outside the shape play
        // no part.
        EXPECT_EQ( read< index_t >( view_of( values, "q", { 2 }, { 8 } ), 2 ),
            ( std::vector< index_t >{ 0, 5 } ) );
    }
} // namespace
