/*
 * Checks that a triangulated surface written to disk reads back with the same geometry and
 * attributes, and that a write which cannot succeed says why and leaves nothing in the folder.
 * Most tests follow one path: build a surface from a cube, export it under a name whose extension
 * picks the format, import that file again and compare numbers. Two builders feed this path, one
 * giving coordinates that are hard to print, the other adding vertex and polygon attributes to
 * them. The refusal tests compare the exception text and then look at the folder, so any file
 * written earlier in the same test has to be expected or removed before that look.
 */
#include <cmath>
#include <filesystem>
#include <limits>

#include <unistd.h>

#include <absl/strings/match.h>

#include <gtest/gtest.h>

#include <corvane/io/surface_export.hpp>
#include <corvane/io/surface_import.hpp>

#include <corvane/testing/failure.hpp>

#include "io_test_support.hpp"

namespace quarn
{
    namespace
    {
        // The tests use the base class for path(), which places a name in the temporary folder,
        // and entries(), which lists what is there. Checks such as entries().empty() and the count
        // of 6 below hold only if the folder is empty when a test begins.
        class Export : public test::TemporaryFolderTest
        {
        };

        /// The cube with awkward coordinates (not exact in binary or float).
        TriangulatedSurface< 3 > make_awkward_cube()
        {
            // The points are copied out and the surface is built anew, so the cube's shape and
            // numbering stay while each coordinate changes.
            const auto cube = test::make_cube();
            std::vector< double > coordinates;
            for( const auto& point : cube.points() )
            {
                for( const auto value : point.values() )
                {
                    // A coordinate of 1 becomes 0.4333..., and 0 becomes 0.3333.... Neither ends
                    // in binary, so a text writer that prints too few digits, or a writer that
                    // passes through float, gives back a different double.
                    coordinates.push_back( value * 0.1 + 1.0 / 3.0 );
                }
            }
            std::vector< index_t > triangles;
            // Triangles and their corners are copied in the cube's order, because the tests
            // compare triangle t of the surface with triangle t of the file.
            for( index_t t = 0; t < cube.nb_polygons(); t++ )
            {
                for( const auto v : cube.triangle_vertices( t ) )
                {
                    triangles.push_back( v );
                }
            }
            return make_triangulated_surface< 3 >( coordinates, triangles );
        }

        TEST_F( Export, every_format_reads_back_the_same_surface )
        {
            // Kept outside the loop, so each format is given the same surface and a difference can
            // be put down to the format.
            const auto surface = make_awkward_cube();
            struct Format
            {
                // The extension of this name picks the writer and the reader; there is no other
                // format argument.
                const char* file;
                double tolerance; // 0: exact
            };
            // STL stores single precision: near 0.43 neighbouring floats lie about 3e-8 apart, so
            // rounding moves a value by at most 1.5e-8, well under 1e-7. The other formats have to
            // return the same doubles. The last entry checks that an extension in capitals is
            // accepted too.
            for( const auto& format : { Format{ "out.obj", 0 },
                     Format{ "out.off", 0 }, Format{ "out.ply", 0 },
                     Format{ "out.cv_tsf3d", 0 }, Format{ "out.stl", 1e-7 },
                     Format{ "OUT.PLY", 0 } } )
            {
                SCOPED_TRACE( format.file );
                const auto file = path( format.file );
                export_triangulated_surface( surface, file );
                const auto back = import_triangulated_surface( file );
                // The counts are asserted, not just expected, because the loops below index the
                // surface read back with the original's triangle numbers and would run past its
                // end if it were smaller.
                ASSERT_EQ( back.nb_vertices(), surface.nb_vertices() );
                ASSERT_EQ( back.nb_polygons(), surface.nb_polygons() );
                EXPECT_EQ( back.check_integrity(), "" );
                // STL renumbers the vertices (welding): compare the corners.
                for( index_t t = 0; t < surface.nb_polygons(); t++ )
                {
                    // The vertex numbers of both sides are looked up separately and only the
                    // points behind them are compared. This still asks that the file keeps the
                    // order of the triangles and of the corners within each.
                    const auto expected = surface.triangle_vertices( t );
                    const auto actual = back.triangle_vertices( t );
                    for( int c = 0; c < 3; c++ )
                    {
                        for( index_t i = 0; i < 3; i++ )
                        {
                            const auto a = surface.point( expected[c] ).value( i );
                            const auto b = back.point( actual[c] ).value( i );
                            if( format.tolerance == 0 )
                            {
                                // Plain equality on doubles is intended: one wrong last bit is a
                                // failure for a format with tolerance 0.
                                EXPECT_EQ( a, b );
                            }
                            else
                            {
                                EXPECT_NEAR( a, b, format.tolerance );
                            }
                        }
                    }
                }
            }
            // One entry for each of the six exports, so a leftover temporary or companion file
            // would be noticed. The count also needs a file system that tells out.ply from
            // OUT.PLY; otherwise the last export would replace the earlier one and leave five.
            EXPECT_EQ( entries().size(), 6u );
        }

        /// The awkward cube with the attributes the readers make, other
        /// numeric ones, a polygon attribute and a non-numeric one.
        TriangulatedSurface< 3 > make_attributed_cube()
        {
            // The attributes are laid over the awkward coordinates, so a test using this surface
            // checks positions and attributes together. The order of creation matters: the lists
            // of dropped names further down are compared in the same order.
            auto cube = make_awkward_cube();
            auto& vertices = cube.vertex_attribute_manager();
            using Array2 = std::array< double, 2 >;
            using Array3 = std::array< double, 3 >;
            using Array4 = std::array< double, 4 >;
            // Three, four and two doubles are the shapes the tests expect back under the names
            // normal, color and texcoord. The same name with another item type would be a
            // different attribute to look up.
            auto normal = vertices.find_or_create_attribute< VariableAttribute,
                Array3 >( "normal", Array3{} );
            auto color = vertices.find_or_create_attribute< VariableAttribute,
                Array4 >( "color", Array4{} );
            auto texcoord = vertices.find_or_create_attribute< VariableAttribute,
                Array2 >( "texcoord", Array2{} );
            auto quality = vertices.find_or_create_attribute< VariableAttribute,
                double >( "quality", 0 );
            auto label = vertices.find_or_create_attribute< VariableAttribute,
                index_t >( "label", 0 );
            // A Vector, unlike the std::array attributes above. PLY is expected to return it as
            // three separate scalars, offset_0 to offset_2, and not as one attribute of three
            // items.
            auto offset = vertices.find_or_create_attribute< VariableAttribute,
                Vector< 3 > >( "offset", Vector< 3 >{} );
            // The value is never set and the name appears in none of the expected lists below,
            // neither among the attributes read back nor among the dropped ones. An optional that
            // began to be reported or written would therefore fail the attribute test.
            vertices.find_or_create_attribute< VariableAttribute,
                absl::optional< double > >( "maybe", absl::nullopt );
            for( index_t v = 0; v < cube.nb_vertices(); v++ )
            {
                // The added third keeps x away from zero, so 1.0 / x is finite at vertex 0 (it is
                // 3), and gives values with no short decimal form.
                const double x = v + 1.0 / 3.0;
                normal->set_value( v, { std::sin( x ), std::cos( x ), 1.0 / x } );
                // Each component is a whole number of 255ths, so it survives storage in eight
                // bits: vertex 2 gets 60, 241, 0 and 202 over 255. The numerator 30 * v would pass
                // 255 from vertex 9 on, so a larger surface needs another formula.
                color->set_value( v, { ( 30 * v ) / 255., ( 255 - 7 * v ) / 255.,
                                         ( v % 2 ) / 255., ( 200 + v ) / 255. } );
                texcoord->set_value( v, { x / 10, 1 - x / 10 } );
                quality->set_value( v, -x * 1e10 );
                // Values near 4e9 lie above 2147483647, so a signed 32-bit property would spoil
                // them, and floats of that size are 256 apart, so neighbouring labels would become
                // equal.
                label->set_value( v, 4000000000u - v );
                // The three items differ, so a swap between offset_0, offset_1 and offset_2 cannot
                // go unnoticed.
                offset->set_value( v, Vector< 3 >{ { x, 2 * x, 3 * x } } );
            }
            auto region = cube.polygon_attribute_manager()
                              .find_or_create_attribute< VariableAttribute, int >(
                                  "region", -1 );
            // One polygon departs from the default of -1; the surface needs at least four polygons
            // for this.
            region->set_value( 3, 7 );
            return cube;
        }

        TEST_F( Export, attributes_come_back_from_every_format_that_holds_them )
        {
            const auto surface = make_attributed_cube();
            const auto n = surface.nb_vertices();
            // Returns the items of a named attribute as one flat list, vertex after vertex, so a
            // colour takes four consecutive places and a texture coordinate two. The lists from
            // the original and from the file can then be compared whole.
            const auto values = [&]( absl::string_view name ) {
                return test::attribute_values(
                    surface.vertex_attribute_manager().find_attribute_base( name ).get(),
                    n );
            };
            // Built at once by calling the lambda: the colours without their alpha, which is how
            // OBJ is expected to return them.
            const auto rgb = [&] {
                auto rgba = values( "color" );
                std::vector< double > result;
                for( size_t i = 0; i < rgba.size(); i++ )
                {
                    // In the flat list the alpha of vertex v sits at 4 * v + 3, so places 3, 7, 11
                    // and so on are skipped.
                    if( i % 4 != 3 )
                    {
                        result.push_back( rgba[i] );
                    }
                }
                return result;
            }();
            // Picks item i of the Vector attribute from each vertex, which gives the list that the
            // scalar offset_i should hold after a PLY round trip.
            const auto item = [&]( absl::string_view name, index_t i ) {
                std::vector< double > result;
                for( const auto& point : surface.vertex_attribute_manager()
                                             .find_attribute< VariableAttribute< Vector< 3 > > >( name )
                                             ->values() )
                {
                    result.push_back( point.value( i ) );
                }
                return result;
            };
            // Works on its own copy and rounds each number to float before storing it as a double
            // again. The expectation then has the same rounding as a single-precision file, and
            // the comparison can stay exact.
            const auto as_float = []( std::vector< double > numbers ) {
                for( auto& number : numbers )
                {
                    number = static_cast< float >( number );
                }
                return numbers;
            };
            using Expected = std::vector< std::pair< std::string, std::vector< double > > >;
            // The positions in this list are used below: entry 0 is the normal and entry 2 the
            // texture coordinate. Reordering it means changing those two indices as well.
            const Expected full{ { "normal", values( "normal" ) },
                { "color", values( "color" ) }, { "texcoord", values( "texcoord" ) },
                { "quality", values( "quality" ) }, { "label", values( "label" ) },
                { "offset_0", item( "offset", 0 ) }, { "offset_1", item( "offset", 1 ) },
                { "offset_2", item( "offset", 2 ) } };
            // With float positions, PLY is expected to round the normal and the texture coordinate
            // too. Colour, quality, label and offset stay as in the full list, so they must still
            // come back exactly.
            Expected single = full;
            single[0].second = as_float( single[0].second );
            single[2].second = as_float( single[2].second );
            // What OFF leaves out, in the order in which the attributes were made, with the
            // polygon attribute last and marked by a prefix. The comparison is of whole vectors,
            // so order counts.
            const std::vector< std::string > text_dropped{ "quality", "label",
                "offset", "polygon region" };
            struct Case
            {
                // The two flags in the options are the ASCII switch and then the float positions;
                // { true, false } therefore means text in double precision.
                const char* file;
                SurfaceExportOptions options;
                Expected expected;
                std::vector< std::string > dropped;
            };
            // Both PLY encodings are crossed with both precisions. OBJ keeps three of the four
            // colour items, which is reported as "color (alpha)" and not as the loss of the whole
            // attribute, while STL is expected to lose all seven named ones.
            const std::vector< Case > cases{
                { "binary.ply", {}, full, { "polygon region" } },
                { "ascii.ply", { true, false }, full, { "polygon region" } },
                { "binary_float.ply", { false, true }, single, { "polygon region" } },
                { "ascii_float.ply", { true, true }, single, { "polygon region" } },
                { "out.obj", {},
                    { { "texcoord", values( "texcoord" ) }, { "normal", values( "normal" ) },
                        { "color", rgb } },
                    { "color (alpha)", "quality", "label", "offset", "polygon region" } },
                { "out.off", {},
                    { { "normal", values( "normal" ) }, { "color", values( "color" ) },
                        { "texcoord", values( "texcoord" ) } },
                    text_dropped },
                { "out.stl", {}, {},
                    { "normal", "color", "texcoord", "quality", "label", "offset",
                        "polygon region" } },
            };
            for( const auto& format : cases )
            {
                SCOPED_TRACE( format.file );
                const auto file = path( format.file );
                // Asked before the export, when the file does not exist yet: the answer comes from
                // the surface and the extension in the name, without the options.
                EXPECT_EQ( attributes_dropped_by_export( surface, file ), format.dropped );
                export_triangulated_surface( surface, file, format.options );
                const auto back = import_triangulated_surface( file );
                // Holds for STL as well, whose reader has to weld the triangle corners back into
                // the same number of vertices. The flat lists below are read with n, so this has
                // to be checked first.
                ASSERT_EQ( back.nb_vertices(), n );
                const auto& manager = back.vertex_attribute_manager();
                // Comparing the number of names catches an attribute that came back uninvited; the
                // loop after it looks only at the expected ones.
                ASSERT_EQ( manager.attribute_names().size(), format.expected.size() );
                for( const auto& expected : format.expected )
                {
                    EXPECT_EQ( test::attribute_values(
                                   manager.find_attribute_base( expected.first ).get(), n ),
                        expected.second )
                        << expected.first;
                }
                // Shows that the option took effect: vertex 1 must carry the rounded coordinate,
                // not the double. Without the option, a PLY file must return the point unchanged.
                if( format.options.float_positions )
                {
                    EXPECT_EQ( back.point( 1 ).value( 0 ),
                        static_cast< float >( surface.point( 1 ).value( 0 ) ) );
                }
                else if( absl::EndsWith( format.file, ".ply" ) )
                {
                    EXPECT_EQ( back.point( 1 ), surface.point( 1 ) );
                }
                // "ply", a line break and "format ascii 1.0" make exactly 20 characters, so this
                // prefix is just long enough to show the encoding. For the other formats the flag
                // is false, and the word must not occur in their first 20 characters.
                const auto head = test::read_file( file ).substr( 0, 20 );
                EXPECT_EQ( absl::StrContains( head, "ascii" ), format.options.ascii )
                    << head;
            }
        }

        TEST_F( Export, very_many_ply_properties_round_trip_and_clashing_names_drop )
        {
            // The PLY layout and the attribute lookups are hashed: 30,000
            // properties take a fraction of a second (minutes when each name
            // was compared with every other). A hang ends the test program.
            ::alarm( 60 );
            // The cost of comparing names pairwise grows with the square of this number, about 450
            // million pairs here, which is what makes a slow lookup run into the alarm.
            constexpr index_t NB = 30000;
            auto surface = make_awkward_cube();
            auto& vertices = surface.vertex_attribute_manager();
            // Each attribute is zero except at vertex 2, where it holds its own number plus a
            // half. Attribute p29999 has 29999.5 there, so a mix-up between columns would show.
            for( index_t a = 0; a < NB; a++ )
            {
                vertices
                    .find_or_create_attribute< VariableAttribute, double >(
                        absl::StrCat( "p", a ), 0 )
                    ->set_value( 2, a + 0.5 );
            }
            // Clashes with a name taken before it, the last one with the first.
            vertices.find_or_create_attribute< VariableAttribute, double >( "x", 0 );
            // The two items are written as p_0 and p_1, which do not clash with p0 and p1 from the
            // loop. The scalar "p 0" made next does clash with p_0, so it is dropped and the
            // earlier one stays.
            vertices.find_or_create_attribute< VariableAttribute, std::array< double, 2 > >(
                "p", {} );
            vertices.find_or_create_attribute< VariableAttribute, double >( "p 0", 0 );
            const auto file = path( "many.ply" );
            // "x" clashes with the coordinate property of that name. The drop is reported and the
            // export still goes through; a clash is not an error.
            const std::vector< std::string > dropped{ "x", "p 0" };
            EXPECT_EQ( attributes_dropped_by_export( surface, file ), dropped );
            export_triangulated_surface( surface, file );
            const auto back = import_triangulated_surface( file );
            const auto& manager = back.vertex_attribute_manager();
            // The 30000 scalars plus p_0 and p_1. The two dropped attributes must not show up
            // under some altered name.
            EXPECT_EQ( manager.attribute_names().size(), NB + 2 );
            EXPECT_EQ( test::attribute_values( manager.find_attribute_base( "p29999" ).get(),
                           back.nb_vertices() )[2],
                29999.5 );
            EXPECT_TRUE( manager.attribute_exists( "p_1" ) );
            ::alarm( 0 );
        }

        TEST_F( Export, ply_colours_keep_their_precision )
        {
            struct Case
            {
                // The PLY type name, used for the three colour properties in the input header and
                // searched for again in the output header.
                const char* type;
                // One line for each vertex: three coordinates, then red, green and blue in the
                // type above.
                const char* rows;
            };
            // Values that a narrower type would change (0.001 as uchar is 0).
            const std::vector< Case > cases{
                { "uchar", "0 0 0 255 0 51\n1 0 0 1 2 3\n0 1 0 0 0 0\n" },
                { "ushort", "0 0 0 65535 1 32768\n1 0 0 0 257 2\n0 1 0 3 4 5\n" },
                { "float", "0 0 0 0.001 0.5 1\n1 0 0 0.3 0.25 0\n0 1 0 0.999 0.1 0.2\n" },
                { "double", "0 0 0 0.001 0.5 1\n1 0 0 0.3 0.25 0\n0 1 0 0.999 0.1 0.2\n" },
            };
            for( const auto& colour : cases )
            {
                SCOPED_TRACE( colour.type );
                // The input is typed out by hand, so the colour type is fixed by the header and
                // does not depend on the writer under test.
                const auto input = path( absl::StrCat( colour.type, ".ply" ) );
                test::write_file( input,
                    absl::StrCat( "ply\nformat ascii 1.0\nelement vertex 3\n"
                                  "property float x\nproperty float y\nproperty float z\n",
                        absl::StrCat( "property ", colour.type, " red\n" ),
                        absl::StrCat( "property ", colour.type, " green\n" ),
                        absl::StrCat( "property ", colour.type, " blue\n" ),
                        "element face 1\nproperty list uchar int vertex_indices\n"
                        "end_header\n",
                        colour.rows, "3 0 1 2\n" ) );
                const auto surface = import_triangulated_surface( input );
                // The reference is what the reader makes of the input, so the test is about the
                // round trip: whatever was read first must be read again after writing.
                const auto expected = test::attribute_values(
                    surface.vertex_attribute_manager().find_attribute_base( "color" ).get(), 3 );
                // Both encodings are tried for each type. The two output names are the same for
                // each type, so from the second type on the export has to replace an existing
                // file.
                for( const bool ascii : { false, true } )
                {
                    const auto output = path( ascii ? "out_ascii.ply" : "out.ply" );
                    EXPECT_TRUE( attributes_dropped_by_export( surface, output ).empty() );
                    export_triangulated_surface( surface, output, { ascii, false } );
                    // The header is text even in a binary file, so the search works for both. It
                    // pins the stored type itself: a wider type could return equal numbers and
                    // would still fail here.
                    EXPECT_TRUE( absl::StrContains( test::read_file( output ),
                        absl::StrCat( "property ", colour.type, " red\n" ) ) );
                    const auto back = import_triangulated_surface( output );
                    EXPECT_EQ( test::attribute_values(
                                   back.vertex_attribute_manager().find_attribute_base( "color" ).get(),
                                   3 ),
                        expected )
                        << ( ascii ? "ascii" : "binary" );
                }
            }
        }

        TEST_F( Export, non_finite_values_are_refused_where_they_would_be_written )
        {
            // Three values are spoiled, in three attributes and at three vertices, so the
            // attribute and vertex named in the message show which one was found.
            auto surface = make_attributed_cube();
            auto& vertices = surface.vertex_attribute_manager();
            vertices.find_attribute< VariableAttribute< std::array< double, 3 > > >( "normal" )
                ->modify_value( 2 )[1] = std::numeric_limits< double >::quiet_NaN();
            vertices.find_attribute< VariableAttribute< double > >( "quality" )
                ->set_value( 5, -std::numeric_limits< double >::infinity() );
            // NaN in a colour is written as 0, which reads back.
            vertices.find_attribute< VariableAttribute< std::array< double, 4 > > >( "color" )
                ->modify_value( 0 )[0] = std::numeric_limits< double >::quiet_NaN();
            // PLY holds the quality too, yet the normal, made earlier, is the one to be reported.
            const std::vector< std::pair< const char*, const char* > > cases{
                { "out.ply", "vertex attribute 'normal', vertex 2: non-finite value nan" },
                { "out.obj", "vertex attribute 'normal', vertex 2: non-finite value nan" },
                { "out.cv_tsf3d",
                    "vertex attribute 'normal', vertex 2: non-finite value nan" },
            };
            for( const auto& format : cases )
            {
                SCOPED_TRACE( format.first );
                const auto file = path( format.first );
                try
                {
                    export_triangulated_surface( surface, file );
                    // Reached only if the export returns. An exception of another type is not
                    // caught here and ends the test as a failure.
                    ADD_FAILURE() << "no exception";
                }
                catch( const CorvaneException& error )
                {
                    // The whole message is compared, including the function name in front and the
                    // file path, so a change of wording has to be made here as well.
                    EXPECT_EQ( std::string{ error.what() },
                        absl::StrCat( "[export_triangulated_surface] ", file, ": ",
                            format.second, ", which no reader would take back" ) );
                }
            }
            // The refusal must come before a file is left under the final name, even though the
            // bad value sits in the middle of the data.
            EXPECT_TRUE( entries().empty() );
            // Without the normal, PLY still writes the quality; OFF and STL
            // write neither.
            vertices.delete_attribute( "normal" );
            // With the normal gone the second bad value comes to light: vertex 5 of the quality,
            // printed as -inf.
            EXPECT_NE( test::failure( [&] { export_triangulated_surface( surface, path( "out.ply" ) ); } )
                           .find( "vertex attribute 'quality', vertex 5: non-finite value -inf" ),
                std::string::npos );
            // OFF still writes the colour, whose NaN at vertex 0 becomes 0, so this also checks
            // that a NaN colour does not stop the export.
            for( const auto* file : { "out.off", "out.stl" } )
            {
                export_triangulated_surface( surface, path( file ) );
                EXPECT_EQ( import_triangulated_surface( path( file ) ).nb_vertices(),
                    surface.nb_vertices() );
            }
        }

        TEST_F( Export, a_surface_without_triangles_is_not_written )
        {
            // Every reader refuses such a file (vertices welded until no
            // triangle was left once reached the writers).
            const auto empty = make_triangulated_surface< 3 >(
                std::vector< double >{ 0, 0, 0, 1, 0, 0 }, std::vector< index_t >{} );
            for( const auto* file :
                { "out.off", "out.obj", "out.ply", "out.stl", "out.gltf", "out.cv_tsf3d" } )
            {
                // The same refusal is expected from each format here, since the message is
                // searched for without the file name in front.
                SCOPED_TRACE( file );
                EXPECT_NE( test::failure( [&] { export_triangulated_surface( empty, path( file ) ); } )
                               .find( ": the surface has no triangles" ),
                    std::string::npos );
            }
            EXPECT_TRUE( entries().empty() );
        }

        TEST_F( Export, single_precision_refuses_what_it_cannot_hold )
        {
            // Vertex 1 has x = 1e300, while the largest float is about 3.4e38. Converted to float
            // it would become infinite.
            const std::vector< double > coordinates{ 0, 0, 0, 1e300, 0, 0, 0, 1, 0 };
            const auto huge = make_triangulated_surface< 3 >(
                coordinates, std::vector< index_t >{ 0, 1, 2 } );
            try
            {
                // Binary with float positions; the option is what makes PLY refuse here, as the
                // same surface is written in double precision further down.
                export_triangulated_surface(
                    huge, path( "huge.ply" ), SurfaceExportOptions{ false, true } );
                ADD_FAILURE() << "no exception";
            }
            catch( const CorvaneException& error )
            {
                EXPECT_NE( std::string{ error.what() }.find(
                               "vertex 1: coordinate 1e+300 out of the "
                               "single-precision range" ),
                    std::string::npos )
                    << error.what();
            }
            EXPECT_TRUE( entries().empty() );
            // An STL whose every triangle loses a corner in single precision
            // would read back as nothing; one that keeps a triangle is
            // written (the others dropped on reading).
            const std::vector< double > close{ 1, 1, 1, 1 + 1e-12, 1, 1, 1, 1 + 1e-12, 1,
                1, 1, 2, 2, 1, 1 };
            // Floats just above 1 are about 1.2e-7 apart, so 1 + 1e-12 becomes 1 and vertices 0, 1
            // and 2 fall on one point. In double precision they differ, so this is a valid surface
            // until it is rounded.
            const auto flat = make_triangulated_surface< 3 >(
                close, std::vector< index_t >{ 0, 1, 2 } );
            try
            {
                export_triangulated_surface( flat, path( "flat.stl" ) );
                ADD_FAILURE() << "no exception";
            }
            catch( const CorvaneException& error )
            {
                EXPECT_NE( std::string{ error.what() }.find(
                               "every triangle loses a corner in the single precision of STL" ),
                    std::string::npos )
                    << error.what();
            }
            EXPECT_TRUE( entries().empty() );
            // The second triangle uses vertices 0, 3 and 4, which stay apart in float. It is the
            // one polygon counted after reading; the first collapses.
            const auto kept = make_triangulated_surface< 3 >(
                close, std::vector< index_t >{ 0, 1, 2, 0, 3, 4 } );
            export_triangulated_surface( kept, path( "kept.stl" ) );
            EXPECT_EQ( import_triangulated_surface( path( "kept.stl" ) ).nb_polygons(), 1u );
            // Double precision holds it.
            export_triangulated_surface( huge, path( "huge.ply" ) );
            EXPECT_EQ( import_triangulated_surface( path( "huge.ply" ) ).point( 1 ).value( 0 ),
                1e300 );
            // Both files were written on purpose. They are removed so that the emptiness check
            // after the texture coordinates speaks only of the refused exports.
            std::filesystem::remove( path( "huge.ply" ) );
            std::filesystem::remove( path( "kept.stl" ) );
            // So for a texture coordinate: glTF and single-precision PLY
            // refuse it (glTF wrote infinity, which no reader takes back).
            auto surface = make_attributed_cube();
            surface.vertex_attribute_manager()
                .find_attribute< VariableAttribute< std::array< double, 2 > > >( "texcoord" )
                ->modify_value( 3 )[0] = 1e300;
            for( const auto* file : { "big.gltf", "big.glb", "big.ply" } )
            {
                SCOPED_TRACE( file );
                EXPECT_NE( test::failure( [&] {
                    // The float option is needed for the PLY case, which could hold 1e300 as a
                    // double. The search is for the vertex number alone, because the wording may
                    // differ between the formats.
                    export_triangulated_surface(
                        surface, path( file ), SurfaceExportOptions{ false, true } );
                } ).find( "vertex 3: " ),
                    std::string::npos );
            }
            EXPECT_TRUE( entries().empty() );
            // OBJ is text and takes the same number, so the refusal belongs to single precision
            // and not to large texture coordinates as such.
            export_triangulated_surface( surface, path( "big.obj" ) );
            EXPECT_EQ( import_triangulated_surface( path( "big.obj" ) ).nb_vertices(),
                surface.nb_vertices() );
        }

        TEST_F( Export, failures_leave_no_file_behind )
        {
            const auto surface = make_awkward_cube();
            // Exports the cube to the given path and expects a CorvaneException whose text
            // contains the given part. The folder is not looked at here but once at the end, for
            // the failures together.
            const auto expect_failure = [&]( const std::string& file,
                                            const std::string& expected ) {
                SCOPED_TRACE( file );
                try
                {
                    export_triangulated_surface( surface, file );
                    ADD_FAILURE() << "no exception";
                }
                catch( const CorvaneException& error )
                {
                    const std::string message = error.what();
                    // With a start position of 0, rfind can match only at the very beginning, so
                    // the function name has to open the message.
                    EXPECT_EQ( message.rfind( "[export_triangulated_surface]", 0 ), 0u )
                        << message;
                    EXPECT_NE( message.find( expected ), std::string::npos ) << message;
                }
            };
            // The list of extensions is spelled out, so a new format, or another order, changes
            // this expectation.
            expect_failure( path( "out.vtk" ), "unknown extension '.vtk' (supported: "
                                               ".obj, .off, .stl, .ply, .gltf, .glb, .cv_tsf3d)" );
            // The folder is not created on demand. The expected words are the system's own text
            // for the error.
            expect_failure( path( "missing/out.obj" ), "No such file or directory" );

            // Single precision cannot hold 1e300: STL refuses rather than
            // write an infinite coordinate.
            std::vector< double > coordinates{ 0, 0, 0, 1e300, 0, 0, 0, 1, 0 };
            const auto huge = make_triangulated_surface< 3 >(
                coordinates, std::vector< index_t >{ 0, 1, 2 } );
            try
            {
                // No option is given here, unlike for PLY: STL has no double precision to fall
                // back on.
                export_triangulated_surface( huge, path( "huge.stl" ) );
                ADD_FAILURE() << "no exception";
            }
            catch( const CorvaneException& error )
            {
                EXPECT_NE( std::string{ error.what() }.find( "single-precision" ),
                    std::string::npos ) << error.what();
            }
            // Covers the unknown extension, the absent folder and the coordinate out of range.
            EXPECT_TRUE( entries().empty() );
        }
    } // namespace
} // namespace quarn
