/*
 * Tests reading triangulated surfaces from OBJ, OFF, STL and PLY at two levels. The parse
 * functions run directly on content built in memory, with one table of accepted inputs and one of
 * refused inputs whose error texts are pinned. The import function then runs on real paths, to
 * cover the choice by extension, special files, damaged files and bundled meshes. Small builders
 * produce the STL and binary PLY content, and some tests damage that content at computed byte
 * offsets, so a change of layout in a builder must be carried over to those offsets. Accepted
 * arrays are also turned into surfaces, because right counts alone do not prove usable
 * connectivity.
 */
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <corvane/io/surface_import.hpp>

#include "io_test_support.hpp"

namespace quarn
{
    namespace
    {
        using test::Parser;
        using test::BrokenCase;

        // Lays out a binary STL: an 80-byte header, a 4-byte count, then 50 bytes per triangle (12
        // for the normal, 36 for nine floats, 2 for the attribute field). The 12 triangles of the
        // cube thus take 84 + 12 * 50 = 684 bytes, the number quoted by the size mismatch case
        // further down.
        std::string binary_stl( const std::vector< std::array< float, 9 > >& triangles,
            absl::string_view header = "made by a test" )
        {
            // The header is padded with zero bytes to its fixed length, so the text passed in must
            // not exceed 80 bytes.
            std::string bytes( 80, '\0' );
            std::memcpy( &bytes[0], header.data(), header.size() );
            // The count must be exactly four bytes wide whatever the size of size_t. It and the
            // floats are copied in host byte order, which matches the little-endian STL format on
            // a little-endian host.
            const auto nb = static_cast< std::uint32_t >( triangles.size() );
            bytes.append( reinterpret_cast< const char* >( &nb ), 4 );
            for( const auto& corners : triangles )
            {
                // The normal is left at zero, as in the ASCII writer, so the tests depend on the
                // corners alone.
                bytes.append( 12, '\0' );
                bytes.append( reinterpret_cast< const char* >( corners.data() ), 36 );
                bytes.append( 2, '\0' );
            }
            return bytes;
        }

        /// The cube's 12 triangles, each with its own corners.
        std::vector< std::array< float, 9 > > cube_soup()
        {
            // Sharing between triangles is deliberately lost here: 12 triangles give 36 separate
            // corners, which the STL tests expect to come back as 8 vertices.
            const auto cube = test::make_cube();
            std::vector< std::array< float, 9 > > soup;
            for( index_t t = 0; t < cube.nb_polygons(); t++ )
            {
                std::array< float, 9 > corners;
                const auto v = cube.triangle_vertices( t );
                for( int c = 0; c < 3; c++ )
                {
                    for( int i = 0; i < 3; i++ )
                    {
                        // Corner c starts at entry 3 * c, so the y of the last corner lands in
                        // entry 3 * 2 + 1 = 7. Both STL writers read the array in this order. The
                        // cast to float matches the 4-byte numbers of binary STL.
                        corners[3 * c + i] =
                            static_cast< float >( cube.point( v[c] ).value( i ) );
                    }
                }
                soup.push_back( corners );
            }
            return soup;
        }

        // Writes the same triangles as text. Equal corner values print as equal text, so corners
        // shared in the cube stay identical and can still be welded after parsing.
        std::string ascii_stl( const std::vector< std::array< float, 9 > >& triangles )
        {
            std::string text = "solid cube\n";
            for( const auto& t : triangles )
            {
                absl::StrAppend( &text, "  facet normal 0 0 0\n    outer loop\n" );
                for( int c = 0; c < 3; c++ )
                {
                    absl::StrAppend( &text, "      vertex ", t[3 * c], " ",
                        t[3 * c + 1], " ", t[3 * c + 2], "\n" );
                }
                absl::StrAppend( &text, "    endloop\n  endfacet\n" );
            }
            return text + "endsolid cube\n";
        }

        using test::append_raw;

        /// A unit square as two triangles in binary PLY, with a normal per
        /// vertex, an extra list per face and an extra element to skip.
        std::string binary_ply( bool big_endian )
        {
            // The property order and types declared here fix the bytes appended below, and the two
            // must change together. Mixing float, double and short within a vertex means that a
            // reader has to use the declared type of each property, for its width as well as for
            // its value.
            std::string bytes = absl::StrCat( "ply\nformat ",
                big_endian ? "binary_big_endian" : "binary_little_endian",
                " 1.0\ncomment test\n"
                "element vertex 4\nproperty float x\nproperty double y\n"
                "property short z\nproperty float nx\n"
                "element face 1\nproperty uchar flags\n"
                "property list uchar uint vertex_indices\n"
                "property list ushort float texcoord\n"
                "element edge 1\nproperty int vertex1\nproperty int vertex2\n"
                "end_header\n" );
            // Each vertex record takes 4 + 8 + 2 + 4 = 18 bytes: x, y, z and the one normal
            // component. All z values are -2, which checks the sign of a 16-bit integer in both
            // byte orders; vertex 1 is therefore expected at (1, 0, -2).
            const double xy[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
            for( const auto& p : xy )
            {
                append_raw< float >( bytes, static_cast< float >( p[0] ), big_endian );
                append_raw< double >( bytes, p[1], big_endian );
                append_raw< std::int16_t >( bytes, -2, big_endian );
                append_raw< float >( bytes, 1.f, big_endian );
            }
            // The face starts with its flags byte, then the one-byte length of the index list.
            // Single bytes have no byte order, hence no endian argument. The flags come before the
            // list, so a reader that does not step over them would take 7 as the number of
            // vertices.
            append_raw< std::uint8_t >( bytes, 7 );
            append_raw< std::uint8_t >( bytes, 4 );
            for( std::uint32_t v : { 0u, 1u, 2u, 3u } )
            {
                append_raw< std::uint32_t >( bytes, v, big_endian );
            }
            // The second list has a two-byte length and two float items. Skipping it requires
            // reading that length in the file's byte order; the one edge that follows is two
            // 4-byte integers.
            append_raw< std::uint16_t >( bytes, 2, big_endian );
            append_raw< float >( bytes, 0.5f, big_endian );
            append_raw< float >( bytes, 0.5f, big_endian );
            append_raw< std::int32_t >( bytes, 0, big_endian );
            append_raw< std::int32_t >( bytes, 1, big_endian );
            return bytes;
        }

        // One accepted input and what parsing it must give. The triangle count is taken after
        // polygons are split, so a quad counts as 2 and a pentagon as 3.
        struct ValidCase
        {
            const char* name;
            Parser parse;
            // Held as a std::string because binary content contains zero bytes, at which a plain C
            // string would end.
            std::string content;
            index_t nb_vertices;
            index_t nb_triangles;
            // Vertex 1's position.
            std::array< double, 3 > second_point;
        };

        TEST( Import, valid_files_of_every_format )
        {
            // Some inputs pin less obvious rules. With five vertices, the OBJ indices -5 to -1
            // count back from the end and mean 0 to 4. The OBJ whose face precedes its vertices
            // can only pass if the face is not refused for its range when it is read. In the ASCII
            // PLY, the vertex line "1 0 0.25 2 7 8" ends with a list of two items, so the number
            // of values differs from line to line. The STL whose header begins with "solid" must
            // still be recognised as binary.
            const std::vector< ValidCase > cases{
                { "obj quad with texture and normal indices", parse_obj,
                    "# a quad\nmtllib a.mtl\nv 0 0 0\nv 1.5 0 0 1\nv 1 1 0\n"
                    "v 0 1 0\nvt 0 0\nvn 0 0 1\ng quad\n"
                    "f 1/1/1 2/1/1 3//1 4/1\n",
                    4, 2, { 1.5, 0, 0 } },
                { "obj pentagon, negative indices, CRLF", parse_obj,
                    "v 0 0 0\r\nv 2 0 -1e-3\r\nv 2 1 0\r\nv 1 2 0\r\nv 0 1 0\r\n"
                    "f -5 -4 -3 -2 -1\r\n",
                    5, 3, { 2, 0, -1e-3 } },
                { "obj faces before their vertices", parse_obj,
                    "f 1 2 3\nv 0 0 0\nv +4 0 0\nv 0 1 0\n", 3, 1, { 4, 0, 0 } },
                { "off with comments, counts on the keyword line, colours", parse_off,
                    "OFF 4 2 0 # counts\n# vertices\n0 0 0\n1 2 3\n1 1 0\n0 1 0\n"
                    "3 0 1 2 255 0 0\n3 0 2 3\n",
                    4, 2, { 1, 2, 3 } },
                { "off quad without edge count, vertex colours", parse_off,
                    "COFF\n4 1\n0 0 0 1 0 0 1\n5 0 0 1 0 0 1\n5 5 0 1 0 0 1\n"
                    "0 5 0 1 0 0 1\n4 0 1 2 3\n",
                    4, 2, { 5, 0, 0 } },
                { "ascii stl, welded", parse_stl, ascii_stl( cube_soup() ), 8, 12,
                    { 1, 1, 0 } },
                { "binary stl, welded", parse_stl, binary_stl( cube_soup() ), 8,
                    12, { 1, 1, 0 } },
                { "binary stl whose header says solid", parse_stl,
                    binary_stl( cube_soup(), "solid but binary" ), 8, 12,
                    { 1, 1, 0 } },
                { "ascii ply with extra properties and elements", parse_ply,
                    "ply\nformat ascii 1.0\ncomment x\nelement vertex 4\n"
                    "property float x\nproperty float y\nproperty float z\n"
                    "property list uchar int extra\n"
                    "element face 2\nproperty list uchar int vertex_index\n"
                    "property int flags\n"
                    "element material 1\nproperty float shine\nend_header\n"
                    "0 0 0 0\n1 0 0.25 2 7 8\n1 1 0 1 -3\n0 1 0 0\n"
                    "3 0 1 2 9\n3 0 2 3 9\n0.5\n",
                    4, 2, { 1, 0, 0.25 } },
                { "binary little endian ply", parse_ply, binary_ply( false ), 4, 2,
                    { 1, 0, -2 } },
                { "binary big endian ply", parse_ply, binary_ply( true ), 4, 2,
                    { 1, 0, -2 } },
            };
            for( const auto& file : cases )
            {
                // All cases fail on the same source lines, so the trace is what tells which input
                // was being parsed.
                SCOPED_TRACE( file.name );
                const auto arrays = file.parse( file.content, "file" );
                EXPECT_EQ( arrays.nb_vertices(), file.nb_vertices );
                EXPECT_EQ( arrays.nb_triangles(), file.nb_triangles );
                // The loop below reads entries 3 to 5. A fatal check prevents reading past the end
                // of a shorter array, at the price of leaving the test before the remaining cases.
                ASSERT_GE( arrays.coordinates.size(), 6u );
                for( int i = 0; i < 3; i++ )
                {
                    // The comparison is exact. A value such as -1e-3 has no exact binary form, so
                    // the parser must round it to the same double as the compiler does for the
                    // literal.
                    EXPECT_EQ( arrays.coordinates[3 + i], file.second_point[i] );
                }
                // Building the surface checks the triangles as connectivity too, which the counts
                // and the single point above do not cover.
                const auto surface = make_triangulated_surface< 3 >(
                    arrays.coordinates, arrays.triangles );
                EXPECT_EQ( surface.check_integrity(), "" );
            }
        }

        TEST( Import, polygons_become_fans_and_stl_corners_are_welded )
        {
            const auto quad =
                parse_obj( "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", "q.obj" );
            // The file counts vertices from 1 and the arrays from 0. The face 1 2 3 4 is fanned
            // around its first vertex, giving 0 1 2 and 0 2 3. The exact order is pinned, so
            // another way of splitting the quad fails here.
            EXPECT_EQ( quad.triangles, ( std::vector< index_t >{ 0, 1, 2, 0, 2, 3 } ) );

            // Every cube corner is shared by several triangles of the soup;
            // after welding the surface is closed.
            const auto arrays = parse_stl( binary_stl( cube_soup() ), "cube.stl" );
            const auto cube = make_triangulated_surface< 3 >(
                arrays.coordinates, arrays.triangles );
            EXPECT_EQ( cube.nb_vertices(), 8u );
            // Without welding, no two triangles would share a vertex, and every triangle would lie
            // on the border.
            for( index_t t = 0; t < cube.nb_polygons(); t++ )
            {
                EXPECT_FALSE( cube.is_polygon_on_border( t ) ) << t;
            }
        }

        // Feeds 13 triangles and expects 12 back with a single warning. Losing a degenerate
        // triangle is tolerated as long as others remain; the table of malformed files holds the
        // opposite case, where nothing remains and parsing must fail.
        TEST( Import, degenerate_triangles_are_dropped_with_a_warning )
        {
            auto soup = cube_soup();
            // A sliver whose two corners weld into one.
            soup.push_back( { 0, 0, 0, 0, 0, 0, 1, 1, 1 } );
            // The capture must exist before the parser runs, or the warning would be missed.
            test::LogCapture warnings( Logger::Level::WARN );
            const auto arrays = parse_stl( ascii_stl( soup ), "sliver.stl" );
            EXPECT_EQ( arrays.nb_triangles(), 12u );
            // Fatal, because the next check indexes the first line.
            ASSERT_EQ( warnings.lines().size(), 1u );
            EXPECT_NE( warnings.lines()[0].find(
                           "sliver.stl: dropped 1 degenerate triangles" ),
                std::string::npos )
                << warnings.lines()[0];
        }

        TEST( Import, malformed_files_name_the_place_and_the_problem )
        {
            std::string lines;
            for( int v = 0; v < 35; v++ )
            {
                lines += "v 0 0 0\n";
            }
            std::string short_binary_stl = binary_stl( cube_soup() );
            // One byte less than the 684 that 12 triangles need, leaving 683.
            short_binary_stl.resize( short_binary_stl.size() - 1 );
            std::string nan_stl = binary_stl( { { 0, 0, 0, 1, 0, 0, 0, 1, 0 } } );
            const float inf = std::numeric_limits< float >::infinity();
            // Past the 84 bytes of header and count and the 12 of the normal, 4 more bytes skip
            // the x of the first corner, so its y at offset 100 becomes infinite.
            std::memcpy( &nan_stl[84 + 12 + 4], &inf, 4 );
            auto ply_out_of_range = binary_ply( false );
            // The data starts 11 bytes after the beginning of "end_header\n". Then come four
            // vertices of 18 bytes, the flags and list length (2 bytes) and the first index (4
            // bytes). The byte reached is the lowest one of the second index, as the file is
            // little-endian, so index 1 becomes 9 while the list keeps its length.
            ply_out_of_range[ply_out_of_range.find( "end_header\n" ) + 11
                             + 4 * 18 + 2 + 4] = 9;
            // The expected texts are fragments, with line numbers counted from 1. Several inputs
            // are shaped to reach one particular check. The comment in "off missing faces" and the
            // row of blanks in "ply ascii face missing" lengthen the file, so that the error comes
            // from the missing face and not from counts too large for the file. In "ply huge list"
            // the bytes ff ff ff 7f are the little-endian length 2147483647. In the OBJ with
            // relative indices, -3 with two vertices points before the first one. The file name
            // bad.obj is not set in this table, so it has to match the one used by
            // test::expect_refused.
            const std::vector< BrokenCase > cases{
                { "obj index out of range", parse_obj,
                    lines + "# faces\n\n\nf 1 2 40\n",
                    "[parse_obj] bad.obj, line 39: vertex index 40 out of range (35 vertices)" },
                { "obj index zero", parse_obj, "v 0 0 0\nf 0 1 1\n",
                    "line 2: vertex index 0" },
                { "obj relative index before the start", parse_obj,
                    "v 0 0 0\nv 1 0 0\nf -1 -2 -3\n", "line 3: relative vertex index -3" },
                { "obj non-finite coordinate", parse_obj, "v 0 nan 0\n",
                    "line 1: non-finite coordinate 'nan'" },
                { "obj garbage index", parse_obj, "v 0 0 0\nf 1 x 1\n",
                    "line 2: expected an integer in face vertex, got 'x'" },
                { "obj short vertex", parse_obj, "v 0 0\n",
                    "line 1: vertex with 2 values" },
                { "obj line only", parse_obj, "v 0 0 0\nv 1 0 0\nf 1 2\n",
                    "line 3: face with 2 vertices" },
                { "obj without faces", parse_obj, "v 0 0 0\n", "bad.obj: no triangles" },
                { "off bad keyword", parse_off, "OFX\n", "line 1: expected the keyword 'OFF'" },
                { "off huge counts", parse_off, "OFF\n100000 1 0\n0 0 0\n",
                    "header announces 100000 vertices" },
                { "off index out of range", parse_off,
                    "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n",
                    "line 6: face 0: vertex index 3 out of range (3 vertices)" },
                { "off negative count", parse_off, "OFF\n-3 1 0\n", "negative vertex count" },
                { "off missing faces", parse_off,
                    "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n# long enough for 2 faces\n",
                    "end of file in face 1 of 2" },
                { "off inf coordinate", parse_off,
                    "OFF\n3 1 0\n0 0 0\n1 inf 0\n0 1 0\n3 0 1 2\n", "line 4: non-finite" },
                { "off face of 0 vertices", parse_off,
                    "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n0\n",
                    "line 6: face 0 has 0 vertices, fewer than the 3 of a polygon" },
                { "off face of 1 vertex", parse_off,
                    "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n1 0\n",
                    "line 7: face 1 has 1 vertices, fewer than the 3 of a polygon" },
                { "off face of 2 vertices", parse_off,
                    "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n2 0 1\n",
                    "line 6: face 0 has 2 vertices, fewer than the 3 of a polygon" },
                { "off face larger than the file", parse_off,
                    "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n1000 0 1 2\n",
                    "line 6: face 0 has 1000 vertices, more than the" },
                { "off integer count out of range", parse_off,
                    "OFF\n99999999999999999999999 1 0\n",
                    "line 2: integer '99999999999999999999999' out of range in vertex count" },
                { "off all faces degenerate", parse_off,
                    "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 1\n", "no triangles (1 degenerate" },
                { "stl neither ascii nor binary", parse_stl, "hello", "expected 'solid'" },
                { "stl binary size mismatch", parse_stl, short_binary_stl,
                    "header announces 12 triangles, which take 684 bytes, but the file has 683" },
                { "stl binary non-finite", parse_stl, nan_stl, "triangle 0: non-finite" },
                { "stl ascii two corners", parse_stl,
                    "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                    "endloop\nendfacet\nendsolid\n",
                    "line 6: expected 'vertex', got 'endloop'" },
                { "ply no magic", parse_ply, "plx\n", "not a PLY file" },
                { "ply unknown format", parse_ply, "ply\nformat binary_middle_endian 1.0\n",
                    "line 2: unknown format 'binary_middle_endian'" },
                { "ply unknown type", parse_ply,
                    "ply\nformat ascii 1.0\nelement vertex 1\nproperty float128 x\n",
                    "line 4: unknown property type 'float128'" },
                { "ply no end_header", parse_ply, "ply\nformat ascii 1.0\n",
                    "no 'end_header'" },
                { "ply huge element count", parse_ply,
                    "ply\nformat binary_little_endian 1.0\nelement vertex 4000000000\n"
                    "property float x\nproperty float y\nproperty float z\nend_header\n",
                    "header announces 4000000000 vertex elements" },
                { "ply huge list", parse_ply,
                    "ply\nformat binary_little_endian 1.0\nelement face 1\n"
                    "property list uint int vertex_indices\nend_header\n\xff\xff\xff\x7f",
                    "face 0: list of 2147483647 items runs past the end" },
                { "ply binary index out of range", parse_ply, ply_out_of_range,
                    "face 0: vertex index 9 out of range (4 vertices)" },
                { "ply float indices", parse_ply,
                    "ply\nformat ascii 1.0\nelement face 1\n"
                    "property list uchar float vertex_indices\nend_header\n",
                    "must be a list of integers" },
                { "ply vertex without z", parse_ply,
                    "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n"
                    "property float y\nend_header\n0 0\n",
                    "needs properties x, y and z" },
                { "ply ascii index out of range", parse_ply,
                    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                    "property float y\nproperty float z\nelement face 1\n"
                    "property list uchar int vertex_indices\nend_header\n"
                    "0 0 0\n1 0 0\n0 1 0\n3 0 1 -1\n",
                    "line 13: face 0: vertex index -1 out of range (3 vertices)" },
                { "ply ascii face missing", parse_ply,
                    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                    "property float y\nproperty float z\nelement face 2\n"
                    "property list uchar int vertex_indices\nend_header\n"
                    "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n                    \n",
                    "unexpected end of file in face 1 of 2" },
            };
            for( const auto& file : cases )
            {
                test::expect_refused( file );
            }
        }

        // A suite name of its own is needed because GoogleTest does not allow TEST and TEST_F to
        // be mixed in one suite. The base class provides path(), through which these tests name
        // their files.
        class ImportFile : public test::TemporaryFolderTest
        {
        };

        TEST_F( ImportFile, dispatches_on_the_extension_in_any_case )
        {
            // The mixed case is the point of this name: it must reach the OBJ parser, whose quad
            // then gives 2 triangles.
            const auto file = path( "QUAD.Obj" );
            test::write_file( file, "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n" );
            EXPECT_EQ( import_triangulated_surface( file ).nb_polygons(), 2u );

            try
            {
                // This file is never created. The error must nevertheless be about the extension,
                // so the extension has to be judged before the file is opened.
                import_triangulated_surface( path( "mesh.3ds" ) );
                FAIL() << "no exception";
            }
            catch( const CorvaneException& error )
            {
                const std::string message = error.what();
                EXPECT_NE( message.find( "[import_triangulated_surface]" ), std::string::npos );
                EXPECT_NE( message.find( "unknown extension '.3ds'" ), std::string::npos )
                    << message;
                // Pins the names and the order of the supported extensions. Inserting a new one
                // between them, or reordering them, requires updating this text.
                EXPECT_NE( message.find( ".obj, .off, .stl, .ply, .gltf, .glb, .cv_tsf3d" ),
                    std::string::npos ) << message;
            }
            try
            {
                // Here the extension is known, so the import gets as far as opening the file, and
                // the system's reason must appear in the message.
                import_triangulated_surface( path( "absent.ply" ) );
                FAIL() << "no exception";
            }
            catch( const CorvaneException& error )
            {
                EXPECT_NE( std::string{ error.what() }.find( "No such file" ),
                    std::string::npos ) << error.what();
            }
        }

        TEST_F( ImportFile, special_files_are_refused_without_waiting )
        {
            // Each entry has a supported extension, so that it is refused for what it is and not
            // for its name.
            ASSERT_EQ( ::mkfifo( path( "pipe.off" ).c_str(), 0600 ), 0 );
            // The link itself has an ordinary name; the refusal expected below describes its
            // target, so the kind of file must be determined after following links.
            std::filesystem::create_symlink( "/dev/null", path( "null.stl" ) );
            std::filesystem::create_directory( path( "folder.obj" ) );
            // A file of /proc reports size 0 but has content, which is read.
            std::filesystem::create_symlink( "/proc/self/status", path( "status.off" ) );
            // The last case is the counterpart of the first three: the content must be read
            // although the reported size is 0. The word 'Name:' in the expected error is the first
            // one of that file, which proves that the parser received real content.
            const std::vector< std::pair< std::string, std::string > > cases{
                { "pipe.off", "not a regular file (a FIFO)" },
                { "null.stl", "not a regular file (a character device)" },
                { "folder.obj", "Is a directory" },
                { "status.off", "expected the keyword 'OFF', got 'Name:'" },
            };
            for( const auto& file : cases )
            {
                SCOPED_TRACE( file.first );
                // Opening a FIFO for reading would wait for a writer forever:
                // a hang ends the test program.
                ::alarm( 60 );
                try
                {
                    import_triangulated_surface( path( file.first ) );
                    // Records the failure without leaving the function, unlike FAIL. The loop thus
                    // goes on to cancel the alarm, which would otherwise stay pending and could
                    // end the program during a later test.
                    ADD_FAILURE() << "no exception";
                }
                catch( const CorvaneException& error )
                {
                    const std::string message = error.what();
                    EXPECT_NE( message.find( path( file.first ) ), std::string::npos )
                        << message;
                    EXPECT_NE( message.find( file.second ), std::string::npos )
                        << message;
                }
                ::alarm( 0 );
            }
        }

        TEST( ImportHostile, each_hostile_file_gives_a_clear_error_quickly )
        {
            // Pairs a file in the hostile folder of the test data with a fragment of its expected
            // error. The fragment matters as much as the file name: a file that could not be found
            // would also give an error, but not this one.
            const std::vector< std::pair< const char*, const char* > > files{
                { "off-garbage-faces.off", "expected an integer" },
                { "off-huge-count.off", "expected the keyword 'OFF'" },
                { "ply-broken-header.ply", "unknown header line" },
                { "ply-missing-faces.ply", "header announces 4 face elements" },
            };
            for( const auto& file : files )
            {
                SCOPED_TRACE( file.first );
                // A steady clock is used because it does not jump when the system time is
                // adjusted.
                const auto start = std::chrono::steady_clock::now();
                try
                {
                    import_triangulated_surface(
                        absl::StrCat( CORVANE_TEST_DATA_DIR, "/hostile/", file.first ) );
                    ADD_FAILURE() << "no exception";
                }
                catch( const CorvaneException& error )
                {
                    const std::string message = error.what();
                    EXPECT_NE( message.find( file.first ), std::string::npos ) << message;
                    EXPECT_NE( message.find( file.second ), std::string::npos ) << message;
                }
                // Generous: the point is that nothing hangs.
                EXPECT_LT( std::chrono::steady_clock::now() - start,
                    std::chrono::seconds( 10 ) );
            }
        }

        TEST( ImportRealMeshes, bundled_meshes_have_their_documented_counts )
        {
            // Expected counts for one mesh. The numbers of fandisk.off fit a closed surface
            // without handles, for which triangles = 2 * vertices - 4: 2 * 6475 - 4 = 12946.
            struct Mesh
            {
                const char* file;
                index_t nb_vertices;
                index_t nb_triangles;
            };
            for( const auto& mesh : { Mesh{ "fandisk.off", 6475, 12946 },
                     Mesh{ "Wuson.off", 3205, 3732 },
                     Mesh{ "sphereWithHole.stl", 0, 285 } } )
            {
                SCOPED_TRACE( mesh.file );
                const auto surface = import_triangulated_surface(
                    absl::StrCat( QUARN_DATA_DIR, "/", mesh.file ) );
                EXPECT_EQ( surface.nb_polygons(), mesh.nb_triangles );
                // Zero stands for a vertex count that is not checked, as for the STL sphere; its
                // triangle count is still compared.
                if( mesh.nb_vertices != 0 )
                {
                    EXPECT_EQ( surface.nb_vertices(), mesh.nb_vertices );
                }
                EXPECT_EQ( surface.check_integrity(), "" );
            }
            // The sphere's corners are welded: its 2 pinched vertices are
            // the only non-manifold ones.
            const auto sphere = import_triangulated_surface(
                absl::StrCat( QUARN_DATA_DIR, "/sphereWithHole.stl" ) );
            index_t nb_non_manifold = 0;
            for( index_t v = 0; v < sphere.nb_vertices(); v++ )
            {
                // This count also guards the welding. If corners stayed separate, each vertex
                // would belong to a single triangle and be manifold, and the total would be 0
                // instead of 2.
                nb_non_manifold += sphere.is_vertex_manifold( v ) ? 0 : 1;
            }
            EXPECT_EQ( nb_non_manifold, 2u );
        }
    } // namespace
} // namespace quarn
