/*
 * Tests that edge collapses on a triangulated surface remove and merge the right elements, refuse
 * what would damage the surface, and leave a sound one after cleaning. A test describes its
 * triangles in a TriangleSoup, spoils that soup where a defect is wanted, and hands it to Edited,
 * which builds the surface with edges, its builder and the modifier. Collapses go through the
 * modifier, and their effects are read back from the surface it shares. Between a collapse and
 * clean(), removed elements keep their indices and are merely inactive; clean() renumbers, so
 * indices taken earlier must go through its mappings.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include <corvane/basic/attribute.hpp>

#include <quarn/modifier_surface/registration.hpp>

#include "surface_fixtures.hpp"

namespace quarn
{
    namespace
    {
        using test::TriangleSoup;

        // Turns an expected exception into text so that a test can compare its wording. The
        // message is copied into the returned string before the exception object goes away. An
        // action that ends normally gives a fixed sentence, so a comparison with the expected
        // message fails with a readable difference. Exceptions of unrelated types pass through and
        // fail the test in GoogleTest.
        template < typename Action >
        std::string thrown_message( Action action )
        {
            try
            {
                action();
            }
            catch( const CorvaneException& error )
            {
                return error.what();
            }
            return "nothing thrown";
        }

        // Holds a surface together with the two objects that edit it. Members are initialised in
        // the order of their declaration, whatever the initialiser list says: the builder is
        // created from the finished surface and the modifier needs both, so reordering the fields
        // would use objects not yet constructed.
        struct Edited
        {
            explicit Edited( const TriangleSoup& soup )
                : surface( soup.build_with_edges() ),
                  builder( TriangulatedSurfaceBuilder< 3 >::create( surface ) ),
                  modifier( surface, *builder )
            {
            }
            // Looks an edge up by its two vertices, since the tests know vertex numbers from the
            // grid formula but not how edges are numbered.
            index_t edge( index_t a, index_t b ) const
            {
                return surface.edge_from_vertices( a, b );
            }
            TriangulatedSurface< 3 > surface;
            std::unique_ptr< TriangulatedSurfaceBuilder< 3 > > builder;
            TriangulatedSurfaceModifier< 3 > modifier;
        };

        // A flat 4 x 4 grid; vertex (i, j) is 5 j + i.
        //
        //  10 -- 11 -- 12        collapsing 6-7 onto 7: the triangles
        //   |   / |   / |        1 7 6 and 6 7 12 vanish, 6 goes, 6-1
        //   | /   | /   |        merges into 7-1 and 6-12 into 7-12
        //   5 --- 6 --- 7
        //   |   / |   / |
        //   | /   | /   |
        //   0 --- 1 --- 2
        TEST( SurfaceModifier, CollapseMarksWhatDisappearsAndKeepsIndices )
        {
            Edited edited( test::flat_grid( 4, 4 ) );
            auto& surface = edited.surface;
            // Counts, edge indices and the position of 7 are taken before the collapse: afterwards
            // 6 is gone and 6-11 can no longer be found under those ends.
            const auto nb_vertices = surface.nb_vertices();
            const auto nb_polygons = surface.nb_polygons();
            const auto nb_edges = surface.edges().nb_edges();
            const auto edge = edited.edge( 6, 7 );
            const auto merged_low = edited.edge( 6, 1 );
            const auto merged_high = edited.edge( 6, 12 );
            const auto kept_low = edited.edge( 7, 1 );
            const auto kept_high = edited.edge( 7, 12 );
            const auto moved = edited.edge( 6, 11 );
            const auto p7 = surface.point( 7 );

            const auto info = edited.modifier.collapse_edge( edge, 7 );
            EXPECT_EQ( info.remaining_vertex, 7u );
            EXPECT_EQ( info.removed_vertex, 6u );
            EXPECT_EQ( surface.point( 7 ), p7 );
            // The totals still include the removed elements, which is what lets a caller go on
            // using the indices it holds until clean().
            EXPECT_EQ( surface.nb_vertices(), nb_vertices );
            EXPECT_EQ( surface.nb_polygons(), nb_polygons );
            EXPECT_EQ( surface.edges().nb_edges(), nb_edges );

            for( const auto e : { edge, merged_low, merged_high } )
            {
                EXPECT_FALSE( edited.modifier.is_edge_active( e ) );
                // The free function receives the surface but not the modifier, so a removed edge
                // has to be recognisable from the surface itself.
                EXPECT_FALSE( is_collapse_edge_valid< 3 >( surface, e, p7 ) );
            }
            for( const auto e : { kept_low, kept_high, moved } )
            {
                EXPECT_TRUE( edited.modifier.is_edge_active( e ) );
            }
            EXPECT_FALSE( edited.modifier.is_vertex_active( 6 ) );
            EXPECT_TRUE( edited.modifier.is_vertex_active( 7 ) );
            // 6-11 now joins 7 and 11.
            auto ends = surface.edges().edge_vertices( moved );
            EXPECT_EQ( std::set< index_t >( ends.begin(), ends.end() ),
                ( std::set< index_t >{ 7, 11 } ) );
            index_t inactive = 0;
            for( index_t p = 0; p < nb_polygons; p++ )
            {
                // The negated bool adds 1 for an inactive triangle; the two triangles on either
                // side of 6-7 give 2.
                inactive += !edited.modifier.is_polygon_active( p );
            }
            EXPECT_EQ( inactive, 2u );

            // Every edge around 7, once, with its other end.
            std::set< index_t > reported;
            for( const auto& update : info.edges_to_update )
            {
                // insert() returns false in second for an edge already seen, so a duplicate is
                // caught here; the size comparison below would not show it.
                EXPECT_TRUE( reported.insert( update.edge ).second );
                EXPECT_TRUE( edited.modifier.is_edge_active( update.edge ) );
                ends = surface.edges().edge_vertices( update.edge );
                EXPECT_EQ( std::set< index_t >( ends.begin(), ends.end() ),
                    ( std::set< index_t >{ 7, update.vertex } ) );
            }
            EXPECT_EQ( reported.size(), surface.vertices_around_vertex( 7 ).size() );
            // 7 had the neighbours 1, 2, 6, 8, 12 and 13. Losing 6 leaves five, and 6 brings in 0,
            // 5 and 11, the neighbours that 7 did not have: 5 + 3 = 8.
            EXPECT_EQ( reported.size(), 8u );

            // The mappings lead from old indices to new ones. Removing 6 closes the gap: 5 stays
            // 5, 6 maps to NO_ID and 7 moves down to 6.
            const auto mappings = edited.modifier.clean();
            EXPECT_EQ( surface.check_integrity(), "" );
            const auto& vertices = mappings.vertices;
            EXPECT_EQ( vertices[5], 5u );
            EXPECT_EQ( vertices[6], NO_ID );
            EXPECT_EQ( vertices[7], 6u );
            EXPECT_EQ( surface.nb_vertices(), nb_vertices - 1 );
            EXPECT_EQ( surface.nb_polygons(), nb_polygons - 2 );
            EXPECT_EQ( surface.edges().nb_edges(), nb_edges - 3 );
            EXPECT_EQ( mappings.edges[edge], NO_ID );
            // With three edges fewer, the last index is nb_edges - 4 and nb_edges - 3 is the first
            // past the end. Asking for both shows that the modifier follows the shortened
            // numbering after clean().
            EXPECT_TRUE( edited.modifier.is_edge_active( nb_edges - 4 ) );
            EXPECT_FALSE( edited.modifier.is_edge_active( nb_edges - 3 ) );
        }

        TEST( SurfaceModifier, TheNamedVertexRemains )
        {
            // Given a point, it moves there: the second end as well as the
            // first.
            for( const index_t end : { 0, 1 } )
            {
                // Rebuilt for each end, because the collapse removes the very edge that the next
                // pass needs.
                Edited edited( test::flat_grid( 4, 4 ) );
                const auto edge = edited.edge( 6, 7 );
                const auto kept = edited.surface.edges().edge_vertices( edge )[end];
                const Point< 3 > middle{ { 0.375, 0.25, 0 } };
                const auto info = edited.modifier.collapse_edge( edge, kept, middle );
                EXPECT_EQ( info.remaining_vertex, kept );
                // The ends are 6 and 7, which add up to 13, so subtracting the kept one gives the
                // other: 13 - 7 = 6.
                EXPECT_EQ( info.removed_vertex, 13 - kept );
                EXPECT_EQ( edited.surface.point( kept ), middle );
            }

            // Without one, it stays in place, even when both ends share
            // their position.
            TriangleSoup soup = test::flat_grid( 4, 4 );
            // The soup stores three numbers per point, so point 7 starts at index 21. Copying x
            // and y is enough to put it on point 6, as z is the same all over a flat grid.
            soup.coordinates[3 * 7] = soup.coordinates[3 * 6];
            soup.coordinates[3 * 7 + 1] = soup.coordinates[3 * 6 + 1];
            Edited twin( soup );
            const auto zero = twin.edge( 6, 7 );
            // Position cannot tell the two ends apart here, so the vertex passed in has to decide.
            // The second end is used because a search by position that stopped at the first match
            // would keep the wrong one.
            const auto second = twin.surface.edges().edge_vertices( zero )[1];
            const auto position = twin.surface.point( second );
            EXPECT_EQ( twin.modifier.collapse_edge( zero, second ).remaining_vertex, second );
            EXPECT_EQ( twin.surface.point( second ), position );
        }

        TEST( SurfaceModifier, RefusedCollapsesThrowAndChangeNothing )
        {
            // A tetrahedron.
            TriangleSoup soup;
            soup.add_point( 0, 0, 0 );
            soup.add_point( 1, 0, 0 );
            soup.add_point( 0, 1, 0 );
            soup.add_point( 0, 0, 1 );
            // Merging 1 into 0 would drop 0 2 1 and 0 1 3 and turn 1 2 3 into 0 2 3. That has the
            // same corners as 2 0 3, so the closed surface would shrink to two triangles lying
            // back to back.
            soup.add_triangle( 0, 2, 1 );
            soup.add_triangle( 0, 1, 3 );
            soup.add_triangle( 1, 2, 3 );
            soup.add_triangle( 2, 0, 3 );
            Edited edited( soup );
            const auto edge = edited.edge( 0, 1 );
            const auto origin = edited.surface.point( 0 );
            const auto name = std::to_string( edge );
            EXPECT_EQ( thrown_message( [&] { edited.modifier.collapse_edge( edge, 0 ); } ),
                "[TriangulatedSurfaceModifier::collapse_edge] Collapsing edge " + name
                    + " would break the surface's topology" );
            EXPECT_EQ( edited.surface.check_integrity(), "" );
            EXPECT_TRUE( edited.modifier.is_edge_active( edge ) );

            const auto nan = std::numeric_limits< double >::quiet_NaN();
            // This edge is also refused for its topology, yet the message names the point: the
            // arguments are checked before the topology.
            EXPECT_EQ( thrown_message( [&] {
                edited.modifier.collapse_edge( edge, 0, Point< 3 >{ { nan, 0, 0 } } );
            } ),
                "[TriangulatedSurfaceModifier::collapse_edge] The point given for "
                "edge "
                    + name + " is not finite" );
            // A tetrahedron has six edges, so 99 is past the end.
            EXPECT_EQ( thrown_message( [&] { edited.modifier.collapse_edge( 99, 0 ); } ),
                "[TriangulatedSurfaceModifier::collapse_edge] Edge 99 is not an "
                "active edge of the surface" );
            EXPECT_EQ( thrown_message( [&] { edited.modifier.collapse_edge( edge, 2 ); } ),
                "[TriangulatedSurfaceModifier::collapse_edge] Vertex 2 is not an end "
                "of edge "
                    + name );
            // The query answers false for a vertex that is not an end, where collapse_edge throws
            // on the same arguments.
            EXPECT_FALSE( edited.modifier.is_collapse_valid( edge, 2 ) );
            EXPECT_NE( thrown_message( [&] {
                is_collapse_edge_valid< 3 >( edited.surface, 99, origin );
            } ).find( "[is_collapse_edge_valid] Edge 99 is out of range" ),
                std::string::npos );

            // Comes after the other checks on this surface because it takes the edges away. The
            // modifier was built while they existed, so it has to notice their absence at the time
            // of the call.
            edited.surface.disable_edges();
            EXPECT_FALSE( edited.modifier.is_edge_active( 0 ) );
            EXPECT_EQ( thrown_message( [&] { edited.modifier.collapse_edge( 0, 0 ); } ),
                "[TriangulatedSurfaceModifier::collapse_edge] Edges are not "
                "enabled" );

            // This surface has the same triangles as the first but is a separate object, so the
            // constructor has to compare identity rather than content.
            auto other = soup.build_with_edges();
            EXPECT_NE( thrown_message( [&] {
                TriangulatedSurfaceModifier< 3 > wrong( other, *edited.builder );
            } ).find( "The builder edits another surface" ),
                std::string::npos );
        }

        // Surfaces with defects: collapses touching the defect are refused,
        // the rest of the surface is still simplified, and clean leaves a
        // sound surface.
        struct Defect
        {
            const char* name;
            std::function< void( TriangleSoup& ) > spoil;
            /// Vertices whose edges may not collapse.
            std::vector< index_t > touched;
        };

        TEST( SurfaceModifier, DefectsAreLeftAloneAndTheRestSimplifies )
        {
            const auto nan = std::numeric_limits< double >::quiet_NaN();
            // On a 10 x 10 grid, vertex (i, j) is 11 j + i; the triangle
            // 24 25 36 lies inside:
            //
            //  35 -- 36 -- 37
            //   |   / |   /
            //   | /   | /
            //  24 -- 25 -- 26
            const std::vector< Defect > defects{
                { "duplicated triangle",
                    []( TriangleSoup& soup ) { soup.add_triangle( 24, 25, 36 ); },
                    { 24, 25, 36 } },
                { "reversed duplicated triangle",
                    []( TriangleSoup& soup ) { soup.add_triangle( 24, 36, 25 ); },
                    { 24, 25, 36 } },
                { "zero-area triangle",
                    []( TriangleSoup& soup ) {
                        // 36 moves to the middle of 24-25.
                        for( index_t c = 0; c < 3; c++ )
                        {
                            // Averaging all three coordinates puts 36 on the line through 24 and
                            // 25, so the corners of triangle 24 25 36 become collinear.
                            soup.coordinates[3 * 36 + c] =
                                0.5 * ( soup.coordinates[3 * 24 + c]
                                        + soup.coordinates[3 * 25 + c] );
                        }
                    },
                    { 24, 25, 36 } },
                { "coincident points",
                    []( TriangleSoup& soup ) {
                        // Putting 36 onto 25 gives their shared edge zero length. That flattens
                        // both triangles on it, 24 25 36 and 25 37 36, which is why 37 is listed
                        // as touched as well.
                        for( index_t c = 0; c < 3; c++ )
                        {
                            soup.coordinates[3 * 36 + c] = soup.coordinates[3 * 25 + c];
                        }
                    },
                    { 24, 25, 36, 37 } },
                { "NaN coordinate",
                    [nan]( TriangleSoup& soup ) { soup.coordinates[3 * 36 + 2] = nan; },
                    { 36 } },
            };
            for( const auto& defect : defects )
            {
                SCOPED_TRACE( defect.name );
                auto soup = test::height_field(
                    10, 10, []( double x, double y ) { return 0.05 * x * y; },
                    []( index_t, index_t ) { return false; } );
                // The soup must be spoiled before Edited is constructed, as the surface is built
                // from it there.
                defect.spoil( soup );
                Edited edited( soup );
                auto& surface = edited.surface;
                for( const auto v : defect.touched )
                {
                    for( const auto& corner : surface.polygons_around_vertex( v ) )
                    {
                        // A corner gives two sides of its triangle that meet at v: the one
                        // starting there and the one arriving from the previous corner. Taking
                        // both reaches border edges, which have a triangle on one side only; inner
                        // edges are simply tested twice.
                        for( const auto& side : { PolygonEdge{ corner },
                                 PolygonEdge{ surface.previous_polygon_vertex( corner ) } } )
                        {
                            const auto e = surface.polygon_edge( side );
                            for( const auto end : surface.edges().edge_vertices( e ) )
                            {
                                // Either end's position is tried as the target. With the NaN
                                // coordinate that position may itself not be finite, and the free
                                // test must then answer false.
                                EXPECT_FALSE( is_collapse_edge_valid< 3 >(
                                    surface, e, surface.point( end ) ) )
                                    << "edge " << e;
                            }
                        }
                    }
                }
                const auto nb_before = surface.nb_polygons();
                // The grid has 2 x 10 x 10 = 200 triangles, so more than 50 collapses are
                // required. This guards against a test that passes because one defect made the
                // modifier refuse everything.
                EXPECT_GT( test::collapse_all( surface, edited.modifier, []( index_t, const auto& ) {} ),
                    nb_before / 4 );
                edited.modifier.clean();
                EXPECT_EQ( surface.check_integrity(), "" );
            }
        }

        TEST( SurfaceModifier, RealMeshWithSeamsAndNonManifoldVertices )
        {
            Edited edited( test::read_off( QUARN_DATA_DIR "/Wuson.off" ) );
            auto& surface = edited.surface;
            // ASSERT stops the test here if the mesh read is not the expected one, since the
            // collapse count below would mean nothing.
            ASSERT_EQ( surface.nb_polygons(), 3732u );
            edited.modifier.set_limits( CollapseLimits::unbounded() );
            const auto nb_collapses =
                test::collapse_all( surface, edited.modifier, []( index_t, const auto& ) {} );
            EXPECT_GT( nb_collapses, 500u );
            edited.modifier.clean();
            EXPECT_EQ( surface.check_integrity(), "" );
            // Runs after clean(), when the indices are compact again. A normal that converts to
            // true shows that no collapse flattened the triangle, which check_integrity() is not
            // relied on to notice.
            for( index_t p = 0; p < surface.nb_polygons(); p++ )
            {
                EXPECT_TRUE( surface.triangle( p ).normal() ) << "triangle " << p;
            }
        }

        // Grids with random extra triangles (non-manifold edges and
        // vertices, folds, duplicates) and random soups: whatever the
        // validity test accepts collapses without breaking the surface.
        TEST( SurfaceModifier, RandomDefectsNeverBreakTheSurface )
        {
            // The fixed seed makes a failing round repeatable. The distribution's results may
            // still differ between standard libraries, so round numbers are comparable on one
            // platform only.
            std::mt19937 random( 7 );
            for( index_t round = 0; round < 60; round++ )
            {
                SCOPED_TRACE( round );
                // Even rounds use a grid whose hole predicate is true about once in ten calls, odd
                // rounds a closed sphere. The predicate draws from the same generator as the extra
                // triangles, so changing one changes what the other gets.
                auto soup = round % 2 == 0 ? test::height_field(
                                8, 8, []( double x, double y ) { return 0.1 * x * y; },
                                [&]( index_t, index_t ) { return random() % 10 == 0; } )
                                           : test::uv_sphere( 6, 8, 1 );
                const auto nb_points = static_cast< index_t >( soup.coordinates.size() / 3 );
                std::uniform_int_distribution< index_t > vertex( 0, nb_points - 1 );
                // Between 1 and 7 attempts per round; round 13 makes 1 + 13 % 7 = 7.
                for( index_t extra = 0; extra < 1 + round % 7; extra++ )
                {
                    const auto a = vertex( random );
                    const auto b = vertex( random );
                    const auto c = vertex( random );
                    // Draws with a repeated vertex are skipped rather than redrawn, so a round may
                    // add fewer triangles than it attempts.
                    if( a != b && b != c && a != c )
                    {
                        soup.add_triangle( a, b, c );
                    }
                }
                Edited edited( soup );
                test::collapse_all( edited.surface, edited.modifier, []( index_t, const auto& ) {} );
                edited.modifier.clean();
                EXPECT_EQ( edited.surface.check_integrity(), "" );
            }
        }

        TEST( SurfaceModifier, LibraryRegistration )
        {
            CommonModifierSurface::initialize();
            // The repeated call is deliberate: initialising a library twice must be harmless.
            CommonModifierSurface::initialize();
            EXPECT_TRUE( Library::is_initialized( "CommonModifierSurface" ) );
        }
    } // namespace
} // namespace quarn
