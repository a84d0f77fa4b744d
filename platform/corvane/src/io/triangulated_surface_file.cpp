/*
 * Writes and reads the native binary surface file: a 24-byte header, coordinates, triangles,
 * optional attribute sections and a closing CRC-32. Saving sends the surface through
 * ChecksummedWriter into an AtomicFileWriter, which is committed last. Reading checks magic,
 * version, dimension, size and checksum before it decodes the contents into SurfaceArrays, from
 * which loading then builds the mesh. Both directions find an attribute's C++ type by trying one
 * shared compile-time list of value types, so a type added there has to work for writer and reader
 * alike.
 */
#include <corvane/io/triangulated_surface_file.hpp>

#include <cmath>
#include <cstring>
#include <type_traits>

#include <zlib.h>

#include <absl/container/flat_hash_set.h>

#include <corvane/geometry/vector.hpp>
#include <corvane/mesh/surface_mesh_builder.hpp>

#include "byte_order.hpp"
#include "file_access.hpp"
#include "formats.hpp"

namespace
{
    using quarn::index_t;

    // The CR LF pair makes a file that went through newline conversion fail the magic test instead
    // of being decoded with shifted bytes.
    constexpr char MAGIC[8] = { 'C', 'V', 'T', 'S', 'F', '\r', '\n', '\x1a' };
    /// Version 1 has no attributes; version 2 adds them after the triangles.
    constexpr std::uint32_t PLAIN_VERSION = 1;
    constexpr std::uint32_t ATTRIBUTES_VERSION = 2;
    // 8 magic bytes, then four 32-bit numbers: version at offset 8, dimension at 12, vertex count
    // at 16 and triangle count at 20.
    constexpr size_t HEADER_SIZE = 24;
    constexpr size_t CHECKSUM_SIZE = 4;
    /// Name length, name of at least one byte, value type, flags.
    constexpr size_t LEAST_ATTRIBUTE_SIZE = 4 + 1 + 4;

    // These numbers are stored in the file, so changing one breaks existing files. The shape is
    // needed because std::array< double, 3 >, Point< 3 > and Vector< 3 > are all three doubles and
    // differ in nothing else that is stored.
    enum class Shape : std::uint8_t
    {
        SCALAR = 0,
        ARRAY = 1,
        POINT = 2,
        VECTOR = 3
    };

    // Left undefined for other types, so using a number type without a code fails to compile. Like
    // the shapes, the codes are part of the file format.
    template < typename S >
    struct ScalarCode;
#define CORVANE_SCALAR_CODE( type, code )                                      \
    template <>                                                                \
    struct ScalarCode< type >                                                  \
    {                                                                          \
        static constexpr std::uint8_t value = code;                            \
    };
    CORVANE_SCALAR_CODE( double, 1 )
    CORVANE_SCALAR_CODE( float, 2 )
    CORVANE_SCALAR_CODE( std::int8_t, 3 )
    CORVANE_SCALAR_CODE( std::uint8_t, 4 )
    CORVANE_SCALAR_CODE( std::int16_t, 5 )
    CORVANE_SCALAR_CODE( std::uint16_t, 6 )
    CORVANE_SCALAR_CODE( std::int32_t, 7 )
    CORVANE_SCALAR_CODE( std::uint32_t, 8 )
    CORVANE_SCALAR_CODE( std::int64_t, 9 )
    CORVANE_SCALAR_CODE( std::uint64_t, 10 )
#undef CORVANE_SCALAR_CODE

    /// How a stored value type is laid out: `components` numbers of type
    /// Scalar, read and written one by one.
    template < typename T, typename = void >
    struct Layout;

    // A plain number is treated as one component, so the writer and reader loops need no special
    // case; the index is ignored.
    template < typename S >
    struct Layout< S, std::enable_if_t< std::is_arithmetic< S >::value > >
    {
        using Scalar = S;
        static constexpr Shape shape = Shape::SCALAR;
        static constexpr index_t components = 1;
        static S get( const S& value, index_t /*unused*/ )
        {
            return value;
        }
        static void set( S& value, index_t /*unused*/, S item )
        {
            value = item;
        }
    };

    template < typename S, size_t n >
    struct Layout< std::array< S, n > >
    {
        using Scalar = S;
        static constexpr Shape shape = Shape::ARRAY;
        static constexpr index_t components = n;
        static S get( const std::array< S, n >& value, index_t i )
        {
            return value[i];
        }
        static void set( std::array< S, n >& value, index_t i, S item )
        {
            value[i] = item;
        }
    };

    // Common layout of points and vectors, which differ only in `kind`. Components go through
    // value() and set_value() as doubles, and their number comes from the class itself.
    template < typename P, Shape kind >
    struct PointLayout
    {
        using Scalar = double;
        static constexpr Shape shape = kind;
        static constexpr index_t components = P::numeric_dimension;
        static double get( const P& value, index_t i )
        {
            return value.value( i );
        }
        static void set( P& value, index_t i, double item )
        {
            value.set_value( i, item );
        }
    };
    template < index_t d >
    struct Layout< quarn::Point< d > >
        : PointLayout< quarn::Point< d >, Shape::POINT >
    {
    };
    template < index_t d >
    struct Layout< quarn::Vector< d > >
        : PointLayout< quarn::Vector< d >, Shape::VECTOR >
    {
    };

    template < typename... Ts >
    struct TypeList
    {
    };
    // Carries a type as an empty value, so that a generic lambda can receive T without a T being
    // constructed.
    template < typename T >
    struct Tag
    {
        using type = T;
    };

    // Only lengths 2 to 4 are stored; an attribute of std::array< float, 5 > matches no type and
    // is left out of native files.
    template < typename S >
    using Arrays = TypeList< std::array< S, 2 >, std::array< S, 3 >,
        std::array< S, 4 > >;

    /// Calls f(Tag< T >) for every stored value type T until it returns true.
    template < typename F, typename... Ts >
    bool any_of_types( F& f, TypeList< Ts... > /*unused*/ )
    {
        // The fold over || runs left to right and stops at the first call that returns true, so
        // later types are not tried after a match.
        return ( f( Tag< Ts >{} ) || ... );
    }
    template < typename F, typename... Ss >
    bool any_of_scalars_and_arrays( F& f, TypeList< Ss... > /*unused*/ )
    {
        // Tries each number type followed by its arrays: double, its arrays of 2, 3 and 4, then
        // float and so on.
        return ( ( f( Tag< Ss >{} ) || any_of_types( f, Arrays< Ss >{} ) ) || ... );
    }
    // The one list behind writing, reading and is_stored_in_native_files. Each type has its own
    // combination of shape, number type and component count, so the order affects only how many
    // types are tried, not which one matches.
    template < typename F >
    bool any_stored_type( F&& f )
    {
        using Scalars = TypeList< double, float, std::int8_t, std::uint8_t,
            std::int16_t, std::uint16_t, std::int32_t, std::uint32_t,
            std::int64_t, std::uint64_t >;
        using Geometry = TypeList< quarn::Point< 2 >, quarn::Point< 3 >,
            quarn::Vector< 2 >, quarn::Vector< 3 > >;
        return any_of_scalars_and_arrays( f, Scalars{} )
               || any_of_types( f, Geometry{} );
    }

    /// Passes the bytes on in blocks and keeps their CRC-32.
    class ChecksummedWriter
    {
    public:
        // Calling crc32 with a null buffer returns the initial checksum value, as zlib prescribes.
        explicit ChecksummedWriter( quarn::AtomicFileWriter& out )
            : out_( out ), crc_( crc32( 0L, Z_NULL, 0 ) )
        {
        }
        template < typename T >
        void put( T value )
        {
            // A value is not split over two blocks. With 32764 of the 32768 bytes used, an 8-byte
            // double first flushes the block and then starts at offset 0.
            if( used_ + sizeof( T ) > sizeof( block_ ) )
            {
                flush();
            }
            quarn::detail::store_le< T >( block_ + used_, value );
            used_ += sizeof( T );
        }
        void write( const char* data, size_t size )
        {
            // Buffered bytes come earlier in the file, so they have to leave first; otherwise both
            // the file and the checksum would see them out of order. The new data then bypasses
            // the buffer.
            flush();
            pass( data, size );
        }
        /// Writes what is buffered and then the checksum.
        void finish()
        {
            flush();
            char checksum[CHECKSUM_SIZE];
            quarn::detail::store_le< std::uint32_t >(
                checksum, static_cast< std::uint32_t >( crc_ ) );
            // Goes directly to the output and not through pass(), because the checksum does not
            // cover itself. Nothing may be put or written after this, since the reader takes the
            // last four bytes as the checksum.
            out_.write( checksum, sizeof( checksum ) );
        }

    private:
        void flush()
        {
            pass( block_, used_ );
            used_ = 0;
        }
        void pass( const char* data, size_t size )
        {
            // Checksum and output are advanced together, so both see the same bytes in the same
            // order. crc32_z takes a size_t length, where crc32 takes a narrower unsigned int.
            crc_ = crc32_z( crc_, reinterpret_cast< const Bytef* >( data ), size );
            out_.write( data, size );
        }

        quarn::AtomicFileWriter& out_;
        uLong crc_;
        // Blocks keep the writes and the checksum fast.
        char block_[1 << 15];
        // Number of bytes of block_ waiting to be passed on; the block's contents beyond it are
        // meaningless.
        size_t used_{ 0 };
    };

    /// Whether a stored number is finite (integers always are).
    template < typename S >
    bool finite( S value )
    {
        if constexpr( std::is_floating_point< S >::value )
        {
            return std::isfinite( value );
        }
        else
        {
            return true;
        }
    }

    /// An attribute the native format stores: its name and a writer of its
    /// type description, default value and values.
    struct StoredAttribute
    {
        // Points into the vector of names filled by stored_attributes, which must outlive this
        // entry and stay unmodified.
        const std::string* name;
        // Carries no ownership, so the attribute has to stay alive elsewhere while the entry is in
        // use.
        const quarn::AttributeBase* attribute;
    };

    // Selects the attributes whose value type has a native layout and silently leaves out the
    // others. `names` is an output that the caller must keep as long as the result, because the
    // entries point to its strings.
    std::vector< StoredAttribute > stored_attributes(
        const quarn::AttributeManager& manager,
        std::vector< std::string >& names )
    {
        // The whole list is stored before any address is taken; growing it later could move the
        // strings and leave the entries dangling.
        names = manager.attribute_names();
        std::vector< StoredAttribute > result;
        for( const auto& name : names )
        {
            const auto& attribute = manager.find_attribute_base( name );
            if( attribute
                && quarn::detail::is_stored_in_native_files( *attribute ) )
            {
                result.push_back( { &name, attribute.get() } );
            }
        }
        return result;
    }

    /// `file` starts the messages: "<context> <path>: ".
    void write_attribute( ChecksummedWriter& writer,
        const StoredAttribute& stored,
        absl::string_view file,
        const char* element,
        index_t nb_elements )
    {
        // Name length and name come first, followed by four description bytes, the default value
        // and one value per element. read_attribute takes them in exactly this order.
        writer.put< std::uint32_t >(
            static_cast< std::uint32_t >( stored.name->size() ) );
        writer.write( stored.name->data(), stored.name->size() );
        // The result is ignored, so the attribute must have passed stored_attributes. With an
        // unlisted type only the name would be written, and the reader would lose its place.
        any_stored_type( [&]( auto tag ) {
            using T = typename decltype( tag )::type;
            using L = Layout< T >;
            // The cast gives null unless the attribute really holds values of type T; returning
            // false then moves the search on to the next type.
            const auto* typed =
                dynamic_cast< const quarn::ReadOnlyAttribute< T >* >(
                    stored.attribute );
            if( typed == nullptr )
            {
                return false;
            }
            const auto& properties = typed->properties();
            writer.put< std::uint8_t >( static_cast< std::uint8_t >( L::shape ) );
            writer.put< std::uint8_t >( ScalarCode< typename L::Scalar >::value );
            writer.put< std::uint8_t >(
                static_cast< std::uint8_t >( L::components ) );
            // Bit 0 is assignable and bit 1 interpolable: an attribute with only the second gives
            // 2, one with both gives 3, the largest value the reader accepts.
            writer.put< std::uint8_t >( static_cast< std::uint8_t >(
                ( properties.assignable ? 1 : 0 )
                | ( properties.interpolable ? 2 : 0 ) ) );
            // Writes one value component by component. The `where` parts are used only in the
            // error message, to tell the default value from that of an element.
            const auto put_value = [&]( const T& value, const auto&... where ) {
                for( index_t c = 0; c < L::components; c++ )
                {
                    const auto item = L::get( value, c );
                    if( !finite( item ) )
                    {
                        // The reader would refuse the file.
                        throw quarn::CorvaneException( file, element, " attribute '",
                            *stored.name, "'", where..., ": non-finite value ",
                            item, ", which the native format does not keep" );
                    }
                    writer.put< typename L::Scalar >( item );
                }
            };
            // The default precedes the values, so the section holds one value more than there are
            // elements: a Point< 3 > attribute on 10 vertices takes 11 * 24 = 264 bytes here.
            put_value( typed->default_value(), ", default" );
            for( index_t e = 0; e < nb_elements; e++ )
            {
                put_value( typed->value( e ), ", ", element, " ", e );
            }
            return true;
        } );
    }

    /// Reads attribute sections of a version 2 file, checking each size
    /// against the bytes left before allocating.
    class AttributeReader
    {
    public:
        // Keeps only pointers and views, so the file's bytes and both strings must outlive the
        // reader. `end` is where the attributes stop, ahead of the checksum.
        AttributeReader( const char* cursor,
            const char* end,
            absl::string_view name,
            absl::string_view context )
            : cursor_( cursor ), end_( end ), name_( name ), context_( context )
        {
        }

        // Reads from the current cursor and leaves it after the section, so sections have to be
        // requested in file order. `nb_elements` is not stored in the section and must be the
        // count from the header.
        std::vector< quarn::NamedAttribute > read_section(
            const char* element, index_t nb_elements )
        {
            const auto count = take< std::uint32_t >( element, "attribute count" );
            // Bounds the count before the reservations below use it. An attribute takes at least 9
            // bytes, so with 90 bytes left 10 are accepted and 11 refused; dividing the bytes left
            // avoids a product that could overflow.
            if( count > left() / LEAST_ATTRIBUTE_SIZE )
            {
                fail( count, " ", element, " attributes announced, more than "
                                           "the ", left(), " bytes left can hold" );
            }
            std::vector< quarn::NamedAttribute > attributes;
            // A hash set: a hostile file may hold very many attributes.
            absl::flat_hash_set< std::string > names;
            attributes.reserve( count );
            names.reserve( count );
            for( std::uint32_t a = 0; a < count; a++ )
            {
                attributes.push_back( read_attribute( element, a, nb_elements ) );
                // insert() reports false in `second` when the name is already there. A duplicate
                // is an error rather than a replacement of the earlier attribute.
                if( !names.insert( attributes.back().name ).second )
                {
                    fail( "two ", element, " attributes named '",
                        attributes.back().name, "'" );
                }
            }
            return attributes;
        }

        // Lets read_native verify that the sections end exactly at the checksum.
        const char* cursor() const
        {
            return cursor_;
        }

    private:
        template < typename... Args >
        [[noreturn]] void fail( const Args&... problem ) const
        {
            throw quarn::CorvaneException( context_, " ", name_, ": ", problem... );
        }

        size_t left() const
        {
            // Not negative, because the cursor advances only over bytes that need() has checked
            // before.
            return static_cast< size_t >( end_ - cursor_ );
        }

        // Takes 64 bits so that a size computed from the file's counts arrives whole, even where
        // size_t is narrower.
        void need( std::uint64_t size, const char* element, absl::string_view what )
        {
            if( size > left() )
            {
                fail( element, " ", what, " takes ", size, " bytes, ", left(),
                    " left (truncated)" );
            }
        }

        // Reads one number and steps over it. The size check precedes the load, so a truncated
        // section throws instead of reading beyond its end.
        template < typename T >
        T take( const char* element, absl::string_view what )
        {
            need( sizeof( T ), element, what );
            const auto value = quarn::detail::load_le< T >( cursor_ );
            cursor_ += sizeof( T );
            return value;
        }

        quarn::NamedAttribute read_attribute(
            const char* element, std::uint32_t index, index_t nb_elements )
        {
            // Until the name has been read, messages can identify the attribute only by its
            // position in the section.
            const auto label = absl::StrCat( "attribute ", index );
            const auto length = take< std::uint32_t >( element, label );
            if( length == 0 )
            {
                fail( element, " ", label, " has an empty name" );
            }
            // Checked before assign(), so an absurd length fails here instead of causing a large
            // allocation.
            need( length, element, label );
            quarn::NamedAttribute named;
            named.name.assign( cursor_, length );
            cursor_ += length;
            const auto what = absl::StrCat( "attribute '", named.name, "'" );
            const auto shape = take< std::uint8_t >( element, what );
            const auto scalar = take< std::uint8_t >( element, what );
            const auto components = take< std::uint8_t >( element, what );
            const auto flags = take< std::uint8_t >( element, what );
            // Only the two lowest bits have a meaning; a value of 4 or more is refused rather than
            // having its extra bits ignored.
            if( flags > 3 )
            {
                fail( element, " ", what, ": unknown flags ", int{ flags } );
            }
            const quarn::AttributeProperties properties{ ( flags & 1 ) != 0,
                ( flags & 2 ) != 0 };
            // Looks for the type whose shape, number type and component count all equal the stored
            // bytes. A type that does not match consumes nothing, so the next one starts from the
            // same cursor.
            const bool known = any_stored_type( [&]( auto tag ) {
                using T = typename decltype( tag )::type;
                using L = Layout< T >;
                if( static_cast< std::uint8_t >( L::shape ) != shape
                    || ScalarCode< typename L::Scalar >::value != scalar
                    || L::components != components )
                {
                    return false;
                }
                constexpr size_t VALUE_SIZE =
                    sizeof( typename L::Scalar ) * L::components;
                // One check covers the default and all values, which is why read_value loads
                // without checking. For std::array< float, 3 > on 100 vertices it asks for 12 *
                // 101 = 1212 bytes. Widening the count before adding 1 keeps the largest count
                // from wrapping to 0.
                need( VALUE_SIZE * ( std::uint64_t{ nb_elements } + 1 ), element,
                    what );
                // Every value finite: no other format could hold the rest.
                const auto read_value = [&]( const auto&... where ) {
                    T value{};
                    for( index_t c = 0; c < L::components; c++ )
                    {
                        // Components are loaded singly, as they were written, so the memory layout
                        // and padding of T do not matter.
                        const auto item =
                            quarn::detail::load_le< typename L::Scalar >( cursor_ );
                        if( !finite( item ) )
                        {
                            fail( element, " ", what, where..., ": non-finite value ",
                                item );
                        }
                        L::set( value, c, item );
                        cursor_ += sizeof( typename L::Scalar );
                    }
                    return value;
                };
                // The default is read while constructing the attribute, which must happen before
                // the loop below because it comes first in the file.
                auto attribute =
                    std::make_shared< quarn::VariableAttribute< T > >(
                        read_value( ", default" ), properties );
                // Gives the attribute its elements before they are set by index. The memory needed
                // was already compared with the bytes present.
                attribute->resize( nb_elements );
                for( index_t e = 0; e < nb_elements; e++ )
                {
                    attribute->set_value( e, read_value( ", ", element, " ", e ) );
                }
                named.attribute = std::move( attribute );
                return true;
            } );
            // A type that is not in the list stops the reading; the attribute is not skipped.
            if( !known )
            {
                fail( element, " ", what, ": unknown value type (shape ",
                    int{ shape }, ", number type ", int{ scalar }, ", ",
                    int{ components }, " components)" );
            }
            return named;
        }

        // Next unread byte; moves only forward.
        const char* cursor_;
        // One past the last attribute byte, so the checksum is not counted as readable.
        const char* end_;
        absl::string_view name_;
        absl::string_view context_;
    };
} // namespace

namespace quarn
{
    namespace detail
    {
        // Uses the same type list as write_attribute, so whatever passes this test also finds its
        // layout there.
        bool is_stored_in_native_files( const AttributeBase& attribute )
        {
            return any_stored_type( [&attribute]( auto tag ) {
                using T = typename decltype( tag )::type;
                return dynamic_cast< const ReadOnlyAttribute< T >* >( &attribute )
                       != nullptr;
            } );
        }

        // Decodes a whole file held in memory, or throws. `dimension` is the one the caller
        // expects, while `name` and `context` serve the messages. Header, size and checksum are
        // checked first, but coordinates and indices are still checked one by one, since a
        // matching checksum does not make the values meaningful.
        SurfaceArrays read_native( absl::string_view bytes,
            absl::string_view name,
            absl::string_view context,
            index_t dimension )
        {
            const auto fail = [&]( const auto&... problem ) {
                throw CorvaneException( context, " ", name, ": ", problem... );
            };
            // The size is tested first, so memcmp does not read past a short input. 28 bytes,
            // header plus checksum, is the least a file can have.
            if( bytes.size() < HEADER_SIZE + CHECKSUM_SIZE
                || std::memcmp( bytes.data(), MAGIC, sizeof( MAGIC ) ) != 0 )
            {
                // Tells a native file cut short from a file of another kind: if the magic does
                // match here, the size must have been the failing condition.
                if( bytes.size() >= sizeof( MAGIC )
                    && std::memcmp( bytes.data(), MAGIC, sizeof( MAGIC ) ) == 0 )
                {
                    fail( "truncated header (", bytes.size(), " bytes)" );
                }
                fail( "not a native surface file (bad magic)" );
            }
            const char* data = bytes.data();
            const auto version = load_le< std::uint32_t >( data + 8 );
            const auto file_dimension = load_le< std::uint32_t >( data + 12 );
            const auto nb_vertices = load_le< std::uint32_t >( data + 16 );
            const auto nb_triangles = load_le< std::uint32_t >( data + 20 );
            // The version decides what follows the triangles, so it has to be known before any
            // size is computed.
            if( version != PLAIN_VERSION && version != ATTRIBUTES_VERSION )
            {
                fail( "format version ", version, " not supported (this "
                      "library reads versions ", PLAIN_VERSION, " and ",
                    ATTRIBUTES_VERSION, ")" );
            }
            if( file_dimension != dimension )
            {
                fail( "surface of dimension ", file_dimension,
                    ", expected dimension ", dimension );
            }
            // Version 2 has at least the two attribute counts after the
            // triangles; version 1 nothing.
            const std::uint64_t geometry_end =
                HEADER_SIZE + std::uint64_t{ 8 } * dimension * nb_vertices
                + std::uint64_t{ 12 } * nb_triangles;
            // Example: in 3D, 4 vertices and 2 triangles end at 24 + 96 + 24 = 144, so version 1
            // takes 148 bytes and version 2 at least 156. The sums are done in 64 bits, which
            // counts of 32 bits cannot overflow here.
            const std::uint64_t expected =
                geometry_end + ( version == ATTRIBUTES_VERSION ? 8 : 0 )
                + CHECKSUM_SIZE;
            // Version 1 must match to the byte. Version 2 gets only a lower bound, because the
            // length of its attributes is known only after reading them.
            if( version == PLAIN_VERSION ? expected != bytes.size()
                                         : expected > bytes.size() )
            {
                fail( nb_vertices, " vertices and ", nb_triangles,
                    " triangles take ",
                    version == PLAIN_VERSION ? "" : "at least ", expected,
                    " bytes, the file has ", bytes.size(),
                    expected > bytes.size() ? " (truncated)" : "" );
            }
            const auto stored = load_le< std::uint32_t >(
                data + bytes.size() - CHECKSUM_SIZE );
            // Covers everything before the last four bytes, header included, matching what
            // ChecksummedWriter accumulates.
            const auto computed = static_cast< std::uint32_t >(
                crc32_z( crc32( 0L, Z_NULL, 0 ),
                    reinterpret_cast< const Bytef* >( data ),
                    bytes.size() - CHECKSUM_SIZE ) );
            if( stored != computed )
            {
                fail( "checksum mismatch, the file is corrupted" );
            }

            SurfaceArrays arrays;
            arrays.dimension = dimension;
            // The size check has already shown that the file holds this many coordinates, so a
            // wrong count cannot request more memory than the input justifies.
            arrays.coordinates.resize(
                static_cast< size_t >( dimension ) * nb_vertices );
            const char* cursor = data + HEADER_SIZE;
            for( size_t i = 0; i < arrays.coordinates.size(); i++, cursor += 8 )
            {
                const auto value = load_le< double >( cursor );
                if( !std::isfinite( value ) )
                {
                    // Coordinates are stored vertex by vertex, so in 3D number 7 belongs to vertex
                    // 7 / 3 = 2.
                    fail( "vertex ", i / dimension, ": non-finite coordinate" );
                }
                arrays.coordinates[i] = value;
            }
            arrays.triangles.resize( 3 * static_cast< size_t >( nb_triangles ) );
            for( index_t t = 0; t < nb_triangles; t++ )
            {
                for( int c = 0; c < 3; c++, cursor += 4 )
                {
                    const auto vertex = load_le< std::uint32_t >( cursor );
                    // Indices start at 0, so an index equal to the vertex count is already out of
                    // range; with no vertices, any triangle fails here.
                    if( vertex >= nb_vertices )
                    {
                        fail( "triangle ", t, ": vertex index ", vertex,
                            " out of range (", nb_vertices, " vertices)" );
                    }
                    arrays.triangles[3 * t + c] = vertex;
                }
                const auto* v = &arrays.triangles[3 * t];
                // Refused rather than dropped: leaving a triangle out would shift the polygon
                // attribute values, which are matched to triangles by number.
                if( v[0] == v[1] || v[1] == v[2] || v[2] == v[0] )
                {
                    fail( "triangle ", t, " repeats a vertex" );
                }
            }
            if( version == ATTRIBUTES_VERSION )
            {
                // The cursor now stands right after the triangles, so the reader gets exactly the
                // bytes between them and the checksum.
                const char* end = data + bytes.size() - CHECKSUM_SIZE;
                AttributeReader reader{ cursor, end, name, context };
                // Vertex section first, then polygon section, as write_native emits them; the
                // sections carry no mark of their kind.
                arrays.vertex_attributes =
                    reader.read_section( "vertex", nb_vertices );
                arrays.polygon_attributes =
                    reader.read_section( "polygon", nb_triangles );
                // The size check gave version 2 only a minimum, so surplus bytes can be noticed
                // only here.
                if( reader.cursor() != end )
                {
                    fail( end - reader.cursor(),
                        " bytes after the attributes, before the checksum" );
                }
            }
            return arrays;
        }

        // Writes the complete contents but does not commit `out`; that is left to the caller.
        // Throws on a non-finite attribute value, possibly after part of the data has been
        // written.
        template < index_t d >
        void write_native(
            const TriangulatedSurface< d >& surface, AtomicFileWriter& out )
        {
            // Own the strings that the StoredAttribute entries point to, so they must live until
            // the attributes are written.
            std::vector< std::string > vertex_names;
            std::vector< std::string > polygon_names;
            const auto vertex_attributes = stored_attributes(
                surface.vertex_attribute_manager(), vertex_names );
            const auto polygon_attributes = stored_attributes(
                surface.polygon_attribute_manager(), polygon_names );
            // Looks at storable attributes only: a surface whose attributes all have other value
            // types is written as version 1.
            const bool with_attributes =
                !vertex_attributes.empty() || !polygon_attributes.empty();

            ChecksummedWriter writer{ out };
            char header[HEADER_SIZE];
            std::memcpy( header, MAGIC, sizeof( MAGIC ) );
            store_le< std::uint32_t >( header + 8,
                with_attributes ? ATTRIBUTES_VERSION : PLAIN_VERSION );
            store_le< std::uint32_t >( header + 12, d );
            store_le< std::uint32_t >( header + 16, surface.nb_vertices() );
            store_le< std::uint32_t >( header + 20, surface.nb_polygons() );
            // Sent through the writer, not directly to `out`, so that the checksum covers the
            // header too.
            writer.write( header, sizeof( header ) );
            // Positions and triangles through a local block: the loop keeps
            // its position in a register.
            char block[1 << 15];
            size_t used = 0;
            // The argument's type sets the stored width, so callers must pass exactly the type the
            // reader loads: double for coordinates, std::uint32_t for indices.
            const auto put = [&]( auto value ) {
                if( used + sizeof( value ) > sizeof( block ) )
                {
                    writer.write( block, used );
                    used = 0;
                }
                store_le( block + used, value );
                used += sizeof( value );
            };
            for( const auto& point : surface.points() )
            {
                for( const auto value : point.values() )
                {
                    put( value );
                }
            }
            const auto nb_triangles = surface.nb_polygons();
            // Triangles are written in polygon order, which ties value e of a polygon attribute to
            // triangle e when reading.
            for( index_t t = 0; t < nb_triangles; t++ )
            {
                for( const auto vertex : surface.triangle_vertices( t ) )
                {
                    put( std::uint32_t{ vertex } );
                }
            }
            // Empties the local block before the attributes use the writer's own buffer; later,
            // the last geometry bytes would land behind them or be lost.
            writer.write( block, used );
            if( with_attributes )
            {
                const auto file = absl::StrCat( out.context(), " ", out.path(), ": " );
                // The address of the list tells which section is being written, and with it the
                // element count and the word used in messages.
                for( const auto* section : { &vertex_attributes, &polygon_attributes } )
                {
                    const auto nb_elements = section == &vertex_attributes
                                                 ? surface.nb_vertices()
                                                 : surface.nb_polygons();
                    // Written even when the section is empty: a surface with polygon attributes
                    // only still stores a vertex count of 0, part of the 8 bytes read_native
                    // expects.
                    writer.put< std::uint32_t >(
                        static_cast< std::uint32_t >( section->size() ) );
                    const char* element =
                        section == &vertex_attributes ? "vertex" : "polygon";
                    for( const auto& attribute : *section )
                    {
                        write_attribute(
                            writer, attribute, file, element, nb_elements );
                    }
                }
            }
            // Must come last, as it flushes the buffered attribute bytes and appends the checksum.
            writer.finish();
        }

        // The template is defined in a source file, so only the dimensions instantiated here can
        // be linked from elsewhere.
        template void write_native( const TriangulatedSurface< 2 >&, AtomicFileWriter& );
        template void write_native( const TriangulatedSurface< 3 >&, AtomicFileWriter& );
    } // namespace detail

    template < index_t d >
    void save_triangulated_surface(
        const TriangulatedSurface< d >& surface, absl::string_view filename )
    {
        constexpr absl::string_view CONTEXT = "[save_triangulated_surface]";
        AtomicFileWriter out{ filename, CONTEXT };
        detail::write_native( surface, out );
        // Reached only when write_native returned normally; an exception, for instance for a
        // non-finite attribute value, leaves the output uncommitted.
        out.commit();
    }

    // Stops at the checked arrays without building a mesh. `name` is used only in error messages;
    // no file is opened.
    template < index_t d >
    SurfaceArrays parse_triangulated_surface(
        absl::string_view bytes, absl::string_view name )
    {
        return detail::read_native(
            bytes, name, "[parse_triangulated_surface]", d );
    }

    template < index_t d >
    TriangulatedSurface< d > load_triangulated_surface( absl::string_view filename )
    {
        constexpr absl::string_view CONTEXT = "[load_triangulated_surface]";
        // Has to stay alive during read_native, which works on a view of these bytes; the returned
        // arrays hold their own copies.
        const auto bytes = detail::read_file( filename, CONTEXT );
        return build_triangulated_surface< d >(
            detail::read_native( bytes, filename, CONTEXT, d ) );
    }

    template void save_triangulated_surface(
        const TriangulatedSurface< 2 >&, absl::string_view );
    template void save_triangulated_surface(
        const TriangulatedSurface< 3 >&, absl::string_view );
    template SurfaceArrays parse_triangulated_surface< 2 >(
        absl::string_view, absl::string_view );
    template SurfaceArrays parse_triangulated_surface< 3 >(
        absl::string_view, absl::string_view );
    template TriangulatedSurface< 2 > load_triangulated_surface< 2 >(
        absl::string_view );
    template TriangulatedSurface< 3 > load_triangulated_surface< 3 >(
        absl::string_view );
} // namespace quarn
