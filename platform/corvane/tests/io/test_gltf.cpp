/*
 * Checks how glTF is read into one surface and written back, in its text form and its binary
 * container. A small builder collects numbers in one buffer, describes each run by a view and an
 * accessor, and joins these with hand-written JSON for meshes, nodes and the rest. That JSON
 * refers to accessors by number, so the order in which a test adds them is part of the test.
 * Parsing tests hand the text straight to the parser, while tests of export, of kept source
 * documents and of external buffers go through files in a temporary folder. Bad input is made by
 * altering a valid document in one place and checking the message.
 */
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>
#include <absl/strings/str_replace.h>

#include <gtest/gtest.h>

#include <tiny_gltf.h>

#include <corvane/io/surface_export.hpp>
#include <corvane/io/surface_import.hpp>
#include <corvane/mesh/weld.hpp>

#include "io_test_support.hpp"

namespace quarn
{
    namespace
    {
        using test::append_raw;
        using test::attribute_values;

        // Packs three bytes into 24 bits and writes them as four digits of six bits. A last group
        // of one or two bytes is filled with zero bits, and "=" takes the place of the digits that
        // carry no data: the single byte "M" (77) gives "TQ==". Empty input gives an empty string.
        std::string base64( const std::string& bytes )
        {
            static const char* const DIGITS =
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            std::string out;
            for( size_t i = 0; i < bytes.size(); i += 3 )
            {
                // The cast to unsigned char is needed where char is signed: a byte such as 0xFF
                // would otherwise become -1 and set the bits of the whole group.
                std::uint32_t group = static_cast< unsigned char >( bytes[i] ) << 16;
                if( i + 1 < bytes.size() )
                {
                    group |= static_cast< unsigned char >( bytes[i + 1] ) << 8;
                }
                if( i + 2 < bytes.size() )
                {
                    group |= static_cast< unsigned char >( bytes[i + 2] );
                }
                out += DIGITS[( group >> 18 ) & 63];
                out += DIGITS[( group >> 12 ) & 63];
                // The third digit needs the second byte and the fourth digit the third, hence the
                // two different limits.
                out += i + 1 < bytes.size() ? DIGITS[( group >> 6 ) & 63] : '=';
                out += i + 2 < bytes.size() ? DIGITS[group & 63] : '=';
            }
            return out;
        }

        /// A glTF document under construction: one buffer, a view per
        /// accessor.
        struct Document
        {
            // The bytes of all accessors, one after another with padding between them. Both output
            // forms take their buffer from here, and a test with an external buffer writes this
            // string to a file itself.
            std::string bin;
            // Ready-made JSON objects, one for each accessor and with the same index. Tests
            // overwrite single entries to make a wrong view while the data stays intact.
            std::vector< std::string > views;
            std::vector< std::string > accessors;

            // Appends the values to the buffer with a view and an accessor for them, and returns
            // the accessor's number for use in the JSON. The caller has to choose T to match the
            // component type code, as nothing here compares them: 5121 goes with uint8, 5123 with
            // uint16, 5126 with float.
            template < typename T >
            int accessor( const std::vector< T >& values,
                int component_type,
                const char* type,
                const std::string& extra = "" )
            {
                // Any type other than the three named counts as four components. That is right for
                // VEC4 but gives a MAT4 a count four times too high, which a caller has to
                // correct.
                const size_t per_element = std::string{ type } == "SCALAR" ? 1
                                           : std::string{ type } == "VEC2" ? 2
                                           : std::string{ type } == "VEC3" ? 3
                                                                           : 4;
                // Starts each run at a multiple of four, enough alignment for the component types
                // used here. In the one-triangle document the positions take bytes 0 to 35 and the
                // indices 36 to 41, so a third accessor would start at 44 and not at 42.
                while( bin.size() % 4 != 0 )
                {
                    bin.push_back( 0 );
                }
                // Taken after the padding, so the padding bytes belong to no view.
                const auto offset = bin.size();
                for( const auto value : values )
                {
                    append_raw( bin, value );
                }
                views.push_back( absl::StrCat( "{\"buffer\": 0, \"byteOffset\": ", offset,
                    ", \"byteLength\": ", bin.size() - offset, "}" ) );
                // The view was pushed just before, so its number is the size minus one. The extra
                // text goes in before the closing brace and has to bring its own leading comma.
                accessors.push_back( absl::StrCat( "{\"bufferView\": ", views.size() - 1,
                    ", \"componentType\": ", component_type, ", \"count\": ",
                    values.size() / per_element, ", \"type\": \"", type, "\"", extra, "}" ) );
                return static_cast< int >( accessors.size() - 1 );
            }

            int floats( const std::vector< float >& values, const char* type )
            {
                // 5126 is the glTF code for a 32-bit float, which keeps the code and the element
                // type together for the commonest case.
                return accessor( values, 5126, type );
            }

            /// The whole text, `members` (with their commas) after the
            /// asset; the buffer as `buffer_uri` or embedded.
            std::string text( const std::string& members,
                const std::string& buffer_uri = "",
                const std::string& version = "2.0" ) const
            {
                // The byte length is that of the collected data even when the buffer is named by a
                // URI, so the file behind it has to hold the same bytes. An empty URI stands for
                // embedding the data as base64.
                return absl::StrCat( "{\"asset\": {\"version\": \"", version, "\"}",
                    members, ", \"accessors\": [", absl::StrJoin( accessors, ", " ),
                    "], \"bufferViews\": [", absl::StrJoin( views, ", " ),
                    "], \"buffers\": [{\"byteLength\": ", bin.size(), ", \"uri\": \"",
                    buffer_uri.empty()
                        ? "data:application/octet-stream;base64," + base64( bin )
                        : buffer_uri,
                    "\"}]}" );
            }

            /// The binary container: JSON chunk and BIN chunk.
            std::string binary( const std::string& members ) const
            {
                // The buffer has no URI here; in the container this means that its bytes are those
                // of the BIN chunk.
                auto json = absl::StrCat( "{\"asset\": {\"version\": \"2.0\"}", members,
                    ", \"accessors\": [", absl::StrJoin( accessors, ", " ),
                    "], \"bufferViews\": [", absl::StrJoin( views, ", " ),
                    "], \"buffers\": [{\"byteLength\": ", bin.size(), "}]}" );
                // Chunk lengths in the container must be multiples of four. The JSON is filled
                // with spaces, which a JSON parser skips, and the data with zeros.
                while( json.size() % 4 != 0 )
                {
                    json.push_back( ' ' );
                }
                // A padded copy, as the method is const and the JSON already states the unpadded
                // length: 42 bytes for the one-triangle document, against 44 in its chunk.
                auto data = bin;
                while( data.size() % 4 != 0 )
                {
                    data.push_back( 0 );
                }
                std::string out = "glTF";
                // The container version, at bytes 4 to 7 after the four magic letters. Tests below
                // patch this field and the total length at bytes 8 to 11.
                append_raw< std::uint32_t >( out, 2 );
                // 28 is the 12-byte file header plus two chunk headers of 8 bytes each.
                append_raw< std::uint32_t >(
                    out, static_cast< std::uint32_t >( 28 + json.size() + data.size() ) );
                append_raw< std::uint32_t >( out, static_cast< std::uint32_t >( json.size() ) );
                out += "JSON" + json;
                append_raw< std::uint32_t >( out, static_cast< std::uint32_t >( data.size() ) );
                // The chunk type is four bytes with a zero at the end. The length is passed
                // explicitly, since a string built from the literal alone would stop before that
                // zero.
                out += std::string( "BIN\0", 4 ) + data;
                return out;
            }
        };

        /// One triangle: positions (accessor 0) and indices (accessor 1).
        Document triangle()
        {
            // Accessors a test adds to this document are numbered from 2, and the JSON snippets
            // below rely on that.
            Document document;
            document.floats( { 0, 0, 0, 1, 0, 0, 0, 1, 0 }, "VEC3" );
            document.accessor< std::uint16_t >( { 0, 1, 2 }, 5123, "SCALAR" );
            return document;
        }

        // Goes with the document above: accessor 0 for the positions, accessor 1 for the indices.
        // It begins with a comma because it is placed right after the asset.
        const std::string TRIANGLE_MESH =
            ", \"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}, "
            "\"indices\": 1}]}]";

        /// Two primitives of two materials: a quad with ubyte indices,
        /// normals, texture coordinates, normalized ubyte RGB colours and a
        /// tangent; a strip without indices with normalized ushort RGBA
        /// colours and a second texture coordinate set.
        std::string two_primitives()
        {
            // The JSON at the end uses fixed numbers, so these calls must keep their order: 0 to 5
            // are the quad's positions, indices, normals, texture coordinates, colours and
            // tangents, 6 to 8 the strip's positions, colours and second texture coordinates.
            Document document;
            document.floats( { 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0 }, "VEC3" );
            document.accessor< std::uint8_t >( { 0, 1, 2, 0, 2, 3 }, 5121, "SCALAR" );
            document.floats( { 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1 }, "VEC3" );
            document.floats( { 0.25f, 0.125f, 1, 0, 1, 1, 0, 1 }, "VEC2" );
            // Four vertices with three bytes each and no alpha. Being normalized, 255 stands for
            // 1.
            document.accessor< std::uint8_t >(
                { 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0 }, 5121, "VEC3",
                ", \"normalized\": true" );
            document.floats( { 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1 }, "VEC4" );
            // The strip begins with the points (1, 0) and (1, 1) on the quad's right edge, given
            // again as its own vertices; the weld test depends on these two pairs.
            document.floats( { 1, 0, 0, 2, 0, 0, 1, 1, 0, 2, 1, 0 }, "VEC3" );
            document.accessor< std::uint16_t >(
                { 65535, 0, 0, 0, 0, 65535, 0, 65535, 0, 0, 65535, 65535, 0, 0, 0, 0 },
                5123, "VEC4", ", \"normalized\": true" );
            document.floats( { 0, 0, 1, 0, 0, 1, 1, 1 }, "VEC2" );
            return document.text(
                ", \"materials\": [{\"name\": \"red\"}, {\"name\": \"blue\"}], "
                "\"meshes\": [{\"primitives\": ["
                "{\"attributes\": {\"POSITION\": 0, \"NORMAL\": 2, \"TEXCOORD_0\": 3, "
                "\"COLOR_0\": 4, \"TANGENT\": 5}, \"indices\": 1, \"material\": 0}, "
                "{\"attributes\": {\"POSITION\": 6, \"COLOR_0\": 7, \"TEXCOORD_1\": 8}, "
                "\"mode\": 5, \"material\": 1}]}]" );
        }

        TEST( Gltf, primitives_become_one_surface_with_their_numbers_and_values )
        {
            const auto arrays = parse_gltf( two_primitives(), "two.gltf" );
            // Four vertices from each primitive, the strip's following the quad's. The assertion
            // comes first because the checks below index into the arrays.
            ASSERT_EQ( arrays.nb_vertices(), 8u );
            // The strip's second triangle turned to keep the winding.
            EXPECT_EQ( arrays.triangles, ( std::vector< index_t >{ 0, 1, 2, 0, 2, 3,
                                             4, 5, 6, 5, 7, 6 } ) );
            // Vertex 7 is the last of the strip, at (2, 1, 0), and its x is the first of its three
            // coordinates.
            EXPECT_EQ( arrays.coordinates[3 * 7], 2.0 );
            // An attribute that is not read is reported by its glTF name, in a list that spans
            // both primitives.
            EXPECT_EQ( arrays.dropped_attributes,
                ( std::vector< std::string >{ "TANGENT", "TEXCOORD_1" } ) );
            ASSERT_EQ( arrays.polygon_attributes.size(), 1u );
            EXPECT_EQ( arrays.polygon_attributes[0].name, "primitive" );
            // One number for each triangle: two of the quad, then two of the strip.
            EXPECT_EQ( attribute_values( arrays.polygon_attributes[0].attribute.get(), 4 ),
                ( std::vector< double >{ 0, 0, 1, 1 } ) );
            // RGB grows an opaque alpha beside RGBA; the strip has no
            // normals or texture coordinates: the missing values.
            const auto color = attribute_values( arrays.vertex_attribute( "color" ), 8 );
            ASSERT_EQ( color.size(), 32u );
            // Red in three bytes, with an alpha of 1 supplied by the reader.
            EXPECT_EQ( std::vector< double >( color.begin(), color.begin() + 4 ),
                ( std::vector< double >{ 1, 0, 0, 1 } ) );
            // Vertex 4 is the strip's first, so its colour starts at 4 * 4 = 16. Its alpha of 0 is
            // in the file and must not be replaced by the opaque default.
            EXPECT_EQ( std::vector< double >( color.begin() + 16, color.begin() + 20 ),
                ( std::vector< double >{ 1, 0, 0, 0 } ) );
            const auto texcoord =
                attribute_values( arrays.vertex_attribute( "texcoord" ), 8 );
            ASSERT_EQ( texcoord.size(), 16u );
            // v flipped: glTF's runs down the image.
            EXPECT_EQ( texcoord[0], 0.25 );
            // The file has 0.125, which is turned into 1 - 0.125.
            EXPECT_EQ( texcoord[1], 0.875 );
            // The second item of vertex 7, which has no texture coordinate. The filler is a plain
            // 0 and does not go through the flip, which would have made it 1.
            EXPECT_EQ( texcoord[15], 0.0 );
            const auto normal = attribute_values( arrays.vertex_attribute( "normal" ), 8 );
            ASSERT_EQ( normal.size(), 24u );
            // The z of vertex 0 comes from the file; the last value is the z of vertex 7, filled
            // with 0.
            EXPECT_EQ( normal[2], 1.0 );
            EXPECT_EQ( normal[23], 0.0 );

            // Primitives that index parts of one shared vertex array get
            // only the vertices they use.
            Document shared;
            // Seven points, of which the fourth, (5, 5, 5), belongs to no triangle.
            shared.floats( { 0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5, 2, 0, 0, 3, 0, 0, 2, 1, 0 },
                "VEC3" );
            shared.accessor< std::uint16_t >( { 0, 1, 2 }, 5123, "SCALAR" );
            shared.accessor< std::uint16_t >( { 4, 5, 6 }, 5123, "SCALAR" );
            const auto parts = parse_gltf(
                shared.text( ", \"meshes\": [{\"primitives\": [{\"attributes\": "
                             "{\"POSITION\": 0}, \"indices\": 1}, {\"attributes\": "
                             "{\"POSITION\": 0}, \"indices\": 2}]}]" ),
                "shared.gltf" );
            // Three vertices for each primitive. The second one's indices 4, 5 and 6 become 3, 4
            // and 5, and the unused point is gone.
            EXPECT_EQ( parts.nb_vertices(), 6u );
            EXPECT_EQ( parts.triangles, ( std::vector< index_t >{ 0, 1, 2, 3, 4, 5 } ) );
            // The x of the new vertex 3, which was point 4 at (2, 0, 0) in the file. It shows that
            // the positions moved along with the numbering.
            EXPECT_EQ( parts.coordinates[9], 2.0 );

            // Binary, the same.
            Document single = triangle();
            const auto binary = parse_gltf( single.binary( TRIANGLE_MESH ), "one.glb" );
            EXPECT_EQ( binary.nb_triangles(), 1u );
            // With one primitive there is nothing to tell apart, so no primitive number is
            // attached.
            EXPECT_TRUE( binary.polygon_attributes.empty() );
        }

        TEST( Gltf, primitives_that_touch_are_not_welded_together )
        {
            // The quad and the strip share the edge x = 1 at the same
            // positions: without their numbers, the weld would join them.
            const auto positions_only = [] {
                // Colours, normals and texture coordinates differ across the shared edge and could
                // keep the vertices apart by themselves. They are removed so that the primitive
                // number is the one thing left that can do it.
                auto surface = build_triangulated_surface< 3 >(
                    parse_gltf( two_primitives(), "two.gltf" ) );
                for( const auto* name : { "color", "normal", "texcoord" } )
                {
                    surface.vertex_attribute_manager().delete_attribute( name );
                }
                return surface;
            };
            auto surface = positions_only();
            auto merged = positions_only();
            // The two parts stay separate although two pairs of vertices have equal positions.
            EXPECT_EQ( weld_identical_vertices( surface ), 0u );
            merged.polygon_attribute_manager().delete_attribute( "primitive" );
            // Without the numbers, vertices 1 and 4 at (1, 0, 0) and vertices 2 and 6 at (1, 1, 0)
            // are joined. The count of two proves that the surface does have something to weld.
            EXPECT_EQ( weld_identical_vertices( merged ), 2u );
        }

        // Separate from the Gltf tests because these need real files: output to look at, a source
        // document to reread or buffers beside the file.
        class GltfFiles : public test::TemporaryFolderTest
        {
        };

        /// Two primitives with every attribute glTF output holds; values
        /// that single precision holds exactly.
        TriangulatedSurface< 3 > attributed_pair()
        {
            // Two triangles with no vertex in common, so the primitives split cleanly. The
            // fractions 0.5 and -0.25 are sums of powers of two and pass through float unchanged.
            auto surface = make_triangulated_surface< 3 >(
                { 0, 0, 0, 1, 0, 0, 0, 1, 0.5, 2, 0, 0, 3, 0, 0, 2, 1, -0.25 },
                { 0, 1, 2, 3, 4, 5 } );
            using Array2 = std::array< double, 2 >;
            using Array3 = std::array< double, 3 >;
            using Array4 = std::array< double, 4 >;
            auto& vertices = surface.vertex_attribute_manager();
            auto normal = vertices.find_or_create_attribute< VariableAttribute, Array3 >(
                "normal", Array3{} );
            auto texcoord = vertices.find_or_create_attribute< VariableAttribute, Array2 >(
                "texcoord", Array2{} );
            auto color = vertices.find_or_create_attribute< VariableAttribute, Array4 >(
                "color", Array4{} );
            for( index_t v = 0; v < 6; v++ )
            {
                // Both choices have length 1, and they alternate so that a shift by one vertex
                // would show.
                normal->set_value( v, v % 2 == 0 ? Array3{ 0, 0, 1 } : Array3{ 0, -1, 0 } );
                // Steps of an eighth and a quarter stay exact even after the vertical flip is
                // applied on writing and undone on reading. The second item runs from 1 down to
                // -0.25, so values outside the image must pass as well.
                texcoord->set_value( v, { v * 0.125, 1 - v * 0.25 } );
                // The red runs from 0 to 0.625, inside the range from 0 to 1 that the reader asks
                // of colours.
                color->set_value( v, { v / 8.0, 0.5, 1, 0.25 } );
            }
            auto primitive = surface.polygon_attribute_manager()
                                 .find_or_create_attribute< VariableAttribute, index_t >(
                                     "primitive", 0 );
            // Triangle 0 keeps the default 0, so each triangle forms its own primitive.
            primitive->set_value( 1, 1 );
            return surface;
        }

        TEST_F( GltfFiles, text_and_binary_read_back_what_was_written )
        {
            const auto surface = attributed_pair();
            for( const auto* name : { "out.gltf", "out.glb" } )
            {
                SCOPED_TRACE( name );
                const auto file = path( name );
                EXPECT_TRUE( attributes_dropped_by_export( surface, file ).empty() );
                export_triangulated_surface( surface, file );
                std::vector< std::string > dropped;
                // This overload also hands back the names of what the reader left out; the list
                // must stay empty, as the writer is expected to produce only what the reader
                // takes.
                const auto back = import_triangulated_surface( file, dropped );
                EXPECT_TRUE( dropped.empty() );
                ASSERT_EQ( back.nb_vertices(), 6u );
                ASSERT_EQ( back.nb_polygons(), 2u );
                for( index_t v = 0; v < 6; v++ )
                {
                    for( index_t i = 0; i < 3; i++ )
                    {
                        // Vertex v is compared with vertex v, so the writer has to keep the
                        // numbering, and equality is exact because the values fit in a float.
                        EXPECT_EQ( back.point( v ).value( i ), surface.point( v ).value( i ) );
                    }
                }
                for( const auto* attribute : { "normal", "texcoord", "color" } )
                {
                    EXPECT_EQ( attribute_values( back.vertex_attribute_manager()
                                                     .find_attribute_base( attribute )
                                                     .get(),
                                   6 ),
                        attribute_values( surface.vertex_attribute_manager()
                                              .find_attribute_base( attribute )
                                              .get(),
                            6 ) )
                        << attribute;
                }
                // The numbers are not stored as an attribute the test can see in the file; they
                // have to come back from the split into two primitives.
                EXPECT_EQ( attribute_values( back.polygon_attribute_manager()
                                                 .find_attribute_base( "primitive" )
                                                 .get(),
                               2 ),
                    ( std::vector< double >{ 0, 1 } ) );
            }
            // Binary output is a container; text output one JSON file.
            EXPECT_EQ( test::read_file( path( "out.glb" ) ).substr( 0, 4 ), "glTF" );
            EXPECT_EQ( test::read_file( path( "out.gltf" ) ).substr( 0, 1 ), "{" );
        }

        TEST_F( GltfFiles, what_glTF_does_not_hold_is_named_and_a_failed_write_leaves_nothing )
        {
            auto surface = attributed_pair();
            surface.vertex_attribute_manager()
                .find_or_create_attribute< VariableAttribute, double >( "quality", 0 );
            // The name is enough for the question. No file is written under it, and the folder is
            // still empty at the end of the test.
            EXPECT_EQ( attributes_dropped_by_export( surface, path( "x.glb" ) ),
                ( std::vector< std::string >{ "quality" } ) );
            // The primitive numbers go to formats without parts as dropped.
            const auto ply = attributes_dropped_by_export( surface, path( "x.ply" ) );
            // Looks for one name in the list and leaves the others open, since PLY may drop more
            // than this.
            EXPECT_NE( std::find( ply.begin(), ply.end(), "polygon primitive" ), ply.end() );

            // 1e300 does not fit the single precision of glTF positions, so the write has to fail.
            auto far = make_triangulated_surface< 3 >(
                { 0, 0, 0, 1e300, 0, 0, 0, 1, 0 }, { 0, 1, 2 } );
            EXPECT_THROW( export_triangulated_surface( far, path( "far.glb" ) ),
                CorvaneException );
            EXPECT_TRUE( entries().empty() );
        }

        TEST_F( GltfFiles, a_kept_document_loses_only_what_the_geometry_no_longer_has )
        {
            // A skinned, morphed triangle, animated in translation and in
            // morph weights.
            Document document = triangle();
            // Accessor 2: four joint numbers for each of the three vertices. The skin weights, 3,
            // and the morph target, 4, follow, and the JSON refers to these by fixed numbers while
            // the later ones are inserted from variables.
            document.accessor< std::uint8_t >( { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
                5121, "VEC4" );
            document.floats( { 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0 }, "VEC4" );
            document.floats( { 0, 0, 1, 0, 0, 1, 0, 0, 1 }, "VEC3" );
            // A matrix stored column by column, so the translation begins at item 12 with 0.5 and
            // 0.25. That item is checked again after the export.
            const auto matrices = document.floats(
                { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, 0, 1 }, "MAT4" );
            // Shared by both animation samplers. One of them is to go and the other to stay, so
            // the times must not vanish with the first.
            const auto times = document.floats( { 0, 1 }, "SCALAR" );
            const auto moves = document.floats( { 0, 0, 0, 1, 2, 3 }, "VEC3" );
            const auto weights = document.floats( { 0, 1 }, "SCALAR" );
            // Two translations for an instancing extension. Its accessor is named inside the
            // extension's own JSON and not in a regular glTF field.
            const auto instances = document.floats( { 0, 0, 0, 7, 8, 9 }, "VEC3" );
            // MAT4: the builder counts elements of four.
            document.accessors[static_cast< size_t >( matrices )] = absl::StrReplaceAll(
                document.accessors[static_cast< size_t >( matrices )],
                { { "\"count\": 4", "\"count\": 1" } } );
            const auto source = path( "skinned.gltf" );
            test::write_file( source,
                document.text( absl::StrCat(
                    ", \"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0, "
                    "\"JOINTS_0\": 2, \"WEIGHTS_0\": 3}, \"indices\": 1, \"targets\": "
                    "[{\"POSITION\": 4}]}], \"weights\": [0.5]}], "
                    "\"skins\": [{\"joints\": [1], \"inverseBindMatrices\": ",
                    matrices,
                    "}], \"nodes\": [{\"mesh\": 0, \"skin\": 0, \"weights\": [0.5]}, "
                    "{\"name\": \"bone\"}, {\"mesh\": 0, \"extensions\": "
                    "{\"EXT_mesh_gpu_instancing\": {\"attributes\": {\"TRANSLATION\": ",
                    instances,
                    "}}}}], \"extensionsUsed\": [\"EXT_mesh_gpu_instancing\"], "
                    "\"scenes\": [{\"nodes\": [0, 1, 2]}], "
                    "\"animations\": [{\"samplers\": [{\"input\": ",
                    times, ", \"output\": ", moves, "}, {\"input\": ", times,
                    ", \"output\": ", weights,
                    "}], \"channels\": [{\"sampler\": 0, \"target\": {\"node\": 1, "
                    "\"path\": \"translation\"}}, {\"sampler\": 1, \"target\": "
                    "{\"node\": 0, \"path\": \"weights\"}}]}]" ) ) );
            std::vector< std::string > dropped;
            const auto surface = import_triangulated_surface( source, dropped );
            // Joints, weights and morph targets belong to the vertices but have no place in the
            // surface, so they are reported here and are gone when the surface is written back.
            EXPECT_EQ( dropped, ( std::vector< std::string >{ "JOINTS_0", "WEIGHTS_0",
                                    "morph targets" } ) );

            const auto output = path( "kept.glb" );
            // The last argument names the document to take the rest from: nodes, skins and
            // animations come from there, the geometry from the surface.
            export_triangulated_surface( surface, output, {}, source );
            // The result is read with the library directly, because the reader under test brings
            // back a surface and not nodes, skins or animations.
            tinygltf::TinyGLTF loader;
            tinygltf::Model model;
            std::string error;
            std::string warning;
            ASSERT_TRUE( loader.LoadBinaryFromFile( &model, &error, &warning, output ) )
                << error;
            ASSERT_EQ( model.meshes.size(), 1u );
            const auto& primitive = model.meshes[0].primitives.at( 0 );
            // Just the position is left; joint and weight attributes cannot be filled for vertices
            // that no longer carry them.
            EXPECT_EQ( primitive.attributes.size(), 1u );
            EXPECT_TRUE( primitive.targets.empty() );
            // Morph weights would refer to targets that are gone, so they have to leave the mesh
            // and, two checks below, the node too.
            EXPECT_TRUE( model.meshes[0].weights.empty() );
            // -1 is how the library marks a node without a skin. A skinned node would need the
            // joint attributes on its mesh.
            EXPECT_EQ( model.nodes.at( 0 ).skin, -1 );
            EXPECT_TRUE( model.nodes[0].weights.empty() );
            // The bone has no geometry and keeps its place, so the references to node 1 from the
            // skin and from the animation still fit.
            EXPECT_EQ( model.nodes.at( 1 ).name, "bone" );
            // The skin and the translation animation keep their data.
            const auto floats_of = [&]( int index ) {
                // Follows accessor, view and buffer to the raw bytes and copies them as floats. It
                // assumes 32-bit floats packed without a stride in buffer 0, and adds both offsets
                // because either may be non-zero.
                const auto& accessor = model.accessors.at( static_cast< size_t >( index ) );
                const auto& view = model.bufferViews.at( static_cast< size_t >( accessor.bufferView ) );
                const auto* data = reinterpret_cast< const float* >(
                    model.buffers.at( 0 ).data.data() + view.byteOffset + accessor.byteOffset );
                // The number of floats is elements times components: 16 for the single matrix, 6
                // for two translations.
                return std::vector< float >(
                    data, data + accessor.count * static_cast< size_t >( tinygltf::GetNumComponentsInType(
                                                      static_cast< std::uint32_t >( accessor.type ) ) ) );
            };
            ASSERT_EQ( model.skins.size(), 1u );
            // Reading the value through the accessor shows that the skin points at its own data
            // and not merely at some accessor that exists.
            EXPECT_EQ( floats_of( model.skins[0].inverseBindMatrices )[12], 0.5f );
            ASSERT_EQ( model.animations.size(), 1u );
            // The channel that moved the morph weights has lost its target and is gone; the
            // translation of the bone remains.
            ASSERT_EQ( model.animations[0].channels.size(), 1u );
            EXPECT_EQ( model.animations[0].channels[0].target_path, "translation" );
            // The sampler is reached through the channel's own index, as its place in the list may
            // change once the other channel is removed.
            const auto& sampler = model.animations[0].samplers.at(
                static_cast< size_t >( model.animations[0].channels[0].sampler ) );
            EXPECT_EQ( floats_of( sampler.output ),
                ( std::vector< float >{ 0, 0, 0, 1, 2, 3 } ) );

            // The accessor number is an ordinary integer in the extension's JSON. If accessors are
            // renumbered on export, this one has to be changed along with the rest, or it would
            // lead to other data.
            const auto& instancing = model.nodes.at( 2 )
                                         .extensions.at( "EXT_mesh_gpu_instancing" )
                                         .Get( "attributes" )
                                         .Get( "TRANSLATION" );
            EXPECT_EQ( floats_of( instancing.GetNumberAsInt() ),
                ( std::vector< float >{ 0, 0, 0, 7, 8, 9 } ) );

            // Not the surface of that source: refused, nothing written.
            auto other = test::make_cube();
            // The source has a single primitive, so a triangle said to come from primitive 4
            // cannot belong to it.
            auto numbers = other.polygon_attribute_manager()
                               .find_or_create_attribute< VariableAttribute, index_t >(
                                   "primitive", 0 );
            numbers->set_value( 3, 4 );
            EXPECT_THROW( export_triangulated_surface( other, path( "other.glb" ), {}, source ),
                CorvaneException );
            // Asks for this one name, since the folder already holds the source and the first
            // output.
            EXPECT_FALSE( std::filesystem::exists( path( "other.glb" ) ) );
        }

        // One broken file: a label for the test trace, its whole content, and a piece of the
        // message that has to appear.
        struct MalformedCase
        {
            const char* name;
            std::string content;
            const char* expected;
        };

        TEST( Gltf, malformed_files_say_what_and_where )
        {
            // Wraps one primitive in a mesh called "body", a name that the messages are expected
            // to repeat. The document is passed by value, so each case works on its own copy, by
            // default the valid triangle.
            const auto with_mesh = []( const std::string& primitive, Document document = triangle() ) {
                return document.text(
                    ", \"meshes\": [{\"name\": \"body\", \"primitives\": [" + primitive + "]}]" );
            };
            // JSON has no way to write NaN, but the binary buffer does. The bad value is the x of
            // the second position, hence "element 1" in the message.
            Document nan_position;
            nan_position.floats(
                { 0, 0, 0, std::numeric_limits< float >::quiet_NaN(), 0, 0, 0, 1, 0 },
                "VEC3" );
            // Three positions need 36 bytes. A view of 24 holds two of them, while the accessor
            // still claims three.
            Document short_view = triangle();
            short_view.views[0] = "{\"buffer\": 0, \"byteLength\": 24}";
            // The opposite mistake: the view is long enough for the accessor but claims 4000 bytes
            // of a buffer of 42.
            Document long_view = triangle();
            long_view.views[0] = "{\"buffer\": 0, \"byteLength\": 4000}";
            // Three floats take 12 bytes, so steps of 4 would make neighbouring elements overlap.
            Document narrow_stride = triangle();
            narrow_stride.views[0] = "{\"buffer\": 0, \"byteLength\": 36, \"byteStride\": 4}";
            // Accessor 2, with a first component of 1.5 for vertex 1.
            Document bright = triangle();
            bright.floats( { 0, 0, 0, 1.5f, 0, 0, 1, 1, 1 }, "VEC3" );
            // The same three indices as in the valid triangle but in a signed type, code 5122, so
            // it is the type that is refused and not the values.
            Document signed_indices = triangle();
            signed_indices.accessor< std::int16_t >( { 0, 1, 2 }, 5122, "SCALAR" );
            Document sparse = triangle();
            // Inserted before the last character, the closing brace of the accessor's JSON object.
            sparse.accessors[0].insert( sparse.accessors[0].size() - 1,
                ", \"sparse\": {\"count\": 1, \"indices\": {\"bufferView\": 1, "
                "\"componentType\": 5123}, \"values\": {\"bufferView\": 0}}" );
            // Four bytes are cut from the end while the header still states the old total, so the
            // file is shorter than it says.
            std::string truncated_bin = triangle().binary( TRIANGLE_MESH );
            truncated_bin.resize( truncated_bin.size() - 4 );
            std::string wrong_length = truncated_bin;
            // Here the header agrees with the shortened file and only the BIN chunk's own length
            // is too large. Byte 8 is the lowest byte of the total; lowering it alone works as
            // long as it is at least 4, since nothing is borrowed from the next byte.
            wrong_length[8] = static_cast< char >( wrong_length[8] - 4 );

            // 5000 nested arrays inside a member that carries no geometry, so the depth alone has
            // to be the reason for the refusal.
            std::string deep = "{\"asset\": {\"version\": \"2.0\"}, \"extras\": ";
            deep += std::string( 5000, '[' ) + std::string( 5000, ']' ) + "}";
            const std::vector< MalformedCase > cases{
                { "not JSON", "{\"asset\": ", "parse" },
                { "no asset", "{\"meshes\": []}", "asset" },
                { "glTF 1", triangle().text( TRIANGLE_MESH, "", "1.0" ),
                    "asset version '1.0'" },
                { "no mesh", triangle().text( "" ), "no triangles" },
                { "missing accessor",
                    with_mesh( "{\"attributes\": {\"POSITION\": 7}}" ),
                    "mesh 0 'body', primitive 0, POSITION: accessor 7 does not exist" },
                { "no position", with_mesh( "{\"attributes\": {\"NORMAL\": 0}}" ),
                    "no POSITION" },
                { "position of two components",
                    with_mesh( "{\"attributes\": {\"POSITION\": 1}}" ),
                    "has type SCALAR (expected VEC3)" },
                { "accessor past its view", with_mesh( "{\"attributes\": {\"POSITION\": 0}}",
                                                short_view ),
                    "runs past its buffer view of 24 bytes" },
                { "view past its buffer", with_mesh( "{\"attributes\": {\"POSITION\": 0}}",
                                              long_view ),
                    "runs past its buffer of" },
                { "stride under an element", with_mesh( "{\"attributes\": {\"POSITION\": 0}}",
                                                 narrow_stride ),
                    "stride 4 is smaller than an element" },
                { "NaN position", with_mesh( "{\"attributes\": {\"POSITION\": 0}}",
                                      nan_position ),
                    "element 1: non-finite value" },
                { "index beyond the vertices",
                    with_mesh( "{\"attributes\": {\"POSITION\": 0}, \"indices\": 1}",
                        [] {
                            Document d;
                            // Two positions allow the indices 0 and 1, so the third index, 2, is
                            // the first one out of range.
                            d.floats( { 0, 0, 0, 1, 0, 0 }, "VEC3" );
                            d.accessor< std::uint16_t >( { 0, 1, 2 }, 5123, "SCALAR" );
                            return d;
                        }() ),
                    "indices: index 2 is 2, beyond the 2 vertices" },
                { "signed indices",
                    with_mesh( "{\"attributes\": {\"POSITION\": 0}, \"indices\": 2}",
                        signed_indices ),
                    "not scalar unsigned integers" },
                { "indices not in threes",
                    with_mesh( "{\"attributes\": {\"POSITION\": 0}, \"indices\": 2}",
                        [] {
                            Document d = triangle();
                            // This becomes accessor 2. Its four indices are each within range and
                            // make one triangle with one index left over.
                            d.accessor< std::uint16_t >( { 0, 1, 2, 0 }, 5123, "SCALAR" );
                            return d;
                        }() ),
                    "4 indices, not a multiple of 3" },
                { "lines", with_mesh( "{\"attributes\": {\"POSITION\": 0}, \"mode\": 1}" ),
                    "mode 1 (lines) is not triangles" },
                { "normals for fewer vertices",
                    with_mesh( "{\"attributes\": {\"POSITION\": 0, \"NORMAL\": 2}}",
                        [] {
                            Document d = triangle();
                            // Accessor 2 again, with one normal where the three positions need
                            // three.
                            d.floats( { 0, 0, 1 }, "VEC3" );
                            return d;
                        }() ),
                    "NORMAL: 1 values for 3 positions" },
                { "colour out of range",
                    with_mesh( "{\"attributes\": {\"POSITION\": 0, \"COLOR_0\": 2}}", bright ),
                    "COLOR_0, vertex 1: colour component 1.5 outside [0, 1]" },
                { "sparse", with_mesh( "{\"attributes\": {\"POSITION\": 0}}", sparse ),
                    "is sparse" },
                { "compressed", [] {
                     auto text = triangle().text( TRIANGLE_MESH );
                     // Position 1 is just behind the opening brace, which makes this the first
                     // member of the document.
                     text.insert( 1, "\"extensionsRequired\": [\"KHR_draco_mesh_compression\"], " );
                     return text;
                 }(),
                    "requires extension KHR_draco_mesh_compression" },
                { "external buffer in memory", triangle().text( TRIANGLE_MESH, "mesh.bin" ),
                    "external file refused" },
                { "deep JSON", deep, "nested deeper than" },
                { "binary, truncated BIN chunk", truncated_bin, "glTF" },
                { "binary, BIN chunk past the end", wrong_length, "runs past the end" },
                { "binary, version 1", [] {
                     auto bytes = triangle().binary( TRIANGLE_MESH );
                     // Byte 4 is the lowest byte of the container version and holds 2 before this.
                     bytes[4] = 1;
                     return bytes;
                 }(),
                    "container version 1" },
                { "binary, too short", std::string( "glTF\2\0\0\0", 8 ), "less than a header" },
                { "binary, buffer of no bytes beside a BIN chunk", [] {
                     auto bytes = triangle().binary( TRIANGLE_MESH );
                     // 27 is the length of the searched text, so this is the position of the first
                     // digit of the byte length.
                     const auto at = bytes.find( "\"buffers\": [{\"byteLength\": " ) + 27;
                     // The length of this buffer is 42, so two characters replace two digits and
                     // the size of the JSON chunk stays correct. The error is then in the buffer's
                     // length and not in the container.
                     bytes.replace( at, 2, "0 " );
                     return bytes;
                 }(),
                    "malformed glTF" },
            };
            for( const auto& file : cases )
            {
                SCOPED_TRACE( file.name );
                try
                {
                    // Parsed from memory, so the name given here is just a label for the messages
                    // and there is no folder in which to look for other files.
                    parse_gltf( file.content, "bad.gltf" );
                    ADD_FAILURE() << "no exception";
                }
                catch( const CorvaneException& error )
                {
                    const std::string message = error.what();
                    EXPECT_NE( message.find( "bad.gltf" ), std::string::npos ) << message;
                    EXPECT_NE( message.find( file.expected ), std::string::npos ) << message;
                    // Messages are kept to one line, including those that pass on the text of a
                    // parser.
                    EXPECT_EQ( message.find( '\n' ), std::string::npos ) << message;
                }
            }
        }

        TEST_F( GltfFiles, external_buffers_are_read_only_below_the_file_folder )
        {
            // The same valid bytes are used inside and outside the folder, so a refusal must come
            // from the place of the file and not from its content.
            const auto document = triangle();
            std::filesystem::create_directories( folder_ / "inside" / "data" );
            test::write_file( path( "inside/data/mesh.bin" ), document.bin );
            test::write_file( path( "outside.bin" ), document.bin );
            // A link that lies inside the folder and points out of it: the path as written looks
            // fine, and following it shows where the bytes are.
            std::filesystem::create_symlink(
                folder_ / "outside.bin", folder_ / "inside" / "link.bin" );
            struct Case
            {
                // Written into the document as it stands, with percent codes left undecoded.
                const char* uri;
                const char* expected; // null: read
            };
            // The percent codes stand for "m" and "." here, so they have to be decoded before the
            // file is opened and before the path is judged. "data/../../outside.bin" goes down one
            // folder first, so a look at the start of the path alone would not be enough.
            for( const auto& reference : {
                     Case{ "data/mesh.bin", nullptr },
                     Case{ "data/%6Desh.bin", nullptr },
                     Case{ "../outside.bin", "leads out of the file's folder" },
                     Case{ "data/../../outside.bin", "leads out of the file's folder" },
                     Case{ "%2E%2E/outside.bin", "leads out of the file's folder" },
                     Case{ "link.bin", "leads out of the file's folder" },
                     Case{ "http://example.com/mesh.bin", "no URL is fetched" },
                     Case{ "file:///etc/passwd", "no URL is fetched" },
                     Case{ "missing.bin", "No such file" },
                 } )
            {
                SCOPED_TRACE( reference.uri );
                const std::string uri = reference.uri;
                const auto file = path( "inside/mesh.gltf" );
                // The document is rewritten under the same name for each reference, so the folder
                // that counts is "inside" throughout.
                test::write_file( file, document.text( TRIANGLE_MESH, uri ) );
                if( reference.expected == nullptr )
                {
                    EXPECT_EQ( import_triangulated_surface( file ).nb_polygons(), 1u );
                    // The reference was read as expected, so the part that waits for an exception
                    // is skipped.
                    continue;
                }
                try
                {
                    import_triangulated_surface( file );
                    ADD_FAILURE() << "no exception";
                }
                catch( const CorvaneException& error )
                {
                    // The texts separate the reasons: a path out of the folder, a URL that is not
                    // fetched and a file that does not exist.
                    EXPECT_NE( std::string{ error.what() }.find( reference.expected ),
                        std::string::npos )
                        << error.what();
                }
            }
            // An absolute path, even to a file that exists.
            test::write_file(
                path( "inside/mesh.gltf" ), document.text( TRIANGLE_MESH, path( "outside.bin" ) ) );
            // Checked apart from the table because the path depends on the temporary folder and is
            // not known until the test runs. It leads to a readable file, so the refusal is due to
            // the form of the path.
            try
            {
                import_triangulated_surface( path( "inside/mesh.gltf" ) );
                ADD_FAILURE() << "no exception";
            }
            catch( const CorvaneException& error )
            {
                EXPECT_NE( std::string{ error.what() }.find( "an absolute path" ),
                    std::string::npos )
                    << error.what();
            }
        }
    } // namespace
} // namespace quarn
