/*
 * Checks the collapse validity test against a separate reference that reads the rules one by one,
 * on sound and defective meshes and throughout a simplification. A case supplies a soup, limits
 * and a locking step; Edited turns the soup into a surface with its modifier and error record, and
 * expect_same_answers compares verdicts edge by edge. It runs before the first collapse, after
 * each one and at the end. The error record and the set of locked vertices live beside the
 * modifier and must be kept in step with it, or the reference would judge a different state.
 */
#include <random>

#include <gtest/gtest.h>

#include <quarn/modifier_surface/collapse_validity.hpp>

#include "reference_validity.hpp"
#include "surface_fixtures.hpp"

namespace quarn
{
    namespace
    {
        using test::TriangleSoup;
        using test::Verdict;

        // Keeps the edited surface and the reference's error record together. Declaration order is
        // construction order: surface first, since the other three are built from it, then the
        // builder, which the modifier needs.
        struct Edited
        {
            explicit Edited( const TriangleSoup& soup )
                : surface( soup.build_with_edges() ),
                  builder( TriangulatedSurfaceBuilder< 3 >::create( surface ) ),
                  modifier( surface, *builder ),
                  errors( surface )
            {
            }
            TriangulatedSurface< 3 > surface;
            std::unique_ptr< TriangulatedSurfaceBuilder< 3 > > builder;
            TriangulatedSurfaceModifier< 3 > modifier;
            // Built from the surface before any collapse, and told of later ones through merged();
            // it does not go through the modifier for its errors.
            test::ReferenceErrors errors;
        };

        // Adds up over the whole run of one case, so that the test can tell afterwards that the
        // comparisons meant something. answers counts the questions put to the modifier's test,
        // not those put to the free test, and valid leaves out undecided ones.
        struct Tally
        {
            index_t valid{ 0 };
            index_t answers{ 0 };
            index_t undecided{ 0 };
        };

        /// Every edge (removed ones too), kept at either end in place and
        /// at the first end moved to the middle: the modifier's test answers
        /// as the reference under the modifier's limits and locks, and the
        /// free test (the ends in place) as the reference under the local
        /// rules.
        void expect_same_answers( Edited& edited,
            const std::function< bool( index_t ) >& locked,
            Tally& tally,
            index_t stride = 1,
            index_t offset = 0 )
        {
            const auto& surface = edited.surface;
            const auto& modifier = edited.modifier;
            // Built anew on each call, because the surface and its active triangles change between
            // calls.
            const test::ReferenceSurface reference( surface,
                [&modifier]( index_t polygon ) { return modifier.is_polygon_active( polygon ); } );
            test::ReferenceRules modifier_rules;
            modifier_rules.limits = modifier.limits();
            modifier_rules.locked = locked;
            // Without a finite error limit no error function is supplied, and the rules are read
            // without it.
            if( std::isfinite( modifier_rules.limits.max_error ) )
            {
                modifier_rules.error = [&edited]( index_t a, index_t b, const Point< 3 >& point ) {
                    return edited.errors.error( a, b, point );
                };
            }
            const test::ReferenceRules local_rules;
            for( index_t e = offset; e < surface.edges().nb_edges(); e += stride )
            {
                const auto ends = surface.edges().edge_vertices( e );
                // A removed edge may hold vertex indices that are out of range, and reading their
                // points below would go past the end.
                if( ends[0] >= surface.nb_vertices() || ends[1] >= surface.nb_vertices() )
                {
                    continue;
                }
                const auto middle =
                    ( surface.point( ends[0] ) + surface.point( ends[1] ) ) * 0.5;
                const std::array< std::pair< index_t, Point< 3 > >, 3 > collapses{ {
                    { ends[0], surface.point( ends[0] ) },
                    { ends[1], surface.point( ends[1] ) },
                    { ends[0], middle },
                } };
                for( const auto& collapse : collapses )
                {
                    const auto kept = collapse.first;
                    const auto& point = collapse.second;
                    SCOPED_TRACE( "edge " + std::to_string( e ) + " ("
                                  + std::to_string( ends[0] ) + ", "
                                  + std::to_string( ends[1] ) + ") keeping "
                                  + std::to_string( kept ) );
                    tally.answers++;
                    const auto expected = reference.collapse( e, kept, point, modifier_rules );
                    // The reference may decline to answer when a value lies so close to a limit
                    // that rounding could tip it either way. Such cases are counted rather than
                    // compared.
                    if( expected == Verdict::undecided )
                    {
                        tally.undecided++;
                    }
                    else
                    {
                        // A failing ASSERT leaves this function only; the caller carries on with
                        // its simplification. The traces above name the edge and the kept end.
                        ASSERT_EQ( modifier.is_collapse_valid( e, kept, point ),
                            expected == Verdict::valid );
                        tally.valid += expected == Verdict::valid;
                    }
                    // The free test is given a point but no vertex, so the position has to say
                    // which end stays. That rules out the middle point, and edges whose ends
                    // coincide, where the position would fit both.
                    if( point == surface.point( kept ) && surface.point( ends[0] ) != surface.point( ends[1] ) )
                    {
                        const auto local = reference.collapse( e, kept, point, local_rules );
                        if( local != Verdict::undecided )
                        {
                            ASSERT_EQ( is_collapse_edge_valid< 3 >( surface, e, point ),
                                local == Verdict::valid )
                                << "the free test";
                        }
                    }
                }
            }
        }

        // The validity test walks the two fans side by side and refuses as
        // soon as a rule fails; its answers must be those of the rules read
        // on their own, on sound and defective surfaces, under every kind
        // of limits, all along a simplification.
        TEST( CollapseValidity, AnswersAsTheRulesReadOnTheirOwn )
        {
            struct Case
            {
                const char* name;
                TriangleSoup soup;
                CollapseLimits limits;
                /// Every vertex whose index is a multiple is locked (0: none).
                index_t lock_every;
            };
            const CollapseLimits bounded;
            const auto unbounded = CollapseLimits::unbounded();
            // As a target's last passes run: relaxed turns, folds refused.
            auto relaxed = CollapseLimits::unbounded();
            relaxed.max_normal_turn_degrees = 45;
            relaxed.refuse_folds = true;
            // As the error-ordered run: vertices move, borders slide.
            auto moving = bounded;
            moving.max_error = 0.02;
            moving.vertices_move = true;
            moving.borders_slide = true;
            moving.refuse_folds = true;
            moving.fold_check_turn_degrees = 5;
            std::mt19937 random( 11 );
            // Captures the generator by reference, so successive calls continue one sequence and
            // the grid and the sphere get different triangles. Draws with a repeated vertex are
            // skipped, leaving at most six additions.
            const auto spoil = [&random]( TriangleSoup& soup ) {
                const auto nb_points = static_cast< index_t >( soup.coordinates.size() / 3 );
                std::uniform_int_distribution< index_t > vertex( 0, nb_points - 1 );
                for( index_t extra = 0; extra < 6; extra++ )
                {
                    const auto a = vertex( random );
                    const auto b = vertex( random );
                    const auto c = vertex( random );
                    if( a != b && b != c && a != c )
                    {
                        soup.add_triangle( a, b, c );
                    }
                }
            };
            const auto bumpy = []( double x, double y ) {
                return 0.1 * std::sin( 7 * x ) * std::cos( 5 * y );
            };
            // A fixed pattern instead of random holes: for a given j, one i in eleven consecutive
            // ones gives true. For example i = 1, j = 5 gives 7 + 15 = 22, a multiple of 11.
            const auto holes = []( index_t i, index_t j ) { return ( i * 7 + j * 3 ) % 11 == 0; };
            auto spoiled_grid =
                test::height_field( 12, 12, bumpy, []( index_t, index_t ) { return false; } );
            spoil( spoiled_grid );
            auto spoiled_sphere = test::uv_sphere( 8, 10, 1 );
            spoil( spoiled_sphere );
            const std::vector< Case > cases{
                { "bumpy grid with holes", test::height_field( 24, 20, bumpy, holes ), bounded,
                    0 },
                { "bumpy grid with holes, moving, sliding, some locked",
                    test::height_field( 16, 14, bumpy, holes ), moving, 7 },
                { "flat grid, unbounded", test::flat_grid( 16, 16 ), unbounded, 0 },
                { "sphere, unbounded", test::uv_sphere( 10, 16, 1 ), unbounded, 0 },
                { "torus, unbounded", test::torus( 20, 12, 1, 0.3 ), unbounded, 0 },
                { "torus, relaxed, folds refused", test::torus( 20, 12, 1, 0.3 ), relaxed,
                    0 },
                { "grid with random extra triangles", spoiled_grid, unbounded, 0 },
                { "sphere with random extra triangles", spoiled_sphere, relaxed, 0 },
                { "Wuson (seams, non-manifold vertices)",
                    test::read_off( QUARN_DATA_DIR "/Wuson.off" ), bounded, 0 },
            };
            for( const auto& c : cases )
            {
                SCOPED_TRACE( c.name );
                Edited edited( c.soup );
                edited.modifier.set_limits( c.limits );
                std::set< index_t > locked;
                // The test on lock_every also keeps the loop finite, since a step of 0 would never
                // advance v. A step of 7 locks 0, 7, 14 and so on.
                for( index_t v = 0; c.lock_every > 0 && v < edited.surface.nb_vertices();
                     v += c.lock_every )
                {
                    // The lock is recorded twice, in the modifier and in the set the reference
                    // reads; both must name the same vertices.
                    edited.modifier.lock_vertex( v );
                    locked.insert( v );
                }
                // The lock stays with the vertex that remains, as a collapse
                // keeps a locked vertex in place.
                const auto is_locked = [&locked]( index_t v ) { return locked.count( v ) > 0; };
                Tally tally;
                expect_same_answers( edited, is_locked, tally );
                const auto nb_collapses = test::collapse_all( edited.surface, edited.modifier,
                    [&]( index_t done,
                        const TriangulatedSurfaceModifier< 3 >::CollapseEdgeInfo& info ) {
                        // Must come before the comparisons below, which ask the error record about
                        // the surface as it is after this collapse.
                        edited.errors.merged( info.removed_vertex, info.remaining_vertex );
                        // A sample of the edges after each collapse, all of
                        // them now and then.
                        if( done % 50 == 0 )
                        {
                            expect_same_answers( edited, is_locked, tally );
                        }
                        else
                        {
                            // Takes one edge in 23 and shifts the start with done, so that
                            // successive samples cover different edges: done = 24 starts at 1 and
                            // goes on to 24, 47 and so on.
                            expect_same_answers( edited, is_locked, tally, 23, done % 23 );
                        }
                    } );
                // Without a collapse the comparisons would have seen the starting surface only,
                // and without a valid answer a test that refuses everything would pass.
                EXPECT_GT( nb_collapses, 0u );
                EXPECT_GT( tally.valid, 0u );
                // Only answers a hair from a limit are left open.
                EXPECT_LT( tally.undecided, tally.answers / 100 + 1 );
                // A last full pass on the simplified surface. clean() has not been called, so the
                // removed edges are still there to be asked about.
                expect_same_answers( edited, is_locked, tally );
            }
        }
    } // namespace
} // namespace quarn
