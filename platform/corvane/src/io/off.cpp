// OFF, [ST][C][N]OFF: after the position, each vertex line holds a normal
// (N) into "normal", a colour (C) into "color" and texture coordinates (ST)
// into "texcoord", in that order. A colour is r g b [a], either numbers in
// [0, 1] or, when all of the file's are integers and one is above 1,
// integers in [0, 255] (one range per file); a missing alpha is 1, and
// "color" has 3 components when no vertex gives one. Face colours are
// skipped.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <absl/strings/match.h>
#include <absl/strings/strip.h>
#include <absl/types/optional.h>

#include "file_access.hpp"
#include "file_attributes.hpp"
#include "formats.hpp"
#include "text_reader.hpp"
#include "triangle_collector.hpp"

namespace
{
    using quarn::index_t;

    /// Per-vertex extras announced by the keyword.
    struct OffExtras
    {
        bool texcoords{ false };
        bool colors{ false };
        bool normals{ false };

        // Lets read_off() skip the whole extras step for a plain OFF file, where anything after
        // the position is dropped by skip_line() instead of being counted.
        bool any() const
        {
            return texcoords || colors || normals;
        }
    };

    /// "OFF" with optional prefixes ST, C, N, in that order. "4OFF" and
    /// "nOFF" (other dimensions) are not surfaces in 3D.
    bool parse_off_keyword( absl::string_view keyword, OffExtras& extras )
    {
        // The view is a local copy that shrinks as parts are recognised; the keyword is valid when
        // nothing is left. "STCNOFF" goes to "STCN", "CN", "N", then empty. "NCOFF" leaves "NC",
        // from which only N can be taken, so "C" remains and it is refused, as is "4OFF" with its
        // "4".
        if( !absl::ConsumeSuffix( &keyword, "OFF" ) )
        {
            return false;
        }
        extras.texcoords = absl::ConsumePrefix( &keyword, "ST" );
        extras.colors = absl::ConsumePrefix( &keyword, "C" );
        extras.normals = absl::ConsumePrefix( &keyword, "N" );
        return keyword.empty();
    }

    // Judges the spelling, not the value: "1" is an integer, "1.0" and "1e2" are not. The colour
    // range of the file rests on this difference.
    bool is_integer_literal( absl::string_view token )
    {
        // The || stops after a "-" was taken, so at most one sign is dropped: "-+5" leaves "+5",
        // which fails the digit test. A lone sign leaves an empty token and is refused too.
        absl::ConsumePrefix( &token, "-" ) || absl::ConsumePrefix( &token, "+" );
        return !token.empty()
               && std::all_of( token.begin(), token.end(),
                   []( char c ) { return c >= '0' && c <= '9'; } );
    }

    /// Where the file's colours show their range: one file holds either
    /// numbers in [0, 1] or integers in [0, 255], never both.
    struct ColorRange
    {
        /// The first integer colour value above 1, and where.
        absl::optional< double > byte_value;
        // Set together with byte_value and meaningless without it; kept for the error message on
        // mixed ranges.
        std::uint64_t byte_vertex{ 0 };
        index_t byte_line{ 0 };
        /// The first colour value that is not an integer, and where.
        bool has_fraction{ false };
        // Set together with has_fraction, for the same message.
        std::uint64_t fraction_vertex{ 0 };
        index_t fraction_line{ 0 };

        // Final only once all vertices are read, since a late vertex can still bring the first
        // integer above 1. Until then, or when the integers are all 0 or 1, the range is 1.
        double range() const
        {
            return byte_value ? 255 : 1;
        }
    };

    /// Missing alpha until the file's colour range is known.
    const double NO_ALPHA = std::numeric_limits< double >::quiet_NaN();

    /// The extras of one vertex line into the columns (normal, colour with
    /// alpha, as written in the file, texture coordinates); returns whether
    /// the colour had alpha.
    bool read_vertex_extras( quarn::detail::TextReader& reader,
        const OffExtras& extras,
        std::uint64_t vertex,
        std::vector< quarn::detail::AttributeColumn >& columns,
        ColorRange& colors )
    {
        // The tokens are gathered before any is converted, because only their number tells whether
        // the colour has 3 or 4 values. The longest regular line has 3 + 4 + 2 = 9 of them.
        std::array< absl::string_view, 10 > tokens;
        size_t nb = 0;
        for( auto token = reader.next_token_in_line(); !token.empty();
             token = reader.next_token_in_line() )
        {
            // Has to come before the store below, which would otherwise write an eleventh token
            // past the end of the array.
            if( nb == tokens.size() )
            {
                reader.fail( "vertex ", vertex, " has more than ",
                    tokens.size(), " values after its position" );
            }
            tokens[nb++] = token;
        }
        // The values whose number is fixed by the keyword; what remains is the colour. With all
        // extras this is 3 + 2 = 5, so 8 values mean a colour of 3 and 9 a colour of 4.
        const size_t needed =
            ( extras.normals ? 3 : 0 ) + ( extras.texcoords ? 2 : 0 );
        // The test avoids an unsigned wrap when the line is too short; that case is then caught by
        // nb < needed.
        const size_t nb_color = nb < needed ? 0 : nb - needed;
        // The colour size is checked only when a colour was announced. Without one, surplus values
        // are accepted and ignored: in an NOFF file, a line with 5 values after the position gives
        // its first 3 to the normal.
        if( nb < needed
            || ( extras.colors && nb_color != 3 && nb_color != 4 ) )
        {
            reader.fail( "vertex ", vertex, " has ", nb,
                " values after its position, expected ",
                extras.normals ? "a normal (3) " : "",
                extras.colors ? "a colour (3 or 4) " : "",
                extras.texcoords ? "texture coordinates (2)" : "" );
        }
        // Tokens and columns advance side by side. The column iterator moves on only for announced
        // extras, so read_off() must have created the columns in this same order.
        size_t next = 0;
        auto column = columns.begin();
        if( extras.normals )
        {
            for( int c = 0; c < 3; c++ )
            {
                column->values.push_back(
                    reader.to_coordinate( tokens[next++], "vertex normal" ) );
            }
            ++column;
        }
        bool alpha = false;
        if( extras.colors )
        {
            // Each vertex stores four values whatever the line holds, so that the colour of vertex
            // v starts at 4 * v. An alpha that is not given stays NaN until read_off() replaces
            // it.
            double values[4] = { NO_ALPHA, NO_ALPHA, NO_ALPHA, NO_ALPHA };
            for( size_t c = 0; c < nb_color; c++ )
            {
                const auto token = tokens[next++];
                const auto value = reader.to_coordinate( token, "vertex colour" );
                const bool integer = is_integer_literal( token );
                // The limit follows the spelling of each token: "200" passes, "200.0" fails
                // because a non-integer must be at most 1. Whether the file mixes both ranges
                // can't be decided here and is checked after the last face.
                if( value < 0 || value > ( integer ? 255 : 1 ) )
                {
                    reader.fail( "vertex ", vertex, ": colour value ", value,
                        " out of range [0, ", integer ? 255 : 1, "]" );
                }
                // "1.0" counts as fractional too, as it is not an integer literal. Only the first
                // one is remembered, for the message.
                if( !integer && !colors.has_fraction )
                {
                    colors.has_fraction = true;
                    colors.fraction_vertex = vertex;
                    colors.fraction_line = reader.line();
                }
                // The integers 0 and 1 fit either range and so decide nothing; the first larger
                // one makes the file a 0-255 file.
                if( integer && value > 1 && !colors.byte_value )
                {
                    colors.byte_value = value;
                    colors.byte_vertex = vertex;
                    colors.byte_line = reader.line();
                }
                values[c] = value;
            }
            column->values.insert( column->values.end(), values, values + 4 );
            alpha = nb_color == 4;
            ++column;
        }
        if( extras.texcoords )
        {
            for( int c = 0; c < 2; c++ )
            {
                column->values.push_back( reader.to_coordinate(
                    tokens[next++], "vertex texture coordinates" ) );
            }
        }
        return alpha;
    }
} // namespace

namespace quarn
{
    namespace detail
    {
        // Reads header, vertices and faces in file order, then makes a second pass over the
        // colours, whose scale and number of components depend on all the vertex lines.
        SurfaceArrays read_off( absl::string_view content,
            absl::string_view name,
            absl::string_view context )
        {
            SurfaceArrays arrays;
            TriangleCollector triangles{ arrays };
            TextReader reader{ content, name, context, '#' };
            const auto keyword = reader.expect_token( "header" );
            OffExtras extras;
            if( !parse_off_keyword( keyword, extras ) )
            {
                reader.fail( "expected the keyword 'OFF', got ",
                    quote_token( keyword ) );
            }
            // Shared by both counts. The sign is tested before the cast, as -1 would turn into the
            // largest 64-bit value.
            const auto read_count = [&reader]( absl::string_view what ) {
                const auto count =
                    reader.to_integer( reader.expect_token( what ), what );
                if( count < 0 )
                {
                    reader.fail( "negative ", what, " ", count );
                }
                return static_cast< std::uint64_t >( count );
            };
            const auto nb_vertices = read_count( "vertex count" );
            const auto nb_faces = read_count( "face count" );
            // The edge count, unused, is sometimes left out.
            const auto edges = reader.next_token_in_line();
            // The value is not kept, but a token that stands there still has to be an integer.
            if( !edges.empty() )
            {
                reader.to_integer( edges, "edge count" );
            }
            reader.skip_line();
            // Each vertex takes at least 3 tokens and its extras, each face
            // 1 (its size), each token a character and a separator: this
            // bounds what we allocate by the size of the file.
            const std::uint64_t vertex_tokens = 3 + ( extras.normals ? 3 : 0 )
                                                + ( extras.colors ? 3 : 0 )
                                                + ( extras.texcoords ? 2 : 0 );
            // The NO_ID tests come first, so the products are only computed from counts below it.
            // Three plain vertices and one face need 2 * 3 * 3 + 2 * 1 = 20 bytes; the + 1 is for
            // the last token, which needs no separator. Colours count as 3 tokens, since alpha may
            // be missing.
            if( nb_vertices >= NO_ID || nb_faces >= NO_ID
                || 2 * vertex_tokens * nb_vertices + 2 * nb_faces
                       > reader.bytes_left() + 1 )
            {
                reader.fail( "header announces ", nb_vertices, " vertices and ",
                    nb_faces, " faces, more than the ", reader.bytes_left(),
                    " bytes left can hold" );
            }
            // Normal, colour (r g b a), texture coordinates, as announced.
            std::vector< AttributeColumn > columns;
            // The order of these three blocks must match read_vertex_extras(), which finds its
            // columns by position and not by name.
            if( extras.normals )
            {
                columns.push_back( { std::string{ file_attribute::NORMAL }, 3, {} } );
            }
            if( extras.colors )
            {
                // Four components even if the file never gives alpha; the column is narrowed to
                // three at the end in that case.
                columns.push_back( { std::string{ file_attribute::COLOR }, 4, {} } );
            }
            if( extras.texcoords )
            {
                columns.push_back( { std::string{ file_attribute::TEXCOORD }, 2, {} } );
            }
            // Comes after the size check above, so a header with an invented vertex count has
            // already been refused.
            for( auto& column : columns )
            {
                column.values.reserve( column.components * nb_vertices );
            }
            bool has_alpha = false;
            ColorRange colors;
            arrays.coordinates.reserve( 3 * nb_vertices );
            for( std::uint64_t v = 0; v < nb_vertices; v++ )
            {
                // The position is read with next_token(), for which an empty token means the end
                // of the file, while the extras are read with next_token_in_line() and have to end
                // with the line.
                for( int c = 0; c < 3; c++ )
                {
                    const auto token = reader.next_token();
                    if( token.empty() )
                    {
                        reader.fail( "unexpected end of file in vertex ", v,
                            " of ", nb_vertices );
                    }
                    arrays.coordinates.push_back(
                        reader.to_coordinate( token, "vertex" ) );
                }
                if( extras.any() )
                {
                    // The call stands left of the || on purpose: the other way round, the first
                    // vertex with alpha would make the operator skip the call, and the extras of
                    // all later vertices would be lost.
                    has_alpha =
                        read_vertex_extras( reader, extras, v, columns, colors )
                        || has_alpha;
                }
                reader.skip_line();
            }
            // A face of a triangle takes 8 bytes at least.
            arrays.triangles.reserve(
                3 * std::min< std::uint64_t >( nb_faces, reader.bytes_left() / 8 + 1 ) );
            // Kept outside the loop and only cleared for each face, so that its memory is reused.
            std::vector< index_t > polygon;
            for( std::uint64_t f = 0; f < nb_faces; f++ )
            {
                const auto token = reader.next_token();
                if( token.empty() )
                {
                    reader.fail( "unexpected end of file in face ", f, " of ",
                        nb_faces );
                }
                const auto size = reader.to_integer( token, "face size" );
                if( size < 3 )
                {
                    reader.fail( "face ", f, " has ", size,
                        " vertices, fewer than the 3 of a polygon" );
                }
                // An index takes at least a digit and a separator, so a size above half the bytes
                // left can't be met. This stops a size in the billions before the loop starts.
                if( static_cast< std::uint64_t >( size ) > reader.bytes_left() / 2 )
                {
                    reader.fail( "face ", f, " has ", size, " vertices, more than the ",
                        reader.bytes_left(), " bytes left can hold" );
                }
                polygon.clear();
                for( std::int64_t i = 0; i < size; i++ )
                {
                    const auto index_token = reader.next_token();
                    if( index_token.empty() )
                    {
                        reader.fail( "unexpected end of file in face ", f,
                            " of ", nb_faces );
                    }
                    const auto index =
                        reader.to_integer( index_token, "face vertex" );
                    // The sign is tested before the cast to unsigned. As nb_vertices is below
                    // NO_ID, an index that passes can be narrowed to index_t without loss.
                    if( index < 0
                        || static_cast< std::uint64_t >( index )
                               >= nb_vertices )
                    {
                        reader.fail( "face ", f, ": vertex index ", index,
                            " out of range (", nb_vertices, " vertices)" );
                    }
                    polygon.push_back( static_cast< index_t >( index ) );
                }
                triangles.add_polygon( polygon.data(), polygon.size() );
                // A colour may follow the indices.
                reader.skip_line();
            }
            triangles.finish( name, context );
            // Waits until all vertices are read because either kind may come first. A file with
            // "0.5 0 0" on one vertex and "128 0 0" on another is refused, and so is "1.0 0 0"
            // with "200 0 0".
            if( colors.byte_value && colors.has_fraction )
            {
                throw CorvaneException( context, " ", name, ", line ",
                    colors.byte_line, ": vertex ", colors.byte_vertex,
                    ": colour value ", *colors.byte_value,
                    " out of range [0, 1], the range of the file's colours "
                    "since vertex ",
                    colors.fraction_vertex, " (line ", colors.fraction_line,
                    ") has a fractional one" );
            }
            for( auto& column : columns )
            {
                if( column.name != file_attribute::COLOR )
                {
                    continue;
                }
                // One range for the whole file: "1 1 1" is near black in a
                // file of 0-255 colours, white in one of 0-1 colours.
                for( auto& value : column.values )
                {
                    // NaN marks a missing alpha, which becomes opaque in either range and must not
                    // be divided, as NaN / 255 stays NaN. In a 0-255 file, 128 becomes 128 / 255,
                    // about 0.502.
                    value = std::isnan( value ) ? 1 : value / colors.range();
                }
            }
            for( auto& column : columns )
            {
                // One vertex with alpha is enough to keep four components; the vertices without it
                // then have the 1 set in the loop above.
                if( column.name == file_attribute::COLOR && !has_alpha )
                {
                    // Packs r g b in place. Going forward, the source 4 * v + c never lies behind
                    // the target 3 * v + c, so a value is read before it is overwritten: for v =
                    // 2, items 8, 9, 10 move to 6, 7, 8.
                    for( size_t v = 0; v < nb_vertices; v++ )
                    {
                        for( size_t c = 0; c < 3; c++ )
                        {
                            column.values[3 * v + c] = column.values[4 * v + c];
                        }
                    }
                    // Cuts off the leftovers of the old layout; components has to change with it,
                    // as it tells how the values are split among vertices.
                    column.values.resize( 3 * nb_vertices );
                    column.components = 3;
                }
                // Empties the column, so this must stay the last use of its name and values.
                arrays.vertex_attributes.push_back(
                    to_vertex_attribute( std::move( column ) ) );
            }
            return arrays;
        }

        // Collects the attributes OFF has a place for, derives the keyword from them, then writes
        // one line per vertex and one per triangle.
        void write_off( const TriangulatedSurface< 3 >& surface,
            const SurfaceExportOptions& /*options*/,
            AtomicFileWriter& out )
        {
            // Columns in the order of the vertex line: normal, colour,
            // texture coordinates.
            std::array< const ExportedAttribute*, 3 > columns{};
            // Has to outlive the loop over the vertices, because the columns array points into it.
            const auto attributes = numeric_vertex_attributes( surface );
            for( const auto& attribute : attributes )
            {
                switch( attribute.kind )
                {
                case AttributeKind::NORMAL:
                    columns[0] = &attribute;
                    break;
                case AttributeKind::COLOR:
                    columns[1] = &attribute;
                    break;
                case AttributeKind::TEXCOORD:
                    columns[2] = &attribute;
                    break;
                // OFF has no place for other attributes, so they are not written.
                case AttributeKind::OTHER:
                    break;
                }
            }
            // The prefixes go ST, C, N while the values of a line go normal, colour, texture
            // coordinates. With all three the keyword is STCNOFF and a line reads x y z nx ny nz r
            // g b [a] s t. The last 0 is the edge count, which the reader ignores.
            out.write( absl::StrCat( columns[2] != nullptr ? "ST" : "",
                columns[1] != nullptr ? "C" : "", columns[0] != nullptr ? "N" : "",
                "OFF\n", surface.nb_vertices(), " ", surface.nb_polygons(),
                " 0\n" ) );
            std::string line;
            for( index_t v = 0; v < surface.nb_vertices(); v++ )
            {
                line.clear();
                for( const auto value : surface.point( v ).values() )
                {
                    if( !line.empty() )
                    {
                        line.push_back( ' ' );
                    }
                    append_double( line, value );
                }
                for( const auto* column : columns )
                {
                    // An absent attribute leaves its pointer null, and has no prefix in the
                    // keyword either.
                    if( column == nullptr )
                    {
                        continue;
                    }
                    for( index_t i = 0; i < column->items; i++ )
                    {
                        const auto value = column->attribute->generic_item_value(
                            v, static_cast< local_index_t >( i ) );
                        line.push_back( ' ' );
                        if( column->kind == AttributeKind::COLOR )
                        {
                            // read_off() refuses colours outside [0, 1], so they are clamped. The
                            // argument order matters for NaN: std::max( 0.0, value ) returns its
                            // first argument when the comparison is false, which makes NaN 0.
                            append_real(
                                line, std::min( 1.0, std::max( 0.0, value ) ) );
                        }
                        else
                        {
                            append_double( line, value );
                        }
                    }
                }
                line.push_back( '\n' );
                out.write( line );
            }
            // The indices are those of the surface, counted from 0, and match the lines above
            // because the vertices were written in index order.
            for( index_t t = 0; t < surface.nb_polygons(); t++ )
            {
                const auto v = surface.triangle_vertices( t );
                line.clear();
                absl::StrAppend(
                    &line, "3 ", v[0], " ", v[1], " ", v[2], "\n" );
                out.write( line );
            }
        }
    } // namespace detail
} // namespace quarn
