/*
 * Checks the lower bound that fewest_triangles() puts on a surface. One test compares it with
 * counts known for small shapes and for pairs of them joined by together(), so the bound has to
 * add up over components. The other simplifies a surface read from disk towards a target far below
 * its bound and checks that the result does not go under it.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include <corvane/io/surface_import.hpp>
#include <quarn/qem_proxy/simplify.hpp>

#include "fixtures.hpp"
#include "topology_bound.hpp"

namespace
{
    using quarn::index_t;
    using quarn::test::TriangleSoup;

    /// Both surfaces in one, apart.
    TriangleSoup together( TriangleSoup first, const TriangleSoup& second )
    {
        // The number of vertices in the first soup, three coordinates each. It has to be read
        // before the loop below lengthens the array.
        const auto offset = static_cast< index_t >( first.coordinates.size() / 3 );
        for( std::size_t i = 0; i < second.coordinates.size(); i++ )
        {
            // Indices 0, 3, 6 and so on are x, so the second surface moves by 10 along x alone.
            first.coordinates.push_back( second.coordinates[i] + ( i % 3 == 0 ? 10 : 0 ) );
        }
        for( const auto v : second.triangles )
        {
            first.triangles.push_back( offset + v );
        }
        return first;
    }

    TEST( TopologyBound, CountsWhatEachComponentMustKeep )
    {
        const auto sphere = quarn::test::uv_sphere( 8, 12 );
        const auto torus = quarn::test::torus( 12, 8, 2, 0.5 );
        const auto disc = quarn::test::flat_grid( 4, 4 );
        // A square with its middle cell cut out: two border loops, X = 0.
        const auto ring = quarn::test::grid(
            3, 3,
            []( index_t i, index_t j ) {
                return std::array< double, 3 >{ double( i ), double( j ), 0 };
            },
            []( index_t i, index_t j ) { return i == 1 && j == 1; } );
        // Pairs add up: 4 + 4 = 8 and 4 + 1 = 5. The annulus has two loops of three edges, hence
        // 6.
        const struct
        {
            const char* name;
            TriangleSoup soup;
            index_t fewest;
        } cases[] = {
            { "sphere: a tetrahedron", sphere, 4 },
            { "torus: 14 - 2X with X = 0", torus, 14 },
            { "disc: one triangle", disc, 1 },
            { "annulus: three edges per loop", ring, 6 },
            { "two spheres", together( sphere, sphere ), 8 },
            { "sphere and disc", together( sphere, disc ), 5 },
        };
        for( const auto& c : cases )
        {
            SCOPED_TRACE( c.name );
            EXPECT_EQ( quarn::fewest_triangles( c.soup.build_with_edges() ), c.fewest );
        }
    }

    TEST( TopologyBound, NoSimplificationGoesBelowIt )
    {
        // 54 pieces with borders, cut further along duplicated vertices.
        auto wuson = quarn::import_triangulated_surface(
            std::string( QUARN_DATA_DIR ) + "/Wuson.off" );
        // Taken first, because simplify() changes the surface in place.
        const auto fewest = quarn::fewest_triangles( wuson );
        // A piece keeps at least one triangle, so 54 pieces need 54 or more.
        EXPECT_GE( fewest, 54u );
        quarn::test::TemporaryDirectory directory;
        quarn::SimplifyOptions options;
        options.target_triangles = 1;
        options.diagnostics = false;
        quarn::simplify( wuson, options );
        EXPECT_GE( wuson.nb_polygons(), fewest );
    }
} // namespace
