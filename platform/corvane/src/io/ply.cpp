#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <absl/strings/match.h>
#include <absl/types/optional.h>

#include "byte_order.hpp"
#include "file_access.hpp"
#include "formats.hpp"
#include "text_reader.hpp"
#include "triangle_collector.hpp"

namespace
{
    using quarn::index_t;
    using quarn::detail::quote_token;

    enum class Type : std::uint8_t
    {
        INT8,
        UINT8,
        INT16,
        UINT16,
        INT32,
        UINT32,
        FLOAT32,
        FLOAT64
    };

    absl::optional< Type > parse_type( absl::string_view name )
    {
        struct Entry
        {
            absl::string_view name;
            Type type;
        };
        static constexpr Entry TYPES[] = { { "char", Type::INT8 },
            { "int8", Type::INT8 }, { "uchar", Type::UINT8 },
            { "uint8", Type::UINT8 }, { "short", Type::INT16 },
            { "int16", Type::INT16 }, { "ushort", Type::UINT16 },
            { "uint16", Type::UINT16 }, { "int", Type::INT32 },
            { "int32", Type::INT32 }, { "uint", Type::UINT32 },
            { "uint32", Type::UINT32 }, { "float", Type::FLOAT32 },
            { "float32", Type::FLOAT32 }, { "double", Type::FLOAT64 },
            { "float64", Type::FLOAT64 } };
        for( const auto& entry : TYPES )
        {
            if( entry.name == name )
            {
                return entry.type;
            }
        }
        return absl::nullopt;
    }

    size_t type_size( Type type )
    {
        switch( type )
        {
        case Type::INT8:
        case Type::UINT8:
            return 1;
        case Type::INT16:
        case Type::UINT16:
            return 2;
        case Type::INT32:
        case Type::UINT32:
        case Type::FLOAT32:
            return 4;
        case Type::FLOAT64:
            return 8;
        }
        return 0;
    }

    bool is_integer( Type type )
    {
        return type != Type::FLOAT32 && type != Type::FLOAT64;
    }

    double load_number( const char* data, Type type, bool little )
    {
        using quarn::detail::load;
        switch( type )
        {
        case Type::INT8:
            return load< std::int8_t >( data, little );
        case Type::UINT8:
            return load< std::uint8_t >( data, little );
        case Type::INT16:
            return load< std::int16_t >( data, little );
        case Type::UINT16:
            return load< std::uint16_t >( data, little );
        case Type::INT32:
            return load< std::int32_t >( data, little );
        case Type::UINT32:
            return load< std::uint32_t >( data, little );
        case Type::FLOAT32:
            return load< float >( data, little );
        case Type::FLOAT64:
            return load< double >( data, little );
        }
        return 0;
    }

    // Integer types (at most 32 bits) are exact in a double; float types
    // are refused for counts and indices when the header is read.
    std::int64_t load_integer( const char* data, Type type, bool little )
    {
        return static_cast< std::int64_t >( load_number( data, type, little ) );
    }

    /// What the reader takes from a property; the rest is skipped.
    enum class Role : std::uint8_t
    {
        NONE,
        X,
        Y,
        Z,
        INDICES
    };

    struct Property
    {
        std::string name;
        Type type;
        bool is_list{ false };
        Type count_type{ Type::UINT8 };
        Role role{ Role::NONE };
    };

    struct Element
    {
        std::string name;
        std::uint64_t count{ 0 };
        std::vector< Property > properties;
    };

    enum class Format
    {
        ASCII,
        BINARY_LITTLE_ENDIAN,
        BINARY_BIG_ENDIAN
    };

    struct Header
    {
        Format format{ Format::ASCII };
        std::vector< Element > elements;
        std::uint64_t nb_vertices{ 0 };
    };

    Header read_header( quarn::detail::TextReader& reader )
    {
        if( !absl::StartsWith( reader.rest(), "ply\n" )
            && !absl::StartsWith( reader.rest(), "ply\r\n" ) )
        {
            reader.fail( "not a PLY file (no 'ply' line)" );
        }
        reader.skip_line();
        Header header;
        bool has_format = false;
        const auto next = [&reader]( absl::string_view what ) {
            const auto token = reader.next_token_in_line();
            if( token.empty() )
            {
                reader.fail( "missing ", what );
            }
            return token;
        };
        while( true )
        {
            if( reader.at_end() )
            {
                reader.fail( "header has no 'end_header' line" );
            }
            const auto keyword = reader.next_token_in_line();
            if( keyword == "end_header" )
            {
                reader.skip_line();
                break;
            }
            if( keyword == "format" )
            {
                const auto format = next( "format" );
                if( format == "ascii" )
                {
                    header.format = Format::ASCII;
                }
                else if( format == "binary_little_endian" )
                {
                    header.format = Format::BINARY_LITTLE_ENDIAN;
                }
                else if( format == "binary_big_endian" )
                {
                    header.format = Format::BINARY_BIG_ENDIAN;
                }
                else
                {
                    reader.fail( "unknown format ", quote_token( format ) );
                }
                has_format = true;
            }
            else if( keyword == "element" )
            {
                Element element;
                element.name = std::string{ next( "element name" ) };
                const auto count =
                    reader.to_integer( next( "element count" ), "element count" );
                if( count < 0 )
                {
                    reader.fail( "negative element count ", count );
                }
                element.count = static_cast< std::uint64_t >( count );
                header.elements.push_back( std::move( element ) );
            }
            else if( keyword == "property" )
            {
                if( header.elements.empty() )
                {
                    reader.fail( "property before any element" );
                }
                Property property;
                const auto type_name = next( "property type" );
                const auto parse = [&reader]( absl::string_view name ) {
                    const auto type = parse_type( name );
                    if( !type )
                    {
                        reader.fail(
                            "unknown property type ", quote_token( name ) );
                    }
                    return type.value();
                };
                if( type_name == "list" )
                {
                    property.is_list = true;
                    property.count_type = parse( next( "list count type" ) );
                    if( !is_integer( property.count_type ) )
                    {
                        reader.fail( "list count type must be an integer type" );
                    }
                    property.type = parse( next( "list item type" ) );
                }
                else
                {
                    property.type = parse( type_name );
                }
                property.name = std::string{ next( "property name" ) };
                header.elements.back().properties.push_back(
                    std::move( property ) );
            }
            else if( keyword != "comment" && keyword != "obj_info" )
            {
                reader.fail(
                    "unknown header line starting with ", quote_token( keyword ) );
            }
            reader.skip_line();
        }
        if( !has_format )
        {
            reader.fail( "header has no 'format' line" );
        }
        return header;
    }

    /// Marks the properties the reader takes: x, y, z of the first "vertex"
    /// element, the vertex index list of the first "face" element.
    void assign_roles( Header& header, quarn::detail::TextReader& reader )
    {
        bool has_vertices = false;
        bool has_faces = false;
        for( auto& element : header.elements )
        {
            if( element.name == "vertex" && !has_vertices )
            {
                has_vertices = true;
                header.nb_vertices = element.count;
                int found = 0;
                for( auto& property : element.properties )
                {
                    const Role role = property.name == "x"   ? Role::X
                                      : property.name == "y" ? Role::Y
                                      : property.name == "z" ? Role::Z
                                                             : Role::NONE;
                    if( role == Role::NONE )
                    {
                        continue;
                    }
                    if( property.is_list )
                    {
                        reader.fail( "vertex property ", property.name,
                            " is a list" );
                    }
                    property.role = role;
                    found++;
                }
                if( found != 3 && element.count > 0 )
                {
                    reader.fail( "vertex element needs properties x, y and z" );
                }
            }
            else if( element.name == "face" && !has_faces )
            {
                has_faces = true;
                for( auto& property : element.properties )
                {
                    if( property.name == "vertex_indices"
                        || property.name == "vertex_index" )
                    {
                        if( !property.is_list || !is_integer( property.type ) )
                        {
                            reader.fail( "face property ", property.name,
                                " must be a list of integers" );
                        }
                        property.role = Role::INDICES;
                        break;
                    }
                }
                const bool has_indices = std::any_of( element.properties.begin(),
                    element.properties.end(), []( const Property& property ) {
                        return property.role == Role::INDICES;
                    } );
                if( !has_indices && element.count > 0 )
                {
                    reader.fail( "face element has no vertex_indices list" );
                }
            }
        }
        if( header.nb_vertices >= quarn::NO_ID )
        {
            reader.fail( "too many vertices: ", header.nb_vertices );
        }
    }

    /// Least number of bytes one row of the element takes.
    std::uint64_t least_row_size( const Element& element, Format format )
    {
        std::uint64_t size = 0;
        for( const auto& property : element.properties )
        {
            // A token and a separator in text; a value (or a list count,
            // the list being possibly empty) in binary.
            size += format == Format::ASCII
                        ? 2
                        : type_size( property.is_list ? property.count_type
                                                      : property.type );
        }
        return size;
    }

    void check_sizes( const Header& header,
        quarn::detail::TextReader& reader,
        size_t data_size )
    {
        // A final token needs no separator.
        std::uint64_t left = data_size + ( header.format == Format::ASCII );
        for( const auto& element : header.elements )
        {
            const auto row = least_row_size( element, header.format );
            if( row != 0 && element.count > left / row )
            {
                reader.fail( "header announces ", element.count, " ",
                    element.name, " elements, more than the ", data_size,
                    " bytes of data can hold" );
            }
            left -= element.count * row;
        }
    }

    /// Receives the values of the properties that have a role.
    class RowSink
    {
    public:
        RowSink( quarn::SurfaceArrays& arrays, std::uint64_t nb_vertices )
            : arrays_( arrays ), triangles_( arrays ), nb_vertices_( nb_vertices )
        {
        }

        void start_row()
        {
            polygon_.clear();
        }
        void set_coordinate( Role role, double value )
        {
            position_[static_cast< int >( role ) - static_cast< int >( Role::X )] =
                value;
        }
        void end_vertex()
        {
            arrays_.coordinates.insert(
                arrays_.coordinates.end(), position_, position_ + 3 );
        }
        /// False when the index is out of range.
        bool add_index( std::int64_t index )
        {
            if( index < 0
                || static_cast< std::uint64_t >( index ) >= nb_vertices_ )
            {
                return false;
            }
            polygon_.push_back( static_cast< index_t >( index ) );
            return true;
        }
        size_t polygon_size() const
        {
            return polygon_.size();
        }
        void end_face()
        {
            triangles_.add_polygon( polygon_.data(), polygon_.size() );
        }
        quarn::detail::TriangleCollector& triangles()
        {
            return triangles_;
        }

    private:
        quarn::SurfaceArrays& arrays_;
        quarn::detail::TriangleCollector triangles_;
        std::uint64_t nb_vertices_;
        double position_[3]{ 0, 0, 0 };
        std::vector< index_t > polygon_;
    };

    void read_ascii_data( const Header& header,
        quarn::detail::TextReader& reader,
        RowSink& sink )
    {
        for( const auto& element : header.elements )
        {
            if( element.properties.empty() )
            {
                continue;
            }
            const auto token_of = [&]( std::uint64_t row ) {
                const auto token = reader.next_token();
                if( token.empty() )
                {
                    reader.fail( "unexpected end of file in ", element.name,
                        " ", row, " of ", element.count );
                }
                return token;
            };
            for( std::uint64_t row = 0; row < element.count; row++ )
            {
                sink.start_row();
                bool is_face = false;
                bool is_vertex = false;
                for( const auto& property : element.properties )
                {
                    if( !property.is_list )
                    {
                        const auto token = token_of( row );
                        if( property.role != Role::NONE )
                        {
                            sink.set_coordinate( property.role,
                                reader.to_coordinate( token, "vertex" ) );
                            is_vertex = true;
                        }
                        continue;
                    }
                    const auto size =
                        reader.to_integer( token_of( row ), "list size" );
                    if( size < 0
                        || static_cast< std::uint64_t >( size )
                               > reader.bytes_left() / 2 + 1 )
                    {
                        reader.fail( element.name, " ", row, ": list of ",
                            size, " items" );
                    }
                    for( std::int64_t i = 0; i < size; i++ )
                    {
                        const auto token = token_of( row );
                        if( property.role != Role::INDICES )
                        {
                            continue;
                        }
                        const auto index =
                            reader.to_integer( token, "face vertex" );
                        if( !sink.add_index( index ) )
                        {
                            reader.fail( element.name, " ", row,
                                ": vertex index ", index, " out of range (",
                                header.nb_vertices, " vertices)" );
                        }
                    }
                    is_face = is_face || property.role == Role::INDICES;
                }
                if( is_vertex )
                {
                    sink.end_vertex();
                }
                if( is_face )
                {
                    if( sink.polygon_size() < 3 )
                    {
                        reader.fail( element.name, " ", row, " has ",
                            sink.polygon_size(), " vertices" );
                    }
                    sink.end_face();
                }
            }
        }
    }

    void read_binary_data( const Header& header,
        absl::string_view data,
        absl::string_view name,
        absl::string_view context,
        RowSink& sink )
    {
        const bool little = header.format == Format::BINARY_LITTLE_ENDIAN;
        const char* cursor = data.data();
        const char* const end = data.data() + data.size();
        for( const auto& element : header.elements )
        {
            if( element.properties.empty() )
            {
                continue;
            }
            std::uint64_t row = 0;
            const auto fail = [&]( const auto&... problem ) {
                throw quarn::CorvaneException( context, " ", name, ", ",
                    element.name, " ", row, ": ", problem... );
            };
            for( ; row < element.count; row++ )
            {
                sink.start_row();
                bool is_face = false;
                bool is_vertex = false;
                for( const auto& property : element.properties )
                {
                    if( !property.is_list )
                    {
                        const auto size = type_size( property.type );
                        if( static_cast< size_t >( end - cursor ) < size )
                        {
                            fail( "unexpected end of file" );
                        }
                        if( property.role != Role::NONE )
                        {
                            const double value =
                                load_number( cursor, property.type, little );
                            if( !std::isfinite( value ) )
                            {
                                fail( "non-finite coordinate" );
                            }
                            sink.set_coordinate( property.role, value );
                            is_vertex = true;
                        }
                        cursor += size;
                        continue;
                    }
                    const auto count_size = type_size( property.count_type );
                    if( static_cast< size_t >( end - cursor ) < count_size )
                    {
                        fail( "unexpected end of file" );
                    }
                    const auto count =
                        load_integer( cursor, property.count_type, little );
                    cursor += count_size;
                    const auto item_size = type_size( property.type );
                    if( count < 0
                        || static_cast< std::uint64_t >( count )
                               > static_cast< size_t >( end - cursor )
                                     / item_size )
                    {
                        fail( "list of ", count, " items runs past the end "
                                                 "of the file" );
                    }
                    if( property.role == Role::INDICES )
                    {
                        for( std::int64_t i = 0; i < count; i++ )
                        {
                            const auto index =
                                load_integer( cursor, property.type, little );
                            if( !sink.add_index( index ) )
                            {
                                fail( "vertex index ", index,
                                    " out of range (", header.nb_vertices,
                                    " vertices)" );
                            }
                            cursor += item_size;
                        }
                        is_face = true;
                    }
                    else
                    {
                        cursor += static_cast< size_t >( count ) * item_size;
                    }
                }
                if( is_vertex )
                {
                    sink.end_vertex();
                }
                if( is_face )
                {
                    if( sink.polygon_size() < 3 )
                    {
                        fail( "face with ", sink.polygon_size(), " vertices" );
                    }
                    sink.end_face();
                }
            }
        }
    }

    std::uint64_t element_count( const Header& header, absl::string_view name )
    {
        for( const auto& element : header.elements )
        {
            if( element.name == name )
            {
                return element.count;
            }
        }
        return 0;
    }
} // namespace

namespace quarn
{
    namespace detail
    {
        SurfaceArrays read_ply( absl::string_view content,
            absl::string_view name,
            absl::string_view context )
        {
            TextReader reader{ content, name, context };
            auto header = read_header( reader );
            assign_roles( header, reader );
            check_sizes( header, reader, reader.bytes_left() );

            SurfaceArrays arrays;
            arrays.coordinates.reserve( 3 * header.nb_vertices );
            arrays.triangles.reserve( 3 * element_count( header, "face" ) );
            RowSink sink{ arrays, header.nb_vertices };
            if( header.format == Format::ASCII )
            {
                read_ascii_data( header, reader, sink );
            }
            else
            {
                read_binary_data( header, reader.rest(), name, context, sink );
            }
            sink.triangles().finish( name, context );
            return arrays;
        }

        void write_ply(
            const TriangulatedSurface< 3 >& surface, AtomicFileWriter& out )
        {
            const bool wide = surface.nb_vertices()
                              > static_cast< index_t >(
                                  std::numeric_limits< std::int32_t >::max() );
            out.write( absl::StrCat( "ply\nformat binary_little_endian 1.0\n",
                "element vertex ", surface.nb_vertices(),
                "\nproperty double x\nproperty double y\nproperty double z\n",
                "element face ", surface.nb_polygons(),
                "\nproperty list uchar ", wide ? "uint" : "int",
                " vertex_indices\nend_header\n" ) );
            char vertex[24];
            for( const auto& point : surface.points() )
            {
                for( int i = 0; i < 3; i++ )
                {
                    store_le< double >( vertex + 8 * i, point.value( i ) );
                }
                out.write( vertex, sizeof( vertex ) );
            }
            char face[13];
            face[0] = 3;
            for( index_t t = 0; t < surface.nb_polygons(); t++ )
            {
                const auto v = surface.triangle_vertices( t );
                for( int i = 0; i < 3; i++ )
                {
                    store_le< std::uint32_t >( face + 1 + 4 * i, v[i] );
                }
                out.write( face, sizeof( face ) );
            }
        }
    } // namespace detail
} // namespace quarn
