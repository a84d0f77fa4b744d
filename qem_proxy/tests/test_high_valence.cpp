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

    /// n points on the unit circle, 1 to n (0 is the centre when `hub`).
    std::vector< double > circle( index_t n, bool hub )
    {
        std::vector< double > points( hub ? 3 : 0, 0. );
        const double pi = std::acos( -1.0 );
        for( index_t i = 0; i < n; i++ )
        {
            points.push_back( std::cos( 2 * pi * i / n ) );
            points.push_back( std::sin( 2 * pi * i / n ) );
            points.push_back( 0 );
        }
        return points;
    }

    //        2
    //      / | \        the disk fan: vertex 0 at the centre, 1..n on
    //    3 - 0 - 1      the circle, triangles (0, 1 + i, 1 + (i + 1) mod n)
    //      \ | /
    //        n
    TriangulatedSurface< 3 > disk_fan( index_t n )
    {
        std::vector< index_t > triangles;
        for( index_t i = 0; i < n; i++ )
        {
            triangles.insert( triangles.end(), { 0, 1 + i, 1 + ( i + 1 ) % n } );
        }
        return quarn::make_triangulated_surface< 3 >( circle( n, true ), triangles );
    }

    /// A convex polygon of n vertices cut as the readers cut polygons: a fan
    /// from its first vertex, which lies on the border.
    TriangulatedSurface< 3 > fanned_polygon( index_t n )
    {
        std::vector< index_t > triangles;
        for( index_t i = 1; i + 1 < n; i++ )
        {
            triangles.insert( triangles.end(), { 0, i, i + 1 } );
        }
        return quarn::make_triangulated_surface< 3 >( circle( n, false ), triangles );
    }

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
            std::function< TriangulatedSurface< 3 >( index_t ) > make;
        };
        const std::vector< Case > cases{ { "disk fan", disk_fan },
            { "fanned polygon", fanned_polygon } };
        for( const auto& c : cases )
        {
            SCOPED_TRACE( c.name );
            std::vector< double > per_triangle;
            for( const index_t n : { 1000u, 4000u, 16000u } )
            {
                auto surface = c.make( n );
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
        auto disk = disk_fan( 100000 );
        simplified( disk );
        EXPECT_EQ( disk.check_integrity(), "" );
        // Every collapse would turn a triangle into a sliver or move the
        // border: the disk stays as it is.
        EXPECT_EQ( disk.nb_polygons(), 100000u );

        auto polygon = fanned_polygon( 1000000 );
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
            const auto points = circle( n, false );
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
        auto surface = disk_fan( 200 );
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
            const auto rp = simplifier.normal_after_collapse( p, q );
            const auto rq = simplifier.normal_after_collapse( q, p );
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
