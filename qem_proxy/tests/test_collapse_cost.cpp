#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.hpp"
#include "qem_simplifier.hpp"

namespace
{
    using quarn::index_t;
    using quarn::Point3D;
    using quarn::QEMSimplifier;
    using quarn::Vector3D;

    void expect_near( const Vector3D& a, const Vector3D& b )
    {
        for( index_t i = 0; i < 3; i++ )
        {
            EXPECT_NEAR( a.value( i ), b.value( i ), 1e-12 ) << i;
        }
    }

    //  2-------3      0 (0,0,0)  1 (1,0,0)  2 (0,1,0)  3 (1,1,1)
    //  | \  T1 |      T0 = (0,1,2) flat, T1 = (1,3,2) lifted at 3.
    //  |  \    |      Edge 0-1 is on the border, with T0 alone on it.
    //  | T0 \  |
    //  0-------1
    quarn::TriangulatedSurface< 3 > lifted_pair()
    {
        return quarn::make_triangulated_surface< 3 >(
            std::vector< double >{ 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1 },
            std::vector< index_t >{ 0, 1, 2, 1, 3, 2 } );
    }

    TEST( CollapseCost, BorderEdgeByHand )
    {
        auto surface = lifted_pair();
        QEMSimplifier simplifier{ surface };
        for( index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            simplifier.vertex_normals()->set_value(
                v, surface.polygon_vertex_normal( v ) );
        }
        const auto edge = surface.edge_from_vertices( 0, 1 );
        ASSERT_EQ( surface.edges().edge_vertices( edge ),
            ( std::array< index_t, 2 >{ 0, 1 } ) );

        // 1 onto 0: only T1 survives, as (0,3,2): normal (-1,0,1)/sqrt2.
        const auto r0 = simplifier.normal_after_collapse( 0, 1 );
        ASSERT_TRUE( r0 );
        expect_near( *r0, Vector3D{ { -1, 0, 1 } } / std::sqrt( 2. ) );
        // 0 onto 1: T1 keeps its shape: normal (-1,-1,1)/sqrt3.
        const auto r1 = simplifier.normal_after_collapse( 1, 0 );
        ASSERT_TRUE( r1 );
        const auto w = Vector3D{ { -1, -1, 1 } } / std::sqrt( 3. );
        expect_near( *r1, w );

        // Stored normals: N0 = (0,0,1), N1 = normalised (0,0,1) + w.
        // dp = 1 - 1/sqrt2; dq = 1 - (1 + 1/sqrt3) / sqrt(2 + 2/sqrt3) < dp.
        const auto dq = 1 - ( 1 + 1 / std::sqrt( 3. ) )
                                / std::sqrt( 2 + 2 / std::sqrt( 3. ) );
        const auto candidate = simplifier.evaluate_collapse( edge );
        EXPECT_EQ( candidate.edge, edge );
        EXPECT_NEAR( candidate.cost, dq, 1e-12 );
        EXPECT_EQ( candidate.length, 1. );
        EXPECT_EQ( candidate.point, Point3D( { 1, 0, 0 } ) );
        ASSERT_TRUE( candidate.normal );
        expect_near( *candidate.normal, w );

        // A stored normal missing: cost 0, length 0, p's position, Rp.
        simplifier.vertex_normals()->set_value( 1, absl::nullopt );
        const auto missing = simplifier.evaluate_collapse( edge );
        EXPECT_EQ( missing.cost, 0. );
        EXPECT_EQ( missing.length, 0. );
        EXPECT_EQ( missing.point, Point3D( { 0, 0, 0 } ) );
        ASSERT_TRUE( missing.normal );
        expect_near( *missing.normal, *r0 );
    }

    TEST( CollapseCost, FlatTieKeepsTheSecondVertex )
    {
        auto surface = quarn::test::grid( 2, 2 );
        QEMSimplifier simplifier{ surface };
        for( index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            simplifier.vertex_normals()->set_value(
                v, surface.polygon_vertex_normal( v ) );
        }
        for( index_t e = 0; e < surface.edges().nb_edges(); e++ )
        {
            const auto q = surface.edges().edge_vertices( e )[1];
            const auto candidate = simplifier.evaluate_collapse( e );
            EXPECT_EQ( candidate.cost, 0. );
            EXPECT_EQ( candidate.point, surface.point( q ) );
            ASSERT_TRUE( candidate.normal );
            expect_near( *candidate.normal, Vector3D{ { 0, 0, 1 } } );
        }
    }

    TEST( CollapseCost, ObtuseTurnIsNotClamped )
    {
        // Normal after the collapse points away from the stored one.
        auto surface = lifted_pair();
        QEMSimplifier simplifier{ surface };
        const Vector3D down{ { 0, 0, -1 } };
        for( index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            simplifier.vertex_normals()->set_value( v, down );
        }
        const auto candidate =
            simplifier.evaluate_collapse( surface.edge_from_vertices( 0, 1 ) );
        EXPECT_GT( candidate.cost, 1. );
    }

    TEST( CollapseCost, DegenerateNeighbourhoodGivesEmptyNormals )
    {
        // All three points on a line: every triangle is degenerate.
        auto surface = quarn::make_triangulated_surface< 3 >(
            std::vector< double >{ 0, 0, 0, 1, 0, 0, 2, 0, 0 },
            std::vector< index_t >{ 0, 1, 2 } );
        QEMSimplifier simplifier{ surface };
        EXPECT_FALSE( simplifier.normal_after_collapse( 0, 1 ) );
        const auto candidate = simplifier.evaluate_collapse( 0 );
        EXPECT_EQ( candidate.cost, 0. );
        EXPECT_EQ( candidate.length, 0. );
        EXPECT_EQ(
            candidate.point, surface.point( surface.edges().edge_vertices( 0 )[0] ) );
        EXPECT_FALSE( candidate.normal );
    }

    TEST( CollapseCost, SharedPolygonsAndDisjointVertices )
    {
        auto surface = quarn::test::grid( 2, 1 );
        // Vertices 0 and 2 share no triangle: every triangle contributes.
        EXPECT_TRUE( quarn::shared_polygons( surface.polygons_around_vertex( 0 ),
            surface.polygons_around_vertex( 2 ) )
                         .empty() );
        EXPECT_EQ( quarn::shared_polygons( surface.polygons_around_vertex( 0 ),
                       surface.polygons_around_vertex( 4 ) )
                       .size(),
            2u );
        QEMSimplifier simplifier{ surface };
        const auto normal = simplifier.normal_after_collapse( 0, 2 );
        ASSERT_TRUE( normal );
        expect_near( *normal, Vector3D{ { 0, 0, 1 } } );
    }
} // namespace
