/*
 * Collapses edges on closed and open surfaces and checks that the connectivity stays sound and
 * that clean() renumbers it consistently. While collapses run, the triangles still active are
 * copied into a fresh surface whose adjacencies are compared with those of the edited one. That
 * copy is then reduced to its Euler characteristic and border count, which must match the values
 * taken before the first collapse. Normals, corners and counts are also recorded up front, indexed
 * by the ids that hold until clean(). Afterwards, ids stored as attributes show whether values and
 * mappings agree on where each element went.
 */
#include <functional>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include <corvane/basic/attribute.hpp>

#include "surface_fixtures.hpp"

namespace quarn
{
    namespace
    {
        using test::TriangleSoup;

        /// What stays constant through valid collapses.
        struct Topology
        {
            // V - E + F, kept signed because it may be negative: a closed surface of genus 2 has
            // -2.
            long long euler{ 0 };
            // Needed beside chi, which alone cannot tell a torus from a flat ring: both have 0,
            // but the torus has no border and the ring has two.
            index_t borders{ 0 };
            bool operator==( const Topology& other ) const
            {
                return euler == other.euler && borders == other.borders;
            }
        };

        // Lets a failed EXPECT_EQ print both topologies in readable form.
        std::ostream& operator<<( std::ostream& out, const Topology& topology )
        {
            return out << "chi " << topology.euler << ", " << topology.borders
                       << " borders";
        }

        /// Euler characteristic and border cycles of a clean oriented
        /// 2-manifold; a failure when it is not one.
        Topology manifold_topology( const TriangulatedSurface< 3 >& surface )
        {
            // Maps a border vertex to the one that follows it along the border. One slot per
            // vertex is enough because, on an oriented manifold, a single border side leaves each
            // border vertex.
            std::vector< index_t > next_on_border( surface.nb_vertices(), NO_ID );
            index_t used = 0;
            for( index_t v = 0; v < surface.nb_vertices(); v++ )
            {
                EXPECT_TRUE( surface.is_vertex_manifold( v ) ) << "vertex " << v;
                // Each vertex without triangles would raise chi by one, so only those in use count
                // towards V.
                used += !surface.is_vertex_isolated( v );
            }
            index_t nb_border_sides = 0;
            for( index_t p = 0; p < surface.nb_polygons(); p++ )
            {
                for( local_index_t e = 0; e < 3; e++ )
                {
                    if( surface.is_edge_on_border( { p, e } ) )
                    {
                        const auto v = surface.polygon_edge_vertices( { p, e } );
                        // A slot already filled means that two border sides leave this vertex, so
                        // two stretches of border touch there. The check does not stop the run:
                        // the later side overwrites the earlier one.
                        EXPECT_EQ( next_on_border[v[0]], NO_ID ) << "border pinch at " << v[0];
                        next_on_border[v[0]] = v[1];
                        nb_border_sides++;
                    }
                }
            }
            Topology result;
            // Every side is shared by two triangles except border sides.
            const auto nb_edges = ( 3 * surface.nb_polygons() + nb_border_sides ) / 2;
            // For a square made of two triangles, 6 sides with 4 on the border give (6 + 4) / 2 =
            // 5 edges. Chi uses this derived count, so the surface's own edge list is compared
            // here to catch leftover or duplicate edges.
            EXPECT_EQ( surface.edges().nb_edges(), nb_edges );
            // The cast comes first so that the whole sum runs in long long, V - E being negative
            // as a rule. The same square gives 4 - 5 + 2 = 1, the value of a disc.
            result.euler = static_cast< long long >( used ) - nb_edges
                           + surface.nb_polygons();
            for( index_t v = 0; v < surface.nb_vertices(); v++ )
            {
                if( next_on_border[v] == NO_ID )
                {
                    continue;
                }
                result.borders++;
                // Walks one border and clears it on the way, so its other vertices are skipped by
                // the outer loop. With 0 -> 1 -> 2 -> 0, starting at 0 clears all three slots and
                // ends back at 0, whose slot is now empty. Every step clears a slot, so the walk
                // ends even after a pinch was reported.
                for( auto w = v; next_on_border[w] != NO_ID; )
                {
                    const auto next = next_on_border[w];
                    next_on_border[w] = NO_ID;
                    w = next;
                }
            }
            return result;
        }

        /// Rebuilds the active part of a surface being edited from scratch and
        /// checks that the edited connectivity agrees with it: same
        /// adjacencies, edges matching their sides, fans reaching every
        /// corner, no degenerate or flipped triangle (against the normals
        /// before any collapse).
        Topology check_active_part( const TriangulatedSurface< 3 >& surface,
            const TriangulatedSurfaceModifier< 3 >& modifier,
            const std::vector< Vector< 3 > >& original_normals )
        {
            // The copy is numbered densely: new_vertex and new_polygon lead from the edited
            // surface's ids to the copy's, with NO_ID for what is inactive, and active_polygons
            // leads back.
            TriangleSoup soup;
            std::vector< index_t > new_vertex( surface.nb_vertices(), NO_ID );
            std::vector< index_t > active_polygons;
            std::vector< index_t > new_polygon( surface.nb_polygons(), NO_ID );
            // Counts the active triangles that use each vertex, found without adjacencies, as a
            // reference for the fans checked further down.
            std::vector< index_t > corners( surface.nb_vertices(), 0 );
            for( index_t v = 0; v < surface.nb_vertices(); v++ )
            {
                if( modifier.is_vertex_active( v ) )
                {
                    const auto& p = surface.point( v );
                    new_vertex[v] = soup.add_point( p.value( 0 ), p.value( 1 ), p.value( 2 ) );
                }
            }
            for( index_t p = 0; p < surface.nb_polygons(); p++ )
            {
                if( !modifier.is_polygon_active( p ) )
                {
                    continue;
                }
                const auto v = surface.triangle_vertices( p );
                for( const auto w : v )
                {
                    // An inactive corner has no number in the copy, so the soup would receive
                    // NO_ID as a vertex. The failure recorded here keeps such a soup from being
                    // built.
                    EXPECT_TRUE( modifier.is_vertex_active( w ) ) << "triangle " << p;
                    corners[w]++;
                }
                // Taken before the push, so it is the position the triangle is about to get both
                // in active_polygons and in the soup.
                new_polygon[p] = static_cast< index_t >( active_polygons.size() );
                active_polygons.push_back( p );
                soup.add_triangle( new_vertex[v[0]], new_vertex[v[1]], new_vertex[v[2]] );
                const auto normal = surface.triangle( p ).normal();
                EXPECT_TRUE( normal ) << "degenerate triangle " << p;
                // A triangle that was degenerate from the start has no direction to compare with
                // and skips the flip test.
                if( normal && original_normals[p].length2() > 0 )
                {
                    // A positive dot product means less than 90 degrees from the starting normal.
                    // The reference is never updated, so small turns over many collapses add up
                    // against the same limit.
                    EXPECT_GT( normal->dot( original_normals[p] ), 0. )
                        << "flipped triangle " << p;
                }
            }
            // HasFailure() looks at the whole running test, earlier surfaces included. The empty
            // result may happen to equal the expected topology, as for a torus, but the test has
            // failed by then anyway.
            if( testing::Test::HasFailure() )
            {
                return {};
            }
            const auto rebuilt = soup.build_with_edges();
            for( std::size_t i = 0; i < active_polygons.size(); i++ )
            {
                const auto p = active_polygons[i];
                for( local_index_t e = 0; e < 3; e++ )
                {
                    const auto adjacent = surface.polygon_adjacent( { p, e } );
                    const auto expected = rebuilt.polygon_adjacent(
                        { static_cast< index_t >( i ), e } );
                    // The neighbour is translated to the copy's numbering before comparing; NO_ID
                    // is handled apart because it cannot index new_polygon. Side e means the same
                    // in both surfaces, since the corners were added in the same order.
                    EXPECT_EQ( adjacent == NO_ID ? NO_ID : new_polygon[adjacent], expected )
                        << "triangle " << p << " side " << int( e );
                    const auto edge = surface.polygon_edge( { p, e } );
                    EXPECT_TRUE( modifier.is_edge_active( edge ) );
                    // Both pairs are sorted because an edge's vertices need not be listed in the
                    // direction in which this triangle runs along it.
                    auto a = surface.polygon_edge_vertices( { p, e } );
                    auto b = surface.edges().edge_vertices( edge );
                    std::sort( a.begin(), a.end() );
                    std::sort( b.begin(), b.end() );
                    EXPECT_EQ( a, b ) << "triangle " << p << " side " << int( e );
                }
            }
            for( index_t v = 0; v < surface.nb_vertices(); v++ )
            {
                if( modifier.is_vertex_active( v ) )
                {
                    // A fan smaller than the corner count means that some triangles use v but
                    // cannot be reached around it.
                    EXPECT_EQ( surface.polygons_around_vertex( v ).size(), corners[v] )
                        << "fan of vertex " << v;
                    EXPECT_EQ( surface.is_vertex_on_border( v ),
                        rebuilt.is_vertex_on_border( new_vertex[v] ) );
                }
            }
            // The topology is taken from the copy because the edited surface still holds inactive
            // elements, which would distort the counts.
            return manifold_topology( rebuilt );
        }

        // A triangle without a normal keeps its value-initialized vector, which
        // check_active_part() recognises by its length and leaves out of the flip test.
        std::vector< Vector< 3 > > triangle_normals( const TriangulatedSurface< 3 >& surface )
        {
            std::vector< Vector< 3 > > normals( surface.nb_polygons() );
            for( index_t p = 0; p < surface.nb_polygons(); p++ )
            {
                if( const auto normal = surface.triangle( p ).normal() )
                {
                    normals[p] = normal.value();
                }
            }
            return normals;
        }

        struct Named
        {
            std::string name;
            // A function rather than a finished soup, so each surface is built only when its turn
            // comes, under its own trace.
            std::function< TriangleSoup() > make;
            /// Check the whole surface after every k-th collapse.
            index_t every;
        };

        // The shapes differ in what must be preserved: chi is 2 for a sphere, 0 for a torus, 1 for
        // an open grid and 0 with two borders once it has a hole. Small ones are checked after
        // every collapse; the one read from disk only after every 97th, as each check goes over
        // the whole surface.
        std::vector< Named > surfaces()
        {
            return {
                { "sphere", [] { return test::uv_sphere( 12, 16, 1 ); }, 1 },
                { "torus", [] { return test::torus( 24, 12, 3, 1 ); }, 1 },
                { "open grid",
                    [] {
                        return test::height_field(
                            12, 12,
                            []( double x, double y ) { return 0.1 * std::sin( 4 * x ) * y; },
                            []( index_t, index_t ) { return false; } );
                    },
                    1 },
                { "grid with a hole",
                    [] {
                        return test::height_field(
                            12, 12, []( double, double ) { return 0.; },
                            []( index_t i, index_t j ) {
                                // Selects 4 x 2 = 8 cells away from the outer rim. A hole touching
                                // the rim at a vertex would be a border pinch, which
                                // manifold_topology() reports.
                                return i >= 4 && i < 8 && j >= 5 && j < 7;
                            } );
                    },
                    1 },
                { "two components",
                    [] {
                        // Chi adds up over components, here 2 + 0 = 2.
                        auto soup = test::uv_sphere( 8, 12, 1 );
                        test::append( soup, test::torus( 16, 8, 3, 1 ), 10 );
                        return soup;
                    },
                    1 },
                { "fandisk",
                    [] { return test::read_off( QUARN_DATA_DIR "/fandisk.off" ); }, 97 },
            };
        }

        TEST( SimplifyProperty, EveryValidCollapseKeepsASoundSurface )
        {
            for( const auto& named : surfaces() )
            {
                SCOPED_TRACE( named.name );
                auto surface = named.make().build_with_edges();
                // An empty surface would have nothing to collapse and nothing to check.
                ASSERT_GT( surface.nb_polygons(), 0u );
                auto builder = TriangulatedSurfaceBuilder< 3 >::create( surface );
                TriangulatedSurfaceModifier< 3 > modifier( surface, *builder );
                // The mechanics under test, as far as the local rules go.
                modifier.set_limits( CollapseLimits::unbounded() );
                // Must be taken before the first collapse. Triangles keep their ids until clean(),
                // so normals[p] still belongs to triangle p in every later check.
                const auto normals = triangle_normals( surface );
                const auto before = manifold_topology( surface );
                const auto nb_before = surface.nb_polygons();

                // Values that must follow their elements through clean().
                auto vertex_ids = surface.vertex_attribute_manager()
                                      .find_or_create_attribute< VariableAttribute, index_t >(
                                          "id", NO_ID );
                auto polygon_ids = surface.polygon_attribute_manager()
                                       .find_or_create_attribute< VariableAttribute, index_t >(
                                           "id", NO_ID );
                auto edge_ids = surface.edges()
                                    .edge_attribute_manager()
                                    .find_or_create_attribute< VariableAttribute, index_t >(
                                        "id", NO_ID );
                // Each element stores its own index. After clean(), the value found at an
                // element's new place must therefore be its old index.
                for( index_t v = 0; v < surface.nb_vertices(); v++ )
                {
                    vertex_ids->set_value( v, v );
                }
                for( index_t p = 0; p < surface.nb_polygons(); p++ )
                {
                    polygon_ids->set_value( p, p );
                }
                for( index_t e = 0; e < surface.edges().nb_edges(); e++ )
                {
                    edge_ids->set_value( e, e );
                }
                // A copy, because collapses replace corners in the surface's own triangles.
                std::vector< std::array< index_t, 3 > > original_triangles;
                for( index_t p = 0; p < surface.nb_polygons(); p++ )
                {
                    original_triangles.push_back( surface.triangle_vertices( p ) );
                }

                const auto nb_collapses = test::collapse_all(
                    surface, modifier, [&]( index_t count, const auto& ) {
                        // Once something has failed, later checks are skipped, so the output shows
                        // the first broken state instead of repeating it after each collapse.
                        if( count % named.every == 0 && !testing::Test::HasFailure() )
                        {
                            EXPECT_EQ( check_active_part( surface, modifier, normals ), before )
                                << "after " << count << " collapses";
                        }
                    } );
                // Leaves the whole test, remaining surfaces included, before clean() and the
                // mapping checks work on a broken surface.
                ASSERT_FALSE( testing::Test::HasFailure() );
                // Covers the collapses since the last periodic check: with 200 collapses and every
                // = 97, checks ran after 97 and 194, and the last 6 are seen only here.
                EXPECT_EQ( check_active_part( surface, modifier, normals ), before );
                EXPECT_GT( nb_collapses, 0u );

                // From here on ids are new ones, and the mappings lead from old to new with NO_ID
                // for removed elements. Checks that use normals or the old ids have to come before
                // this call.
                const auto mappings = modifier.clean();
                EXPECT_EQ( surface.check_integrity(), "" );
                // Measured on the surface itself this time: with the inactive elements gone, no
                // copy is needed.
                EXPECT_EQ( manifold_topology( surface ), before );
                const auto& vertex_map = mappings.vertices;
                const auto& polygon_map = mappings.polygons;
                const auto& edge_map = mappings.edges;
                EXPECT_LT( surface.nb_polygons(), nb_before );
                // Each collapse removes exactly one vertex. The map keeps one entry per old
                // vertex, so 100 entries and 40 collapses must leave 60 vertices.
                EXPECT_EQ( vertex_map.size() - surface.nb_vertices(), nb_collapses );
                for( index_t v = 0; v < vertex_map.size(); v++ )
                {
                    if( vertex_map[v] != NO_ID )
                    {
                        // If vertex 7 moved to place 5, the value at 5 must be 7.
                        EXPECT_EQ( vertex_ids->value( vertex_map[v] ), v );
                    }
                }
                for( index_t p = 0; p < polygon_map.size(); p++ )
                {
                    if( polygon_map[p] == NO_ID )
                    {
                        continue;
                    }
                    EXPECT_EQ( polygon_ids->value( polygon_map[p] ), p );
                    // A surviving triangle keeps its corners, with the
                    // vertices that were merged into others replaced.
                    const auto now = surface.triangle_vertices( polygon_map[p] );
                    for( local_index_t c = 0; c < 3; c++ )
                    {
                        const auto old = original_triangles[p][c];
                        // Corners are compared place by place, so a rotated triangle fails too. If
                        // (3, 8, 9) survives while 8 was merged away, only its first and third
                        // corners are compared: the map has no new id for 8.
                        if( vertex_map[old] != NO_ID )
                        {
                            EXPECT_EQ( now[c], vertex_map[old] );
                        }
                    }
                }
                for( index_t e = 0; e < edge_map.size(); e++ )
                {
                    if( edge_map[e] != NO_ID )
                    {
                        EXPECT_EQ( edge_ids->value( edge_map[e] ), e );
                    }
                }
                // The surviving entries of the map must account for every remaining edge, so none
                // is left without an old counterpart.
                EXPECT_EQ( surface.edges().nb_edges(),
                    static_cast< index_t >( std::count_if( edge_map.begin(), edge_map.end(),
                        []( index_t e ) { return e != NO_ID; } ) ) );
                // A second clean has nothing left to remove.
                const auto again = modifier.clean();
                EXPECT_EQ( std::count( again.polygons.begin(),
                               again.polygons.end(), NO_ID ),
                    0 );
            }
        }
    } // namespace
} // namespace quarn
