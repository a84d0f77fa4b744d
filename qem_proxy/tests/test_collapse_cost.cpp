/*
 * Checks the cost, position and normal that evaluate_collapse() gives for an edge, first against
 * values worked out by hand and then against a literal reading of the rules. For an edge (p, q)
 * the reference takes the normal after collapsing onto either end, measures how far it turns from
 * that end's stored normal, and keeps the end with the smaller turn. The vertex normals are an
 * input of the evaluation, so tests that need a real cost store them in the simplifier first. The
 * bit-for-bit test repeats the comparison while a simplification is running.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include <corvane/io/surface_import.hpp>

#include "fixtures.hpp"
#include "qem_simplifier.hpp"

namespace
{
    using quarn::index_t;
    using quarn::Point3D;
    using quarn::QEMSimplifier;
    using quarn::Vector3D;

    // Compares with a tolerance, since values worked out by hand round differently from the summed
    // normals.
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

    // Works through one edge where the two ends give different turns, then removes one stored
    // normal to reach the fallback. The normals from the fixture are checked first, because the
    // expected cost is built from them.
    TEST( CollapseCost, BorderEdgeByHand )
    {
        auto surface = lifted_pair();
        QEMSimplifier simplifier{ surface };
        // evaluate_collapse() reads the stored normals, so without this loop it would take the
        // fallback for missing normals, with cost 0.
        for( index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            simplifier.vertex_normals()->set_value(
                v, surface.polygon_vertex_normal( v ) );
        }
        const auto edge = surface.edge_from_vertices( 0, 1 );
        // The order matters: 0 plays p and 1 plays q in all the values below, and the fallback
        // keeps p.
        ASSERT_EQ( surface.edges().edge_vertices( edge ),
            ( std::array< index_t, 2 >{ 0, 1 } ) );

        // 1 onto 0: only T1 survives, as (0,3,2): normal (-1,0,1)/sqrt2.
        const auto r0 = quarn::test::normal_after_collapse( surface, 0, 1 );
        ASSERT_TRUE( r0 );
        expect_near( *r0, Vector3D{ { -1, 0, 1 } } / std::sqrt( 2. ) );
        // 0 onto 1: T1 keeps its shape: normal (-1,-1,1)/sqrt3.
        const auto r1 = quarn::test::normal_after_collapse( surface, 1, 0 );
        ASSERT_TRUE( r1 );
        const auto w = Vector3D{ { -1, -1, 1 } } / std::sqrt( 3. );
        expect_near( *r1, w );

        // Stored normals: N0 = (0,0,1), N1 = normalised (0,0,1) + w.
        // dp = 1 - 1/sqrt2; dq = 1 - (1 + 1/sqrt3) / sqrt(2 + 2/sqrt3) < dp.
        const auto dq = 1 - ( 1 + 1 / std::sqrt( 3. ) )
                                / std::sqrt( 2 + 2 / std::sqrt( 3. ) );
        // In numbers dp is about 0.293 and dq about 0.112. The smaller turn wins, so vertex 1 is
        // kept, and with an edge length of 1 the cost is dq itself.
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

    // In a flat grid neither end's normal turns, so dp = dq = 0 on each edge. The first vertex is
    // kept only when dq is strictly greater, hence the tie goes to the second.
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
        // Against this stored normal dp is 1 + 1/sqrt2, about 1.707, and dq is 1 + 1/sqrt3, about
        // 1.577. The cost is therefore about 1.577; a turn limited to 1 would fail the check
        // below.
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
        // The only triangle contains both vertices and vanishes with the edge, so the sum stays
        // zero and has no direction.
        EXPECT_FALSE( quarn::test::normal_after_collapse( surface, 0, 1 ) );
        const auto candidate = simplifier.evaluate_collapse( 0 );
        EXPECT_EQ( candidate.cost, 0. );
        EXPECT_EQ( candidate.length, 0. );
        // With normals missing the first vertex is kept, unlike in a tie between two valid turns.
        EXPECT_EQ(
            candidate.point, surface.point( surface.edges().edge_vertices( 0 )[0] ) );
        EXPECT_FALSE( candidate.normal );
    }

    /// Candidate from the two normal_after_collapse calls and the choice
    /// table, read literally.
    quarn::CollapseCandidate reference_candidate(
        QEMSimplifier& simplifier,
        const quarn::TriangulatedSurface< 3 >& surface,
        index_t edge )
    {
        // The first vertex is p and the second q; swapping them would change both the fallback and
        // the result of a tie.
        const auto vertices = surface.edges().edge_vertices( edge );
        const auto p = vertices[0];
        const auto q = vertices[1];
        const auto np = simplifier.vertex_normals()->value( p );
        const auto nq = simplifier.vertex_normals()->value( q );
        const auto rp = quarn::test::normal_after_collapse( surface, p, q );
        const auto rq = quarn::test::normal_after_collapse( surface, q, p );
        // One missing normal out of the four is enough for the fallback. It still returns rp,
        // which may be present when another one is missing.
        if( !( np && nq && rp && rq ) )
        {
            return { edge, 0., 0., surface.point( p ), rp };
        }
        // For unit normals the turn is 0 when the direction is kept, 1 at a right angle and 2 when
        // it is reversed.
        const auto dp = 1.0 - np->dot( *rp );
        const auto dq = 1.0 - nq->dot( *rq );
        const auto length = surface.edge_length( vertices );
        // The length multiplies the smaller turn after the choice. The result is compared to the
        // bit, so the order of these operations is part of the expected value.
        const auto cost = length * ( dp > dq ? dq : dp );
        // Strictly greater, so that equal turns fall through to q.
        if( dq > dp )
        {
            return { edge, cost, length, surface.point( p ), rp };
        }
        return { edge, cost, length, surface.point( q ), rq };
    }

    // Unlike ==, this tells 0.0 from -0.0 and accepts two NaNs with the same bits.
    bool same_bits( double a, double b )
    {
        return std::memcmp( &a, &b, sizeof( double ) ) == 0;
    }

    // Fatal assertions need a function without a return value, so the number of compared edges
    // goes out through `compared`. A failure ends this call only, not the test that made it.
    void expect_same_candidates( QEMSimplifier& simplifier,
        const quarn::TriangulatedSurface< 3 >& surface,
        index_t& compared )
    {
        for( index_t e = 0; e < surface.edges().nb_edges(); e++ )
        {
            // Collapses switch edges off without renumbering the rest, so indices up to nb_edges()
            // can include edges that no longer take part.
            if( !simplifier.modifier().is_edge_active( e ) )
            {
                continue;
            }
            const auto expected = reference_candidate( simplifier, surface, e );
            const auto actual = simplifier.evaluate_collapse( e );
            compared++;
            ASSERT_TRUE( same_bits( actual.cost, expected.cost ) ) << e;
            ASSERT_TRUE( same_bits( actual.length, expected.length ) ) << e;
            ASSERT_EQ( actual.point, expected.point ) << e;
            ASSERT_EQ( actual.normal.has_value(), expected.normal.has_value() ) << e;
            if( actual.normal )
            {
                for( index_t i = 0; i < 3; i++ )
                {
                    ASSERT_TRUE( same_bits(
                        actual.normal->value( i ), expected.normal->value( i ) ) )
                        << e;
                }
            }
        }
    }

    // The evaluation walks each fan once for both orientations and sums in
    // its own loops: it must give the literal reading's values to the bit,
    // on the input and at every progress report of a simplification (with
    // normals written by the loop and fans changed by collapses).
    TEST( CollapseCost, EvaluationMatchesTheLiteralReadingBitForBit )
    {
        // Keeps files written to the working directory during the runs out of the place the tests
        // were started from.
        quarn::test::TemporaryDirectory directory;
        const std::string data = QUARN_DATA_DIR;
        struct Case
        {
            const char* name;
            std::function< quarn::TriangulatedSurface< 3 >() > make;
        };
        const std::vector< Case > cases{
            { "fandisk",
                [&data] {
                    return quarn::import_triangulated_surface( data + "/fandisk.off" );
                } },
            { "sphere with hole",
                [&data] {
                    return quarn::import_triangulated_surface(
                        data + "/sphereWithHole.stl" );
                } },
            { "grid 120 x 90", [] { return quarn::test::grid( 120, 90 ); } },
        };
        for( const auto& c : cases )
        {
            SCOPED_TRACE( c.name );
            auto surface = c.make();
            QEMSimplifier simplifier{ surface };
            for( index_t v = 0; v < surface.nb_vertices(); v++ )
            {
                simplifier.vertex_normals()->set_value(
                    v, surface.polygon_vertex_normal( v ) );
            }
            index_t compared = 0;
            // Taken before the run, as the lower bound for the comparisons: the pass over the
            // untouched input alone must cover each edge.
            const auto nb_edges = surface.edges().nb_edges();
            expect_same_candidates( simplifier, surface, compared );
            quarn::SimplifyOptions options;
            options.diagnostics = false;
            // The grid has 2 * 120 * 90 = 21600 triangles, which makes its target 2160.
            options.target_triangles = surface.nb_polygons() / 10;
            // The runs whose cost is this one (the optimal placement's is
            // the quadrics', without normals).
            options.placement = quarn::Placement::endpoint;
            index_t reports = 0;
            // The callback runs in the middle of the simplification, so it sees the surface, the
            // active edges and the stored normals as the collapses so far have left them.
            options.progress = [&]( index_t ) {
                reports++;
                expect_same_candidates( simplifier, surface, compared );
                return true;
            };
            simplifier.run( options );
            EXPECT_GE( compared, nb_edges );
            // Only larger cases are required to report at all; the grid with its target of 2160 is
            // one of them. Without this check a run that never reports would pass with the input
            // compared alone.
            if( options.target_triangles > 2000 )
            {
                EXPECT_GT( reports, 0u );
            }
        }
    }

    // Checks the fixture itself, since the reference values in the other tests rest on it.
    TEST( CollapseCost, SharedPolygonsAndDisjointVertices )
    {
        auto surface = quarn::test::grid( 2, 1 );
        // Vertices 0 and 2 share no triangle: every triangle contributes.
        EXPECT_TRUE( quarn::test::shared_polygons( surface.polygons_around_vertex( 0 ),
            surface.polygons_around_vertex( 2 ) )
                         .empty() );
        // 0-4 is an inner edge with one triangle on each side.
        EXPECT_EQ( quarn::test::shared_polygons( surface.polygons_around_vertex( 0 ),
                       surface.polygons_around_vertex( 4 ) )
                       .size(),
            2u );
        // 0 and 2 are not joined by an edge, which the fixture accepts. The triangles stay in z =
        // 0 when 2 moves, so their sum can only point along z.
        const auto normal = quarn::test::normal_after_collapse( surface, 0, 2 );
        ASSERT_TRUE( normal );
        expect_near( *normal, Vector3D{ { 0, 0, 1 } } );
    }
} // namespace
