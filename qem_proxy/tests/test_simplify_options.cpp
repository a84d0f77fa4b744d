#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <vector>

#include <corvane/basic/attribute.hpp>
#include <corvane/io/surface_import.hpp>
#include <corvane/mesh/surface_mesh_builder.hpp>

#include <quarn/qem_proxy/simplify.hpp>

#include "fixtures.hpp"
#include "quadric_run.hpp"

namespace
{
    using quarn::index_t;
    using quarn::SimplifyOptions;
    using quarn::SimplifyStop;
    using quarn::TriangulatedSurface;
    using quarn::test::TemporaryDirectory;

    TriangulatedSurface< 3 > fandisk()
    {
        return quarn::import_triangulated_surface(
            std::string( QUARN_DATA_DIR ) + "/fandisk.off" );
    }

    std::string content( const std::string& path )
    {
        std::ifstream file( path, std::ios::binary );
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::vector< double > coordinates( const TriangulatedSurface< 3 >& s )
    {
        std::vector< double > result;
        for( index_t v = 0; v < s.nb_vertices(); v++ )
        {
            for( index_t i = 0; i < 3; i++ )
            {
                result.push_back( s.point( v ).value( i ) );
            }
        }
        return result;
    }

    std::vector< std::array< index_t, 3 > > triangles( const TriangulatedSurface< 3 >& s )
    {
        std::vector< std::array< index_t, 3 > > result;
        for( index_t t = 0; t < s.nb_polygons(); t++ )
        {
            result.push_back( s.triangle_vertices( t ) );
        }
        return result;
    }

    void expect_sound_and_stripped( const TriangulatedSurface< 3 >& s )
    {
        EXPECT_EQ( s.check_integrity(), "" );
        EXPECT_FALSE( s.are_edges_enabled() );
        EXPECT_FALSE( s.vertex_attribute_manager().attribute_exists( "vertex normal" ) );
    }

    /// Euler characteristic of a surface whose every edge has one or two
    /// triangles: V - E + F with E from the sides.
    long euler( const TriangulatedSurface< 3 >& s )
    {
        long sides = 0;
        long borders = 0;
        for( index_t t = 0; t < s.nb_polygons(); t++ )
        {
            for( quarn::local_index_t e = 0; e < 3; e++ )
            {
                sides++;
                borders += s.is_edge_on_border( { t, e } );
            }
        }
        return long( s.nb_vertices() ) - ( sides + borders ) / 2 + long( s.nb_polygons() );
    }

    TEST( SimplifyOptions, DefaultsGiveThePlainResultAndTrace )
    {
        TemporaryDirectory directory;
        auto plain = fandisk();
        quarn::simplify( plain );
        const auto plain_trace = content( quarn::trace_file_name );
        std::filesystem::remove( quarn::trace_file_name );

        auto with_options = fandisk();
        const auto result = quarn::simplify( with_options, SimplifyOptions{} );
        EXPECT_EQ( coordinates( with_options ), coordinates( plain ) );
        EXPECT_EQ( triangles( with_options ), triangles( plain ) );
        EXPECT_EQ( content( quarn::trace_file_name ), plain_trace );
        EXPECT_TRUE( std::filesystem::exists( quarn::snapshot_file_name ) );
        EXPECT_EQ( result.triangles_before, 12946u );
        EXPECT_EQ( result.triangles_after, plain.nb_polygons() );
        // The distance reached, measured: within the default bound.
        EXPECT_GT( result.max_error, 0. );
        EXPECT_LE( result.max_error, 0.005 );
        EXPECT_EQ( result.stopped_by, SimplifyStop::bound_reached );
        expect_sound_and_stripped( with_options );
    }

    TriangulatedSurface< 3 > scaled( TriangulatedSurface< 3 >&& s, double factor )
    {
        auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( s );
        for( index_t v = 0; v < s.nb_vertices(); v++ )
        {
            builder->set_point( v, s.point( v ) * factor );
        }
        return std::move( s );
    }

    std::vector< double > scaled_coordinates(
        const TriangulatedSurface< 3 >& s, double factor )
    {
        auto result = coordinates( s );
        for( auto& value : result )
        {
            value *= factor;
        }
        return result;
    }

    /// The surface's size does not matter: at a power of two the result is
    /// the one at scale 1 to the bit (scaled); at other factors the
    /// coordinates round differently, so only the size is compared where a
    /// target sets it, and the bound where it stops.
    TEST( SimplifyOptions, TinyAndHugeSurfacesSimplifyAsAtScaleOne )
    {
        SimplifyOptions by_ratio;
        by_ratio.ratio = 0.1;
        by_ratio.diagnostics = false;
        SimplifyOptions by_bound;
        by_bound.diagnostics = false;
        auto reference_ratio = fandisk();
        quarn::simplify( reference_ratio, by_ratio );
        auto reference_bound = fandisk();
        quarn::simplify( reference_bound, by_bound );
        for( const double factor : { std::ldexp( 1., -47 ), std::ldexp( 1., 266 ),
                 1e-14, 1e80, 1e-300 } )
        {
            SCOPED_TRACE( factor );
            int exponent = 0;
            const bool exact = std::frexp( factor, &exponent ) == 0.5;
            auto small = scaled( fandisk(), factor );
            const auto result = quarn::simplify( small, by_ratio );
            EXPECT_EQ( result.triangles_after, reference_ratio.nb_polygons() );
            EXPECT_EQ( result.stopped_by, SimplifyStop::target_reached );
            auto bounded = scaled( fandisk(), factor );
            const auto bounded_result = quarn::simplify( bounded, by_bound );
            EXPECT_LT( bounded_result.triangles_after, 12946u / 10 );
            EXPECT_LE( bounded_result.max_error, 0.005 );
            EXPECT_EQ( bounded_result.stopped_by, SimplifyStop::bound_reached );
            if( exact )
            {
                EXPECT_EQ( scaled_coordinates( small, 1 / factor ),
                    coordinates( reference_ratio ) );
                EXPECT_EQ( scaled_coordinates( bounded, 1 / factor ),
                    coordinates( reference_bound ) );
                EXPECT_EQ( triangles( bounded ), triangles( reference_bound ) );
            }
            expect_sound_and_stripped( bounded );
        }
    }

    /// A triangle whose corners are one unit in the last place apart counts
    /// as one of zero area, in both entries.
    TEST( SimplifyOptions, SliverOfOneUlpIsDegenerate )
    {
        TemporaryDirectory directory;
        const auto with_sliver = [] {
            auto s = fandisk();
            auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( s );
            auto p = s.point( 0 );
            const auto a = builder->create_point( p );
            for( index_t i = 0; i < 3; i++ )
            {
                p.set_value( i, std::nextafter( p.value( i ), 10. ) );
            }
            const auto b = builder->create_point( p );
            p.set_value( 0, std::nextafter( p.value( 0 ), 10. ) );
            const auto c = builder->create_point( p );
            builder->create_triangle( { a, b, c } );
            return s;
        };
        auto plain = with_sliver();
        EXPECT_NO_THROW( quarn::simplify( plain ) );
        EXPECT_LT( plain.nb_polygons(), 12946u / 10 );
        for( const auto ratio : { absl::optional< double >{}, absl::optional< double >{ 0.1 } } )
        {
            SimplifyOptions options;
            options.ratio = ratio;
            auto s = with_sliver();
            const auto result = quarn::simplify( s, options );
            EXPECT_LE( result.triangles_after, 12947u / 10 + 1 );
            EXPECT_NE( result.stopped_by, SimplifyStop::nothing_left );
            expect_sound_and_stripped( s );
        }
    }

    TEST( SimplifyOptions, TargetIsReachedWithTheTopologyKept )
    {
        TemporaryDirectory directory;
        for( const auto placement : { quarn::Placement::optimal, quarn::Placement::endpoint } )
        for( const index_t target : { 6000u, 1000u, 100u } )
        {
            SCOPED_TRACE( quarn::to_string( placement ) );
            SCOPED_TRACE( target );
            auto surface = fandisk();
            const auto euler_before = euler( surface );
            SimplifyOptions options;
            options.target_triangles = target;
            options.placement = placement;
            const auto result = quarn::simplify( surface, options );
            EXPECT_EQ( result.stopped_by, SimplifyStop::target_reached );
            EXPECT_LE( surface.nb_polygons(), target );
            // Collapses remove two triangles at a time on a closed surface.
            EXPECT_GE( surface.nb_polygons() + 2, target );
            EXPECT_EQ( result.triangles_after, surface.nb_polygons() );
            EXPECT_EQ( euler( surface ), euler_before );
            expect_sound_and_stripped( surface );
        }
    }

    TEST( SimplifyOptions, TargetBeyondReachStopsWithNothingLeft )
    {
        TemporaryDirectory directory;
        auto surface = quarn::test::sphere( 8, 12 );
        SimplifyOptions options;
        options.target_triangles = 1;
        const auto result = quarn::simplify( surface, options );
        EXPECT_EQ( result.stopped_by, SimplifyStop::nothing_left );
        // A closed surface ends at least as a tetrahedron.
        EXPECT_GE( surface.nb_polygons(), 4u );
        EXPECT_LT( surface.nb_polygons(), 20u );
        expect_sound_and_stripped( surface );
    }

    TEST( SimplifyOptions, ErrorBoundCapsTheTarget )
    {
        TemporaryDirectory directory;
        auto tight = fandisk();
        SimplifyOptions options;
        options.target_triangles = 100;
        options.max_error = 0.001;
        const auto result = quarn::simplify( tight, options );
        EXPECT_EQ( result.stopped_by, SimplifyStop::bound_reached );
        EXPECT_GT( result.max_error, 0. );
        EXPECT_LE( result.max_error, 0.001 );
        EXPECT_GT( tight.nb_polygons(), 100u );

        // Alone, a bound replaces the default one: tighter keeps more.
        auto looser = fandisk();
        SimplifyOptions bound_only;
        bound_only.max_error = 0.02;
        const auto loose = quarn::simplify( looser, bound_only );
        EXPECT_LE( loose.max_error, 0.02 );
        auto plain = fandisk();
        quarn::simplify( plain );
        EXPECT_LT( looser.nb_polygons(), plain.nb_polygons() );
    }

    TEST( SimplifyOptions, NonsenseOptionsAreRefusedBeforeAnyChange )
    {
        std::vector< std::pair< std::string, SimplifyOptions > > cases;
        for( const double bad : { 0., -0.01, std::nan( "" ), HUGE_VAL } )
        {
            cases.emplace_back( "max_error " + std::to_string( bad ), SimplifyOptions{} );
            cases.back().second.max_error = bad;
        }
        for( const double bad : { 0., -0.5, 1.5, std::nan( "" ) } )
        {
            cases.emplace_back( "ratio " + std::to_string( bad ), SimplifyOptions{} );
            cases.back().second.ratio = bad;
        }
        cases.emplace_back( "target 0", SimplifyOptions{} );
        cases.back().second.target_triangles = 0;
        cases.emplace_back( "target and ratio", SimplifyOptions{} );
        cases.back().second.target_triangles = 10;
        cases.back().second.ratio = 0.5;
        for( const auto& c : cases )
        {
            SCOPED_TRACE( c.first );
            auto surface = quarn::test::grid( 4, 4 );
            EXPECT_THROW( quarn::simplify( surface, c.second ), std::invalid_argument );
            EXPECT_FALSE( surface.are_edges_enabled() );
            EXPECT_EQ( surface.nb_polygons(), 32u );
        }
    }

    // Callers that name the fields their own way (a flag, a keyword) build
    // their messages from option() and problem().
    TEST( SimplifyOptions, RefusalsNameTheFieldAndTheRule )
    {
        struct Case
        {
            SimplifyOptions options;
            const char* option;
            const char* problem;
            const char* message;
        };
        std::vector< Case > cases( 4 );
        cases[0].options.ratio = 1.5;
        cases[0].option = "ratio";
        cases[0].problem = "must be above 0 and at most 1 (got 1.5)";
        cases[0].message = "The ratio must be above 0 and at most 1 (got 1.5)";
        cases[1].options.target_triangles = 0;
        cases[1].option = "target_triangles";
        cases[1].problem = "must be at least 1 triangle (got 0)";
        cases[1].message = "The target must be at least 1 triangle (got 0)";
        cases[2].options.max_error = -0.5;
        cases[2].option = "max_error";
        cases[2].problem = "must be finite and above 0 (got -0.5)";
        cases[2].message = "The error bound must be finite and above 0 (got -0.5)";
        cases[3].options.target_triangles = 10;
        cases[3].options.ratio = 0.5;
        cases[3].option = "ratio";
        cases[3].problem = "cannot be given with target_triangles";
        cases[3].message = "Give a target or a ratio, not both";
        for( const auto& c : cases )
        {
            SCOPED_TRACE( c.message );
            try
            {
                quarn::check_simplify_options( c.options );
                ADD_FAILURE() << "accepted";
            }
            catch( const quarn::InvalidSimplifyOption& error )
            {
                EXPECT_EQ( error.option(), c.option );
                EXPECT_EQ( error.problem(), c.problem );
                EXPECT_STREQ( error.what(), c.message );
            }
        }
        EXPECT_NO_THROW( quarn::check_simplify_options( SimplifyOptions{} ) );
    }

    // The one rounding rule of a ratio, which the command-line tool's
    // progress line shows too.
    TEST( SimplifyOptions, TargetOfARatioRoundsHalvesUpAndKeepsOne )
    {
        const std::vector< std::tuple< double, index_t, index_t > > cases{
            { 0.25, 12946, 3237 }, // 3236.5
            { 0.5, 3, 2 }, // 1.5
            { 0.25, 2, 1 }, // 0.5
            { 0.1, 4, 1 }, // 0.4: at least one
            { 1e-12, 1000000, 1 },
            { 0.0999, 12946, 1293 },
            { 1, 4294967294u, 4294967294u },
        };
        for( const auto& [ratio, triangles, expected] : cases )
        {
            SCOPED_TRACE( std::to_string( ratio ) + " of " + std::to_string( triangles ) );
            SimplifyOptions options;
            options.ratio = ratio;
            EXPECT_EQ( quarn::target_triangles_for( options, triangles ), expected );
        }
        SimplifyOptions by_count;
        by_count.target_triangles = 7;
        EXPECT_EQ( quarn::target_triangles_for( by_count, 100 ), 7u );
        EXPECT_FALSE( quarn::target_triangles_for( SimplifyOptions{}, 100 ) );
    }

    TEST( SimplifyOptions, RatioIsRoundedOnTheInput )
    {
        TemporaryDirectory directory;
        auto by_ratio = fandisk();
        SimplifyOptions options;
        options.ratio = 0.0999;
        options.diagnostics = false;
        const auto result = quarn::simplify( by_ratio, options );
        EXPECT_EQ( result.stopped_by, SimplifyStop::target_reached );
        // round(0.0999 * 12946) = 1293.
        EXPECT_LE( by_ratio.nb_polygons(), 1293u );
        EXPECT_GE( by_ratio.nb_polygons(), 1291u );
    }

    TEST( SimplifyOptions, DiagnosticsCanBeMovedOrLeftOut )
    {
        TemporaryDirectory directory;
        auto surface = quarn::test::grid( 10, 10 );
        SimplifyOptions options;
        options.diagnostics = false;
        quarn::simplify( surface, options );
        EXPECT_TRUE( std::filesystem::is_empty( "." ) );

        std::filesystem::create_directory( "elsewhere" );
        auto again = quarn::test::grid( 10, 10 );
        options.diagnostics = true;
        options.diagnostics_directory = "elsewhere";
        const auto written = quarn::simplify( again, options );
        EXPECT_EQ( content( "elsewhere/min_costs.csv" ), written.cost_trace );
        EXPECT_TRUE( std::filesystem::exists( "elsewhere/modified_iter1.cv_tsf3d" ) );
        EXPECT_FALSE( std::filesystem::exists( "min_costs.csv" ) );
        EXPECT_EQ( written.diagnostics_error, "" );
    }

    // Diagnostic files that cannot be written cost the caller nothing but
    // the files: the surface is simplified and the result says why.
    TEST( SimplifyOptions, DiagnosticsThatCannotBeWrittenKeepTheResult )
    {
        TemporaryDirectory directory;
        auto surface = quarn::test::grid( 10, 10 );
        SimplifyOptions options;
        options.ratio = 0.5;
        options.diagnostics_directory = "missing";
        const auto result = quarn::simplify( surface, options );
        EXPECT_EQ( result.stopped_by, SimplifyStop::target_reached );
        EXPECT_EQ( surface.nb_polygons(), result.triangles_after );
        EXPECT_LT( result.triangles_after, result.triangles_before );
        EXPECT_NE( result.diagnostics_error.find( "missing/min_costs.csv" ), std::string::npos )
            << result.diagnostics_error;
        EXPECT_NE( result.diagnostics_error.find( "missing/modified_iter1.cv_tsf3d" ),
            std::string::npos )
            << result.diagnostics_error;
        EXPECT_EQ( result.diagnostics_error.find( '[' ), std::string::npos )
            << "a library function named: " << result.diagnostics_error;
        EXPECT_EQ( result.cost_trace.rfind( "nb_triangles,min_cost\n", 0 ), 0u );
        EXPECT_TRUE( std::filesystem::is_empty( "." ) );

        EXPECT_THROW( quarn::append_cost_trace( "missing/min_costs.csv", result.cost_trace ),
            std::system_error );
        quarn::append_cost_trace( "later.csv", result.cost_trace );
        EXPECT_EQ( content( "later.csv" ), result.cost_trace );
    }

    /// The trace gets whole blocks: one cut by a full disk (here a file size
    /// limit) is taken back, and a line an older writer left unfinished is
    /// ended before the next block.
    TEST( SimplifyOptions, TraceBlocksAreWholeOrAbsent )
    {
        TemporaryDirectory directory;
        const std::string cut = "nb_triangles,min_cost\n100,0.5";
        std::ofstream( quarn::trace_file_name ) << cut;
        SimplifyOptions options;
        options.ratio = 0.5;
        auto surface = quarn::test::grid( 10, 10 );
        quarn::simplify( surface, options );
        const auto after = content( quarn::trace_file_name );
        EXPECT_EQ( after.substr( 0, cut.size() + 1 ), cut + "\n" );
        EXPECT_EQ( after.substr( cut.size() + 1, 22 ), "nb_triangles,min_cost\n" );
        EXPECT_EQ( after.back(), '\n' );

        const auto size = after.size();
        const auto child = ::fork();
        ASSERT_GE( child, 0 );
        if( child == 0 )
        {
            // Room for 5 more bytes: the block is cut, then taken back.
            ::signal( SIGXFSZ, SIG_IGN );
            const rlimit limit{ static_cast< rlim_t >( size + 5 ),
                static_cast< rlim_t >( size + 5 ) };
            ::setrlimit( RLIMIT_FSIZE, &limit );
            try
            {
                auto again = quarn::test::grid( 10, 10 );
                quarn::simplify( again, options );
            }
            catch( ... )
            {
            }
            ::_exit( 0 );
        }
        int status = 0;
        ASSERT_EQ( ::waitpid( child, &status, 0 ), child );
        EXPECT_EQ( content( quarn::trace_file_name ), after );
    }

    TEST( SimplifyOptions, ProgressIsReportedAndCanStop )
    {
        TemporaryDirectory directory;
        std::vector< index_t > seen;
        auto surface = quarn::test::grid( 150, 150 );
        SimplifyOptions options;
        options.progress = [&seen]( index_t triangles ) {
            seen.push_back( triangles );
            return true;
        };
        quarn::simplify( surface, options );
        ASSERT_GE( seen.size(), 4u );
        for( std::size_t i = 1; i < seen.size(); i++ )
        {
            EXPECT_LT( seen[i] / 10000, seen[i - 1] / 10000 );
        }

        auto stopped = quarn::test::grid( 150, 150 );
        options.progress = []( index_t ) { return false; };
        const auto result = quarn::simplify( stopped, options );
        EXPECT_EQ( result.stopped_by, SimplifyStop::cancelled );
        EXPECT_LT( stopped.nb_polygons(), 45000u );
        EXPECT_GE( stopped.nb_polygons(), 39990u );
        expect_sound_and_stripped( stopped );
    }

    TEST( SimplifyOptions, ExceptionFromProgressLeavesASoundSurface )
    {
        TemporaryDirectory directory;
        auto surface = quarn::test::grid( 150, 150 );
        SimplifyOptions options;
        options.progress = []( index_t ) -> bool {
            throw std::runtime_error( "stop here" );
        };
        EXPECT_THROW( quarn::simplify( surface, options ), std::runtime_error );
        expect_sound_and_stripped( surface );
        EXPECT_LT( surface.nb_polygons(), 45000u );
        EXPECT_TRUE( std::filesystem::is_empty( "." ) );
    }

    TEST( SimplifyOptions, LeavesOnlyTheCallersAttributes )
    {
        TemporaryDirectory directory;
        auto surface = fandisk();
        auto ids = surface.vertex_attribute_manager()
                       .find_or_create_attribute< quarn::VariableAttribute, index_t >(
                           "id", quarn::NO_ID );
        for( index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            ids->set_value( v, v );
        }
        const auto input = coordinates( surface );
        SimplifyOptions options;
        options.target_triangles = 2000;
        options.placement = quarn::Placement::endpoint;
        quarn::simplify( surface, options );
        EXPECT_EQ( surface.vertex_attribute_manager().attribute_names(),
            std::vector< std::string >{ "id" } );
        EXPECT_EQ( surface.polygon_attribute_manager().attribute_names(),
            std::vector< std::string >{} );
        // Every vertex that remains is an input vertex, with its own id.
        for( index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            const auto id = ids->value( v );
            ASSERT_LT( id, input.size() / 3 );
            for( index_t i = 0; i < 3; i++ )
            {
                EXPECT_EQ( surface.point( v ).value( i ), input[3 * id + i] );
            }
        }
    }

    /// A flat grid over [0, 1] x [0, 1] whose vertices carry values linear in
    /// their position: interpolated along the collapsed edges, they stay so.
    TEST( SimplifyOptions, OptimalPlacementInterpolatesTheAttributes )
    {
        TemporaryDirectory directory;
        auto surface = quarn::test::grid( 30, 30 );
        auto& attributes = surface.vertex_attribute_manager();
        using Array3 = std::array< double, 3 >;
        auto linear = attributes.find_or_create_attribute< quarn::VariableAttribute, double >(
            "linear", 0. );
        auto colour =
            attributes.find_or_create_attribute< quarn::VariableAttribute, Array3 >(
                "color", Array3{ { 1, 1, 1 } } );
        auto normal =
            attributes.find_or_create_attribute< quarn::VariableAttribute, Array3 >(
                "normal", Array3{ { 0, 0, 1 } } );
        auto label = attributes.find_or_create_attribute< quarn::VariableAttribute, int >(
            "label", 0 );
        const auto extent = [&surface]( index_t axis ) {
            double high = 0;
            for( index_t v = 0; v < surface.nb_vertices(); v++ )
            {
                high = std::max( high, surface.point( v ).value( axis ) );
            }
            return high;
        };
        const double width = extent( 0 );
        const double height = extent( 1 );
        for( index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            const auto x = surface.point( v ).value( 0 ) / width;
            const auto y = surface.point( v ).value( 1 ) / height;
            linear->set_value( v, 3 * x - 2 * y );
            colour->set_value( v, Array3{ { x, y, 0.5 } } );
            // Tilted the same way everywhere, as a file's normals may be.
            normal->set_value( v, Array3{ { 0.6, 0, 0.8 } } );
            label->set_value( v, static_cast< int >( v % 7 ) );
        }
        SimplifyOptions options;
        options.ratio = 0.05;
        options.diagnostics = false;
        const auto result = quarn::simplify( surface, options );
        ASSERT_EQ( result.stopped_by, SimplifyStop::target_reached );
        bool moved = false;
        for( index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            const auto x = surface.point( v ).value( 0 ) / width;
            const auto y = surface.point( v ).value( 1 ) / height;
            moved = moved || std::abs( x * 30 - std::round( x * 30 ) ) > 1e-9;
            EXPECT_NEAR( linear->value( v ), 3 * x - 2 * y, 1e-9 ) << v;
            EXPECT_NEAR( colour->value( v )[0], x, 1e-9 );
            EXPECT_NEAR( colour->value( v )[1], y, 1e-9 );
            EXPECT_NEAR( colour->value( v )[2], 0.5, 1e-9 );
            const auto& n = normal->value( v );
            EXPECT_NEAR( n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-12 );
            EXPECT_GE( label->value( v ), 0 );
            EXPECT_LT( label->value( v ), 7 );
        }
        EXPECT_TRUE( moved ) << "no vertex left its input position";
    }

    /// Number of border edges of the surface once vertices at one position
    /// are welded: the cracks a simplification opened.
    index_t cracks( const TriangulatedSurface< 3 >& s )
    {
        std::map< std::array< double, 3 >, index_t > welded;
        const auto id = [&]( index_t v ) {
            const auto& p = s.point( v );
            return welded.emplace( std::array< double, 3 >{ { p.value( 0 ), p.value( 1 ),
                                       p.value( 2 ) } },
                             static_cast< index_t >( welded.size() ) )
                .first->second;
        };
        std::map< std::pair< index_t, index_t >, int > sides;
        for( index_t t = 0; t < s.nb_polygons(); t++ )
        {
            const auto v = s.triangle_vertices( t );
            for( int e = 0; e < 3; e++ )
            {
                sides[{ id( v[e] ), id( v[( e + 1 ) % 3] ) }]++;
            }
        }
        index_t count = 0;
        for( const auto& side : sides )
        {
            count += sides.count( { side.first.second, side.first.first } ) == 0;
        }
        return count;
    }

    /// A UV sphere cut open along a meridian, as a textured mesh is: the
    /// two sides of the seam are borders at the same positions. With
    /// `split_poles`, each pole triangle has a pole of its own (the comb of
    /// a texture whose top row spans the whole width).
    TriangulatedSurface< 3 > seamed_sphere(
        index_t rings, index_t segments, bool split_poles = false )
    {
        quarn::test::TriangleSoup soup;
        const double pi = std::acos( -1.0 );
        const auto north = soup.add_point( 0, 0, 1 );
        for( index_t r = 1; r < rings; r++ )
        {
            for( index_t s = 0; s <= segments; s++ )
            {
                const auto theta = pi * r / rings;
                const auto phi = 2 * pi * ( s % segments ) / segments;
                soup.add_point( std::sin( theta ) * std::cos( phi ),
                    std::sin( theta ) * std::sin( phi ), std::cos( theta ) );
            }
        }
        const auto south = soup.add_point( 0, 0, -1 );
        const auto ring = [segments]( index_t r, index_t s ) {
            return 1 + ( r - 1 ) * ( segments + 1 ) + s;
        };
        for( index_t s = 0; s < segments; s++ )
        {
            const auto top = split_poles && s > 0 ? soup.add_point( 0, 0, 1 ) : north;
            const auto bottom = split_poles && s > 0 ? soup.add_point( 0, 0, -1 ) : south;
            soup.add_triangle( top, ring( 1, s ), ring( 1, s + 1 ) );
            soup.add_triangle( bottom, ring( rings - 1, s + 1 ), ring( rings - 1, s ) );
            for( index_t r = 1; r + 1 < rings; r++ )
            {
                soup.add_triangle( ring( r, s ), ring( r + 1, s ), ring( r + 1, s + 1 ) );
                soup.add_triangle( ring( r, s ), ring( r + 1, s + 1 ), ring( r, s + 1 ) );
            }
        }
        return soup.build();
    }

    TEST( SimplifyOptions, BordersSlideUnlessLockedAndSeamsStayClosed )
    {
        TemporaryDirectory directory;
        SimplifyOptions options;
        options.ratio = 0.01;
        options.diagnostics = false;
        // A flat grid: its border slides to the target; locked, its 160
        // border vertices stay, and so do the triangles they need.
        auto sliding = quarn::test::grid( 40, 40 );
        const auto before = euler( sliding );
        const auto slid = quarn::simplify( sliding, options );
        EXPECT_EQ( slid.stopped_by, SimplifyStop::target_reached );
        EXPECT_LE( sliding.nb_polygons(), 32u );
        EXPECT_EQ( euler( sliding ), before );
        EXPECT_LT( slid.max_error, 1e-9 );
        auto locked = quarn::test::grid( 40, 40 );
        options.lock_borders = true;
        const auto kept = quarn::simplify( locked, options );
        EXPECT_EQ( kept.stopped_by, SimplifyStop::nothing_left );
        EXPECT_GE( locked.nb_polygons(), 158u );
        options.lock_borders = false;

        // A sphere cut along a seam: simplified, both sides of the seam
        // together, and welded by position again, it has no crack. With a
        // pole per triangle, the teeth of each pole's comb go pairwise
        // (it stopped at a third of its triangles, every pole copy kept).
        for( const bool split_poles : { false, true } )
        for( const double ratio : { 0.1, 0.02 } )
        {
            SCOPED_TRACE( ratio );
            SCOPED_TRACE( split_poles ? "a pole per triangle" : "one vertex per pole" );
            auto sphere = seamed_sphere( 24, 48, split_poles );
            ASSERT_EQ( cracks( sphere ), 0u );
            options.ratio = ratio;
            const auto result = quarn::simplify( sphere, options );
            EXPECT_EQ( result.stopped_by, SimplifyStop::target_reached );
            EXPECT_EQ( cracks( sphere ), 0u );
            EXPECT_LT( result.max_error, 0.1 );
            expect_sound_and_stripped( sphere );
        }
    }
} // namespace

namespace
{
    /// Whether the open segment p-q crosses the open triangle a b c.
    bool segment_crosses( const quarn::Point< 3 >& p,
        const quarn::Point< 3 >& q,
        const quarn::Point< 3 >& a,
        const quarn::Point< 3 >& b,
        const quarn::Point< 3 >& c )
    {
        using V = quarn::Vector< 3 >;
        const V e1{ a, b };
        const V e2{ a, c };
        const V d{ p, q };
        const auto h = d.cross( e2 );
        const auto det = e1.dot( h );
        if( std::abs( det ) <= 1e-12 * e1.length() * e2.length() * d.length() )
        {
            return false;
        }
        const V s{ a, p };
        const auto u = s.dot( h ) / det;
        const auto k = s.cross( e1 );
        const auto v = d.dot( k ) / det;
        const auto t = e2.dot( k ) / det;
        const double m = 1e-7;
        return u > m && v > m && u + v < 1 - m && t > m && t < 1 - m;
    }

    /// Pairs of triangles that cut through each other, found by brute force
    /// over the pairs whose boxes overlap along x.
    index_t self_intersections( const TriangulatedSurface< 3 >& s )
    {
        std::vector< std::array< double, 3 > > spans;
        for( index_t t = 0; t < s.nb_polygons(); t++ )
        {
            const auto v = s.triangle_vertices( t );
            const double x[3] = { s.point( v[0] ).value( 0 ),
                s.point( v[1] ).value( 0 ), s.point( v[2] ).value( 0 ) };
            spans.push_back( { *std::min_element( x, x + 3 ),
                *std::max_element( x, x + 3 ), double( t ) } );
        }
        std::sort( spans.begin(), spans.end() );
        index_t count = 0;
        for( std::size_t i = 0; i < spans.size(); i++ )
        {
            for( std::size_t j = i + 1; j < spans.size() && spans[j][0] <= spans[i][1]; j++ )
            {
                const auto a = s.triangle_vertices( index_t( spans[i][2] ) );
                const auto b = s.triangle_vertices( index_t( spans[j][2] ) );
                bool hit = false;
                for( const auto& pair : { std::make_pair( a, b ), std::make_pair( b, a ) } )
                {
                    for( int e = 0; e < 3 && !hit; e++ )
                    {
                        const auto& f = pair.second;
                        hit = segment_crosses( s.point( pair.first[e] ),
                            s.point( pair.first[( e + 1 ) % 3] ), s.point( f[0] ),
                            s.point( f[1] ), s.point( f[2] ) );
                    }
                }
                count += hit;
            }
        }
        return count;
    }

    TEST( SimplifyOptions, PlanesWeighByAreaOnlyInUnboundedShallowRuns )
    {
        // Area weights lower the mean distance, but a bound relies on the
        // floor, and deep runs went farther with them.
        struct Case
        {
            const char* name;
            absl::optional< index_t > target;
            absl::optional< double > max_error;
            quarn::Placement placement;
            quarn::PlaneWeights expected;
        };
        using quarn::PlaneWeights;
        const auto optimal = quarn::Placement::optimal;
        for( const auto& c : std::vector< Case >{
                 { "a tenth", 100, absl::nullopt, optimal, PlaneWeights::by_area },
                 { "a twentieth", 50, absl::nullopt, optimal, PlaneWeights::by_area },
                 { "deep", 49, absl::nullopt, optimal, PlaneWeights::at_least_one },
                 { "bounded", 100, 0.01, optimal, PlaneWeights::at_least_one },
                 { "bound alone", absl::nullopt, 0.01, optimal, PlaneWeights::at_least_one },
                 { "endpoint", 100, absl::nullopt, quarn::Placement::endpoint,
                     PlaneWeights::at_least_one } } )
        {
            SCOPED_TRACE( c.name );
            SimplifyOptions options;
            options.target_triangles = c.target;
            options.max_error = c.max_error;
            options.placement = c.placement;
            EXPECT_EQ( quarn::plane_weights_for( options, 1000 ), c.expected );
        }
    }

    TEST( SimplifyOptions, DeepReductionsFoldNothing )
    {
        TemporaryDirectory directory;
        for( const auto placement : { quarn::Placement::optimal, quarn::Placement::endpoint } )
        {
            SCOPED_TRACE( quarn::to_string( placement ) );
            auto surface = quarn::import_triangulated_surface(
                std::string( QUARN_DATA_DIR ) + "/femur.off" );
            ASSERT_EQ( self_intersections( surface ), 0u );
            SimplifyOptions options;
            options.target_triangles = 780;
            options.diagnostics = false;
            options.placement = placement;
            const auto result = quarn::simplify( surface, options );
            ASSERT_EQ( result.stopped_by, SimplifyStop::target_reached );
            EXPECT_EQ( self_intersections( surface ), 0u );
            EXPECT_GT( result.max_error, 0. );
            EXPECT_LT( result.max_error, quarn::far_result_error );
        }
    }

    TEST( SimplifyOptions, DeepTargetsAreReachedOnThinParts )
    {
        // At 1% of a femur the 30-degree turn limit refused the collapses
        // of the bumps: the run stopped at twice the target, 7.6% of the
        // diagonal away. The limit widens step by step, folds stay refused.
        TemporaryDirectory directory;
        auto surface = quarn::import_triangulated_surface(
            std::string( QUARN_DATA_DIR ) + "/femur.off" );
        SimplifyOptions options;
        options.target_triangles = 78;
        options.diagnostics = false;
        const auto result = quarn::simplify( surface, options );
        EXPECT_EQ( result.stopped_by, SimplifyStop::target_reached );
        EXPECT_EQ( result.fewest_triangles, 0u );
        EXPECT_EQ( self_intersections( surface ), 0u );
        EXPECT_LT( result.max_error, 0.07 );
        expect_sound_and_stripped( surface );
    }

    TEST( SimplifyOptions, CrumpledRegionsDoNotHoldDeepReductionsBack )
    {
        // The face of a scanned head cuts through itself; every collapse
        // there kept a crossing, which the fold rule took for a fold: the
        // face kept its triangles while the rest of the head was used up
        // (331 triangles at 1%, 19.9% of the diagonal away). Crossings
        // already there are no folds in deep runs.
        TemporaryDirectory directory;
        auto surface = quarn::import_triangulated_surface(
            std::string( QUARN_DATA_DIR ) + "/mannequin-devil.off" );
        SimplifyOptions options;
        options.ratio = 0.01;
        options.diagnostics = false;
        const auto result = quarn::simplify( surface, options );
        EXPECT_EQ( result.stopped_by, SimplifyStop::target_reached );
        EXPECT_LT( result.max_error, 0.03 );
        expect_sound_and_stripped( surface );
    }

    TEST( SimplifyOptions, TargetsBelowWhatTheTopologyAllowsKeepTheShape )
    {
        // 54 pieces with borders cannot go below about a triangle each, and
        // stop far above a target of 37: what they reach stays close (7.2%
        // of the diagonal; 16% when the run widened its turn limit or put
        // off its dearer placements to the end).
        TemporaryDirectory directory;
        auto surface = quarn::import_triangulated_surface(
            std::string( QUARN_DATA_DIR ) + "/Wuson.off" );
        SimplifyOptions options;
        options.target_triangles = 37;
        options.diagnostics = false;
        const auto result = quarn::simplify( surface, options );
        EXPECT_EQ( result.stopped_by, SimplifyStop::nothing_left );
        // The result says why.
        EXPECT_GE( result.fewest_triangles, 54u );
        EXPECT_LE( result.fewest_triangles, surface.nb_polygons() );
        EXPECT_GT( surface.nb_polygons(), 54u );
        EXPECT_LT( result.max_error, 0.1 );
        expect_sound_and_stripped( surface );
    }
} // namespace

namespace
{
    TEST( SimplifyOptions, LargeReductionsReachTargetsWithinTheBound )
    {
        // From 50,000 triangles on, most collapses run in passes before the
        // queue takes the last ones: targets, caps and cancellation hold
        // across both.
        TemporaryDirectory directory;
        const auto sphere = quarn::test::sphere_of( 96000, 0.02 );
        const struct
        {
            double ratio;
            double cap;
            SimplifyStop stop;
        } cases[] = { { 0.1, 0, SimplifyStop::target_reached },
            { 0.01, 0, SimplifyStop::target_reached },
            { 0.01, 0.0005, SimplifyStop::bound_reached },
            // A cap far below what the target needs: the run stops far
            // above it, and says that the bound stopped it (the queue ran
            // dry of collapses within the cap and said nothing was left).
            { 0.1, 0.0001, SimplifyStop::bound_reached } };
        for( const auto& c : cases )
        {
            SCOPED_TRACE( testing::Message() << c.ratio << " cap " << c.cap );
            auto surface = sphere.build();
            const auto input = surface.nb_polygons();
            ASSERT_GE( input, 90000u );
            SimplifyOptions options;
            options.ratio = c.ratio;
            options.diagnostics = false;
            if( c.cap > 0 )
            {
                options.max_error = c.cap;
            }
            const auto result = quarn::simplify( surface, options );
            EXPECT_EQ( result.stopped_by, c.stop );
            const auto target = static_cast< index_t >( std::round( c.ratio * input ) );
            if( c.stop == SimplifyStop::target_reached )
            {
                EXPECT_LE( surface.nb_polygons(), target );
                EXPECT_GE( surface.nb_polygons() + 2, target );
                EXPECT_LT( result.max_error, 0.02 );
            }
            else
            {
                EXPECT_GT( surface.nb_polygons(), target );
                EXPECT_LE( result.max_error, c.cap );
            }
            EXPECT_EQ( euler( surface ), 2 );
            expect_sound_and_stripped( surface );
        }

        auto stopped = sphere.build();
        const auto input = stopped.nb_polygons();
        SimplifyOptions options;
        options.ratio = 0.1;
        options.diagnostics = false;
        options.progress = []( index_t ) { return false; };
        const auto result = quarn::simplify( stopped, options );
        EXPECT_EQ( result.stopped_by, SimplifyStop::cancelled );
        EXPECT_GE( stopped.nb_polygons() + 10002, input );
        expect_sound_and_stripped( stopped );
    }
} // namespace

namespace
{
    TEST( SimplifyOptions, CollapsesThatLeaveTheSurfaceWhereItWasComeFirst )
    {
        // A sheet flat for x < 0.5 in cells 0.05 long, gently curved both
        // ways beyond in cells 0.0125 long. Ranked with their length, the
        // curved half's short edges went before the flat half's long ones
        // that cost nothing (a CAD blade at 10% ended 0.008% of the
        // diagonal away where it can be held exactly).
        const auto soup = quarn::test::grid(
            50, 10,
            []( index_t i, index_t j ) {
                const double x = i <= 10 ? i * 0.05 : 0.5 + ( i - 10 ) * 0.0125;
                const double y = j * 0.025;
                const double bend =
                    x > 0.5 ? 1e-3 * ( x - 0.5 ) * ( x - 0.5 ) * ( 1 + 16 * y * y ) : 0.;
                return std::array< double, 3 >{ x, y, bend };
            },
            []( index_t, index_t ) { return false; } );
        auto surface = soup.build();
        // Triangles whose centroid lies beyond x = 0.5.
        const auto curved = [&surface] {
            index_t count = 0;
            for( index_t t = 0; t < surface.nb_polygons(); t++ )
            {
                double x = 0;
                for( quarn::local_index_t v = 0; v < 3; v++ )
                {
                    x += surface.point( surface.polygon_vertex( { t, v } ) ).value( 0 );
                }
                count += x > 1.5 ? 1 : 0;
            }
            return count;
        };
        const auto curved_before = curved();
        ASSERT_EQ( surface.nb_polygons(), 1000u );
        SimplifyOptions options;
        options.target_triangles = 850;
        options.diagnostics = false;
        const auto result = quarn::simplify( surface, options );
        EXPECT_EQ( result.stopped_by, SimplifyStop::target_reached );
        EXPECT_EQ( curved(), curved_before );
        expect_sound_and_stripped( surface );
    }

    TEST( SimplifyOptions, CollapsesThatBarelyMoveTheSurfaceMayLeaveThinTriangles )
    {
        // The smallest-angle rule refused these collapses (a CAD blade at
        // 1% ended 0.32% of the diagonal away instead of 0.02%); it is
        // waived for collapses that leave the surface where it was, and on
        // creased parts for those that barely move it.
        struct Case
        {
            const char* name;
            quarn::test::TriangleSoup soup;
            index_t target;
            double error_below;
        };
        const std::vector< Case > cases{
            // A flat strip 25 times as long as it is wide: two triangles
            // hold it exactly, each thinner than the rule allows.
            { "flat strip",
                quarn::test::grid(
                    50, 2,
                    []( index_t i, index_t j ) {
                        return std::array< double, 3 >{ i / 50., j * 0.02, 0. };
                    },
                    []( index_t, index_t ) { return false; } ),
                2, 1e-9 },
            // A long narrow sheet folded at a right angle along its length
            // (a crease, as CAD parts have), each side sagging by 1e-4 of
            // its length: 8 triangles as long as the sheet hold it within
            // 1e-4, each thinner than the rule allows. Refused, the run
            // ended at 7 triangles, a side's width (0.8%) away.
            { "creased sheet",
                quarn::test::grid(
                    50, 4,
                    []( index_t i, index_t j ) {
                        const double x = i / 50.;
                        const double sag = 1e-4 * std::sin( 3.14159265358979 * x );
                        const double across = j <= 2 ? j * 0.004 : 0.008;
                        const double up = j <= 2 ? sag : ( j - 2 ) * 0.004;
                        return std::array< double, 3 >{ x, across - ( j > 2 ? sag : 0 ),
                            up };
                    },
                    []( index_t, index_t ) { return false; } ),
                8, 2e-4 } };
        TemporaryDirectory directory;
        for( const auto& c : cases )
        {
            SCOPED_TRACE( c.name );
            auto surface = c.soup.build();
            SimplifyOptions options;
            options.target_triangles = c.target;
            options.diagnostics = false;
            const auto result = quarn::simplify( surface, options );
            EXPECT_EQ( result.stopped_by, SimplifyStop::target_reached );
            EXPECT_EQ( surface.nb_polygons(), c.target );
            EXPECT_LT( result.max_error, c.error_below );
            expect_sound_and_stripped( surface );
        }
    }
} // namespace

namespace
{
    /// The volume a closed surface encloses.
    double enclosed_volume( const TriangulatedSurface< 3 >& s )
    {
        double six = 0;
        for( index_t t = 0; t < s.nb_polygons(); t++ )
        {
            const auto v = s.triangle_vertices( t );
            const quarn::Vector< 3 > a{ quarn::Point< 3 >{}, s.point( v[0] ) };
            const quarn::Vector< 3 > b{ quarn::Point< 3 >{}, s.point( v[1] ) };
            const quarn::Vector< 3 > c{ quarn::Point< 3 >{}, s.point( v[2] ) };
            six += a.dot( b.cross( c ) );
        }
        return six / 6;
    }

    TEST( SimplifyOptions, MovedVerticesKeepTheVolume )
    {
        // On a convex surface the quadrics' minimisers lie on its planes,
        // so the coarser triangles cut inside it; each merged vertex
        // crosses to where the volume around it stays as it was. Below 5%,
        // the vertices then move towards the input's (a least-squares
        // fit): the triangles straddle the sphere, and the volume stays
        // within 0.13% (0.01% before the fit).
        TemporaryDirectory directory;
        for( const auto& [ratio, tolerance] :
            std::vector< std::pair< double, double > >{ { 0.1, 1e-4 }, { 0.06, 1e-4 },
                { 0.01, 2e-3 } } )
        {
            SCOPED_TRACE( ratio );
            auto sphere = quarn::test::sphere_of( 20000, 0. ).build();
            const auto before = enclosed_volume( sphere );
            SimplifyOptions options;
            options.ratio = ratio;
            options.diagnostics = false;
            const auto result = quarn::simplify( sphere, options );
            ASSERT_EQ( result.stopped_by, SimplifyStop::target_reached );
            const auto after = enclosed_volume( sphere );
            // Without the move: 0.24%, 0.4% and 2.4% less.
            EXPECT_LT( std::fabs( after - before ), tolerance * before );
        }
    }
} // namespace
