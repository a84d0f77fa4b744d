// PLY, text or binary of either byte order. Of the first "vertex" element:
// x y z into the positions; nx ny nz into "normal"; red green blue [alpha]
// (or diffuse_red ...) into "color", integers over 0-255 (ushort over
// 0-65535), floats in [0, 1]; s t, u v, texture_u texture_v or texture_s
// texture_t (the first pair present) into "texcoord"; every other number
// property into a double attribute of its own name. Lists there are skipped,
// unless named as one of the above. Of the first "face" element the
// vertex_indices (or vertex_index) list, cut into fans. Other elements and
// properties are skipped. Text values of float properties read as floats.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <absl/strings/match.h>
#include <absl/types/optional.h>

#include "byte_order.hpp"
#include "file_access.hpp"
#include "file_attributes.hpp"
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

    // Both spellings of a type, such as "uchar" and "uint8", give the same value. An unknown name
    // gives nullopt, which read_header() turns into an error that quotes it.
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

    // Bytes of one value in a binary file. The binary reader moves its cursor by this and divides
    // by it to check list lengths, so it must not be 0 for a type that parse_type() can return.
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

    // Defined by exclusion: a new floating-point type added to Type has to be listed here, or it
    // would be accepted for list counts and face indices.
    bool is_integer( Type type )
    {
        return type != Type::FLOAT32 && type != Type::FLOAT64;
    }

    // Reads one binary value in the byte order of the file, given by `little`, and widens it to
    // double. It checks no bounds: the caller must have made sure that type_size( type ) bytes are
    // left.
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
        // X, Y and Z have to stay consecutive and in this order, because the code subtracts
        // Role::X from a role to get the axis 0, 1 or 2.
        X,
        Y,
        Z,
        INDICES,
        ATTRIBUTE
    };

    // One "property" line of the header. read_header() fills the name and the types,
    // assign_roles() the rest; a property nobody claims keeps Role::NONE, and its values are
    // passed over.
    struct Property
    {
        std::string name;
        Type type;
        bool is_list{ false };
        // Used for lists only; `type` is then the type of the items.
        Type count_type{ Type::UINT8 };
        Role role{ Role::NONE };
        // ATTRIBUTE: the column and component the value goes to; colours
        // are checked against [0, color_range] and divided by it.
        index_t column{ 0 };
        index_t component{ 0 };
        // 0 means the value is not a colour and is stored as read, without check or division.
        double color_range{ 0 };
    };

    // The properties stand in header order, which is the order of their values in each row.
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
        // In header order, which is also the order of the data, so elements that are not used must
        // be kept too: their rows have to be passed over to reach the next ones.
        std::vector< Element > elements;
        // The count of the first "vertex" element. It stays 0 without one, and any face index is
        // then out of range.
        std::uint64_t nb_vertices{ 0 };
        /// Vertex attributes, filled by the rows of the vertex element.
        std::vector< quarn::detail::AttributeColumn > columns;
    };

    // Parses the header line by line and leaves the reader on the first byte after the
    // "end_header" line, where the data starts. It only records what is declared; what the
    // properties are used for is decided in assign_roles().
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
        // Takes tokens from the current line only, so a cut-off line is reported instead of
        // borrowing its missing part from the next one.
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
            // Ends the loop when "end_header" never comes.
            if( reader.at_end() )
            {
                reader.fail( "header has no 'end_header' line" );
            }
            const auto keyword = reader.next_token_in_line();
            if( keyword == "end_header" )
            {
                // Moves past the line end before leaving. In a binary file the next byte is
                // already data, so nothing more may be skipped.
                reader.skip_line();
                break;
            }
            if( keyword == "format" )
            {
                // Only the name of the format is looked at; the version number after it goes with
                // the rest of the line.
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
                // Tracked apart because header.format starts as ASCII, so its value can't show
                // that the line was missing.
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
                // A property belongs to the latest element line, and back() below needs one to
                // exist.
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
                // "property list uchar int vertex_indices" gives count type UINT8, item type INT32
                // and then the name. A plain property has its type right where the word "list"
                // would be.
                if( type_name == "list" )
                {
                    property.is_list = true;
                    property.count_type = parse( next( "list count type" ) );
                    // A floating-point count is refused here, since load_integer() counts on
                    // integer types.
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
                // A blank line ends up here too, with an empty keyword.
                reader.fail(
                    "unknown header line starting with ", quote_token( keyword ) );
            }
            // Drops what the branch did not use, such as the text of a comment.
            reader.skip_line();
        }
        if( !has_format )
        {
            reader.fail( "header has no 'format' line" );
        }
        return header;
    }

    /// Properties read together into one attribute, in component order; the
    /// first family whose mandatory names are all present is taken.
    struct AttributeGroup
    {
        // Name of the column the values go to, whatever names the file uses for its properties.
        absl::string_view attribute;
        // In order of preference: the first complete family wins, even if the file has another.
        std::vector< std::vector< absl::string_view > > families;
        /// Trailing names of a family that may be absent (alpha).
        size_t optional;
    };

    // The order of the groups also sets the order of the first columns, since
    // assign_vertex_roles() goes through them one by one. The table is built once, on the first
    // call.
    const std::vector< AttributeGroup >& attribute_groups()
    {
        static const std::vector< AttributeGroup > groups{
            { quarn::file_attribute::NORMAL, { { "nx", "ny", "nz" } }, 0 },
            { quarn::file_attribute::COLOR,
                { { "red", "green", "blue", "alpha" },
                    { "diffuse_red", "diffuse_green", "diffuse_blue",
                        "diffuse_alpha" } },
                1 },
            { quarn::file_attribute::TEXCOORD,
                { { "s", "t" }, { "u", "v" }, { "texture_u", "texture_v" },
                    { "texture_s", "texture_t" } },
                0 },
        };
        return groups;
    }

    /// Largest colour value of an integer property type (the value is
    /// divided by it); 1 for floating-point types.
    double color_range( Type type )
    {
        switch( type )
        {
        case Type::UINT16:
            return 65535;
        case Type::FLOAT32:
        case Type::FLOAT64:
            return 1;
        // The remaining integer types, int and short included, are read over 0-255 as well: an int
        // property with 128 gives 128 / 255.
        default:
            return 255;
        }
    }

    /// Marks what the reader takes: of the first "vertex" element x, y, z,
    /// the attribute groups and every other number property (an attribute
    /// of its own name); of the first "face" element the index list.
    void assign_vertex_roles(
        Header& header, Element& element, quarn::detail::TextReader& reader )
    {
        header.nb_vertices = element.count;
        // The pointer leads into element.properties, so that vector must not grow or shrink in
        // this function. The search is linear, which is fine because it only runs for the few
        // fixed names.
        const auto find = [&element]( absl::string_view name ) -> Property* {
            for( auto& property : element.properties )
            {
                if( property.name == name )
                {
                    return &property;
                }
            }
            return nullptr;
        };
        // A role of the vertex element stands for a single number per row, so a list under one of
        // the known names is an error, while lists with other names are simply passed over.
        const auto take = [&reader]( Property& property, Role role ) {
            if( property.is_list )
            {
                reader.fail( "vertex property ", property.name,
                    " is a list, expected a number" );
            }
            property.role = role;
        };
        int found = 0;
        for( const auto role : { Role::X, Role::Y, Role::Z } )
        {
            const char* names[] = { "x", "y", "z" };
            auto* property = find(
                names[static_cast< int >( role ) - static_cast< int >( Role::X )] );
            if( property != nullptr )
            {
                take( *property, role );
                found++;
            }
        }
        // Each axis adds at most one, so 3 means that all are there. An element without rows may
        // lack them, as no position is ever read from it.
        if( found != 3 && element.count > 0 )
        {
            reader.fail( "vertex element needs properties x, y and z" );
        }
        // A hash set: a hostile header may list very many properties.
        absl::flat_hash_set< std::string > names;
        // find() returns the first match only, so a repeated name would leave its second property
        // without its place in the group. Such a header is refused.
        for( const auto& property : element.properties )
        {
            if( !names.insert( property.name ).second )
            {
                reader.fail( "vertex property ", property.name, " appears twice" );
            }
        }
        // From here on the set holds the names of columns instead of properties.
        names.clear();
        // Adds an empty column and returns its index. A clash can still happen although the
        // property names differ: a scalar property with the same name as the column made from nx,
        // ny and nz is refused.
        const auto add_column = [&]( absl::string_view name, index_t components ) {
            if( !names.emplace( name ).second )
            {
                reader.fail( "vertex property ", name,
                    " has the name of another vertex attribute" );
            }
            header.columns.push_back( { std::string{ name }, components, {} } );
            return static_cast< index_t >( header.columns.size() - 1 );
        };
        // The groups come before the loose properties, which then only get what the groups left
        // over.
        for( const auto& group : attribute_groups() )
        {
            for( const auto& family : group.families )
            {
                // For a colour 4 - 1 = 3 names must be present, for texture coordinates 2 - 0 = 2.
                const auto mandatory = family.size() - group.optional;
                std::vector< Property* > members;
                for( const auto name : family )
                {
                    auto* property = find( name );
                    if( property == nullptr )
                    {
                        // Stopping at the first gap keeps the members a prefix of the family, so
                        // that their position is their component. With red, green and alpha but no
                        // blue, only two are collected and the family is not taken.
                        break;
                    }
                    members.push_back( property );
                }
                if( members.size() < mandatory )
                {
                    // The members of an incomplete family keep Role::NONE and become attributes of
                    // their own below: nx and ny without nz give two scalar columns.
                    continue;
                }
                const auto column = add_column(
                    group.attribute, static_cast< index_t >( members.size() ) );
                for( index_t c = 0; c < members.size(); c++ )
                {
                    take( *members[c], Role::ATTRIBUTE );
                    members[c]->column = column;
                    members[c]->component = c;
                    if( group.attribute == quarn::file_attribute::COLOR )
                    {
                        // Set per property, so components of different types are each scaled by
                        // their own range.
                        members[c]->color_range = color_range( members[c]->type );
                    }
                }
                // Keeps a second family out of the same group. If a file has both s, t and u, v,
                // the first pair fills the texture coordinates, and u and v become scalar
                // attributes.
                break;
            }
        }
        for( auto& property : element.properties )
        {
            if( property.role == Role::NONE && !property.is_list )
            {
                property.role = Role::ATTRIBUTE;
                // The component stays 0 and color_range stays 0, so the values are stored
                // unscaled.
                property.column = add_column( property.name, 1 );
            }
        }
    }

    // Gives roles to the first element named "vertex" and the first named "face". Later ones with
    // these names keep Role::NONE throughout, so their rows are read over. Either may come first
    // in the header, because the vertex count is known before any data is read.
    void assign_roles( Header& header, quarn::detail::TextReader& reader )
    {
        bool has_vertices = false;
        bool has_faces = false;
        for( auto& element : header.elements )
        {
            if( element.name == "vertex" && !has_vertices )
            {
                has_vertices = true;
                assign_vertex_roles( header, element, reader );
            }
            else if( element.name == "face" && !has_faces )
            {
                has_faces = true;
                for( auto& property : element.properties )
                {
                    if( property.name == "vertex_indices"
                        || property.name == "vertex_index" )
                    {
                        // For a list, `type` is the type of the items, so this is what keeps
                        // floating-point indices out of load_integer().
                        if( !property.is_list || !is_integer( property.type ) )
                        {
                            reader.fail( "face property ", property.name,
                                " must be a list of integers" );
                        }
                        property.role = Role::INDICES;
                        // Only the first index list counts; a second one in the same element is
                        // skipped like other properties.
                        break;
                    }
                }
                const bool has_indices = std::any_of( element.properties.begin(),
                    element.properties.end(), []( const Property& property ) {
                        return property.role == Role::INDICES;
                    } );
                // A face element with no rows may lack the list, since nothing is read from it.
                if( !has_indices && element.count > 0 )
                {
                    reader.fail( "face element has no vertex_indices list" );
                }
            }
        }
        // Below NO_ID, a vertex index that passes RowSink::add_index() can be narrowed to index_t
        // without loss.
        if( header.nb_vertices >= quarn::NO_ID )
        {
            reader.fail( "too many vertices: ", header.nb_vertices );
        }
    }

    /// Least number of bytes one row of the element takes.
    std::uint64_t least_row_size( const Element& element, Format format )
    {
        // A vertex with three float properties takes at least 12 bytes in binary and 6 in text; a
        // face with a uchar-counted list at least 1 and 2.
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

    // Compares the announced counts with the size of the data before anything is allocated from
    // them. Each element uses up its share, so the elements have to fit together and not just one
    // by one.
    void check_sizes( const Header& header,
        quarn::detail::TextReader& reader,
        size_t data_size )
    {
        // A final token needs no separator.
        std::uint64_t left = data_size + ( header.format == Format::ASCII );
        for( const auto& element : header.elements )
        {
            const auto row = least_row_size( element, header.format );
            // Dividing instead of multiplying avoids an overflow with a huge count, and also
            // guarantees that the subtraction below can't wrap. With 100 bytes and rows of 12, up
            // to 8 elements pass. A row of 0 bytes comes from an element without properties, which
            // the readers skip.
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
        // For each row the readers call start_row(), then the setters, then end_vertex() or
        // end_face(). The sink refers to `arrays` and to the columns of `header`, so both must
        // outlive it, and the columns can only be moved away after the last row.
        RowSink( quarn::SurfaceArrays& arrays, Header& header )
            : arrays_( arrays ),
              columns_( header.columns ),
              triangles_( arrays ),
              nb_vertices_( header.nb_vertices )
        {
            for( auto& column : columns_ )
            {
                // Sized in advance, because set_attribute() writes by position: the properties of
                // a row may come in any order and feed several columns.
                column.values.resize( nb_vertices_ * column.components );
            }
        }

        void start_row()
        {
            // position_ needs no reset, as a vertex element with rows is required to have x, y and
            // z, and each row overwrites them.
            polygon_.clear();
        }
        void set_coordinate( Role role, double value )
        {
            position_[static_cast< int >( role ) - static_cast< int >( Role::X )] =
                value;
        }
        /// Checks, scales and keeps an attribute value; `fail` receives the
        /// problem when it is non-finite or a colour out of range.
        template < typename Fail >
        void set_attribute( const Property& property, double value, Fail fail )
        {
            // `fail` is expected to leave by an exception; if it returned, the refused value would
            // be stored below.
            if( !std::isfinite( value ) )
            {
                fail( "non-finite value of property ", property.name );
            }
            if( property.color_range != 0 )
            {
                // The range is tested on the value as written in the file, before the division. A
                // uchar of 51 then becomes 51 / 255 = 0.2.
                if( value < 0 || value > property.color_range )
                {
                    fail( "colour ", property.name, " ", value,
                        " out of range [0, ", property.color_range, "]" );
                }
                value /= property.color_range;
            }
            auto& column = columns_[property.column];
            // Values are grouped by vertex: green, component 1, of vertex 2 in a three-component
            // colour goes to 2 * 3 + 1 = 7.
            column.values[static_cast< size_t >( vertex_ ) * column.components
                          + property.component] = value;
        }
        // Has to be called after all values of the row, since set_attribute() uses vertex_ as the
        // index of the current row.
        void end_vertex()
        {
            arrays_.coordinates.insert(
                arrays_.coordinates.end(), position_, position_ + 3 );
            vertex_++;
        }
        /// False when the index is out of range.
        bool add_index( std::int64_t index )
        {
            // Returns the result instead of failing here because the readers know the element and
            // row for the message.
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
        // Expects at least 3 indices; both readers check polygon_size() first.
        void end_face()
        {
            triangles_.add_polygon( polygon_.data(), polygon_.size() );
        }
        // Gives read_ply() access to the collector, which it has to finish after the last row.
        quarn::detail::TriangleCollector& triangles()
        {
            return triangles_;
        }

    private:
        quarn::SurfaceArrays& arrays_;
        // Refers to the columns of the header, which read_ply() turns into the attributes of the
        // result.
        std::vector< quarn::detail::AttributeColumn >& columns_;
        quarn::detail::TriangleCollector triangles_;
        std::uint64_t nb_vertices_;
        // Index of the vertex row being filled, counted over the rows that end in end_vertex().
        std::uint64_t vertex_{ 0 };
        double position_[3]{ 0, 0, 0 };
        std::vector< index_t > polygon_;
    };

    // Reads the data token by token, following the properties of the header and not the line ends.
    // The values of unused elements are consumed as well, otherwise the next element would start
    // at the wrong token.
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
                // These follow the roles met in the row, not the name of the element, so a row
                // without any role adds neither a vertex nor a face.
                bool is_face = false;
                bool is_vertex = false;
                for( const auto& property : element.properties )
                {
                    if( !property.is_list )
                    {
                        // Taken before the role is looked at, because a skipped value must be
                        // consumed too. It is not parsed.
                        const auto token = token_of( row );
                        if( property.role == Role::NONE )
                        {
                            continue;
                        }
                        // Text of a float property reads as that float.
                        auto value = reader.to_double( token, "vertex" );
                        if( property.type == Type::FLOAT32 )
                        {
                            // Makes "0.1" the same value, about 0.100000001, that a binary file
                            // with a float property would give. A number beyond the float range
                            // becomes infinite and is refused by the checks for finite values
                            // below.
                            value = static_cast< float >( value );
                        }
                        if( property.role == Role::ATTRIBUTE )
                        {
                            // The sink knows only the property; the lambda puts the element and
                            // row in front of its message.
                            sink.set_attribute( property, value,
                                [&]( const auto&... problem ) {
                                    reader.fail( element.name, " ", row, ": ",
                                        problem... );
                                } );
                        }
                        else
                        {
                            if( !std::isfinite( value ) )
                            {
                                reader.fail( "non-finite coordinate ",
                                    quote_token( token ), " in vertex" );
                            }
                            sink.set_coordinate( property.role, value );
                        }
                        is_vertex = true;
                        continue;
                    }
                    const auto size =
                        reader.to_integer( token_of( row ), "list size" );
                    // Each item takes a character and a separator, the very last one perhaps no
                    // separator, hence the + 1. The check keeps an absurd size from starting the
                    // loop.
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
                        // The items of an unused list are consumed but not converted.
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
                    // Set for an empty list as well, so that a face of 0 vertices reaches the size
                    // check below instead of vanishing silently.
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

    // Walks the data with a cursor in the same way as read_ascii_data() does with tokens. Before
    // each load or step the bytes left are compared with the bytes needed, so the cursor never
    // passes `end`, and `end - cursor` can be cast to unsigned.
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
            // Declared outside the loop because `fail` captures it by reference and reports the
            // current row.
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
                        if( property.role == Role::ATTRIBUTE )
                        {
                            sink.set_attribute( property,
                                load_number( cursor, property.type, little ),
                                fail );
                            is_vertex = true;
                        }
                        else if( property.role != Role::NONE )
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
                    // Signed count types can give a negative count. The division avoids an
                    // overflow of count * item_size: with 10 bytes left, a list of 4-byte items
                    // can have at most 2. After this check the loop over the items needs no test
                    // of its own.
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
                        // Also set when the list is empty, which the check for fewer than 3
                        // vertices then reports.
                        is_face = true;
                    }
                    else
                    {
                        // Passes over an unused list in one step, which the check above allows.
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

    // Takes the first element of that name, the same one assign_roles() picks, and 0 if there is
    // none. It only serves to reserve memory.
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

    /// One vertex attribute as PLY properties; colours in `color_type`.
    struct PlyColumn
    {
        // Points to an attribute of the surface without owning it, so a layout must not outlive
        // its surface.
        const quarn::AttributeBase* attribute;
        quarn::detail::AttributeKind kind;
        // One name per component, in component order. Its size is also the number of values
        // written per vertex.
        std::vector< std::string > properties;
        // Only meaningful when `kind` is COLOR.
        Type color_type{ Type::UINT8 };
    };

    /// A colour component as written: in [0, 1], which the reader checks
    /// (NaN is 0).
    double clamped_color( double value )
    {
        // The comparison is false for NaN as well as for negative values, so both take the 0.0
        // branch. Testing value < 0 instead would let NaN through.
        return value > 0 ? std::min( value, 1.0 ) : 0.0;
    }

    /// The smallest PLY type that holds every value of the colour exactly:
    /// uchar for a colour read as uchar (values k / 255), ushort for one
    /// read as ushort, float for float, else double.
    Type color_type( const quarn::AttributeBase& attribute, index_t nb_vertices )
    {
        // All three start as possible and are ruled out by the first value they can't hold; the
        // scan stops when none is left. A surface without vertices keeps uchar.
        bool bytes = true;
        bool shorts = true;
        bool floats = true;
        for( index_t v = 0; v < nb_vertices && ( bytes || shorts || floats ); v++ )
        {
            for( index_t i = 0; i < attribute.nb_items(); i++ )
            {
                // Clamped as in PlyRowWriter::color(), so the test is made on the value that is
                // really written.
                const auto value = clamped_color( attribute.generic_item_value(
                    v, static_cast< quarn::local_index_t >( i ) ) );
                // Repeats what writing and reading back does: scale, round, then divide as
                // RowSink::set_attribute() does. 0.2 gives 51 and 51 / 255 is 0.2 again. 0.5 gives
                // 127.5, rounded to 128, and 128 / 255 is not 0.5; ushort fails the same way, but
                // a float holds 0.5 exactly.
                bytes = bytes && std::round( value * 255 ) / 255 == value;
                shorts = shorts && std::round( value * 65535 ) / 65535 == value;
                floats = floats && static_cast< float >( value ) == value;
            }
        }
        // Tried from the smallest to the largest type, as several can fit at once: 0 and 1 are
        // exact in all of them.
        return bytes ? Type::UINT8 : shorts ? Type::UINT16 : floats ? Type::FLOAT32
                                                                  : Type::FLOAT64;
    }

    // Covers the types that color_type() returns. Anything else is named "double", so it must not
    // be used for other integer types.
    const char* type_name( Type type )
    {
        switch( type )
        {
        case Type::UINT8:
            return "uchar";
        case Type::UINT16:
            return "ushort";
        case Type::FLOAT32:
            return "float";
        default:
            return "double";
        }
    }

    /// The vertex properties written after x, y, z, in the attribute
    /// manager's order; normal, colour and texture coordinates take their
    /// usual names first, then each other attribute its own (blanks and
    /// control characters made '_'), unless the name is already taken.
    struct PlyLayout
    {
        // The header lines and the values of each vertex row both follow this order.
        std::vector< PlyColumn > columns;
        // Original names of the attributes that are left out, because their name is empty or one
        // of their property names is taken.
        std::vector< std::string > dropped;
    };

    // Works in two passes. The first reserves the usual names of normal, colour and texture
    // coordinates, the second names the other attributes. An attribute called "nx" therefore loses
    // to the normal even if it comes before it.
    PlyLayout ply_layout( const quarn::TriangulatedSurface< 3 >& surface )
    {
        using quarn::detail::AttributeKind;
        const auto attributes = quarn::detail::numeric_vertex_attributes( surface );
        // A hash set: a surface may have very many attributes.
        absl::flat_hash_set< std::string > taken{ "x", "y", "z" };
        // Parallel to `attributes`; the entries of the OTHER kind stay empty until the second
        // pass.
        std::vector< std::vector< std::string > > names( attributes.size() );
        for( size_t a = 0; a < attributes.size(); a++ )
        {
            const auto& attribute = attributes[a];
            switch( attribute.kind )
            {
            case AttributeKind::NORMAL:
                names[a] = { "nx", "ny", "nz" };
                break;
            case AttributeKind::COLOR:
                names[a] = { "red", "green", "blue", "alpha" };
                // A colour with 3 items loses the name "alpha".
                names[a].resize( attribute.items );
                break;
            case AttributeKind::TEXCOORD:
                // One of the pairs that attribute_groups() knows, so read_ply() recognises these
                // properties as texture coordinates again.
                names[a] = { "texture_u", "texture_v" };
                break;
            case AttributeKind::OTHER:
                continue;
            }
            taken.insert( names[a].begin(), names[a].end() );
        }
        PlyLayout layout;
        for( size_t a = 0; a < attributes.size(); a++ )
        {
            const auto& attribute = attributes[a];
            if( attribute.kind == AttributeKind::OTHER )
            {
                std::string base = attribute.name;
                for( auto& c : base )
                {
                    const auto byte = static_cast< unsigned char >( c );
                    // Header lines are split at blanks, so a name has to be a single token: "my
                    // attr" becomes "my_attr". Bytes outside ASCII are replaced one by one, so a
                    // letter that takes two bytes in UTF-8 becomes "__".
                    if( byte <= ' ' || byte >= 0x7f )
                    {
                        c = '_';
                    }
                }
                for( index_t i = 0; i < attribute.items; i++ )
                {
                    // An attribute "velocity" with 3 items gives velocity_0, velocity_1 and
                    // velocity_2.
                    names[a].push_back( attribute.items == 1
                                            ? base
                                            : absl::StrCat( base, "_", i ) );
                }
                // One taken name drops the whole attribute, so that no part of it is written
                // alone. Replacing characters can cause a clash as well: "a b" and "a_b" both
                // become "a_b", and the later one is dropped.
                const bool clash =
                    base.empty()
                    || std::any_of( names[a].begin(), names[a].end(),
                        [&taken]( const std::string& name ) {
                            return taken.contains( name );
                        } );
                if( clash )
                {
                    layout.dropped.push_back( attribute.name );
                    continue;
                }
                // Must come before the names are moved into the layout below.
                taken.insert( names[a].begin(), names[a].end() );
            }
            layout.columns.push_back(
                { attribute.attribute, attribute.kind, std::move( names[a] ) } );
            if( attribute.kind == AttributeKind::COLOR )
            {
                // Scans the values of the colour, and has to be known before the header is
                // written, as the type is declared there.
                layout.columns.back().color_type =
                    color_type( *attribute.attribute, surface.nb_vertices() );
            }
        }
        return layout;
    }

    [[noreturn]] void fail_single_precision(
        double value, index_t vertex, const char* what )
    {
        throw quarn::CorvaneException( "[export_triangulated_surface] vertex ",
            vertex, ": ", what, " ", value, " out of the single-precision range" );
    }

    /// The value as Real; an error when single precision cannot hold it.
    template < typename Real >
    Real to_real( double value, index_t vertex, const char* what )
    {
        if constexpr( std::is_same< Real, float >::value )
        {
            const auto stored = static_cast< float >( value );
            // Only a finite value that turns infinite is an error: 1e39 is beyond the float
            // maximum of about 3.4e38. NaN and infinity pass through unchanged, and the loss of
            // digits is accepted.
            if( std::isfinite( value ) && !std::isfinite( stored ) )
            {
                fail_single_precision( value, vertex, what );
            }
            return stored;
        }
        else
        {
            return value;
        }
    }

    /// Writes vertex and face rows, a row at a time: in text or binary, with
    /// positions, normals and texture coordinates as Real (float or double).
    template < bool ascii, typename Real >
    class PlyRowWriter
    {
    public:
        /// `max_row` is the most bytes a binary row takes.
        PlyRowWriter( quarn::AtomicFileWriter& out, size_t max_row )
            : out_( out ), binary_( max_row )
        {
        }

        void real( double value, index_t vertex, const char* what )
        {
            put( to_real< Real >( value, vertex, what ) );
        }
        // In text the byte is written as a number, so 200 gives the three characters "200".
        void byte( unsigned char value )
        {
            if( ascii )
            {
                separate();
                absl::StrAppend( &text_, static_cast< int >( value ) );
            }
            else
            {
                // No bounds are checked here or in put_binary(): the buffer has the size given to
                // the constructor, and a row must not exceed it.
                binary_[used_++] = static_cast< char >( value );
            }
        }
        // Stays a double even when Real is float, matching the "double" that write_ply() declares
        // for attributes of the OTHER kind.
        void number( double value )
        {
            put( value );
        }
        /// A colour component in [0, 1] as a value of that type.
        void color( double value, Type type )
        {
            value = clamped_color( value );
            // The type must be the one declared in the header for this column. The default case
            // writes a double, as type_name() names it.
            switch( type )
            {
            case Type::UINT8:
                byte( quarn::detail::color_byte( value ) );
                break;
            case Type::UINT16:
            {
                // The value is within [0, 1] after the clamp, so the result is at most 65535 and
                // fits the type.
                const auto scaled =
                    static_cast< std::uint16_t >( std::lround( value * 65535 ) );
                if( ascii )
                {
                    separate();
                    absl::StrAppend( &text_, scaled );
                }
                else
                {
                    put_binary< std::uint16_t >( scaled );
                }
                break;
            }
            case Type::FLOAT32:
                put( static_cast< float >( value ) );
                break;
            default:
                put( value );
            }
        }
        // Writes the vertex count 3 and the three indices. `wide` must be the same choice that
        // write_ply() declared in the header.
        void face( const std::array< index_t, 3 >& vertices, bool wide )
        {
            if( ascii )
            {
                // Adds no separator in front, since text_ is empty at the start of a row.
                absl::StrAppend( &text_, "3 ", vertices[0], " ", vertices[1],
                    " ", vertices[2] );
                return;
            }
            // The count is a single byte, as declared by "list uchar", followed by 3 * 4 bytes of
            // indices: 13 in all.
            binary_[used_++] = 3;
            for( const auto v : vertices )
            {
                if( wide )
                {
                    put_binary< std::uint32_t >( v );
                }
                else
                {
                    put_binary< std::int32_t >( static_cast< std::int32_t >( v ) );
                }
            }
        }
        // Hands the row to the output and empties the buffer, keeping its memory for the next row.
        // Without it the values of the next row would be added to this one.
        void end_row()
        {
            if( ascii )
            {
                text_.push_back( '\n' );
                out_.write( text_ );
                text_.clear();
            }
            else
            {
                out_.write( binary_.data(), used_ );
                used_ = 0;
            }
        }

    private:
        // T decides how the value is stored: 4 or 8 bytes in binary, append_float() or
        // append_double() in text. A call must therefore pass exactly the type that the header
        // declares.
        template < typename T >
        void put( T value )
        {
            if( ascii )
            {
                separate();
                if constexpr( std::is_same< T, float >::value )
                {
                    quarn::append_float( text_, value );
                }
                else
                {
                    quarn::append_double( text_, value );
                }
            }
            else
            {
                put_binary< T >( value );
            }
        }
        template < typename T >
        void put_binary( T value )
        {
            // Little-endian on any machine, because write_ply() announces binary_little_endian.
            quarn::detail::store_le< T >( binary_.data() + used_, value );
            used_ += sizeof( T );
        }
        // Puts a blank before each value except the first of a row, so no line starts or ends with
        // one.
        void separate()
        {
            if( !text_.empty() )
            {
                text_.push_back( ' ' );
            }
        }

        quarn::AtomicFileWriter& out_;
        std::string text_;
        std::vector< char > binary_;
        // Bytes of binary_ filled by the current row; the rest of the buffer is not written.
        size_t used_{ 0 };
    };

    /// Whether face indices need uint rather than int.
    bool wide_indices( const quarn::TriangulatedSurface< 3 >& surface )
    {
        // Up to 2147483647 vertices the largest index is 2147483646, which an int holds. Keeping
        // int as the normal case means uint appears only in very large files.
        return surface.nb_vertices()
               > static_cast< index_t >( std::numeric_limits< std::int32_t >::max() );
    }

    // Writes the data that belongs to the header of write_ply(): all vertices, then all faces,
    // with types and order as declared there. Both functions have to be changed together, as a
    // reader finds the values only through the header.
    template < bool ascii, typename Real >
    void write_ply_rows( const quarn::TriangulatedSurface< 3 >& surface,
        const PlyLayout& layout,
        quarn::AtomicFileWriter& out )
    {
        using quarn::detail::AttributeKind;
        const bool wide = wide_indices( surface );
        // Face rows take 13 bytes; vertex rows at most 8 per value.
        size_t nb_values = 3;
        // Counts each value as a double, the widest type used. A position, a normal and a colour
        // of 4 make 10 values and a buffer of 80 bytes.
        for( const auto& column : layout.columns )
        {
            nb_values += column.properties.size();
        }
        PlyRowWriter< ascii, Real > row{ out, std::max< size_t >( 13, 8 * nb_values ) };
        // Binary rows of positions only, and binary faces, the most common
        // and largest files, go straight to the output.
        if( !ascii && layout.columns.empty() )
        {
            // Counted along with the points only to name the vertex in the error of to_real().
            index_t v = 0;
            for( const auto& point : surface.points() )
            {
                // 12 bytes for float and 24 for double, with no padding between vertices.
                char vertex[3 * sizeof( Real )];
                for( index_t i = 0; i < 3; i++ )
                {
                    quarn::detail::store_le< Real >( vertex + sizeof( Real ) * i,
                        to_real< Real >( point.value( i ), v, "coordinate" ) );
                }
                out.write( vertex, sizeof( vertex ) );
                v++;
            }
        }
        else
        {
            for( index_t v = 0; v < surface.nb_vertices(); v++ )
            {
                const auto& point = surface.point( v );
                for( index_t i = 0; i < 3; i++ )
                {
                    row.real( point.value( i ), v, "coordinate" );
                }
                for( const auto& column : layout.columns )
                {
                    // Taken from the property names, which also produced the header lines, so a
                    // row has exactly as many values as declared.
                    const auto items = static_cast< index_t >( column.properties.size() );
                    for( index_t i = 0; i < items; i++ )
                    {
                        const auto value = column.attribute->generic_item_value(
                            v, static_cast< quarn::local_index_t >( i ) );
                        switch( column.kind )
                        {
                        case AttributeKind::COLOR:
                            row.color( value, column.color_type );
                            break;
                        case AttributeKind::OTHER:
                            // Not affected by the choice of float positions.
                            row.number( value );
                            break;
                        default:
                            // Normals and texture coordinates share the type of the positions, so
                            // they can also fail the single-precision range check.
                            row.real( value, v, "attribute value" );
                        }
                    }
                }
                row.end_row();
            }
        }
        // Text files and wide indices are left to the general loop at the end.
        if( !ascii && !wide )
        {
            // One byte for the count and three indices of 4 bytes at offsets 1, 5 and 9. The count
            // is the same for each triangle and is set once.
            char face[13];
            face[0] = 3;
            const auto nb_triangles = surface.nb_polygons();
            for( index_t t = 0; t < nb_triangles; t++ )
            {
                const auto vertices = surface.triangle_vertices( t );
                for( size_t i = 0; i < 3; i++ )
                {
                    quarn::detail::store_le< std::int32_t >(
                        face + 1 + 4 * i, static_cast< std::int32_t >( vertices[i] ) );
                }
                out.write( face, sizeof( face ) );
            }
            // The faces are complete; going on would write them a second time.
            return;
        }
        for( index_t t = 0; t < surface.nb_polygons(); t++ )
        {
            row.face( surface.triangle_vertices( t ), wide );
            row.end_row();
        }
    }
} // namespace

namespace quarn
{
    namespace detail
    {
        // The order of the steps matters: the roles need the whole header, the size check has to
        // precede the allocations, and the columns can only be moved out when the sink is done
        // with them.
        SurfaceArrays read_ply( absl::string_view content,
            absl::string_view name,
            absl::string_view context )
        {
            TextReader reader{ content, name, context };
            auto header = read_header( reader );
            assign_roles( header, reader );
            // Bounds the two reservations below and the columns that RowSink allocates.
            check_sizes( header, reader, reader.bytes_left() );

            SurfaceArrays arrays;
            arrays.coordinates.reserve( 3 * header.nb_vertices );
            // Exact when all faces are triangles. Larger polygons give more triangles, and the
            // vector then grows as needed.
            arrays.triangles.reserve( 3 * element_count( header, "face" ) );
            RowSink sink{ arrays, header };
            if( header.format == Format::ASCII )
            {
                read_ascii_data( header, reader, sink );
            }
            else
            {
                // After read_header(), rest() begins with the first data byte. From there on the
                // binary reader uses its own cursor and the text reader is not advanced.
                read_binary_data( header, reader.rest(), name, context, sink );
            }
            sink.triangles().finish( name, context );
            for( auto& column : header.columns )
            {
                arrays.vertex_attributes.push_back(
                    to_vertex_attribute( std::move( column ) ) );
            }
            return arrays;
        }

        // Builds the same layout as write_ply(), so the list is exactly what that function would
        // leave out for this surface. This includes the scan for the colour type.
        std::vector< std::string > ply_dropped_attributes(
            const TriangulatedSurface< 3 >& surface )
        {
            return ply_layout( surface ).dropped;
        }

        void write_ply( const TriangulatedSurface< 3 >& surface,
            const SurfaceExportOptions& options,
            AtomicFileWriter& out )
        {
            const bool wide = wide_indices( surface );
            // Computed before the header and passed on to the rows, so that both use the same
            // columns and colour types.
            const auto layout = ply_layout( surface );
            // Type of the positions, normals and texture coordinates; it must agree with the Real
            // chosen at the end of this function.
            const char* real = options.float_positions ? "float" : "double";
            std::string header = absl::StrCat( "ply\nformat ",
                options.ascii ? "ascii" : "binary_little_endian",
                " 1.0\nelement vertex ", surface.nb_vertices(), "\n" );
            for( const auto* axis : { "x", "y", "z" } )
            {
                absl::StrAppend( &header, "property ", real, " ", axis, "\n" );
            }
            for( const auto& column : layout.columns )
            {
                // These three cases mirror the switch over `kind` in write_ply_rows(): colours in
                // their own type, other attributes as double, the rest like the positions.
                const char* type = column.kind == AttributeKind::COLOR
                                       ? type_name( column.color_type )
                                   : column.kind == AttributeKind::OTHER
                                       ? "double"
                                       : real;
                for( const auto& property : column.properties )
                {
                    absl::StrAppend(
                        &header, "property ", type, " ", property, "\n" );
                }
            }
            absl::StrAppend( &header, "element face ", surface.nb_polygons(),
                "\nproperty list uchar ", wide ? "uint" : "int",
                " vertex_indices\nend_header\n" );
            out.write( header );
            // Turns the options into template arguments, so that the row loops are compiled
            // separately for each combination and don't test the options for each value.
            if( options.ascii )
            {
                options.float_positions
                    ? write_ply_rows< true, float >( surface, layout, out )
                    : write_ply_rows< true, double >( surface, layout, out );
            }
            else
            {
                options.float_positions
                    ? write_ply_rows< false, float >( surface, layout, out )
                    : write_ply_rows< false, double >( surface, layout, out );
            }
        }
    } // namespace detail
} // namespace quarn
