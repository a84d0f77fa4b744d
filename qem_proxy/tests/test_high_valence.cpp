// Vertices of very high valence: the work of a simplification grows
// linearly with the valence, not with its square.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <corvane/io/surface_import.hpp>

#include "fixtures.hpp"
#include "qem_simplifier.hpp"

namespace
{
    using quarn::index_t;
    using quarn::TriangulatedSurface;

    quarn::SimplifyCounts simplified( TriangulatedSurface< 3 >& surface )
    {
        quarn::QEMSimplifier simplifier{ surface };
        quarn::SimplifyOptions options;
        options.diagnostics = false;
        simplifier.run( options );
        return simplifier.counts();
    }

    std::uint64_t corners_walked( const quarn::SimplifyCounts& counts )
    {
        return counts.evaluation_corners + counts.validity_corners;
    }

    TEST( HighValence, WorkGrowsLinearlyWithTheValence )
    {
        struct Case
        {
            const char* name;
            std::function< quarn::test::TriangleSoup( index_t ) > make;
        };
        const std::vector< Case > cases{ { "disk fan", quarn::test::disk_fan },
            { "fanned polygon", quarn::test::fanned_polygon } };
        for( const auto& c : cases )
        {
            SCOPED_TRACE( c.name );
            std::vector< double > per_triangle;
            for( const index_t n : { 1000u, 4000u, 16000u } )
            {
                auto surface = c.make( n ).build();
                const auto nb_triangles = surface.nb_polygons();
                const auto counts = simplified( surface );
                EXPECT_EQ( surface.check_integrity(), "" );
                per_triangle.push_back(
                    double( corners_walked( counts ) ) / nb_triangles );
                // A few corners per triangle, as on an ordinary surface
                // (a walk of the hub per edge would be n per triangle).
                EXPECT_LT( per_triangle.back(), 50 ) << n;
            }
            EXPECT_LT( per_triangle.back(), 1.5 * per_triangle.front() );
        }
    }

    // The sizes: they used to take minutes or more.
    TEST( HighValence, HundredThousandSpokesAndAMillionVertexPolygon )
    {
        auto disk = quarn::test::disk_fan( 100000 ).build();
        simplified( disk );
        EXPECT_EQ( disk.check_integrity(), "" );
        // Every collapse would turn a triangle into a sliver or move the
        // border: the disk stays as it is.
        EXPECT_EQ( disk.nb_polygons(), 100000u );

        auto polygon = quarn::test::fanned_polygon( 1000000 ).build();
        simplified( polygon );
        EXPECT_EQ( polygon.check_integrity(), "" );
        EXPECT_EQ( polygon.nb_polygons(), 999998u );
    }

    TEST( HighValence, PolygonFromAFileIsCutAndSimplified )
    {
        quarn::test::TemporaryDirectory directory;
        const index_t n = 100000;
        {
            std::ofstream off( "polygon.off" );
            off.precision( 17 );
            off << "OFF\n" << n << " 1 0\n";
            const auto points = quarn::test::circle( n, false ).coordinates;
            for( index_t i = 0; i < n; i++ )
            {
                off << points[3 * i] << " " << points[3 * i + 1] << " 0\n";
            }
            off << n;
            for( index_t i = 0; i < n; i++ )
            {
                off << " " << i;
            }
            off << "\n";
        }
        auto surface = quarn::import_triangulated_surface( "polygon.off" );
        ASSERT_EQ( surface.nb_polygons(), n - 2 );
        const auto counts = simplified( surface );
        EXPECT_EQ( surface.check_integrity(), "" );
        EXPECT_LT( corners_walked( counts ), 50u * n );
    }

    // At a hub the evaluation takes the triangles that stay from a kept sum
    // and lets those that move keep their normals: on a flat disk that is
    // the literal reading, up to rounding.
    TEST( HighValence, HubEvaluationIsCloseToTheLiteralReading )
    {
        auto surface = quarn::test::disk_fan( 200 ).build();
        quarn::QEMSimplifier simplifier{ surface };
        for( index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            simplifier.vertex_normals()->set_value( v, surface.polygon_vertex_normal( v ) );
        }
        for( index_t e = 0; e < surface.edges().nb_edges(); e++ )
        {
            const auto vertices = surface.edges().edge_vertices( e );
            const auto p = vertices[0];
            const auto q = vertices[1];
            if( p != 0 && q != 0 )
            {
                continue;
            }
            const auto candidate = simplifier.evaluate_collapse( e );
            const auto rp = quarn::test::normal_after_collapse( surface, p, q );
            const auto rq = quarn::test::normal_after_collapse( surface, q, p );
            ASSERT_TRUE( rp && rq && candidate.normal );
            EXPECT_NEAR( candidate.length, 1., 1e-12 );
            EXPECT_NEAR( candidate.cost, 0., 1e-12 );
            for( index_t i = 0; i < 3; i++ )
            {
                EXPECT_NEAR( candidate.normal->value( i ), rq->value( i ), 1e-12 );
            }
        }
    }
} // namespace
