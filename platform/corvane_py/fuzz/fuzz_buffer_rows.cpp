// Random buffers through the row reader: the input chooses the element type
// read (coordinates or indices), the expected width, the format and item
// size, up to three dimensions with their counts and strides (huge and
// negative ones included), the start offset and the bytes. Only buffers
// whose reachable elements lie in the bytes are given to the reader, as an
// exporter guarantees. InputError is the expected answer to a bad buffer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <corvane/python/buffer_rows.hpp>

namespace
{
    using namespace quarn;
    using namespace quarn::python;

    class Input
    {
    public:
        Input( const std::uint8_t* data, std::size_t size )
            : data_( data ), size_( size )
        {
        }
        std::uint8_t byte()
        {
            return used_ < size_ ? data_[used_++] : 0;
        }
        std::uint16_t word()
        {
            return static_cast< std::uint16_t >( byte() | ( byte() << 8 ) );
        }
        const std::uint8_t* rest() const
        {
            return data_ + used_;
        }
        std::size_t rest_size() const
        {
            return size_ - std::min( used_, size_ );
        }

    private:
        const std::uint8_t* data_;
        std::size_t size_;
        std::size_t used_{ 0 };
    };

    constexpr const char* formats[] = { "d", "f", "I", "i", "B", "b", "H", "h",
        "L", "l", "Q", "q", "N", "n", "?", "@d", "=d", "<d", ">d", "!I", "<l",
        "<n", "=L", "e", "dd", "", "x", "Zd", "2d" };
    constexpr std::size_t nb_formats = sizeof( formats ) / sizeof( formats[0] );

    /// Counts and strides: mostly small, sometimes extreme.
    std::int64_t extent( std::uint16_t word, bool stride )
    {
        constexpr std::int64_t max = std::numeric_limits< std::int64_t >::max();
        const std::int64_t special[] = { max, std::int64_t{ 1 } << 62,
            std::int64_t{ 1 } << 32, 3 * ( std::int64_t{ 1 } << 32 ), -1,
            -( std::int64_t{ 1 } << 62 ), std::numeric_limits< std::int64_t >::min(),
            std::int64_t{ 1 } << 31, ( std::int64_t{ 1 } << 32 ) - 1, 0 };
        if( word >= 0xFFF0 )
        {
            return special[( word - 0xFFF0 ) % 10];
        }
        return stride ? static_cast< std::int16_t >( word ) % 512 : word % 1024;
    }

    /// Whether every element the shape and strides reach lies in `size`
    /// bytes from `start`.
    bool in_bounds( const BufferView& view, std::int64_t start, std::int64_t size )
    {
        std::int64_t low{ 0 };
        std::int64_t high{ 0 };
        for( std::size_t i = 0; i < view.shape.size(); i++ )
        {
            if( view.shape[i] <= 0 )
            {
                return true; // no element is reachable
            }
            std::int64_t reach{ 0 };
            if( __builtin_mul_overflow( view.shape[i] - 1, view.strides[i], &reach )
                || __builtin_add_overflow( reach < 0 ? low : high, reach,
                    reach < 0 ? &low : &high ) )
            {
                return false;
            }
        }
        return view.itemsize >= 0 && start + low >= 0
               && high <= size - start - view.itemsize;
    }

    template < typename T >
    void read( const BufferView& view, index_t width )
    {
        BufferRows rows;
        try
        {
            rows = buffer_rows( view, width, "fuzz" );
            if( rows.nb_values > ( std::size_t{ 1 } << 20 ) )
            {
                return; // a real caller would allocate for it
            }
            if( std::size_t{ rows.nb_rows } * rows.width != rows.nb_values
                && rows.width != 0 )
            {
                __builtin_trap();
            }
            if( is_viewable_as< T >( view ) )
            {
                // Every viewed value must be readable.
                T sum{};
                const auto* values = static_cast< const T* >( view.data );
                for( std::size_t i = 0; i < rows.nb_values; i++ )
                {
                    sum += values[i];
                }
                volatile T keep = sum;
                (void) keep;
            }
            if( convert_buffer< T >( view, rows, "fuzz" ).size() != rows.nb_values )
            {
                __builtin_trap();
            }
        }
        catch( const InputError& )
        {
        }
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput( const std::uint8_t* data, std::size_t size )
{
    Input input( data, size );
    const auto flags = input.byte();
    const auto format_choice = input.byte();
    const auto itemsize_choice = input.byte();
    const auto offset = input.byte() % 16;
    BufferView view;
    view.format = formats[format_choice % nb_formats];
    view.itemsize = itemsize_choice >= 0x80 ? 8 : itemsize_choice % 17;
    const std::size_t ndim = ( flags >> 3 ) % 4;
    for( std::size_t i = 0; i < ndim; i++ )
    {
        view.shape.push_back( extent( input.word(), false ) );
        view.strides.push_back( extent( input.word(), true ) );
    }
    // The bytes in storage aligned for any element, seen from `offset`.
    std::vector< std::max_align_t > storage(
        input.rest_size() / sizeof( std::max_align_t ) + 2 );
    auto* bytes = reinterpret_cast< char* >( storage.data() );
    std::memcpy( bytes + offset, input.rest(), input.rest_size() );
    const auto total = static_cast< std::int64_t >( input.rest_size() ) + offset;
    if( !in_bounds( view, offset, total ) )
    {
        return 0;
    }
    view.data = bytes + offset;
    const index_t width = ( flags >> 1 ) % 4;
    if( flags & 1 )
    {
        read< index_t >( view, width );
    }
    else
    {
        read< double >( view, width );
    }
    return 0;
}
