/*
 * Checks that triangulated surfaces survive being saved to the native binary format and loaded
 * again, and that damaged or unsuitable data is refused with an exact enough message. The
 * round-trip tests save into a temporary folder, load, and compare through expect_same and
 * expect_same_attribute. The refusal tests save one valid file, read its bytes as a string, and
 * hand copies damaged at fixed offsets to expect_refused, which parses them from memory. Those
 * offsets, the coordinate and triangle lists and the byte counts in the expected messages depend
 * on one another, so a change to the file layout has to be carried through them all.
 */
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <corvane/io/triangulated_surface_file.hpp>

#include "io_test_support.hpp"

namespace quarn
{
    namespace
    {
        using test::TemporaryFolderTest;

        // Values that a text round trip or a float would alter.
        const std::vector< double > COORDINATES_3D{ 0.1, -0.0, 1e-300, 1, 2,
            3, -7.25, 1e300, 0.3333333333333333, 4, 5, 6 };
        // Three triangles, (0, 1, 2), (0, 2, 3) and (1, 3, 2), over four vertices. The highest
        // index is 3, so the list fits the four 3D points above as well as the four 2D points used
        // by the planar tests. The damage cases rely on these exact values and on their order.
        const std::vector< index_t > TRIANGLES{ 0, 1, 2, 0, 2, 3, 1, 3, 2 };

        template < index_t d >
        void expect_same( const TriangulatedSurface< d >& expected,
            const TriangulatedSurface< d >& actual )
        {
            // The counts are asserted because the loops below index both surfaces up to the
            // expected counts. A failed assertion leaves this helper but not the test that called
            // it.
            ASSERT_EQ( actual.nb_vertices(), expected.nb_vertices() );
            ASSERT_EQ( actual.nb_polygons(), expected.nb_polygons() );
            for( index_t v = 0; v < expected.nb_vertices(); v++ )
            {
                for( index_t c = 0; c < d; c++ )
                {
                    // Bit for bit, the sign of zero included.
                    const double a = expected.point( v ).value( c );
                    const double b = actual.point( v ).value( c );
                    // Comparing with == would let 0.0 pass for the -0.0 in COORDINATES_3D, whereas
                    // the bytes of the two differ in the sign bit.
                    EXPECT_EQ( std::memcmp( &a, &b, sizeof( double ) ), 0 )
                        << "vertex " << v;
                }
            }
            for( index_t t = 0; t < expected.nb_polygons(); t++ )
            {
                EXPECT_EQ( actual.triangle_vertices( t ),
                    expected.triangle_vertices( t ) );
            }
            EXPECT_EQ( actual.check_integrity(), "" );
        }

        class NativeFile : public TemporaryFolderTest
        {
        };

        TEST_F( NativeFile, round_trip_3d )
        {
            const auto surface = make_triangulated_surface< 3 >(
                COORDINATES_3D, TRIANGLES );
            const auto file = path( "surface.cv_tsf3d" );
            save_triangulated_surface( surface, file );
            expect_same( surface, load_triangulated_surface< 3 >( file ) );
            // The folder must hold the target alone, so a temporary file left over from the save
            // would fail here.
            EXPECT_EQ( entries(), std::vector< std::string >{ "surface.cv_tsf3d" } );
        }

        TEST_F( NativeFile, round_trip_2d )
        {
            const std::vector< double > coordinates{ 0, 0, 1, 0, 1, 1, 0.1, 0.7 };
            const auto surface =
                make_triangulated_surface< 2 >( coordinates, TRIANGLES );
            const auto file = path( "surface.cv_tsf2d" );
            save_triangulated_surface( surface, file );
            expect_same( surface, load_triangulated_surface< 2 >( file ) );
        }

        TEST_F( NativeFile, save_replaces_an_existing_file_whole )
        {
            const auto file = path( "surface.cv_tsf3d" );
            // If any of the old 100000 bytes remained after the new content, the load below would
            // refuse the file for its length, as the "trailing bytes" case further down shows.
            test::write_file( file, std::string( 100000, 'x' ) );
            const auto cube = test::make_cube();
            save_triangulated_surface( cube, file );
            expect_same( cube, load_triangulated_surface< 3 >( file ) );
            EXPECT_EQ( entries().size(), 1u );
        }

        TEST_F( NativeFile, save_failures_name_the_path_and_leave_nothing )
        {
            const auto cube = test::make_cube();
            // None of the parent folders exists, so the save has to fail rather than create them.
            // The message must carry the function, the full path and the system's reason.
            const auto missing = path( "no/such/folder/surface.cv_tsf3d" );
            try
            {
                save_triangulated_surface( cube, missing );
                // FAIL returns from the test at once, so the second half, with the folder in the
                // way, runs only after this save has thrown.
                FAIL() << "no exception";
            }
            catch( const CorvaneException& error )
            {
                const std::string message = error.what();
                EXPECT_NE( message.find( "[save_triangulated_surface]" ), std::string::npos );
                EXPECT_NE( message.find( missing ), std::string::npos ) << message;
                EXPECT_NE( message.find( "No such file or directory" ),
                    std::string::npos ) << message;
            }
            // A folder in the way of the target: the rename fails and the
            // temporary file is removed.
            std::filesystem::create_directory( path( "taken.cv_tsf3d" ) );
            try
            {
                save_triangulated_surface( cube, path( "taken.cv_tsf3d" ) );
                FAIL() << "no exception";
            }
            catch( const CorvaneException& error )
            {
                EXPECT_NE( std::string{ error.what() }.find( "taken.cv_tsf3d" ),
                    std::string::npos );
            }
            // The folder in the way must still be there and nothing may stand beside it, which
            // covers both the removed temporary file and the earlier save into a missing folder.
            EXPECT_EQ( entries(), std::vector< std::string >{ "taken.cv_tsf3d" } );
        }

        TEST_F( NativeFile, load_of_a_missing_file_names_it )
        {
            try
            {
                load_triangulated_surface< 3 >( path( "absent.cv_tsf3d" ) );
                FAIL() << "no exception";
            }
            catch( const CorvaneException& error )
            {
                const std::string message = error.what();
                EXPECT_NE( message.find( "absent.cv_tsf3d" ), std::string::npos );
                EXPECT_NE( message.find( "No such file or directory" ),
                    std::string::npos ) << message;
            }
        }

        // Broken files, made from a valid one.
        struct Breakage
        {
            // Shown by SCOPED_TRACE when a check fails, so that the case can be found in the list.
            const char* name;
            // Edits a private copy of the valid bytes in place and may change its length.
            std::function< void( std::string& ) > damage;
            // Set when the damage has to get past the checksum to reach a later check. Left false
            // when an earlier check, or the checksum itself, is the one expected to refuse the
            // bytes.
            bool fix_checksum;
            // A part of the message, searched for anywhere in it, so it should be specific enough
            // to tell this refusal from the others.
            const char* expected;
        };

        // Overwrites four bytes in the host's byte order, without a bounds check: offset + 4 must
        // not exceed the size. The tests expect the file to keep the low byte first, since they
        // read the version from byte 8 alone.
        void put32( std::string& bytes, size_t offset, std::uint32_t value )
        {
            std::memcpy( &bytes[offset], &value, 4 );
        }

        void fix_checksum( std::string& bytes )
        {
            // The checksum covers everything before its own four bytes at the end. The buffer must
            // hold at least four bytes, or the subtraction wraps round; the "empty" case therefore
            // leaves the checksum alone.
            const auto crc = static_cast< std::uint32_t >(
                crc32( 0, reinterpret_cast< const Bytef* >( bytes.data() ),
                    static_cast< uInt >( bytes.size() - 4 ) ) );
            put32( bytes, bytes.size() - 4, crc );
        }

        /// Each damaged copy of `good` is refused with a message naming the
        /// file and the problem.
        void expect_refused( const std::string& good, const std::vector< Breakage >& cases )
        {
            for( const auto& broken : cases )
            {
                SCOPED_TRACE( broken.name );
                // Each case starts from a fresh copy, so damages do not add up and the offsets
                // taken in the valid file hold for every one.
                auto bytes = good;
                broken.damage( bytes );
                if( broken.fix_checksum )
                {
                    // This has to follow the damage. After a cut it overwrites the last four
                    // remaining bytes, so a shortened file loses four more bytes of content to the
                    // new checksum.
                    fix_checksum( bytes );
                }
                try
                {
                    parse_triangulated_surface< 3 >( bytes, "broken.cv_tsf3d" );
                    // ADD_FAILURE records the failure without returning, so the remaining cases
                    // still run.
                    ADD_FAILURE() << "no exception";
                }
                catch( const CorvaneException& error )
                {
                    const std::string message = error.what();
                    // Searching backwards from position 0 can match only at the start, so a result
                    // of 0 means that the message begins with this prefix. The name is the one
                    // passed to the parser, as no file is involved.
                    EXPECT_EQ( message.rfind( "[parse_triangulated_surface] broken.cv_tsf3d: ", 0 ), 0u )
                        << message;
                    EXPECT_NE( message.find( broken.expected ), std::string::npos )
                        << message;
                }
            }
        }

        TEST_F( NativeFile, broken_files_are_refused_with_a_telling_message )
        {
            const auto file = path( "good.cv_tsf3d" );
            save_triangulated_surface(
                make_triangulated_surface< 3 >( COORDINATES_3D, TRIANGLES ), file );
            const auto good = test::read_file( file );
            // Layout: 24 header bytes, 4 x 3 doubles, 3 x 3 indices, CRC.
            constexpr size_t TRIANGLES_AT = 24 + 4 * 3 * 8;
            // With these numbers the triangles start at byte 120 and the whole file has 120 + 36 +
            // 4 = 160 bytes. The assertion stops the test before any damage is done at offsets
            // that no longer fit the layout.
            ASSERT_EQ( good.size(), TRIANGLES_AT + 9 * 4 + 4 );
            // The header holds the magic in bytes 0 to 7, then the version at 8, the dimension at
            // 12, the vertex count at 16 and the triangle count at 20. The cases also fix the
            // order of the checks: version 3 is reported although the checksum no longer matches,
            // while the flipped index bit turns index 0 into 4, out of range for four vertices,
            // and must still be reported as a checksum error. Offset 4 in the triangles is the
            // second corner of triangle 0; offset 16 is the second corner of triangle 1, which
            // becomes (0, 0, 3).
            const std::vector< Breakage > cases{
                { "empty", []( std::string& b ) { b.clear(); }, false,
                    "bad magic" },
                { "cut in the magic", []( std::string& b ) { b.resize( 5 ); },
                    false, "bad magic" },
                { "cut in the header", []( std::string& b ) { b.resize( 20 ); },
                    false, "truncated header" },
                { "cut in the positions", []( std::string& b ) { b.resize( 60 ); },
                    false, "(truncated)" },
                { "cut in the triangles",
                    []( std::string& b ) { b.resize( TRIANGLES_AT + 10 ); },
                    false, "(truncated)" },
                { "cut before the checksum",
                    []( std::string& b ) { b.resize( b.size() - 1 ); }, false,
                    "(truncated)" },
                { "trailing bytes", []( std::string& b ) { b += "extra"; },
                    false, "the file has" },
                { "foreign file",
                    []( std::string& b ) { b = "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"; },
                    false, "bad magic" },
                { "newer version", []( std::string& b ) { put32( b, 8, 3 ); },
                    false, "format version 3 not supported (this library reads "
                           "versions 1 and 2)" },
                { "huge vertex count",
                    []( std::string& b ) { put32( b, 16, 0xFFFFFFFFu ); }, false,
                    "4294967295 vertices" },
                { "huge triangle count",
                    []( std::string& b ) { put32( b, 20, 0xFFFFFFF0u ); }, false,
                    "(truncated)" },
                { "flipped coordinate bit", []( std::string& b ) { b[40] ^= 1; },
                    false, "checksum" },
                { "flipped index bit",
                    []( std::string& b ) { b[TRIANGLES_AT] ^= 4; }, false,
                    "checksum" },
                { "index out of range",
                    []( std::string& b ) { put32( b, TRIANGLES_AT + 4, 99 ); },
                    true, "triangle 0: vertex index 99 out of range (4 vertices)" },
                { "repeated vertex",
                    []( std::string& b ) { put32( b, TRIANGLES_AT + 16, 0 ); },
                    true, "triangle 1 repeats a vertex" },
                { "not a number",
                    []( std::string& b ) {
                        const double nan = std::numeric_limits< double >::quiet_NaN();
                        // Positions start at byte 24 with three doubles per vertex, so double
                        // number 4 is the second coordinate of vertex 1, the vertex named in the
                        // expected message.
                        std::memcpy( &b[24 + 8 * 4], &nan, 8 );
                    },
                    true, "vertex 1: non-finite coordinate" },
                { "wrong dimension", []( std::string& b ) { put32( b, 12, 2 ); },
                    true, "dimension 2, expected dimension 3" },
            };
            expect_refused( good, cases );
        }

        template < typename T >
        std::shared_ptr< VariableAttribute< T > > add( AttributeManager& manager,
            absl::string_view name,
            T default_value,
            AttributeProperties properties = {} )
        {
            // The returned pointer shares the attribute with the manager: values set through it
            // afterwards are the ones that get saved with the surface.
            return manager.find_or_create_attribute< VariableAttribute, T >(
                name, default_value, properties );
        }

        /// The attribute of the loaded surface has the type, default,
        /// flags and values of the saved one.
        template < typename T >
        void expect_same_attribute( const AttributeManager& saved,
            const AttributeManager& loaded,
            absl::string_view name )
        {
            SCOPED_TRACE( std::string{ name } );
            // The saved side is looked up as read-only because it may be a ConstantAttribute,
            // while the loaded side has to be a VariableAttribute of the same value type.
            const auto expected = saved.find_attribute< ReadOnlyAttribute< T > >( name );
            const auto actual = loaded.find_attribute< VariableAttribute< T > >( name );
            // Both lookups must succeed before the pointers are followed below.
            ASSERT_TRUE( expected && actual );
            EXPECT_TRUE( expected->default_value() == actual->default_value() );
            EXPECT_EQ( expected->properties().assignable,
                actual->properties().assignable );
            EXPECT_EQ( expected->properties().interpolable,
                actual->properties().interpolable );
            for( index_t e = 0; e < saved.nb_elements(); e++ )
            {
                // Values are compared with ==, so unlike expect_same this does not tell 0.0 from
                // -0.0, and a NaN would fail even if it had been kept.
                EXPECT_TRUE( expected->value( e ) == actual->value( e ) ) << e;
            }
        }

        TEST_F( NativeFile, attributes_of_every_stored_type_round_trip )
        {
            auto surface = make_triangulated_surface< 3 >( COORDINATES_3D, TRIANGLES );
            auto& vertices = surface.vertex_attribute_manager();
            auto& polygons = surface.polygon_attribute_manager();
            // The two flags differ from each other, so swapping them on the way through the file
            // would be noticed. The default of -0.5 is likewise unlike the zero a reader might
            // fill in.
            auto real = add< double >( vertices, "real", -0.5, { false, true } );
            auto single = add< float >( vertices, "single", 0 );
            auto small = add< std::int8_t >( vertices, "small", -1 );
            auto big = add< std::uint64_t >( vertices, "big", 0 );
            auto color = add< std::array< float, 3 > >( vertices, "color", { 1, 1, 1 } );
            auto pair = add< std::array< std::int32_t, 2 > >( vertices, "pair", { 0, 0 } );
            auto normal = add< Vector< 3 > >( vertices, "normal", Vector< 3 >{} );
            auto uv = add< Point< 2 > >( vertices, "uv", Point< 2 >{} );
            // An optional has no stored form. The save is expected to leave it out without an
            // error, which is why the list of loaded names below lacks it.
            add< absl::optional< double > >( vertices, "not stored", absl::nullopt );
            // A constant attribute is stored too, but comes back as a variable one that gives 2.5
            // for each vertex.
            vertices.register_attribute(
                std::make_shared< ConstantAttribute< double > >( 2.5, AttributeProperties{} ),
                "constant" );
            auto label = add< index_t >( polygons, "label", NO_ID );
            auto weights = add< std::array< double, 4 > >( polygons, "weights", {} );
            for( index_t v = 0; v < surface.nb_vertices(); v++ )
            {
                real->set_value( v, 1.0 / ( v + 3 ) );
                single->set_value( v, 1.f / ( v + 7 ) );
                small->set_value( v, static_cast< std::int8_t >( -100 + v ) );
                // The values lie just below 2^64, where a double with its 53 significant bits
                // cannot tell neighbours apart, so an integer passed through a double would be
                // altered.
                big->set_value( v, std::numeric_limits< std::uint64_t >::max() - v );
                color->set_value( v, { 0.1f * v, 0.2f, 0.3f } );
                pair->set_value( v, { -static_cast< std::int32_t >( v ), 1 << 30 } );
                normal->set_value( v, Vector< 3 >{ { 0.1 * v, -1e-300, 3 } } );
                uv->set_value( v, Point< 2 >{ { 1.0 / 3, v * 0.5 } } );
            }
            // Only polygon 1 gets a label and only polygon 2 gets weights. The others show the
            // defaults, so both defaults and set values are compared after loading.
            label->set_value( 1, 42 );
            weights->set_value( 2, { 0.25, 0.25, 0.5, 1e300 } );

            const auto file = path( "attributes.cv_tsf3d" );
            save_triangulated_surface( surface, file );
            // Byte 8 is the low byte of the version number. Storing at least one attribute calls
            // for version 2.
            EXPECT_EQ( test::read_file( file )[8], 2 ) << "version";
            const auto loaded = load_triangulated_surface< 3 >( file );
            expect_same( surface, loaded );
            const auto& loaded_vertices = loaded.vertex_attribute_manager();
            // The names must come back in the order in which the attributes were added, so this
            // comparison also fixes the order in the file.
            EXPECT_EQ( loaded_vertices.attribute_names(),
                ( std::vector< std::string >{ "real", "single", "small", "big",
                    "color", "pair", "normal", "uv", "constant" } ) );
            expect_same_attribute< double >( vertices, loaded_vertices, "real" );
            expect_same_attribute< float >( vertices, loaded_vertices, "single" );
            expect_same_attribute< std::int8_t >( vertices, loaded_vertices, "small" );
            expect_same_attribute< std::uint64_t >( vertices, loaded_vertices, "big" );
            expect_same_attribute< std::array< float, 3 > >(
                vertices, loaded_vertices, "color" );
            expect_same_attribute< std::array< std::int32_t, 2 > >(
                vertices, loaded_vertices, "pair" );
            expect_same_attribute< Vector< 3 > >( vertices, loaded_vertices, "normal" );
            expect_same_attribute< Point< 2 > >( vertices, loaded_vertices, "uv" );
            expect_same_attribute< double >( vertices, loaded_vertices, "constant" );
            expect_same_attribute< index_t >(
                polygons, loaded.polygon_attribute_manager(), "label" );
            expect_same_attribute< std::array< double, 4 > >(
                polygons, loaded.polygon_attribute_manager(), "weights" );

            // A value no reader would take back is refused, naming it.
            for( const auto bad : { std::numeric_limits< double >::quiet_NaN(),
                     -std::numeric_limits< double >::infinity() } )
            {
                const auto refused = path( "refused.cv_tsf3d" );
                // The second pass replaces the NaN at the same vertex, so each save meets exactly
                // one bad value and the message can be compared as a whole.
                real->set_value( 2, bad );
                try
                {
                    save_triangulated_surface( surface, refused );
                    ADD_FAILURE() << "no exception";
                }
                catch( const CorvaneException& error )
                {
                    EXPECT_EQ( std::string{ error.what() },
                        absl::StrCat( "[save_triangulated_surface] ", refused,
                            ": vertex attribute 'real', vertex 2: non-finite value ",
                            bad, ", which the native format does not keep" ) );
                }
                // The refusal must come without leaving a file under the target name.
                EXPECT_FALSE( std::filesystem::exists( refused ) );
            }

            // Nothing stored: version 1, as before attributes existed.
            vertices.clear();
            polygons.clear();
            // The managers are given the surface's counts again after being cleared, so that an
            // attribute added now covers every vertex.
            vertices.resize( surface.nb_vertices() );
            polygons.resize( surface.nb_polygons() );
            // The manager is not empty here, yet the file must be version 1: the version depends
            // on what can be stored, not on whether attributes exist.
            add< absl::optional< double > >( vertices, "not stored", absl::nullopt );
            save_triangulated_surface( surface, file );
            EXPECT_EQ( test::read_file( file )[8], 1 ) << "version";
        }

        TEST_F( NativeFile, planar_surfaces_keep_their_attributes )
        {
            const std::vector< double > coordinates{ 0, 0, 1, 0, 1, 1, 0.1, 0.7 };
            auto surface = make_triangulated_surface< 2 >( coordinates, TRIANGLES );
            auto height = add< double >( surface.vertex_attribute_manager(), "height", 0 );
            // Only vertex 3 differs from the default, so the comparison covers a set value and
            // untouched ones in a 2D file as well.
            height->set_value( 3, 9.5 );
            const auto file = path( "planar.cv_tsf2d" );
            save_triangulated_surface( surface, file );
            const auto loaded = load_triangulated_surface< 2 >( file );
            expect_same( surface, loaded );
            expect_same_attribute< double >( surface.vertex_attribute_manager(),
                loaded.vertex_attribute_manager(), "height" );
        }

        TEST_F( NativeFile, files_of_version_1_still_load_and_save_the_same )
        {
            const std::string file =
                absl::StrCat( CORVANE_TEST_DATA_DIR, "/native/cube_version1.cv_tsf3d" );
            const auto cube = load_triangulated_surface< 3 >( file );
            expect_same( test::make_cube(), cube );
            EXPECT_TRUE( cube.vertex_attribute_manager().attribute_names().empty() );
            save_triangulated_surface( cube, path( "again.cv_tsf3d" ) );
            // The copy must match byte for byte, so the writer has to go on producing version 1
            // exactly, field order and checksum included, for surfaces without stored attributes.
            EXPECT_EQ( test::read_file( path( "again.cv_tsf3d" ) ), test::read_file( file ) );
        }

        TEST_F( NativeFile, broken_attributes_are_refused_with_a_telling_message )
        {
            auto surface = make_triangulated_surface< 3 >( COORDINATES_3D, TRIANGLES );
            add< double >( surface.vertex_attribute_manager(), "quality_q", 0 );
            add< float >( surface.vertex_attribute_manager(), "second_s", 0 );
            add< std::int32_t >( surface.polygon_attribute_manager(), "region_r", 0 );
            const auto file = path( "good.cv_tsf3d" );
            save_triangulated_surface( surface, file );
            const auto good = test::read_file( file );
            // Offsets of each attribute's name length and type bytes.
            const auto name_at = [&good]( const char* name ) {
                // Each name is preceded by its length in four bytes. The search takes the first
                // match in the undamaged file, so a name must not occur earlier in the bytes by
                // chance.
                return good.find( name ) - 4;
            };
            const auto type_at = [&good]( const char* name ) {
                // Four bytes follow the name: shape, number type, component count and flags. The
                // default value comes next, then one value per element.
                return good.find( name ) + std::strlen( name );
            };
            // This is 156, where the vertex attribute count stands. With the polygon count after
            // it, the first attribute starts at 164, and the smallest file with both counts and a
            // checksum has 156 + 8 + 4 = 168 bytes.
            constexpr size_t ATTRIBUTES_AT = 24 + 4 * 3 * 8 + 9 * 4;
            // In "values cut" the file ends at byte 196. The first attribute's name length, nine
            // name bytes and four type bytes run from 164 to 181, so 15 bytes are left, the
            // checksum among them, where a default and four values need 5 x 8 = 40. Nearly every
            // case recomputes the checksum, because the attribute checks are only reached once it
            // matches; the flipped bit at the end is the exception.
            const std::vector< Breakage > cases{
                { "unknown shape",
                    [&]( std::string& b ) { b[type_at( "quality_q" )] = 9; }, true,
                    "vertex attribute 'quality_q': unknown value type (shape 9, "
                    "number type 1, 1 components)" },
                { "unknown number type",
                    [&]( std::string& b ) { b[type_at( "second_s" ) + 1] = 11; },
                    true, "vertex attribute 'second_s': unknown value type" },
                { "components a type does not have",
                    [&]( std::string& b ) { b[type_at( "region_r" ) + 2] = 2; }, true,
                    "polygon attribute 'region_r': unknown value type (shape 0, "
                    "number type 7, 2 components)" },
                { "unknown flags",
                    [&]( std::string& b ) { b[type_at( "quality_q" ) + 3] = 4; },
                    true, "vertex attribute 'quality_q': unknown flags 4" },
                { "empty name",
                    [&]( std::string& b ) { put32( b, name_at( "quality_q" ), 0 ); },
                    true, "vertex attribute 0 has an empty name" },
                { "name past the end",
                    [&]( std::string& b ) { put32( b, name_at( "second_s" ), 5000 ); },
                    true, "vertex attribute 1 takes 5000 bytes" },
                { "two attributes of one name",
                    [&]( std::string& b ) {
                        // "second_s" has eight letters and the name to imitate has nine. Eight are
                        // overwritten here, the length is raised to 9, and the last letter is
                        // inserted, which moves everything after the name by one byte and keeps
                        // the file well formed.
                        std::memcpy( &b[good.find( "second_s" )], "quality_", 8 );
                        put32( b, name_at( "second_s" ), 9 );
                        b.insert( good.find( "second_s" ) + 8, "q" );
                    },
                    true, "two vertex attributes named 'quality_q'" },
                { "non-finite value",
                    [&]( std::string& b ) {
                        const double nan = std::numeric_limits< double >::quiet_NaN();
                        // Past the four type bytes, the eight-byte default and the value of vertex
                        // 0 lies the value of vertex 1.
                        std::memcpy( &b[type_at( "quality_q" ) + 4 + 8 + 8 * 1], &nan, 8 );
                    },
                    true, "vertex attribute 'quality_q', vertex 1: non-finite value nan" },
                { "non-finite default",
                    [&]( std::string& b ) {
                        const float inf = -std::numeric_limits< float >::infinity();
                        // The default follows the four type bytes directly, and for this attribute
                        // it is a float of four bytes.
                        std::memcpy( &b[type_at( "second_s" ) + 4], &inf, 4 );
                    },
                    true, "vertex attribute 'second_s', default: non-finite value -inf" },
                { "values cut", []( std::string& b ) { b.resize( ATTRIBUTES_AT + 40 ); },
                    true, "vertex attribute 'quality_q' takes 40 bytes, 15 left (truncated)" },
                { "no attribute counts",
                    []( std::string& b ) { b.resize( ATTRIBUTES_AT + 4 ); }, true,
                    "take at least 168 bytes, the file has 160 (truncated)" },
                { "huge attribute count",
                    []( std::string& b ) { put32( b, ATTRIBUTES_AT, 0xFFFFFFFFu ); },
                    true, "4294967295 vertex attributes announced, more than" },
                { "bytes after the attributes",
                    []( std::string& b ) { b.insert( b.size() - 4, "??" ); }, true,
                    "2 bytes after the attributes" },
                { "flipped attribute bit",
                    [&]( std::string& b ) { b[type_at( "region_r" ) + 6] ^= 1; },
                    false, "checksum" },
            };
            expect_refused( good, cases );
        }

        TEST_F( NativeFile, very_many_attributes_round_trip_and_repeated_names_are_refused )
        {
            // Names and lookups are hashed: 100,000 attributes take a fraction
            // of a second (they took minutes when each name was compared with
            // every other). A hang ends the test program.
            ::alarm( 60 );
            constexpr index_t NB = 100000;
            auto surface = make_triangulated_surface< 3 >( COORDINATES_3D, TRIANGLES );
            auto& vertices = surface.vertex_attribute_manager();
            for( index_t a = 0; a < NB; a++ )
            {
                // Adding NB gives every name six digits, from q100000 to q199999, so all have the
                // same length. The value a stays below 2^24 and is therefore exact in a float.
                add< float >( vertices, absl::StrCat( "q", NB + a ), 0 )
                    ->set_value( 1, static_cast< float >( a ) );
            }
            const auto file = path( "many.cv_tsf3d" );
            save_triangulated_surface( surface, file );
            const auto loaded = load_triangulated_surface< 3 >( file );
            const auto names = loaded.vertex_attribute_manager().attribute_names();
            ASSERT_EQ( names.size(), NB );
            EXPECT_EQ( names.front(), "q100000" );
            EXPECT_EQ( names.back(), "q199999" );
            EXPECT_EQ( loaded.vertex_attribute_manager()
                           .find_attribute< VariableAttribute< float > >( "q199999" )
                           ->value( 1 ),
                NB - 1 );

            // The last name made the first's: refused, however far apart.
            const auto good = test::read_file( file );
            expect_refused( good, { { "last name repeats the first",
                                      [&good]( std::string& b ) {
                                          // Both names have seven characters, so the stored length
                                          // and all later offsets stay right. With the checksum
                                          // recomputed, the repeated name is the only thing left
                                          // to refuse.
                                          b.replace( good.rfind( "q199999" ), 7, "q100000" );
                                      },
                                      true, "two vertex attributes named 'q100000'" } } );
            ::alarm( 0 );
        }

        TEST_F( NativeFile, load_checks_the_dimension_and_names_the_file )
        {
            const auto file = path( "cube.cv_tsf3d" );
            save_triangulated_surface( test::make_cube(), file );
            try
            {
                load_triangulated_surface< 2 >( file );
                FAIL() << "no exception";
            }
            catch( const CorvaneException& error )
            {
                const std::string message = error.what();
                // Here the message starts from the load function and the full path, unlike the
                // direct calls to the parser, whose messages begin with the parser's own name.
                EXPECT_NE( message.find( "[load_triangulated_surface] " + file ),
                    std::string::npos ) << message;
                EXPECT_NE( message.find( "dimension 3, expected dimension 2" ),
                    std::string::npos ) << message;
            }
        }
    } // namespace
} // namespace quarn
