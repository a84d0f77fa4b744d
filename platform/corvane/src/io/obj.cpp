// OBJ: "v x y z [w]" or "v x y z r g b" (colour in [0, 1]) into the
// positions and the "color" attribute (white for vertices without one);
// "vt u [v [w]]" into "texcoord" (u, v) and "vn x y z" into "normal"; "f"
// lines of "v", "v/vt", "v//vn" or "v/vt/vn" (1-based, or negative for
// relative), cut into fans. Other lines are ignored.
//
// OBJ indexes texture coordinates and normals per face corner, the surface
// per vertex. A position whose corners all carry the same values (compared
// by value, not by index) stays one vertex; each further combination of
// values gets a copy of the vertex appended after the file's vertices, so
// that every vertex has one value. A UV seam or a crease with split
// normals thus becomes a border of the surface, which the surface modifier
// keeps in place. A corner without a texture coordinate (normal) counts as
// a value of its own, the default.

#include <algorithm>
#include <array>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "file_access.hpp"
#include "file_attributes.hpp"
#include "formats.hpp"
#include "text_reader.hpp"
#include "triangle_collector.hpp"

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;

    /// An element list of the file (v, vt, vn) as face indices see it:
    /// counts so far, and the largest index beyond them, checked at the
    /// end when forward references are known.
    struct IndexedList
    {
        // Singular name of the element for error messages; `plural` serves the messages that give
        // a count.
        const char* what;
        const char* plural;
        // Elements read so far. It is 64-bit, so adding a negative index or comparing with a very
        // large one happens before the value is narrowed to index_t.
        std::int64_t count{ 0 };
        // 0-based, -1 while no face has pointed past the elements read so far. Keeping the largest
        // is enough: if that one exists at the end of the file, the smaller ones do too.
        std::int64_t largest_forward{ -1 };
        index_t largest_forward_line{ 0 };

        // Turns a face index into a 0-based one. The common case, a positive index of an element
        // already read, is answered here (with count 4, indices 1 to 4 give 0 to 3); the rest goes
        // to resolve_other. No size check is needed on this path because add() keeps count below
        // NO_ID - 1.
        index_t resolve( quarn::detail::TextReader& reader,
            absl::string_view token,
            const char* context_what )
        {
            const auto index = reader.to_integer( token, context_what );
            if( index > 0 && index <= count )
            {
                return static_cast< index_t >( index - 1 );
            }
            return resolve_other( reader, index );
        }

        /// Forward, relative or wrong indices.
        index_t resolve_other(
            quarn::detail::TextReader& reader, std::int64_t index )
        {
            // The result may lie beyond the elements read so far, so it must not be used to access
            // a table before check_forward has passed.
            std::int64_t element = 0;
            if( index > 0 )
            {
                element = index - 1;
                // With 4 elements read, index 7 gives element 6, which is recorded with its line;
                // check_forward later demands at least 7 elements. The comparison is strict, so
                // the line kept is the first one that used the largest index.
                if( element >= count && element > largest_forward )
                {
                    largest_forward = element;
                    largest_forward_line = reader.line();
                }
            }
            else if( index < 0 )
            {
                // Counts back from the elements read so far, not from the final total: with count
                // 8, -1 gives 7, -8 gives 0 and -9 gives -1, an error. The same text on a later
                // line can therefore mean another element.
                element = count + index;
                if( element < 0 )
                {
                    reader.fail( "relative ", what, " index ", index,
                        " out of range (", count, " ", plural, " so far)" );
                }
            }
            else
            {
                reader.fail( what, " index 0 (indices start at 1)" );
            }
            // NO_ID marks an absent value and NO_ID - 1 is the UNSEEN mark of split_vertices, so a
            // real index has to stay below both. The check also comes before the cast, which could
            // otherwise cut off high bits.
            if( element >= NO_ID - 1 )
            {
                reader.fail( what, " index ", index, " too large" );
            }
            return static_cast< index_t >( element );
        }

        // To be called once the whole file is read, when count is final, and before the indices
        // are used to access any table.
        void check_forward( absl::string_view name, absl::string_view context ) const
        {
            if( largest_forward >= count )
            {
                // The reader has moved on to the end of the file, so the message is built from the
                // stored line instead of the reader's current one. The + 1 restores the 1-based
                // index as written in the file.
                throw quarn::CorvaneException( context, " ", name, ", line ",
                    largest_forward_line, ": ", what, " index ",
                    largest_forward + 1, " out of range (", count, " ", plural,
                    ")" );
            }
        }

        void add( quarn::detail::TextReader& reader )
        {
            // Called once per element, together with storing its values, so that count matches the
            // value tables. The limit keeps the last valid index below the two reserved ones.
            if( ++count >= NO_ID - 1 )
            {
                reader.fail( "too many ", plural );
            }
        }
    };

    /// Reads up to `max` numbers left on the line into `values`; returns
    /// how many there were (an error when more than `max`).
    int read_numbers( quarn::detail::TextReader& reader,
        double* values,
        int max,
        const char* what )
    {
        int nb = 0;
        for( auto token = reader.next_token_in_line(); !token.empty();
             token = reader.next_token_in_line() )
        {
            // Tested before storing, so `values` needs room for `max` numbers and no more. Entries
            // past the returned count are left as the caller set them.
            if( nb == max )
            {
                reader.fail( what, " with more than ", max, " values" );
            }
            values[nb++] = reader.to_coordinate( token, what );
        }
        return nb;
    }

    /// Index of the first entry of each value: equal values (-0 and 0
    /// alike) get the same index.
    template < size_t n >
    std::vector< index_t > first_of_each_value( const std::vector< double >& values )
    {
        // The table is flat, n numbers per entry. For n = 2, the values 0 0 1 0 0 0 are three
        // entries and give the indices 0, 1, 0.
        const auto nb = values.size() / n;
        std::vector< index_t > result( nb );
        absl::flat_hash_map< std::array< double, n >, index_t > seen;
        seen.reserve( nb );
        for( size_t i = 0; i < nb; i++ )
        {
            std::array< double, n > key;
            for( size_t c = 0; c < n; c++ )
            {
                // Adding 0.0 turns -0 into 0 and changes no other number, so both zeros end up as
                // the same key.
                key[c] = values[n * i + c] + 0.0;
            }
            // emplace leaves an existing entry alone, so for a repeated value it hands back the
            // index stored by the first occurrence.
            result[i] = seen.emplace( key, static_cast< index_t >( i ) ).first->second;
        }
        return result;
    }

    /// Gives every corner a vertex with one texture coordinate and one
    /// normal: renumbers the triangles and appends copies of the vertices
    /// that have several (see the comment at the top). Fills the vertex
    /// attributes.
    void split_vertices( quarn::SurfaceArrays& arrays,
        const std::vector< index_t >& corner_texcoords,
        const std::vector< index_t >& corner_normals,
        const std::vector< double >& texcoords,
        const std::vector< double >& normals,
        std::vector< double >& colors )
    {
        // A corner table is either empty, when no kept corner needs that kind of value, or has one
        // entry per entry of arrays.triangles, absent values being NO_ID.
        const bool has_texcoords = !corner_texcoords.empty();
        const bool has_normals = !corner_normals.empty();
        const auto same_texcoord = has_texcoords
                                       ? first_of_each_value< 2 >( texcoords )
                                       : std::vector< index_t >{};
        const auto same_normal = has_normals ? first_of_each_value< 3 >( normals )
                                             : std::vector< index_t >{};
        // The pair of value indices a corner asks for, with equal values mapped to one index. If
        // texture coordinates 3 and 9 are both (0.5, 1), corners using either get 3 and do not
        // split the vertex. The lookups need indices already checked against the tables.
        const auto canonical = [&]( size_t corner ) {
            const auto t = has_texcoords ? corner_texcoords[corner] : NO_ID;
            const auto n = has_normals ? corner_normals[corner] : NO_ID;
            return std::make_pair( t == NO_ID ? NO_ID : same_texcoord[t],
                n == NO_ID ? NO_ID : same_normal[n] );
        };
        // Marks a vertex no corner has reached yet. It has to differ from NO_ID, which is a
        // legitimate wish of a corner without a value.
        constexpr index_t UNSEEN = NO_ID - 1;
        const auto nb_positions = arrays.nb_vertices();
        // The values of each vertex: first those of the file's vertices
        // (as their first corner has them), then those of the copies.
        std::vector< std::pair< index_t, index_t > > values(
            nb_positions, { UNSEEN, UNSEEN } );
        // Source position of each copy, in the order the copies are appended: copy k is vertex
        // nb_positions + k. The colours are extended from this list afterwards.
        std::vector< index_t > copied_from;
        // Key: position, texture coordinate, normal. Corners that need the same combination at the
        // same position share one copy.
        absl::flat_hash_map< std::array< index_t, 3 >, index_t > copies;
        for( size_t corner = 0; corner < arrays.triangles.size(); corner++ )
        {
            // Each corner is rewritten only after it has been read here, so this is still an index
            // of the file's vertices and never one of a copy.
            const auto position = arrays.triangles[corner];
            const auto wanted = canonical( corner );
            // This reference is valid only until the push_back below, which may move the vector's
            // storage.
            auto& first = values[position];
            // Testing one half of the pair is enough: a wanted index is either NO_ID or below
            // UNSEEN, and both halves are set together. The first corner to reach a position
            // claims the original vertex.
            if( first.first == UNSEEN )
            {
                first = wanted;
                continue;
            }
            if( first == wanted )
            {
                continue;
            }
            // values.size() is the number the next copy would get. Take 8 positions and corners at
            // position 5 wanting (2, 0), (7, 0) and (7, 0): the first keeps vertex 5, the second
            // creates vertex 8, the third finds 8 in the map.
            const auto inserted = copies.emplace(
                std::array< index_t, 3 >{ position, wanted.first, wanted.second },
                static_cast< index_t >( values.size() ) );
            if( inserted.second )
            {
                // Copies count towards the same limit as the vertices of the file, so their
                // numbers stay clear of UNSEEN and NO_ID as well.
                if( values.size() >= NO_ID - 1 )
                {
                    throw quarn::CorvaneException( "too many vertices" );
                }
                // values, copied_from and the coordinates must grow together, as the position in
                // values is the vertex number of the copy.
                values.push_back( wanted );
                copied_from.push_back( position );
                for( int c = 0; c < 3; c++ )
                {
                    arrays.coordinates.push_back(
                        arrays.coordinates[3 * size_t{ position } + c] );
                }
            }
            arrays.triangles[corner] = inserted.first->second;
        }

        // Builds one attribute with an entry per vertex, originals first and then copies, by
        // looking up the index chosen for each vertex in the file's table. `texcoord` selects
        // which half of the pair is used.
        const auto make = [&]( absl::string_view name, index_t components,
                              const std::vector< double >& table, bool texcoord ) {
            quarn::detail::AttributeColumn column{ std::string{ name },
                components, {} };
            column.values.reserve( values.size() * components );
            const auto missing = quarn::detail::missing_component( name );
            for( const auto& value : values )
            {
                const auto index = texcoord ? value.first : value.second;
                for( index_t c = 0; c < components; c++ )
                {
                    // Covers both marks: NO_ID for a vertex whose corners give no value, and
                    // UNSEEN for a vertex that no kept triangle uses.
                    column.values.push_back( index >= UNSEEN
                                                 ? missing
                                                 : table[components * size_t{ index } + c] );
                }
            }
            arrays.vertex_attributes.push_back(
                quarn::detail::to_vertex_attribute( std::move( column ) ) );
        };
        if( has_texcoords )
        {
            make( quarn::file_attribute::TEXCOORD, 2, texcoords, true );
        }
        if( has_normals )
        {
            make( quarn::file_attribute::NORMAL, 3, normals, false );
        }
        if( !colors.empty() )
        {
            // The colours hold three numbers per vertex of the file at this point, so appending in
            // copied_from order puts each colour at its copy's number. The standard allows
            // push_back of an element of the same vector, even if the storage has to grow.
            for( const auto position : copied_from )
            {
                for( int c = 0; c < 3; c++ )
                {
                    colors.push_back( colors[3 * size_t{ position } + c] );
                }
            }
        }
    }
} // namespace

namespace quarn
{
    namespace detail
    {
        // Reads the file line by line in one pass, which gathers positions, value tables and
        // triangles with the value indices of their corners. Checks that need the final counts,
        // and the splitting of vertices, follow after the loop.
        SurfaceArrays read_obj( absl::string_view content,
            absl::string_view name,
            absl::string_view context )
        {
            SurfaceArrays arrays;
            TriangleCollector triangles{ arrays };
            TextReader reader{ content, name, context, '#' };
            IndexedList vertices{ "vertex", "vertices" };
            IndexedList texcoord_list{ "texture coordinate", "texture coordinates" };
            IndexedList normal_list{ "normal", "normals" };
            std::vector< double > texcoords;
            std::vector< double > normals;
            std::vector< double > colors;
            // Texture coordinate and normal of each corner of the kept
            // triangles, once a face has given one.
            std::vector< index_t > corner_texcoords;
            std::vector< index_t > corner_normals;
            // Separate flags, because emptiness of the tables cannot tell: when the very first
            // face has a texture coordinate, the table starts with zero entries. If no triangle is
            // kept the tables stay empty, and split_vertices then adds no attribute.
            bool has_corner_texcoords = false;
            bool has_corner_normals = false;
            std::vector< index_t > polygon_vertices;
            std::vector< index_t > polygon_texcoords;
            std::vector< index_t > polygon_normals;
            while( !reader.at_end() )
            {
                // A blank line or an unknown keyword matches none of the branches and goes
                // straight to skip_line below.
                const auto keyword = reader.next_token_in_line();
                if( keyword == "v" )
                {
                    constexpr const char* EXPECTED =
                        " values, expected 3 (x y z), 4 (x y z w) or 6 (x y z r g b)";
                    for( int c = 0; c < 3; c++ )
                    {
                        const auto token = reader.next_token_in_line();
                        if( token.empty() )
                        {
                            reader.fail( "vertex with ", c, EXPECTED );
                        }
                        arrays.coordinates.push_back(
                            reader.to_coordinate( token, "vertex" ) );
                    }
                    // w, or a colour.
                    double extra[3];
                    // Counts the numbers after x y z: 0 for none, 1 for w, 3 for a colour. A lone
                    // w is parsed, so it must be a number, but is not used; the position is not
                    // divided by it.
                    int nb = 0;
                    for( auto token = reader.at_line_end()
                                          ? absl::string_view{}
                                          : reader.next_token_in_line();
                         !token.empty(); token = reader.next_token_in_line() )
                    {
                        // A fourth extra number is the seventh on the line; stopping here also
                        // keeps the write below inside `extra`.
                        if( nb == 3 )
                        {
                            reader.fail( "vertex with more than 6", EXPECTED );
                        }
                        extra[nb++] = reader.to_coordinate( token, "vertex" );
                    }
                    // Five numbers fit neither x y z w nor x y z r g b, so they are refused
                    // instead of guessing which one is meant.
                    if( nb == 2 )
                    {
                        reader.fail( "vertex with 5", EXPECTED );
                    }
                    if( nb == 3 )
                    {
                        for( const auto value : extra )
                        {
                            if( value < 0 || value > 1 )
                            {
                                reader.fail( "colour value ", value,
                                    " out of range [0, 1]" );
                            }
                        }
                        // Vertices before the first colour are white.
                        colors.resize( 3 * static_cast< size_t >( vertices.count ), 1.0 );
                        colors.insert( colors.end(), extra, extra + 3 );
                    }
                    else if( !colors.empty() )
                    {
                        // Keeps three colour values per vertex from the first colour on. A file
                        // without colours leaves the vector empty and gets no colour attribute.
                        colors.insert( colors.end(), 3, 1.0 );
                    }
                    vertices.add( reader );
                }
                else if( keyword == "vt" )
                {
                    // The zeros stand in for omitted numbers: "vt 0.5" becomes (0.5, 0).
                    double values[3] = { 0, 0, 0 };
                    if( read_numbers( reader, values, 3, "texture coordinate" ) == 0 )
                    {
                        reader.fail( "texture coordinate without values" );
                    }
                    // Only u and v are stored, two numbers per entry, which is the stride
                    // first_of_each_value< 2 > and the attribute lookup count on. A third number
                    // is read but dropped.
                    texcoords.insert( texcoords.end(), values, values + 2 );
                    texcoord_list.add( reader );
                }
                else if( keyword == "vn" )
                {
                    double values[3];
                    const auto nb = read_numbers( reader, values, 3, "normal" );
                    // Too many numbers have been refused by read_numbers already, so this catches
                    // 0 to 2; without it uninitialised entries would be stored.
                    if( nb != 3 )
                    {
                        reader.fail( "normal with ", nb, " values, expected 3" );
                    }
                    normals.insert( normals.end(), values, values + 3 );
                    normal_list.add( reader );
                }
                else if( keyword == "f" )
                {
                    polygon_vertices.clear();
                    // Filled once a corner has a slash, NO_ID where absent.
                    polygon_texcoords.clear();
                    polygon_normals.clear();
                    // Per face: with_slash says the two polygon value lists are filled, the other
                    // two whether any corner really gave such a value. "5//7" sets with_slash and
                    // with_normal but not with_texcoord.
                    bool with_slash = false;
                    bool with_texcoord = false;
                    bool with_normal = false;
                    for( auto token = reader.next_token_in_line();
                         !token.empty(); token = reader.next_token_in_line() )
                    {
                        // Without a slash find returns npos, and substr( 0, npos ) is the whole
                        // token.
                        const auto slash = token.find( '/' );
                        polygon_vertices.push_back( vertices.resolve(
                            reader, token.substr( 0, slash ), "face vertex" ) );
                        if( slash == absl::string_view::npos )
                        {
                            // Once the value lists are in use, a plain corner needs placeholders
                            // too, or the entries of later corners would shift against
                            // polygon_vertices.
                            if( with_slash )
                            {
                                polygon_texcoords.push_back( NO_ID );
                                polygon_normals.push_back( NO_ID );
                            }
                            continue;
                        }
                        if( !with_slash )
                        {
                            with_slash = true;
                            // Fills in the plain corners before this one. The current vertex is
                            // already in polygon_vertices, hence the - 1: in "f 1 2 3/4" the third
                            // corner finds size 3 and adds two placeholders, then its own entry
                            // below.
                            polygon_texcoords.assign( polygon_vertices.size() - 1, NO_ID );
                            polygon_normals.assign( polygon_vertices.size() - 1, NO_ID );
                        }
                        const auto rest = token.substr( slash + 1 );
                        // For "5/6" the rest is "6" with no second slash; for "5//7" it is "/7",
                        // giving an empty texture coordinate and normal 7; for "5/6/7" it is
                        // "6/7".
                        const auto second = rest.find( '/' );
                        const auto texcoord = rest.substr( 0, second );
                        polygon_texcoords.push_back( NO_ID );
                        if( !texcoord.empty() )
                        {
                            polygon_texcoords.back() = texcoord_list.resolve(
                                reader, texcoord, "face texture coordinate" );
                            with_texcoord = true;
                        }
                        polygon_normals.push_back( NO_ID );
                        // A trailing slash, as in "5/6/", leaves nothing behind the second slash
                        // and counts as no normal.
                        if( second != absl::string_view::npos
                            && second + 1 < rest.size() )
                        {
                            polygon_normals.back() = normal_list.resolve(
                                reader, rest.substr( second + 1 ), "face normal" );
                            with_normal = true;
                        }
                    }
                    if( polygon_vertices.size() < 3 )
                    {
                        reader.fail(
                            "face with ", polygon_vertices.size(), " vertices" );
                    }
                    // The first face with a texture coordinate starts the table, and the corners
                    // of the triangles kept before it are filled in as absent: 10 earlier
                    // triangles give 30 entries. Later faces then append in step with
                    // arrays.triangles.
                    if( with_texcoord && !has_corner_texcoords )
                    {
                        has_corner_texcoords = true;
                        corner_texcoords.assign( arrays.triangles.size(), NO_ID );
                    }
                    if( with_normal && !has_corner_normals )
                    {
                        has_corner_normals = true;
                        corner_normals.assign( arrays.triangles.size(), NO_ID );
                    }
                    // While no face has given a value there is nothing to record per corner, and
                    // the collector can take the polygon whole.
                    if( !has_corner_texcoords && !has_corner_normals )
                    {
                        triangles.add_polygon(
                            polygon_vertices.data(), polygon_vertices.size() );
                    }
                    else
                    {
                        // The fan is cut here so that the value indices of each corner can be
                        // stored beside it. A face with corners 0 1 2 3 gives the triangles (0, 1,
                        // 2) and (0, 2, 3).
                        for( size_t i = 1; i + 1 < polygon_vertices.size(); i++ )
                        {
                            const size_t fan[3] = { 0, i, i + 1 };
                            // Asked before anything is stored: a triangle that is not kept must
                            // leave no entries in the corner tables, or all later corners would
                            // get the wrong values.
                            if( !triangles.keep( polygon_vertices[0],
                                    polygon_vertices[i], polygon_vertices[i + 1] ) )
                            {
                                continue;
                            }
                            for( const auto corner : fan )
                            {
                                arrays.triangles.push_back( polygon_vertices[corner] );
                                if( has_corner_texcoords )
                                {
                                    // For a face without any slash the polygon lists are empty and
                                    // must not be indexed.
                                    corner_texcoords.push_back( with_slash
                                            ? polygon_texcoords[corner]
                                            : NO_ID );
                                }
                                if( has_corner_normals )
                                {
                                    corner_normals.push_back( with_slash
                                            ? polygon_normals[corner]
                                            : NO_ID );
                                }
                            }
                        }
                    }
                }
                // Moves past whatever is left of the line, which is also how lines with other
                // keywords are ignored.
                reader.skip_line();
            }
            // Has to come before split_vertices, which uses vertex, texture coordinate and normal
            // indices to access its tables without checking them again.
            vertices.check_forward( name, context );
            texcoord_list.check_forward( name, context );
            normal_list.check_forward( name, context );
            triangles.finish( name, context );
            if( has_corner_texcoords || has_corner_normals )
            {
                try
                {
                    split_vertices( arrays, corner_texcoords, corner_normals,
                        texcoords, normals, colors );
                }
                catch( const CorvaneException& error )
                {
                    // split_vertices knows neither the file nor the context, so both are put in
                    // front of its message here.
                    throw CorvaneException( context, " ", name, ": ", error.what() );
                }
            }
            // Done after the split, so that the colours include those of the copies.
            if( !colors.empty() )
            {
                arrays.vertex_attributes.push_back( to_vertex_attribute(
                    { std::string{ file_attribute::COLOR }, 3, std::move( colors ) } ) );
            }
            return arrays;
        }

        // Writes the vertices first, then the optional vt and vn lists with one line per vertex,
        // then the faces. A vertex thus has the same number in all lists, and all its corners
        // refer to the same values, so read_obj does not split it when the file is read back.
        void write_obj( const TriangulatedSurface< 3 >& surface,
            const SurfaceExportOptions& /*options*/,
            AtomicFileWriter& out )
        {
            const AttributeBase* color = nullptr;
            const AttributeBase* texcoord = nullptr;
            const AttributeBase* normal = nullptr;
            // Picks at most one attribute per kind; if several share a kind, the last one is
            // written. Attributes of kind OTHER are not written.
            for( const auto& attribute : numeric_vertex_attributes( surface ) )
            {
                switch( attribute.kind )
                {
                case AttributeKind::COLOR:
                    color = attribute.attribute;
                    break;
                case AttributeKind::TEXCOORD:
                    texcoord = attribute.attribute;
                    break;
                case AttributeKind::NORMAL:
                    normal = attribute.attribute;
                    break;
                case AttributeKind::OTHER:
                    break;
                }
            }
            // One buffer for all lines, so that its storage is reused; each use starts with assign
            // or clear.
            std::string line;
            const auto write_values = [&]( const char* keyword,
                                          const AttributeBase& attribute,
                                          index_t items ) {
                for( index_t v = 0; v < surface.nb_vertices(); v++ )
                {
                    line.assign( keyword );
                    for( index_t i = 0; i < items; i++ )
                    {
                        line.push_back( ' ' );
                        append_double( line,
                            attribute.generic_item_value(
                                v, static_cast< local_index_t >( i ) ) );
                    }
                    line.push_back( '\n' );
                    out.write( line );
                }
            };
            for( index_t v = 0; v < surface.nb_vertices(); v++ )
            {
                line.assign( "v" );
                for( const auto value : surface.point( v ).values() )
                {
                    line.push_back( ' ' );
                    append_double( line, value );
                }
                // Without a colour attribute the loop body does not run, and the line is a plain
                // "v x y z".
                for( local_index_t i = 0; color != nullptr && i < 3; i++ )
                {
                    line.push_back( ' ' );
                    // read_obj refuses colours outside [0, 1], so 1.2 is written as 1 and -0.1 as
                    // 0. The argument order matters for NaN: std::max( 0.0, NaN ) returns its
                    // first argument, so 0 is written.
                    append_double( line,
                        std::min( 1.0, std::max( 0.0, color->generic_item_value( v, i ) ) ) );
                }
                line.push_back( '\n' );
                out.write( line );
            }
            if( texcoord != nullptr )
            {
                write_values( "vt", *texcoord, 2 );
            }
            if( normal != nullptr )
            {
                write_values( "vn", *normal, 3 );
            }
            // "f v", "f v/vt", "f v//vn" or "f v/vt/vn", the same index
            // for all three.
            const char* separator = texcoord != nullptr ? "/" : "//";
            for( index_t t = 0; t < surface.nb_polygons(); t++ )
            {
                const auto v = surface.triangle_vertices( t );
                line.clear();
                if( texcoord == nullptr && normal == nullptr )
                {
                    // The + 1 turns 0-based vertex numbers into the 1-based indices of OBJ.
                    absl::StrAppend( &line, "f ", v[0] + 1, " ", v[1] + 1, " ",
                        v[2] + 1, "\n" );
                    out.write( line );
                    continue;
                }
                line.push_back( 'f' );
                for( const auto vertex : v )
                {
                    // For vertex 4 this gives "5/5" with texture coordinates and "5//5" with
                    // normals only; if both exist, the append below completes it to "5/5/5".
                    absl::StrAppend( &line, " ", vertex + 1, separator, vertex + 1 );
                    if( texcoord != nullptr && normal != nullptr )
                    {
                        absl::StrAppend( &line, "/", vertex + 1 );
                    }
                }
                line.push_back( '\n' );
                out.write( line );
            }
        }
    } // namespace detail
} // namespace quarn
