/*
 * Tests triangulated surfaces on small hand-made meshes and one large generated grid. The fixtures
 * come from make(), and the answers of the mesh's own adjacency and fan queries are compared with
 * slower, independent computations, such as a scan of all triangles or a map of edges. Later tests
 * change a surface by moving, deleting or welding, then run check_integrity(), which returns an
 * empty string when it finds nothing wrong. Attributes filled with the old numbers before a
 * deletion show where each element went.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include <corvane/basic/attribute.hpp>
#include <corvane/mesh/fan_walker.hpp>
#include <corvane/mesh/surface_mesh_builder.hpp>
#include <corvane/mesh/weld.hpp>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::TriangulatedSurface;
    using Surface = TriangulatedSurface< 3 >;

    // Takes flat arrays: three coordinates per vertex and three vertex indices per triangle. Wrong
    // input is reported by an exception, which BuildingChecksEveryTriangle relies on.
    Surface make( std::vector< double > points, std::vector< index_t > triangles )
    {
        return quarn::make_triangulated_surface< 3 >( points, triangles );
    }

    // Octahedron: closed, every vertex of valence 4.
    Surface octahedron()
    {
        // Vertices 0 and 1 lie on the x axis, 2 and 3 on y, 4 and 5 on z. The first four triangles
        // meet at vertex 4, the last four at vertex 5.
        return make( { 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1 },
            { 0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0,
                3, 5 } );
    }

    //  6---7---8
    //  | / | / |
    //  3---4---5      open grid: 4 is interior, the others on the border
    //  | / | / |
    //  0---1---2
    Surface grid()
    {
        // Each cell gives two triangles, cut along the diagonal from its lower left to its upper
        // right corner: the first cell gives 0 1 4 and 0 4 3. Vertex 4 is therefore in six
        // triangles, while vertex 2 is in triangle 2 alone. The deletion test depends on this
        // numbering.
        return make( { 0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0, 0,
                         2, 0, 1, 2, 0, 2, 2, 0 },
            { 0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4, 3, 4, 7, 3, 7, 6, 4, 5, 8, 4,
                8, 7 } );
    }

    //  1       3
    //  | \   / |     bowtie: vertex 0 joins two fans
    //  2---0---4
    Surface bowtie()
    {
        // The triangles have vertex 0 in common but no edge, so no walk across edges leads from
        // one to the other.
        return make( { 0, 0, 0, -1, 1, 0, -1, 0, 0, 1, 1, 0, 1, 0, 0 },
            { 0, 1, 2, 0, 4, 3 } );
    }

    // Collects the polygons the surface reports around v, checking on the way that each corner
    // really points at v. A set hides repeats, so callers that care about them must also compare
    // sizes.
    std::set< index_t > polygons_of( const Surface& s, index_t v )
    {
        std::set< index_t > result;
        for( const auto& corner : s.polygons_around_vertex( v ) )
        {
            EXPECT_EQ( s.polygon_vertex( corner ), v );
            result.insert( corner.polygon );
        }
        return result;
    }

    // The reference answer: it reads the vertices of each triangle and uses no adjacency, so an
    // error in the adjacency cannot affect both sides of a comparison.
    std::set< index_t > polygons_by_scan( const Surface& s, index_t v )
    {
        std::set< index_t > result;
        for( index_t p = 0; p < s.nb_polygons(); p++ )
        {
            const auto t = s.triangle_vertices( p );
            if( std::find( t.begin(), t.end(), v ) != t.end() )
            {
                result.insert( p );
            }
        }
        return result;
    }

    TEST( SurfaceMesh, FansMatchAScanOnEveryFixture )
    {
        // The vector is filled by emplace_back, which builds each pair from a temporary surface; a
        // braced list would copy the pairs out of its constant elements.
        const std::vector< std::pair< const char*, Surface > > fixtures = [] {
            std::vector< std::pair< const char*, Surface > > f;
            f.emplace_back( "octahedron", octahedron() );
            f.emplace_back( "grid", grid() );
            f.emplace_back( "bowtie", bowtie() );
            return f;
        }();
        for( const auto& fixture : fixtures )
        {
            SCOPED_TRACE( fixture.first );
            const auto& s = fixture.second;
            EXPECT_EQ( s.check_integrity(), "" );
            for( index_t v = 0; v < s.nb_vertices(); v++ )
            {
                SCOPED_TRACE( v );
                EXPECT_EQ( polygons_of( s, v ), polygons_by_scan( s, v ) );
                // Equal sets could still hide a polygon listed twice; the sizes would then differ.
                EXPECT_EQ( s.polygons_around_vertex( v ).size(),
                    polygons_by_scan( s, v ).size() );
            }
        }
    }

    /// The corners met walking forward from `start` until the fan ends,
    /// then, from a border, backward from it, and how each way ended (a
    /// closed fan: closed both ways).
    template < bool TRIANGLES >
    std::pair< std::vector< quarn::PolygonVertex >, std::array< int, 2 > > walk_both_ways(
        const Surface& s, index_t v, const quarn::PolygonVertex& start )
    {
        using Walker = quarn::FanWalker< 3, TRIANGLES >;
        Walker walker{ s, v, start };
        std::vector< quarn::PolygonVertex > corners{ start };
        std::array< int, 2 > ends{};
        for( const bool forward : { true, false } )
        {
            // A closed fan was already covered completely by the forward walk. Going backward
            // would meet the same corners again, so the result is copied instead.
            if( !forward && ends[0] == static_cast< int >( Walker::Step::closed ) )
            {
                ends[1] = ends[0];
                break;
            }
            // The backward walk has to begin at start again: from the far border it would record
            // the forward corners a second time.
            walker.restart();
            // A fan has at most nb_polygons() corners, so this bound is enough for a correct walk
            // and still ends the loop if a walker went round forever.
            for( index_t guard = 0; guard <= s.nb_polygons(); guard++ )
            {
                const auto step = forward ? walker.forward() : walker.backward();
                if( step != Walker::Step::next )
                {
                    ends[forward ? 0 : 1] = static_cast< int >( step );
                    break;
                }
                // The start corner is already in the list, so a corner is added only after a step
                // that reached a new one.
                corners.push_back( walker.corner() );
            }
        }
        return { corners, ends };
    }

    // From any corner, forward then backward: every triangle of the fan
    // once, closed around an inner vertex, on the border both ways
    // otherwise; the triangle path reads as the general one.
    TEST( SurfaceMesh, FanWalkerGoesBothWaysFromAnyCorner )
    {
        using Step = quarn::FanWalker< 3 >::Step;
        // The bowtie does not fit here: a walk stays within one fan, so from vertex 0 it would
        // meet one triangle where the scan finds two.
        for( const auto& s : { octahedron(), grid() } )
        {
            for( index_t v = 0; v < s.nb_vertices(); v++ )
            {
                for( const auto& start : s.polygons_around_vertex( v ) )
                {
                    SCOPED_TRACE( std::to_string( v ) + " from " + std::to_string( start.polygon ) );
                    const auto general = walk_both_ways< false >( s, v, start );
                    // Compares the order of the corners as well as the two ends, so both template
                    // paths must take the same steps.
                    EXPECT_EQ( general, walk_both_ways< true >( s, v, start ) );
                    std::set< index_t > met;
                    for( const auto& corner : general.first )
                    {
                        EXPECT_EQ( s.polygon_vertex( corner ), v );
                        // insert() reports false for a polygon already met, which catches a walk
                        // that passes the same triangle twice.
                        EXPECT_TRUE( met.insert( corner.polygon ).second );
                    }
                    EXPECT_EQ( met, polygons_by_scan( s, v ) );
                    const auto end = static_cast< int >(
                        s.is_vertex_on_border( v ) ? Step::border : Step::closed );
                    EXPECT_EQ( general.second, ( std::array< int, 2 >{ { end, end } } ) );
                }
            }
        }
    }

    TEST( SurfaceMesh, BordersAndManifoldness )
    {
        const auto g = grid();
        for( index_t v = 0; v < 9; v++ )
        {
            EXPECT_EQ( g.is_vertex_on_border( v ), v != 4 ) << v;
            EXPECT_TRUE( g.is_vertex_manifold( v ) );
        }
        const auto o = octahedron();
        EXPECT_FALSE( o.is_vertex_on_border( 0 ) );
        const auto b = bowtie();
        EXPECT_FALSE( b.is_vertex_manifold( 0 ) );
        // One fan for each triangle, since no edge at vertex 0 is shared.
        EXPECT_EQ( b.vertex_fans( 0 ).size(), 2u );
        EXPECT_TRUE( b.is_vertex_manifold( 1 ) );
    }

    TEST( SurfaceMesh, NonManifoldEdgeHasNoAdjacency )
    {
        // Three triangles on the edge 0-1.
        const auto s = make(
            { 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1 },
            { 0, 1, 2, 1, 0, 3, 0, 1, 4 } );
        EXPECT_EQ( s.check_integrity(), "" );
        for( index_t p = 0; p < 3; p++ )
        {
            EXPECT_TRUE( s.is_polygon_on_border( p ) );
        }
        // With no adjacency across 0-1, each triangle forms its own fan at vertex 0. The query
        // below must still gather all three fans, not just the first.
        EXPECT_FALSE( s.is_vertex_manifold( 0 ) );
        EXPECT_EQ( polygons_of( s, 0 ), ( std::set< index_t >{ 0, 1, 2 } ) );
    }

    TEST( SurfaceMesh, NormalsAndEdges )
    {
        const auto g = grid();
        const auto normal = g.polygon_vertex_normal( 4 );
        ASSERT_TRUE( normal );
        // The grid lies in the plane z = 0 and its triangles turn counter-clockwise seen from
        // above, so the normal is +z.
        EXPECT_NEAR( normal->value( 2 ), 1, 1e-12 );

        // Edges exist only on request: asking for them before enable_edges() throws. The surface
        // is const here, so enabling them is possible on a const surface too.
        EXPECT_THROW( g.edges(), quarn::CorvaneException );
        g.enable_edges();
        // 6 horizontal, 6 vertical and 4 diagonal edges.
        EXPECT_EQ( g.edges().nb_edges(), 16u );
        EXPECT_EQ( g.check_integrity(), "" );
        const auto e = g.edge_from_vertices( 4, 8 );
        ASSERT_NE( e, NO_ID );
        auto vertices = g.edges().edge_vertices( e );
        // Sorted because the order of the two ends is not part of what is checked.
        std::sort( vertices.begin(), vertices.end() );
        EXPECT_EQ( vertices, ( std::array< index_t, 2 >{ 4, 8 } ) );
        EXPECT_NEAR( g.edge_length( vertices ), std::sqrt( 2. ), 1e-15 );
        // Both vertices exist, but no triangle side joins these opposite corners of the grid.
        EXPECT_EQ( g.edge_from_vertices( 0, 8 ), NO_ID );
        g.disable_edges();
        EXPECT_FALSE( g.are_edges_enabled() );

        const auto o = octahedron();
        o.enable_edges();
        // 8 triangles have 24 sides, and on a closed surface two sides make one edge.
        EXPECT_EQ( o.edges().nb_edges(), 12u );
    }

    TEST( SurfaceMesh, LargeSurfacesNumberEdgesAsFirstMet )
    {
        // A grid of 400 x 400 vertices (past one thread's share of sides),
        // its vertices numbered in a scattered order so that each edge joins
        // vertices of distant ranges, with a fin of two more triangles on
        // one of its edges: that edge is shared by four.
        constexpr index_t n = 400;
        // 7919 has no factor in common with 160000, so this is a permutation: no two grid
        // positions get the same vertex. The largest product, 159999 * 7919 = 1267032081, fits in
        // 32 bits.
        const auto scattered = []( index_t v ) { return ( v * 7919 ) % ( n * n ); };
        // The two extra points are the tips of the fin. All values start at zero, so the grid's z
        // coordinates need no assignment.
        std::vector< double > points( 3 * ( n * n + 2 ) );
        for( index_t j = 0; j < n; j++ )
        {
            for( index_t i = 0; i < n; i++ )
            {
                const auto v = scattered( j * n + i );
                points[3 * v] = i;
                points[3 * v + 1] = j;
            }
        }
        std::vector< index_t > triangles;
        for( index_t j = 0; j + 1 < n; j++ )
        {
            for( index_t i = 0; i + 1 < n; i++ )
            {
                const auto a = scattered( j * n + i );
                const auto b = scattered( j * n + i + 1 );
                const auto c = scattered( ( j + 1 ) * n + i );
                const auto d = scattered( ( j + 1 ) * n + i + 1 );
                // Both triangles use the diagonal a-d, which the fin below relies on.
                triangles.insert( triangles.end(), { a, b, d, a, d, c } );
            }
        }
        // Column 3 of row 200 and column 4 of row 201 are the ends of one cell's diagonal, an edge
        // that already has two triangles.
        const auto fin_a = scattered( 200 * n + 3 );
        const auto fin_b = scattered( 201 * n + 4 );
        // These are the z coordinates of vertices n * n and n * n + 1, giving tips at (0, 0, 1)
        // and (0, 0, -1).
        points[3 * n * n + 2] = 1;
        points[3 * n * n + 5] = -1;
        triangles.insert( triangles.end(), { fin_a, fin_b, n * n, fin_b, fin_a, n * n + 1 } );
        const auto g = make( points, triangles );
        g.enable_edges();
        // Edges numbered as first met in polygon order; sides adjacent
        // when they alone join their vertices.
        std::map< std::pair< index_t, index_t >, std::pair< index_t, index_t > > met;
        for( index_t p = 0; p < g.nb_polygons(); p++ )
        {
            for( quarn::local_index_t e = 0; e < 3; e++ )
            {
                const auto v = g.polygon_edge_vertices( { p, e } );
                // The key is the sorted vertex pair, so both directions of a side find the same
                // entry. The map's size is read before the insertion, so a new edge gets the next
                // free number; for a known edge, emplace() changes nothing and the first number
                // stays.
                auto& entry = met.emplace( std::minmax( v[0], v[1] ),
                                     std::make_pair( static_cast< index_t >( met.size() ), 0u ) )
                                  .first->second;
                entry.second++;
            }
        }
        for( index_t p = 0; p < g.nb_polygons(); p++ )
        {
            for( quarn::local_index_t e = 0; e < 3; e++ )
            {
                const auto v = g.polygon_edge_vertices( { p, e } );
                const auto& entry = met.at( std::minmax( v[0], v[1] ) );
                ASSERT_EQ( g.polygon_edge( { p, e } ), entry.first ) << p << " " << e;
                // A count of 1 is a border and the fin's edge has 4; neither may have a neighbour.
                // Only exactly two sides are adjacent.
                ASSERT_EQ( g.polygon_adjacent( { p, e } ) != NO_ID, entry.second == 2 )
                    << p << " " << e;
            }
        }
        EXPECT_EQ( met.at( std::minmax( fin_a, fin_b ) ).second, 4u );
        EXPECT_EQ( g.edges().nb_edges(), met.size() );
        EXPECT_EQ( g.check_integrity(), "" );
    }

    TEST( SurfaceMesh, MovedFromSurfaceIsEmpty )
    {
        auto g = grid();
        g.enable_edges();
        const Surface moved = std::move( g );
        EXPECT_EQ( moved.nb_polygons(), 8u );
        EXPECT_EQ( moved.check_integrity(), "" );
        // Reading g after the move is intended: the source must be a valid, empty surface with its
        // edges switched off.
        EXPECT_EQ( g.nb_vertices(), 0u );
        EXPECT_EQ( g.nb_polygons(), 0u );
        EXPECT_FALSE( g.are_edges_enabled() );
        EXPECT_EQ( g.check_integrity(), "" );
    }

    TEST( SurfaceMesh, BuildingChecksEveryTriangle )
    {
        // The message is a fragment searched for anywhere in the exception's text, so the wording
        // around it is free to change.
        struct Case
        {
            std::vector< double > points;
            std::vector< index_t > triangles;
            const char* message;
        };
        const std::vector< Case > cases{
            { { 0, 0, 0, 1, 0, 0, 0, 1, 0 }, { 0, 1, 2, 0, 1, 3 },
                "Triangle 1: vertex index 3 is out of range (3 vertices)" },
            { { 0, 0, 0, 1, 0, 0, 0, 1, 0 }, { 0, 1, 1 },
                "Triangle 0 uses vertex 1 twice" },
            { { 0, 0, 0, 1, 0 }, {}, "5 coordinates" },
            { { 0, 0, 0 }, { 0, 0 }, "not a multiple of 3" },
        };
        for( const auto& c : cases )
        {
            SCOPED_TRACE( c.message );
            try
            {
                make( c.points, c.triangles );
                FAIL();
            }
            catch( const quarn::CorvaneException& e )
            {
                EXPECT_NE( std::string( e.what() ).find( c.message ),
                    std::string::npos )
                    << e.what();
            }
        }
        Surface s;
        auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( s );
        builder->create_vertices( 4 );
        const std::vector< index_t > quad{ 0, 1, 2, 3 };
        // All four vertices exist, so it is the number of corners that a triangulated surface
        // refuses.
        EXPECT_THROW( builder->create_polygon( quad ), quarn::CorvaneException );
    }

    TEST( SurfaceMesh, DeletionMovesAttributes )
    {
        auto g = grid();
        g.enable_edges();
        auto ids = g.vertex_attribute_manager()
                       .find_or_create_attribute< quarn::VariableAttribute,
                           index_t >( "id", NO_ID );
        for( index_t v = 0; v < g.nb_vertices(); v++ )
        {
            // Each element carries its old number, so after the deletions the attribute tells
            // which element now sits at a given index.
            ids->set_value( v, v );
        }
        auto polygon_ids =
            g.polygon_attribute_manager()
                .find_or_create_attribute< quarn::VariableAttribute, index_t >(
                    "id", NO_ID );
        for( index_t p = 0; p < g.nb_polygons(); p++ )
        {
            polygon_ids->set_value( p, p );
        }
        auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( g );
        // Remove the two triangles at vertex 2, then the isolated vertex 2.
        std::vector< bool > remove( g.nb_polygons(), false );
        // Triangle 2 (1 2 5) is the only one that uses vertex 2, so removing it leaves that vertex
        // isolated. delete_isolated_vertices() must come after it to find anything.
        remove[2] = true;
        const auto polygon_map = builder->delete_polygons( remove );
        EXPECT_EQ( polygon_map[2], NO_ID );
        // The maps go from old to new index, with NO_ID for what was removed; later elements close
        // the gap, so 3 becomes 2.
        EXPECT_EQ( polygon_map[3], 2u );
        const auto vertex_map = builder->delete_isolated_vertices();
        EXPECT_EQ( vertex_map[2], NO_ID );
        EXPECT_EQ( g.nb_vertices(), 8u );
        EXPECT_EQ( g.nb_polygons(), 7u );
        EXPECT_EQ( g.check_integrity(), "" );
        for( index_t v = 0; v < g.nb_vertices(); v++ )
        {
            // ids gives the old number of the vertex now at v, and the map must lead from there
            // back to v.
            EXPECT_EQ( vertex_map[ids->value( v )], v );
        }
        for( index_t p = 0; p < g.nb_polygons(); p++ )
        {
            EXPECT_EQ( polygon_map[polygon_ids->value( p )], p );
        }
    }
} // namespace

namespace
{
    // Two triangles stored apart (0 1 2 and 3 4 5), sharing two positions,
    // and a third one whose corner 6 shares a position with 1 but carries
    // another texture coordinate (a seam).
    TEST( SurfaceMesh, WeldJoinsOnlyWhatDiffersInNothing )
    {
        auto surface = make( { 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
                                 2, 0, 0, 2, 1, 0 },
            { 0, 1, 2, 3, 4, 5, 6, 7, 8 } );
        using UV = std::array< double, 2 >;
        auto uv = surface.vertex_attribute_manager()
                      .find_or_create_attribute< quarn::VariableAttribute, UV >(
                          "texcoord", UV{ { 0, 0 } } );
        for( index_t v = 0; v < 9; v++ )
        {
            const auto& p = surface.point( v );
            // The coordinate depends on the position alone, so vertices at the same place agree
            // until 6 is changed: 1, 3 and 6 all get (0.5, 0).
            uv->set_value( v, UV{ { p.value( 0 ) / 2, p.value( 1 ) } } );
        }
        uv->set_value( 6, UV{ { 0.9, 0 } } );
        auto id = surface.polygon_attribute_manager()
                      .find_or_create_attribute< quarn::VariableAttribute, int >( "id", -1 );
        for( index_t t = 0; t < 3; t++ )
        {
            id->set_value( t, static_cast< int >( t ) );
        }

        // 3 joins 1 and 5 joins 2. Vertex 6 has the same position as 1 but 0.9 instead of 0.5, so
        // it stays, and 9 vertices become 7.
        EXPECT_EQ( quarn::weld_identical_vertices( surface ), 2u );
        EXPECT_EQ( surface.nb_vertices(), 7u );
        ASSERT_EQ( surface.nb_polygons(), 3u );
        EXPECT_EQ( surface.check_integrity(), "" );
        // The first two triangles now share an edge; the seam stays open.
        EXPECT_EQ( surface.polygon_adjacent( { 0, 1 } ), 1u );
        EXPECT_TRUE( surface.is_vertex_on_border( surface.triangle_vertices( 2 )[0] ) );
        const auto welded_uv =
            surface.vertex_attribute_manager()
                .find_attribute< quarn::VariableAttribute< UV > >( "texcoord" );
        ASSERT_TRUE( welded_uv );
        // Vertices were renumbered, so the seam's vertex is reached through its triangle and not
        // by its old index 6.
        EXPECT_EQ( welded_uv->value( surface.triangle_vertices( 2 )[0] )[0], 0.9 );
        const auto ids = surface.polygon_attribute_manager()
                             .find_attribute< quarn::VariableAttribute< int > >( "id" );
        ASSERT_TRUE( ids );
        EXPECT_EQ( ids->value( 2 ), 2 );
        // Nothing left to join.
        EXPECT_EQ( quarn::weld_identical_vertices( surface ), 0u );
        EXPECT_EQ( surface.nb_vertices(), 7u );
    }
} // namespace
