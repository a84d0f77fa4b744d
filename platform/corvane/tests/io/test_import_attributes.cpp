/*
 * Checks that the PLY, OBJ and OFF parsers carry per-vertex data such as normals, colours and
 * texture coordinates from in-memory content to a triangulated surface. The first test parses each
 * input into arrays, compares names and values there, then moves the arrays into the surface
 * builder and looks the names up again. The second follows an OBJ seam and a crease, where corners
 * with different values turn one position into several vertices. The last pairs malformed inputs
 * with the message expected for each. Inputs are literals or bytes assembled by small helpers, and
 * no test depends on another.
 */
#include <cmath>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include <corvane/io/surface_import.hpp>

#include "io_test_support.hpp"

namespace quarn
{
    namespace
    {
        using test::Parser;
        using test::BrokenCase;
        using test::append_raw;

        /// A triangle in big-endian binary PLY: double positions, ushort
        /// colours, texture_u/texture_v, an int property and a "u" without
        /// "v" (an attribute of its own, not texture coordinates).
        std::string big_endian_ply()
        {
            // The header is text even in binary PLY, and its property order fixes the layout of
            // each vertex: 24 + 6 + 16 + 4 + 4 = 54 bytes. Binary data has no separators, so the
            // fields must be appended below in the same order and with the same widths.
            std::string bytes =
                "ply\nformat binary_big_endian 1.0\nelement vertex 3\n"
                "property double x\nproperty double y\nproperty double z\n"
                "property ushort red\nproperty ushort green\nproperty ushort blue\n"
                "property double texture_u\nproperty double texture_v\n"
                "property int flags\nproperty float u\n"
                "element face 1\nproperty list uchar int vertex_indices\n"
                "end_header\n";
            // Member types match the declared property types one for one. They decide how many
            // bytes each append writes, so changing a type here means changing its property line
            // as well.
            struct Row
            {
                double position[3];
                std::uint16_t color[3];
                double texcoord[2];
                std::int32_t flags;
                float u;
            };
            // 32768 exposes a wrong scale or byte order: it must come out as 32768 / 65535.,
            // whereas swapped bytes would read as 128. 65535 alone would not show this, being the
            // same either way round. The -1 in flags checks that the int property is read as
            // signed.
            const Row rows[3] = {
                { { 0, 0, 0 }, { 65535, 0, 0 }, { 0.25, 0.75 }, 7, 3 },
                { { 1, 0, 0 }, { 0, 65535, 32768 }, { 1, 0 }, -1, 4 },
                { { 0, 1, 0 }, { 0, 0, 0 }, { 0, 1 }, 0, 5 },
            };
            // Numbers are appended one by one, never as a whole Row: the struct has padding after
            // its three 2-byte colours, and big-endian order applies to each number separately.
            for( const auto& row : rows )
            {
                for( const auto value : row.position )
                {
                    append_raw( bytes, value, true );
                }
                for( const auto value : row.color )
                {
                    append_raw( bytes, value, true );
                }
                for( const auto value : row.texcoord )
                {
                    append_raw( bytes, value, true );
                }
                append_raw( bytes, row.flags, true );
                append_raw( bytes, row.u, true );
            }
            // List length, declared uchar in the header. The explicit type keeps the literal 3
            // from being written as a four-byte int, and a single byte needs no byte-order flag.
            append_raw< std::uint8_t >( bytes, 3 );
            for( std::int32_t v : { 0, 1, 2 } )
            {
                append_raw( bytes, v, true );
            }
            return bytes;
        }

        // One accepted input with the arrays it must produce. The same expected list serves twice,
        // for the values in the parsed arrays and for the names on the built surface.
        struct AttributeCase
        {
            const char* name;
            Parser parse;
            // A std::string rather than a C string because binary content holds zero bytes, which
            // would end a C string early.
            std::string content;
            // Count after parsing, so any vertex added by a split would show up here.
            index_t nb_vertices;
            // Attribute names in order, with their values vertex by vertex.
            std::vector< std::pair< std::string, std::vector< double > > > expected;
        };

        // In the first OBJ case, vt 2 and 3 are both 1 0, and vt 4 and 6 differ only in the sign
        // of zero. Corners are compared by value, so the count stays at 4 although the indices
        // differ. In the second, faces precede the data they refer to, and vt lines of three, two
        // and one values all give two: the third is dropped and 0.5 alone becomes 0.5 0.
        TEST( ImportAttributes, each_format_fills_the_named_attributes )
        {
            // Attribute order counts in each expected list. One colour with alpha makes the whole
            // attribute four values wide, with 1 where alpha is absent: in CNOFF, 255 0 0 becomes
            // 1 0 0 1 because the next vertex has alpha 128. An OBJ vertex without a colour
            // becomes white when others have one. In COFF, the values 255 and 51 put the file in
            // the 0-255 range, so 1 1 1 becomes 1 / 255. per channel; in STCOFF, 0.5 selects 0-1
            // and 1 stays 1.
            const std::vector< AttributeCase > cases{
                { "ascii ply: normal, uchar colour with alpha, s t, a scalar, a "
                  "list skipped",
                    parse_ply,
                    "ply\nformat ascii 1.0\nelement vertex 3\n"
                    "property float x\nproperty float y\nproperty float z\n"
                    "property float nx\nproperty float ny\nproperty float nz\n"
                    "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                    "property uchar alpha\nproperty float s\nproperty float t\n"
                    "property float quality\nproperty list uchar int extra\n"
                    "element face 1\nproperty list uchar int vertex_indices\n"
                    "end_header\n"
                    "0 0 0 0 0 1 255 0 0 255 0 0 0.5 0\n"
                    "1 0 0 0 0 1 0 255 0 128 1 0 1.5 2 7 8\n"
                    "0 1 0 0 0 -1 0 0 51 0 0 1 -2 1 3\n"
                    "3 0 1 2\n",
                    3,
                    { { "normal", { 0, 0, 1, 0, 0, 1, 0, 0, -1 } },
                        { "color", { 1, 0, 0, 1, 0, 1, 0, 128 / 255., 0, 0,
                                       51 / 255., 0 } },
                        { "texcoord", { 0, 0, 1, 0, 0, 1 } },
                        { "quality", { 0.5, 1.5, -2 } } } },
                { "big endian ply: ushort colour, texture_u texture_v, int and "
                  "lone u",
                    parse_ply, big_endian_ply(), 3,
                    { { "color", { 1, 0, 0, 0, 1, 32768 / 65535., 0, 0, 0 } },
                        { "texcoord", { 0.25, 0.75, 1, 0, 0, 1 } },
                        { "flags", { 7, -1, 0 } }, { "u", { 3, 4, 5 } } } },
                { "obj: colours on some vertices, vt and vn per corner, equal "
                  "values under other indices",
                    parse_obj,
                    "v 0 0 0 1 0 0\nv 1 0 0\nv 0 1 0 0 0.5 1\nv 1 1 0 0 0 0\n"
                    "vt 0 0\nvt 1 0\nvt 1 0\nvt -0 1\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
                    "f 1/1/1 2/2/1 3/4/1\nf 2/3/1 4/5/1 3/6/1\n",
                    4,
                    { { "texcoord", { 0, 0, 1, 0, 0, 1, 1, 1 } },
                        { "normal", { 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1 } },
                        { "color", { 1, 0, 0, 1, 1, 1, 0, 0.5, 1, 0, 0, 0 } } } },
                { "obj: vt and vn given after the faces", parse_obj,
                    "f 1/1/1 2/2/1 3/3/1\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                    "vt 0 0 0\nvt 1 0\nvt 0.5\nvn 0 0 -1\n",
                    3,
                    { { "texcoord", { 0, 0, 1, 0, 0.5, 0 } },
                        { "normal", { 0, 0, -1, 0, 0, -1, 0, 0, -1 } } } },
                { "CNOFF: normals, 0-255 colours, one with alpha", parse_off,
                    "CNOFF\n3 1 0\n0 0 0 0 0 1 255 0 0\n1 0 0 0 0 1 0 255 0 128\n"
                    "0 1 0 0 1 0 0 0 255\n3 0 1 2\n",
                    3,
                    { { "normal", { 0, 0, 1, 0, 0, 1, 0, 1, 0 } },
                        { "color", { 1, 0, 0, 1, 0, 1, 0, 128 / 255., 0, 0, 1,
                                       1 } } } },
                { "COFF: one colour range per file, 1 1 1 near black among 0-255 "
                  "colours",
                    parse_off,
                    "COFF\n3 1\n0 0 0 255 51 0\n1 0 0 1 1 1\n0 1 0 0 0 0 255\n"
                    "3 0 1 2\n",
                    3,
                    { { "color", { 1, 51 / 255., 0, 1, 1 / 255., 1 / 255., 1 / 255.,
                                     1, 0, 0, 0, 1 } } } },
                { "STCOFF: 0-1 colours without alpha, texture coordinates",
                    parse_off,
                    "STCOFF\n3 1\n0 0 0 1 0.5 0 0.25 0.75\n1 0 0 0 0 0 1 0\n"
                    "0 1 0 1 1 1 0 1\n3 0 1 2\n",
                    3,
                    { { "color", { 1, 0.5, 0, 0, 0, 0, 1, 1, 1 } },
                        { "texcoord", { 0.25, 0.75, 1, 0, 0, 1 } } } },
            };
            for( const auto& file : cases )
            {
                // Puts the case name into any failure message below, since all cases share the
                // same assertions.
                SCOPED_TRACE( file.name );
                // Not const, because the arrays are moved into the surface builder further down.
                auto arrays = file.parse( file.content, "file" );
                ASSERT_EQ( arrays.nb_vertices(), file.nb_vertices );
                // Fatal on purpose: the loop below indexes both lists by the same a, so a shorter
                // parsed list would be read past its end. A failure here also ends the test,
                // leaving later cases unrun.
                ASSERT_EQ( arrays.vertex_attributes.size(), file.expected.size() );
                for( size_t a = 0; a < file.expected.size(); a++ )
                {
                    const auto& expected = file.expected[a];
                    EXPECT_EQ( arrays.vertex_attributes[a].name, expected.first );
                    // Values are compared exactly, without tolerance. That is why the table writes
                    // 128 / 255. instead of a rounded decimal and uses scalars such as 0.5 and
                    // 1.5, which float holds exactly.
                    EXPECT_EQ( test::attribute_values(
                                   arrays.vertex_attributes[a].attribute.get(),
                                   arrays.nb_vertices() ),
                        expected.second )
                        << expected.first;
                }
                // The arrays are given up here, so every check on them has to come before this
                // line. The loop below takes its names from the case instead.
                const auto surface = build_triangulated_surface< 3 >( std::move( arrays ) );
                EXPECT_EQ( surface.check_integrity(), "" );
                for( const auto& expected : file.expected )
                {
                    EXPECT_TRUE( surface.vertex_attribute_manager().attribute_exists(
                        expected.first ) );
                }
            }
        }

        // A quad cut along 1-3 whose two triangles have their own texture
        // coordinates at 1 and 3: both are split, the diagonal becomes two
        // borders.
        //
        //   3-----2        A = 0 1 3, B = 1 2 3
        //   |A  / |        vertex 4: copy of 1 with B's value
        //   | /  B|        vertex 5: copy of 3 with B's value
        //   0-----1
        TEST( ImportAttributes, obj_seams_split_vertices_into_borders )
        {
            // Corner 2/2 comes first and keeps vertex 1 with 0.5 0; corner 2/4 then needs 0.6 0
            // and gets copy 4. Likewise 4/3 keeps vertex 3 and 4/6 gets copy 5. The last face uses
            // position 1 twice with different vt; splitting before the repeat test would make it
            // look like a valid triangle and add a seventh vertex.
            auto arrays = parse_obj(
                "v 0 0 0 0 0 1\nv 1 0 0 1 0 0\nv 1 1 0\nv 0 1 0\n"
                "vt 0 0\nvt 0.5 0\nvt 0 0.5\nvt 0.6 0\nvt 1 1\nvt 0 0.6\n"
                "f 1/1 2/2 4/3\nf 2/4 3/5 4/6\n"
                // Repeated positions are dropped before any split.
                "f 1/1 1/5 2/2\n",
                "seam.obj" );
            // Four positions plus the two copies, which are numbered after the originals.
            EXPECT_EQ( arrays.nb_vertices(), 6u );
            // Three indices per triangle, in a flat list. The dropped face leaves no entry.
            EXPECT_EQ( arrays.triangles,
                ( std::vector< index_t >{ 0, 1, 3, 4, 2, 5 } ) );
            // Skips the 4 original vertices at 3 coordinates each, leaving the copies: 4 at 1 0 0
            // and 5 at 0 1 0.
            EXPECT_EQ( std::vector< double >( arrays.coordinates.begin() + 12,
                           arrays.coordinates.end() ),
                ( std::vector< double >{ 1, 0, 0, 0, 1, 0 } ) );
            EXPECT_EQ( test::attribute_values(
                           arrays.vertex_attribute( "texcoord" ), 6 ),
                ( std::vector< double >{ 0, 0, 0.5, 0, 1, 1, 0, 0.5, 0.6, 0, 0,
                    0.6 } ) );
            // The copies keep their position's colour (3 is white).
            EXPECT_EQ( test::attribute_values( arrays.vertex_attribute( "color" ), 6 ),
                ( std::vector< double >{ 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1,
                    0, 0, 1, 1, 1 } ) );
            const auto surface = build_triangulated_surface< 3 >( std::move( arrays ) );
            EXPECT_EQ( surface.check_integrity(), "" );
            // The triangles 0 1 3 and 4 2 5 have no vertex in common, so neither side of the
            // former diagonal finds a neighbour and all six edges are borders.
            for( index_t t = 0; t < 2; t++ )
            {
                for( local_index_t e = 0; e < 3; e++ )
                {
                    EXPECT_TRUE( surface.is_edge_on_border( { t, e } ) );
                }
            }

            // Normals split the same way; a corner without one gets a
            // vertex of its own with the default.
            const auto creased = parse_obj(
                "v 0 0 0\nv 1 0 0\nv 1 1 1\nv 0 1 1\nv 2 0 0\nvn 0 0 1\n"
                "vn 0 -1 1\nf 1//1 2//1 4//1\nf 2//2 3//2 4//2\nf 2//2 5 3//2\n",
                "crease.obj" );
            // Five positions plus copies of 1 and 3 for the second normal. Position 2 is first met
            // with that normal and needs no copy.
            EXPECT_EQ( creased.nb_vertices(), 7u );
            // The third face starts with 5 again: a corner whose position and normal were already
            // paired reuses that copy instead of making another.
            EXPECT_EQ( creased.triangles,
                ( std::vector< index_t >{ 0, 1, 3, 5, 2, 6, 5, 4, 2 } ) );
            // Vertex 4, whose corner names no normal, holds the default 0 0 0. The normal 0 -1 1
            // is kept as written, not scaled to unit length.
            EXPECT_EQ( test::attribute_values( creased.vertex_attribute( "normal" ), 7 ),
                ( std::vector< double >{ 0, 0, 1, 0, 0, 1, 0, -1, 1, 0, 0, 1,
                    0, 0, 0, 0, -1, 1, 0, -1, 1 } ) );
        }

        const char* const PLY_TRIANGLE_HEADER =
            "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
            "property float y\nproperty float z\n";

        // Builds a one-triangle little-endian PLY in which only vertex 1 carries chosen extra
        // bytes. extra_property holds complete header lines, each with its newline, and
        // vertex1_extra must be exactly as long as those properties take for one vertex; otherwise
        // every later number is read from the wrong offset.
        std::string binary_triangle_ply(
            const char* extra_property, const std::string& vertex1_extra )
        {
            std::string bytes = absl::StrCat(
                "ply\nformat binary_little_endian 1.0\nelement vertex 3\n"
                "property float x\nproperty float y\nproperty float z\n",
                extra_property,
                "element face 1\nproperty list uchar int vertex_indices\n"
                "end_header\n" );
            // Gives the positions 0 0 0, 1 0 0 and 0 1 0, a valid triangle, so the extra bytes are
            // what a case puts to the test.
            for( int v = 0; v < 3; v++ )
            {
                append_raw< float >( bytes, v == 1 ? 1.f : 0.f );
                append_raw< float >( bytes, v == 2 ? 1.f : 0.f );
                append_raw< float >( bytes, 0.f );
                // Vertices 0 and 2 get the same number of zero bytes, which keeps all records
                // equally long and read as 0 for integer and float properties alike.
                bytes += v == 1 ? vertex1_extra
                                : std::string( vertex1_extra.size(), '\0' );
            }
            append_raw< std::uint8_t >( bytes, 3 );
            for( std::int32_t v : { 0, 1, 2 } )
            {
                append_raw( bytes, v );
            }
            return bytes;
        }

        // Returns the bytes of one value so that extras can be joined with +. The type of T sets
        // the width: raw< std::int16_t >( 256 ) gives two bytes, and two zero bytes after it fill
        // the green and blue uchars.
        template < typename T >
        std::string raw( T value )
        {
            std::string bytes;
            append_raw( bytes, value );
            return bytes;
        }

        // With a single vt, OBJ index 2 is too high and -2 counts back past the first; 0 is
        // refused because indices start at 1. A face may precede its normals, so its index can be
        // judged only once their number is known, yet the message still names the face's line.
        TEST( ImportAttributes, bad_attribute_data_is_refused_whole )
        {
            // Needed as a number for the binary case, where the bytes of the value are written
            // directly; the text cases spell it nan or inf.
            const float nan = std::numeric_limits< float >::quiet_NaN();
            const std::vector< BrokenCase > cases{
                { "ply list where a number is expected", parse_ply,
                    absl::StrCat( PLY_TRIANGLE_HEADER,
                        "property list uchar float nx\nproperty float ny\n"
                        "property float nz\nend_header\n" ),
                    "vertex property nx is a list, expected a number" },
                { "ply float colour out of range", parse_ply,
                    absl::StrCat( PLY_TRIANGLE_HEADER,
                        "property float red\nproperty float green\n"
                        "property float blue\nend_header\n"
                        "0 0 0 0 0 0\n1 0 0 1.5 0 0\n0 1 0 0 0 0\n" ),
                    "line 12: vertex 1: colour red 1.5 out of range [0, 1]" },
                { "ply integer colour out of range", parse_ply,
                    binary_triangle_ply( "property short red\nproperty uchar "
                                         "green\nproperty uchar blue\n",
                        raw< std::int16_t >( 256 ) + std::string( 2, '\0' ) ),
                    "vertex 1: colour red 256 out of range [0, 255]" },
                { "ply non-finite normal", parse_ply,
                    binary_triangle_ply(
                        "property float nx\nproperty float ny\nproperty float nz\n",
                        raw( 0.f ) + raw( nan ) + raw( 1.f ) ),
                    "vertex 1: non-finite value of property ny" },
                { "ply non-finite scalar in text", parse_ply,
                    absl::StrCat( PLY_TRIANGLE_HEADER,
                        "property float quality\nend_header\n0 0 0 inf\n1 0 0 0\n0 1 0 0\n" ),
                    "line 9: vertex 0: non-finite value of property quality" },
                { "ply attribute name taken twice", parse_ply,
                    absl::StrCat( PLY_TRIANGLE_HEADER,
                        "property float normal\nproperty float nx\n"
                        "property float ny\nproperty float nz\nend_header\n" ),
                    "vertex property normal has the name of another vertex attribute" },
                { "ply property twice", parse_ply,
                    absl::StrCat( PLY_TRIANGLE_HEADER,
                        "property float q\nproperty uchar q\nend_header\n" ),
                    "vertex property q appears twice" },
                { "obj vt index out of range", parse_obj,
                    "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1\n",
                    "line 5: texture coordinate index 2 out of range (1 "
                    "texture coordinates)" },
                { "obj vn index out of range, given before the normals", parse_obj,
                    "f 1//1 2//1 3//3\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\n",
                    "line 1: normal index 3 out of range (1 normals)" },
                { "obj relative vt before the first", parse_obj,
                    "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/-2 2/-1 3/-1\n",
                    "line 5: relative texture coordinate index -2 out of range" },
                { "obj vn index zero", parse_obj,
                    "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//0 2//1 3//1\n",
                    "line 5: normal index 0 (indices start at 1)" },
                { "obj garbage vt index", parse_obj,
                    "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/x 2/1 3/1\n",
                    "expected an integer in face texture coordinate, got 'x'" },
                { "obj colour out of range", parse_obj,
                    "v 0 0 0 255 0 0\n", "line 1: colour value 255 out of range [0, 1]" },
                { "obj vertex with 5 values", parse_obj, "v 0 0 0 1 1\n",
                    "line 1: vertex with 5 values" },
                { "obj short normal", parse_obj, "vn 0 1\n",
                    "line 1: normal with 2 values, expected 3" },
                { "obj non-finite texture coordinate", parse_obj, "vt nan 0\n",
                    "non-finite coordinate 'nan' in texture coordinate" },
                { "obj texture coordinate with 4 values", parse_obj,
                    "vt 0 0 0 0\n", "texture coordinate with more than 3 values" },
                { "coff colour above 255", parse_off,
                    "COFF\n3 1\n0 0 0 300 0 0\n1 0 0 0 0 0\n0 1 0 0 0 0\n3 0 1 2\n",
                    "line 3: vertex 0: colour value 300 out of range [0, 255]" },
                { "coff colour above 1", parse_off,
                    "COFF\n3 1\n0 0 0 1.5 0 0\n1 0 0 0 0 0\n0 1 0 0 0 0\n3 0 1 2\n",
                    "vertex 0: colour value 1.5 out of range [0, 1]" },
                { "coff 0-255 colour in a file of 0-1 colours", parse_off,
                    "COFF\n3 1\n0 0 0 0.5 0 0\n1 0 0 255 0 0\n0 1 0 0 0 0\n3 0 1 2\n",
                    "line 4: vertex 1: colour value 255 out of range [0, 1], the "
                    "range of the file's colours since vertex 0 (line 3) has a "
                    "fractional one" },
                { "coff two colour values", parse_off,
                    "COFF\n3 1\n0 0 0 1 1\n1 0 0 0 0 0\n0 1 0 0 0 0\n3 0 1 2\n# padding\n",
                    "vertex 0 has 2 values after its position, expected a colour (3 or 4)" },
                { "noff short normal", parse_off,
                    "NOFF\n3 1\n0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n3 0 1 2\n# padding\n",
                    "vertex 0 has 2 values after its position, expected a normal (3)" },
                { "noff non-finite normal", parse_off,
                    "NOFF\n3 1\n0 0 0 nan 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n3 0 1 2\n",
                    "non-finite coordinate 'nan' in vertex normal" },
                { "stcnoff vertices larger than the file", parse_off,
                    "STCNOFF\n10 1\n0 0 0 0 0 1 1 1 1 0 0\n0 0 0 0 0 1 1 1 1 0 0\n",
                    "header announces 10 vertices" },
            };
            for( const auto& file : cases )
            {
                test::expect_refused( file );
            }
        }
    } // namespace
} // namespace quarn
