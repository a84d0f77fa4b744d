/*
 * Runs quarn::simplify on whole surfaces and checks what it leaves behind: the changed surface,
 * the debug lines, and the files min_costs.csv and modified_iter1.cv_tsf3d. Each test that calls
 * it first creates a TemporaryDirectory and then uses bare file names, so that object has to live
 * until the files have been read. LogCapture must likewise exist before the call whose lines it
 * collects. lines_of reads the cost trace back, and expect_simplified_and_stripped checks the
 * state of the surface. The other tests cover the skip band, attributes owned by the caller and
 * the registration of the library.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <corvane/basic/logger.hpp>
#include <corvane/testing/log_capture.hpp>
#include <corvane/io/surface_import.hpp>
#include <corvane/io/triangulated_surface_file.hpp>

#include <quarn/modifier_surface/registration.hpp>
#include <quarn/qem_proxy/simplify.hpp>
#include <quarn/qem_proxy/zentrim_qem_proxy.hpp>

#include "fixtures.hpp"
#include "qem_simplifier.hpp"

namespace
{
    using quarn::index_t;
    using quarn::test::LogCapture;
    using quarn::test::TemporaryDirectory;

    // A file that cannot be opened gives an empty vector and no error, so callers check the size
    // before they index into the result.
    std::vector< std::string > lines_of( const std::string& path )
    {
        std::ifstream file( path );
        std::vector< std::string > lines;
        for( std::string line; std::getline( file, line ); )
        {
            lines.push_back( line );
        }
        return lines;
    }

    // Edges and normals are working data of a run and must be gone afterwards. A test whose
    // surface has its own "vertex normal" attribute cannot use this helper, as that attribute has
    // to stay.
    void expect_simplified_and_stripped( const quarn::TriangulatedSurface< 3 >& s )
    {
        EXPECT_EQ( s.check_integrity(), "" );
        EXPECT_FALSE( s.are_edges_enabled() );
        EXPECT_FALSE( s.vertex_attribute_manager().attribute_exists( "vertex normal" ) );
    }

    TEST( Simplify, SphereKeepsItsTopologyAndLeavesItsFiles )
    {
        TemporaryDirectory directory;
        auto sphere = quarn::test::sphere( 30, 60 );
        const auto before = sphere.nb_polygons();
        LogCapture debug( quarn::Logger::Level::DEBUG );
        EXPECT_TRUE( quarn::simplify( sphere ) );
        expect_simplified_and_stripped( sphere );
        EXPECT_LT( sphere.nb_polygons(), before );
        // Closed genus-0 surface: V - E + F = 2 with E = 3F/2.
        EXPECT_EQ( 2 * sphere.nb_vertices(), sphere.nb_polygons() + 4 );
        // A point between two vertices of the sphere lies inside it, so a tolerance of 1e-12 holds
        // only if the remaining vertices sit on input positions.
        for( index_t v = 0; v < sphere.nb_vertices(); v++ )
        {
            EXPECT_NEAR( quarn::Vector3D( sphere.point( v ) ).length(), 1, 1e-12 );
        }
        ASSERT_FALSE( debug.lines().empty() );
        EXPECT_EQ( debug.lines().back(),
            "mesh_.nb_polygons() = " + std::to_string( sphere.nb_polygons() ) );

        const auto trace = lines_of( "min_costs.csv" );
        ASSERT_GE( trace.size(), 2u );
        EXPECT_EQ( trace.front(), "nb_triangles,min_cost" );
        // The snapshot shows the final surface: the same number of triangles, and saved without
        // the normals the run worked with.
        const auto snapshot =
            quarn::load_triangulated_surface< 3 >( "modified_iter1.cv_tsf3d" );
        EXPECT_EQ( snapshot.nb_polygons(), sphere.nb_polygons() );
        EXPECT_FALSE(
            snapshot.vertex_attribute_manager().attribute_exists( "vertex normal" ) );
    }

    TEST( Simplify, SurfaceWithoutEdgesAndTwoCalls )
    {
        TemporaryDirectory directory;
        quarn::TriangulatedSurface< 3 > empty;
        LogCapture debug( quarn::Logger::Level::DEBUG );
        EXPECT_TRUE( quarn::simplify( empty ) );
        EXPECT_TRUE( quarn::simplify( empty ) );
        expect_simplified_and_stripped( empty );
        // The trace is appended to, not replaced: each call adds its own header, and a surface
        // with nothing to collapse still gets one closing row.
        EXPECT_EQ( lines_of( "min_costs.csv" ),
            ( std::vector< std::string >{ "nb_triangles,min_cost", "0,0",
                "nb_triangles,min_cost", "0,0" } ) );
        EXPECT_EQ( debug.lines(), ( std::vector< std::string >{
                                    "mesh_.nb_polygons() = 0",
                                    "mesh_.nb_polygons() = 0" } ) );
        EXPECT_TRUE( std::filesystem::exists( "modified_iter1.cv_tsf3d" ) );
    }

    TEST( Simplify, ProgressAtMultiplesOfTenThousand )
    {
        struct Case
        {
            const char* name;
            std::vector< index_t > extra_triangles;
            bool progress;
        };
        // A 50 x 100 grid has 10000 triangles; extra ones far away.
        const std::vector< double > extra_points{ 500, 0, 0, 501, 0, 0, 500, 1,
            0, 501, 1, 0 };
        // Progress is tied to exact multiples. From 10002 triangles the first collapse removes two
        // and lands on 10000, which is reported; from 10001 the same step gives 9999 and passes
        // over it.
        const std::vector< Case > cases{
            { "10000 + 2: progress after the first collapse", { 0, 1, 3, 0, 3, 2 },
                true },
            { "10000 + 1: never", { 0, 1, 3 }, false },
        };
        for( const auto& c : cases )
        {
            SCOPED_TRACE( c.name );
            // A new directory for each case: the trace grows from call to call, so rows of the
            // first case would spoil the row counts of the second.
            TemporaryDirectory directory;
            auto surface =
                quarn::test::grid( 50, 100, extra_points, c.extra_triangles );
            LogCapture debug( quarn::Logger::Level::DEBUG );
            quarn::simplify( surface );
            const auto trace = lines_of( "min_costs.csv" );
            if( c.progress )
            {
                // Header, progress row and closing row. Without progress, the header and the
                // closing row are the only two.
                ASSERT_GE( trace.size(), 3u );
                EXPECT_EQ( trace[1].substr( 0, 6 ), "10000," );
                EXPECT_EQ( debug.lines().front(), "nb_active_polygons = 10000" );
            }
            else
            {
                EXPECT_EQ( trace.size(), 2u );
                EXPECT_EQ( debug.lines().size(), 1u );
            }
        }
    }

    TEST( Simplify, SkipBandIsOpen )
    {
        // Both ends, 1e-5 and 5e-4, are outside, while 1.0000001e-5 just above the lower one is
        // inside. NaN is outside too, since every ordered comparison with it is false.
        const std::vector< std::pair< double, bool > > cases{ { 0., false },
            { 1e-5, false }, { 1.0000001e-5, true }, { 2e-4, true },
            { 5e-4, false }, { 1., false }, { std::nan( "" ), false } };
        for( const auto& c : cases )
        {
            EXPECT_EQ( quarn::in_skip_band( c.first ), c.second ) << c.first;
        }
    }

    TEST( Simplify, TraceThatCannotBeOpened )
    {
        TemporaryDirectory directory;
        // A directory under the trace's name makes opening it for writing fail whatever the user's
        // permissions. The run must still simplify, return true, log its last line and write the
        // snapshot.
        std::filesystem::create_directory( "min_costs.csv" );
        auto surface = quarn::test::grid( 10, 10 );
        const auto before = surface.nb_polygons();
        LogCapture debug( quarn::Logger::Level::DEBUG );
        EXPECT_TRUE( quarn::simplify( surface ) );
        EXPECT_LT( surface.nb_polygons(), before );
        EXPECT_EQ( debug.lines().back(),
            "mesh_.nb_polygons() = " + std::to_string( surface.nb_polygons() ) );
        EXPECT_TRUE( std::filesystem::exists( "modified_iter1.cv_tsf3d" ) );
    }

    /// The caller's attributes named like the simplifier's normals, of
    /// their class or another, stay the caller's: kept, with the values of
    /// the vertices that remain (each vertex keeps an input vertex's values
    /// here, its own position).
    TEST( Simplify, CallersVertexNormalAttributeSurvives )
    {
        TemporaryDirectory directory;
        auto sphere = quarn::test::sphere( 8, 16 );
        auto& manager = sphere.vertex_attribute_manager();
        const auto same_class =
            manager.find_or_create_attribute< quarn::VariableAttribute,
                absl::optional< quarn::Vector3D > >( "vertex normal", absl::nullopt );
        // The name starts with the byte 1. The hexadecimal escape ends before the "s" because that
        // is no hexadecimal digit; a name going on with a letter from a to f would be read as part
        // of the escape.
        const auto other_class =
            manager.find_or_create_attribute< quarn::VariableAttribute, double >(
                "\x01simplifier vertex normal", 0. );
        // Each vertex stores its own position, so the final checks can compare a value with the
        // point beside it and need no map from old to new vertex numbers.
        for( index_t v = 0; v < sphere.nb_vertices(); v++ )
        {
            same_class->set_value( v, quarn::Vector3D( sphere.point( v ) ) );
            other_class->set_value( v, sphere.point( v ).value( 0 ) );
        }
        const auto names = manager.attribute_names();
        {
            // The block ends the simplifier's life before the names are compared: its normals are
            // a separate attribute while it exists, and its destruction alone must remove them,
            // with no run in between.
            quarn::QEMSimplifier simplifier{ sphere };
            EXPECT_NE( simplifier.vertex_normals(), same_class );
        }
        EXPECT_EQ( manager.attribute_names(), names );
        EXPECT_TRUE( quarn::simplify( sphere ) );
        EXPECT_EQ( sphere.check_integrity(), "" );
        EXPECT_LT( sphere.nb_polygons(), 8u * 16 * 2 );
        EXPECT_EQ( manager.attribute_names(), names );
        // The pointers are compared, so an attribute deleted and created again under the same name
        // would fail even with equal values.
        EXPECT_EQ( manager.find_attribute_base( "vertex normal" ), same_class );
        for( index_t v = 0; v < sphere.nb_vertices(); v++ )
        {
            ASSERT_TRUE( same_class->value( v ).has_value() );
            EXPECT_EQ( same_class->value( v )->values(), sphere.point( v ).values() );
            EXPECT_EQ( other_class->value( v ), sphere.point( v ).value( 0 ) );
        }
    }

    TEST( Simplify, RealMeshesIncludingNonManifoldOnes )
    {
        for( const char* name : { "fandisk.off", "Wuson.off", "sphereWithHole.stl" } )
        {
            SCOPED_TRACE( name );
            TemporaryDirectory directory;
            auto surface = quarn::import_triangulated_surface(
                std::string( QUARN_DATA_DIR ) + "/" + name );
            const auto before = surface.nb_polygons();
            EXPECT_TRUE( quarn::simplify( surface ) );
            expect_simplified_and_stripped( surface );
            // The coarse sphere has nothing to give within the error bound.
            EXPECT_LE( surface.nb_polygons(), before );
        }
    }

    TEST( Simplify, RegistrationIsExplicitAndOncePerProcess )
    {
        const auto& type = typeid( quarn::ZentrimQEMProxy );
        {
            // Simplifying on its own must not register the type. The check for nullptr below holds
            // only while nothing earlier in this process has called initialize(), so another test
            // that does so would break this one.
            TemporaryDirectory directory;
            auto sphere = quarn::test::sphere( 4, 8 );
            quarn::simplify( sphere );
        }
        EXPECT_EQ( quarn::Singleton::registered( type ), nullptr );
        quarn::ZentrimQEMProxy::initialize();
        const auto* first = quarn::Singleton::registered( type );
        ASSERT_NE( first, nullptr );
        EXPECT_NE( dynamic_cast< const quarn::ZentrimQEMProxy* >( first ), nullptr );
        EXPECT_TRUE( quarn::Library::is_initialized( "ZentrimQEMProxy" ) );
        EXPECT_TRUE( quarn::Library::is_initialized( "CommonModifierSurface" ) );
        // A second call must keep the registered object: pointers to it taken after the first call
        // stay the current ones.
        quarn::ZentrimQEMProxy::initialize();
        EXPECT_EQ( quarn::Singleton::registered( type ), first );
    }
} // namespace
