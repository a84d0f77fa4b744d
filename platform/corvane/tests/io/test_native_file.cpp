#include <cstring>
#include <functional>
#include <limits>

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
        const std::vector< index_t > TRIANGLES{ 0, 1, 2, 0, 2, 3, 1, 3, 2 };

        template < index_t d >
        void expect_same( const TriangulatedSurface< d >& expected,
            const TriangulatedSurface< d >& actual )
        {
            ASSERT_EQ( actual.nb_vertices(), expected.nb_vertices() );
            ASSERT_EQ( actual.nb_polygons(), expected.nb_polygons() );
            for( index_t v = 0; v < expected.nb_vertices(); v++ )
            {
                for( index_t c = 0; c < d; c++ )
                {
                    // Bit for bit, the sign of zero included.
                    const double a = expected.point( v ).value( c );
                    const double b = actual.point( v ).value( c );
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
            test::write_file( file, std::string( 100000, 'x' ) );
            const auto cube = test::make_cube();
            save_triangulated_surface( cube, file );
            expect_same( cube, load_triangulated_surface< 3 >( file ) );
            EXPECT_EQ( entries().size(), 1u );
        }

        TEST_F( NativeFile, save_failures_name_the_path_and_leave_nothing )
        {
            const auto cube = test::make_cube();
            const auto missing = path( "no/such/folder/surface.cv_tsf3d" );
            try
            {
                save_triangulated_surface( cube, missing );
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
            const char* name;
            std::function< void( std::string& ) > damage;
            bool fix_checksum;
            const char* expected;
        };

        void put32( std::string& bytes, size_t offset, std::uint32_t value )
        {
            std::memcpy( &bytes[offset], &value, 4 );
        }

        void fix_checksum( std::string& bytes )
        {
            const auto crc = static_cast< std::uint32_t >(
                crc32( 0, reinterpret_cast< const Bytef* >( bytes.data() ),
                    static_cast< uInt >( bytes.size() - 4 ) ) );
            put32( bytes, bytes.size() - 4, crc );
        }

        TEST_F( NativeFile, broken_files_are_refused_with_a_telling_message )
        {
            const auto file = path( "good.cv_tsf3d" );
            save_triangulated_surface(
                make_triangulated_surface< 3 >( COORDINATES_3D, TRIANGLES ), file );
            const auto good = test::read_file( file );
            // Layout: 24 header bytes, 4 x 3 doubles, 3 x 3 indices, CRC.
            constexpr size_t TRIANGLES_AT = 24 + 4 * 3 * 8;
            ASSERT_EQ( good.size(), TRIANGLES_AT + 9 * 4 + 4 );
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
                        std::memcpy( &b[24 + 8 * 4], &nan, 8 );
                    },
                    true, "vertex 1: non-finite coordinate" },
                { "wrong dimension", []( std::string& b ) { put32( b, 12, 2 ); },
                    true, "dimension 2, expected dimension 3" },
            };
            for( const auto& broken : cases )
            {
                SCOPED_TRACE( broken.name );
                auto bytes = good;
                broken.damage( bytes );
                if( broken.fix_checksum )
                {
                    fix_checksum( bytes );
                }
                try
                {
                    parse_triangulated_surface< 3 >( bytes, "broken.cv_tsf3d" );
                    ADD_FAILURE() << "no exception";
                }
                catch( const CorvaneException& error )
                {
                    const std::string message = error.what();
                    EXPECT_EQ( message.rfind( "[parse_triangulated_surface] broken.cv_tsf3d: ", 0 ), 0u )
                        << message;
                    EXPECT_NE( message.find( broken.expected ), std::string::npos )
                        << message;
                }
            }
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
                EXPECT_NE( message.find( "[load_triangulated_surface] " + file ),
                    std::string::npos ) << message;
                EXPECT_NE( message.find( "dimension 3, expected dimension 2" ),
                    std::string::npos ) << message;
            }
        }
    } // namespace
} // namespace quarn
