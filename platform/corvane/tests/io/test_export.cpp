#include <cmath>

#include <gtest/gtest.h>

#include <corvane/io/surface_export.hpp>
#include <corvane/io/surface_import.hpp>

#include "io_test_support.hpp"

namespace quarn
{
    namespace
    {
        class Export : public test::TemporaryFolderTest
        {
        };

        /// The cube with awkward coordinates (not exact in binary or float).
        TriangulatedSurface< 3 > make_awkward_cube()
        {
            const auto cube = test::make_cube();
            std::vector< double > coordinates;
            for( const auto& point : cube.points() )
            {
                for( const auto value : point.values() )
                {
                    coordinates.push_back( value * 0.1 + 1.0 / 3.0 );
                }
            }
            std::vector< index_t > triangles;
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
            const auto surface = make_awkward_cube();
            struct Format
            {
                const char* file;
                double tolerance; // 0: exact
            };
            for( const auto& format : { Format{ "out.obj", 0 },
                     Format{ "out.off", 0 }, Format{ "out.ply", 0 },
                     Format{ "out.cv_tsf3d", 0 }, Format{ "out.stl", 1e-7 },
                     Format{ "OUT.PLY", 0 } } )
            {
                SCOPED_TRACE( format.file );
                const auto file = path( format.file );
                export_triangulated_surface( surface, file );
                const auto back = import_triangulated_surface( file );
                ASSERT_EQ( back.nb_vertices(), surface.nb_vertices() );
                ASSERT_EQ( back.nb_polygons(), surface.nb_polygons() );
                EXPECT_EQ( back.check_integrity(), "" );
                // STL renumbers the vertices (welding): compare the corners.
                for( index_t t = 0; t < surface.nb_polygons(); t++ )
                {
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
            EXPECT_EQ( entries().size(), 6u );
        }

        TEST_F( Export, failures_leave_no_file_behind )
        {
            const auto surface = make_awkward_cube();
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
                    EXPECT_EQ( message.rfind( "[export_triangulated_surface]", 0 ), 0u )
                        << message;
                    EXPECT_NE( message.find( expected ), std::string::npos ) << message;
                }
            };
            expect_failure( path( "out.vtk" ), "unknown extension '.vtk' (supported: "
                                               ".obj, .off, .stl, .ply, .cv_tsf3d)" );
            expect_failure( path( "missing/out.obj" ), "No such file or directory" );

            // Single precision cannot hold 1e300: STL refuses rather than
            // write an infinite coordinate.
            std::vector< double > coordinates{ 0, 0, 0, 1e300, 0, 0, 0, 1, 0 };
            const auto huge = make_triangulated_surface< 3 >(
                coordinates, std::vector< index_t >{ 0, 1, 2 } );
            try
            {
                export_triangulated_surface( huge, path( "huge.stl" ) );
                ADD_FAILURE() << "no exception";
            }
            catch( const CorvaneException& error )
            {
                EXPECT_NE( std::string{ error.what() }.find( "single-precision" ),
                    std::string::npos ) << error.what();
            }
            EXPECT_TRUE( entries().empty() );
        }
    } // namespace
} // namespace quarn
