/*
 * Checks point division, triangle normals, one-time library initialization and the logger. The
 * geometry tests work on local values, while the library and logger tests act through static calls
 * on state shared by the whole process. So the registry has to be looked at before the first
 * initialization, and the logger's console and level have to be put back at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <corvane/basic/library.hpp>
#include <corvane/basic/logger.hpp>
#include <corvane/geometry/triangle.hpp>

namespace
{
    using quarn::Point3D;
    using quarn::Vector3D;

    TEST( Geometry, DivisionRefusesTinyAndNanDivisors )
    {
        const Point3D p{ { 1, 2, 3 } };
        EXPECT_EQ( p / 2., Point3D( { 0.5, 1, 1.5 } ) );
        // The bound works on magnitude and includes its limit: 1e-30 and -1e-30 are refused, while
        // 1.1e-30 below is accepted. NaN compares false with every number, so a plain "smaller
        // than" check would let it through.
        for( const double divisor :
            { 0., 1e-30, -1e-30, std::numeric_limits< double >::quiet_NaN() } )
        {
            SCOPED_TRACE( divisor );
            try
            {
                p / divisor;
                FAIL();
            }
            catch( const quarn::CorvaneException& e )
            {
                EXPECT_STREQ( e.what(), "[Point::operator/] Cannot divide "
                                        "Point by something close to zero" );
            }
        }
        EXPECT_NO_THROW( p / 1.1e-30 );
    }

    TEST( Geometry, TriangleNormalAndSetPoint )
    {
        const Point3D a{ { 0, 0, 0 } }, b{ { 1, 0, 0 } }, c{ { 0, 1, 0 } };
        const Point3D below{ { 0, -1, 0 } };
        quarn::Triangle< 3 > triangle{ a, b, c };
        ASSERT_TRUE( triangle.normal() );
        EXPECT_EQ( triangle.normal().value(), Vector3D( { 0, 0, 1 } ) );
        triangle.set_point( 2, below );
        // The edges from a are now (1, 0, 0) and (0, -1, 0), whose cross product is (0, 0, -1):
        // the normal flips.
        EXPECT_EQ( triangle.normal().value(), Vector3D( { 0, 0, -1 } ) );
        EXPECT_EQ( c, Point3D( { 0, 1, 0 } ) );
        triangle.set_point( 2, b );
        // Two corners coincide, so the area is zero and there is no direction to return.
        EXPECT_FALSE( triangle.normal() );
        const Point3D nan{ { std::nan( "" ), 0, 0 } };
        EXPECT_FALSE( ( quarn::Triangle< 3 >{ a, b, nan }.normal() ) );
    }

    class CountingLibrary : public quarn::Library
    {
    public:
        static void initialize()
        {
            instance< CountingLibrary >().call_initialize( "CountingLibrary" );
        }
        static int count;

    private:
        void do_initialize() override
        {
            count++;
        }
    };
    int CountingLibrary::count = 0;

    TEST( Library, InitializesOncePerProcess )
    {
        EXPECT_EQ( quarn::Singleton::registered( typeid( CountingLibrary ) ),
            nullptr );
        CountingLibrary::initialize();
        const auto* first =
            quarn::Singleton::registered( typeid( CountingLibrary ) );
        // The second call must neither run do_initialize() again nor replace the registered
        // object.
        CountingLibrary::initialize();
        EXPECT_EQ( CountingLibrary::count, 1 );
        EXPECT_EQ(
            quarn::Singleton::registered( typeid( CountingLibrary ) ), first );
        EXPECT_TRUE( quarn::Library::is_initialized( "CountingLibrary" ) );
    }

    TEST( Logger, LevelsAndSinks )
    {
        std::vector< std::string > lines;
        quarn::Logger::set_console( false );
        const auto id = quarn::Logger::add_sink(
            [&lines]( quarn::Logger::Level, absl::string_view line ) {
                lines.emplace_back( line );
            } );
        quarn::Logger::log_debug( "hidden" );
        quarn::Logger::log_info( "shown" );
        quarn::Logger::set_level( quarn::Logger::Level::DEBUG );
        quarn::Logger::log_debug( "debug" );
        quarn::Logger::set_level( quarn::Logger::Level::INFO );
        // The sink holds a reference to lines, so it must be gone before lines leaves scope.
        quarn::Logger::remove_sink( id );
        quarn::Logger::log_error( "after removal" );
        quarn::Logger::set_console( true );
        EXPECT_EQ( lines, ( std::vector< std::string >{ "shown", "debug" } ) );
    }
} // namespace
