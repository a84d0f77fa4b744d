/*
 * Checks quarn::simplify_arrays, which takes flat arrays of coordinates and triangle indices and
 * returns new arrays with a result record. Inputs come from the sphere fixture or are written out
 * as literals, and quiet() supplies the options. Successful outputs go through expect_consistent
 * before a test looks at its own counts, positions or stop reason. The last test passes input that
 * must be refused and looks for a part of the error's text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

#include <quarn/qem_proxy/simplify_arrays.hpp>

#include "fixtures.hpp"

namespace
{
    using quarn::index_t;
    using quarn::SimplifyOptions;
    using quarn::SimplifyStop;

    // The tests here make no temporary directory, so diagnostics are off to keep files out of the
    // working directory.
    SimplifyOptions quiet()
    {
        SimplifyOptions options;
        options.diagnostics = false;
        return options;
    }

    // Arrays that describe a valid, compact surface: every index in range,
    // no repeated vertex in a triangle, every vertex used.
    void expect_consistent( const quarn::SimplifiedArrays& out )
    {
        // A failed ASSERT leaves only this helper, not the test that called it: the caller's later
        // lines still run.
        ASSERT_EQ( out.positions.size() % 3, 0u );
        ASSERT_EQ( out.indices.size() % 3, 0u );
        const auto nb_vertices = out.positions.size() / 3;
        std::set< index_t > used;
        for( std::size_t t = 0; t < out.indices.size(); t += 3 )
        {
            const index_t a = out.indices[t], b = out.indices[t + 1],
                          c = out.indices[t + 2];
            EXPECT_LT( std::max( { a, b, c } ), nb_vertices ) << "triangle " << t / 3;
            EXPECT_TRUE( a != b && b != c && a != c ) << "triangle " << t / 3;
            used.insert( { a, b, c } );
        }
        // With every index below nb_vertices, equal sizes mean that no vertex is left without a
        // triangle.
        EXPECT_EQ( used.size(), nb_vertices );
        EXPECT_EQ( out.result.triangles_after, out.indices.size() / 3 );
    }

    TEST( SimplifyArrays, RatioOnASphereGivesCompactArraysNearTheSphere )
    {
        // 2 + 12 * 11 = 134 vertices, 264 triangles.
        const auto sphere = quarn::test::uv_sphere( 12, 12 );
        auto options = quiet();
        options.ratio = 0.25;
        const auto out = quarn::simplify_arrays( sphere.coordinates, sphere.triangles, options );

        expect_consistent( out );
        EXPECT_EQ( out.result.triangles_before, 264u );
        // 264 * 0.25 = 66, met exactly because a collapse on a closed surface removes two
        // triangles: 99 collapses take away 198. The check of V - E + F below then needs 35
        // vertices, as 35 - 198 / 6 = 2.
        EXPECT_EQ( out.result.triangles_after, 66u );
        EXPECT_EQ( out.result.stopped_by, SimplifyStop::target_reached );
        EXPECT_GT( out.result.max_error, 0 );
        // A closed surface stays closed: V - E + F = 2 with E = 3F / 2.
        EXPECT_EQ( long( out.positions.size() / 3 ) - long( out.indices.size() / 6 ), 2 );
        // The merged vertices need not lie on the sphere, so the radius has a wide tolerance; it
        // catches vertices that fly off or sink in.
        for( std::size_t v = 0; v < out.positions.size(); v += 3 )
        {
            const auto radius = std::hypot( out.positions[v], out.positions[v + 1],
                out.positions[v + 2] );
            EXPECT_NEAR( radius, 1, 0.1 ) << "vertex " << v / 3;
        }
    }

    TEST( SimplifyArrays, PointerAndCountAndSinglePrecisionGiveTheSameResult )
    {
        // Coordinates that single precision holds exactly: both calls then
        // see the same surface.
        auto sphere = quarn::test::uv_sphere( 8, 10, 1, 0.05 );
        const std::vector< float > narrow( sphere.coordinates.begin(), sphere.coordinates.end() );
        sphere.coordinates.assign( narrow.begin(), narrow.end() );
        auto options = quiet();
        options.ratio = 0.5;
        const auto from_vectors =
            quarn::simplify_arrays( sphere.coordinates, sphere.triangles, options );
        // The counts are numbers of array elements, three for each vertex or triangle, not numbers
        // of vertices or triangles.
        const auto from_pointers = quarn::simplify_arrays(
            { narrow.data(), narrow.size() }, { sphere.triangles.data(), sphere.triangles.size() },
            options );
        expect_consistent( from_vectors );
        // Half of the 140 triangles of the input.
        EXPECT_EQ( from_vectors.result.triangles_after, 70u );
        EXPECT_EQ( from_pointers.indices, from_vectors.indices );
        EXPECT_EQ( from_pointers.positions, from_vectors.positions );
    }

    TEST( SimplifyArrays, UnusedVerticesAreLeftOutAndNothingToDoKeepsTheMesh )
    {
        // Two triangles of the unit square, and a vertex no triangle uses.
        const std::vector< double > positions{ 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 5, 5, 5 };
        const std::vector< index_t > indices{ 0, 1, 2, 0, 2, 3 };
        auto options = quiet();
        // A ratio of 1 sets the target to the two triangles already there, so the run ends as
        // target_reached without a collapse. The unused vertex at (5, 5, 5) still goes: 4
        // vertices, 12 coordinates.
        options.ratio = 1;
        const auto out = quarn::simplify_arrays( positions, indices, options );
        expect_consistent( out );
        EXPECT_EQ( out.result.triangles_after, 2u );
        EXPECT_EQ( out.positions.size(), 12u );
        EXPECT_EQ( out.result.stopped_by, SimplifyStop::target_reached );
    }

    TEST( SimplifyArrays, BadArraysAndOptionsAreRefusedWithTheirPlace )
    {
        const std::vector< double > square{ 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0 };
        const double nan = std::nan( "" );
        auto bad_ratio = quiet();
        bad_ratio.ratio = 1.5;
        struct Case
        {
            const char* what;
            std::vector< double > positions;
            std::vector< index_t > indices;
            SimplifyOptions options;
            const char* message; // a part of the error's text
        };
        // Each case has one fault, so the error can only come from that. The square has vertices 0
        // to 3, which makes 4 the first index out of range. The NaN is element 4 of its array, and
        // 4 = 3 * 1 + 1 gives coordinate 1 of vertex 1.
        const std::vector< Case > cases{
            { "index out of range", square, { 0, 1, 4 }, quiet(), "4" },
            { "repeated vertex", square, { 0, 1, 1 }, quiet(), "" },
            { "indices not in threes", square, { 0, 1, 2, 3 }, quiet(), "4 triangle indices" },
            { "coordinates not in threes", { 0, 0, 0, 1 }, {}, quiet(), "" },
            { "non-finite coordinate", { 0, 0, 0, 1, nan, 0, 0, 1, 0 }, { 0, 1, 2 }, quiet(),
                "coordinate 1 of vertex 1" },
            { "ratio out of range", square, { 0, 1, 2 }, bad_ratio, "ratio" },
        };
        for( const auto& c : cases )
        {
            SCOPED_TRACE( c.what );
            try
            {
                quarn::simplify_arrays( c.positions, c.indices, c.options );
                // This records a failure and does not throw by default, so a call that wrongly
                // succeeds is not taken for a refusal by the handler below.
                ADD_FAILURE() << "no exception";
            }
            catch( const std::exception& error )
            {
                EXPECT_NE( std::string( error.what() ).find( c.message ), std::string::npos )
                    << error.what();
            }
        }
    }
} // namespace
