// The simplifier's results on a set of surfaces, compared bit for bit with
// recorded fingerprints: positions, triangles and the cost trace, and for the
// options entry its result too. Changes that only make the code faster must
// leave every fingerprint unchanged; a change of the rules re-records them
// (QUARN_RECORD_GOLDEN=1) in the same commit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <cstring>
#include <map>
#include <sstream>

#include <corvane/io/surface_import.hpp>

#include <quarn/qem_proxy/simplify.hpp>

#include "fixtures.hpp"

namespace
{
    using quarn::index_t;
    using quarn::TriangulatedSurface;

    /// FNV-1a over raw bytes.
    class Fingerprint
    {
    public:
        // The state carries over between calls, so adding data in pieces gives the same hash as
        // adding it at once, while a different order of the bytes changes it.
        void add( const void* data, std::size_t size )
        {
            const auto* bytes = static_cast< const unsigned char* >( data );
            for( std::size_t i = 0; i < size; i++ )
            {
                // FNV-1a mixes the byte in before it multiplies. The unsigned product wraps modulo
                // 2^64, which the hash relies on.
                hash_ = ( hash_ ^ bytes[i] ) * 1099511628211ULL;
            }
        }
        // Leading zeros are not printed, so the text can have fewer than 16 digits.
        std::string hex() const
        {
            std::ostringstream out;
            out << std::hex << hash_;
            return out.str();
        }

    private:
        std::uint64_t hash_{ 14695981039346656037ULL };
    };

    // Binary mode keeps line ends as they are, so the hash covers the file's real bytes. A file
    // that can't be opened gives an empty string, not an error.
    std::string read_file( const std::string& path )
    {
        std::ifstream file( path, std::ios::binary );
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }

    // Hashes the points, then the triangles, then the trace, each in index order, so a mere
    // renumbering of vertices or triangles changes the result too. The two counts follow as plain
    // text, which shows in a failure whether the size of the surface changed or just its values.
    std::string fingerprint( const TriangulatedSurface< 3 >& surface,
        const std::string& trace )
    {
        Fingerprint result;
        for( index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            const auto& p = surface.point( v );
            // Copied into one array so that exactly three doubles are hashed. Raw bytes make even
            // a change in the last bit or in the sign of a zero visible.
            const double xyz[3] = { p.value( 0 ), p.value( 1 ), p.value( 2 ) };
            result.add( xyz, sizeof( xyz ) );
        }
        for( index_t t = 0; t < surface.nb_polygons(); t++ )
        {
            const auto vertices = surface.triangle_vertices( t );
            // sizeof covers the indices only if the type stores them inline, as std::array does;
            // with a std::vector it would measure the wrong thing.
            result.add( vertices.data(), sizeof( vertices ) );
        }
        result.add( trace.data(), trace.size() );
        return result.hex() + " " + std::to_string( surface.nb_vertices() ) + " "
               + std::to_string( surface.nb_polygons() );
    }

    /// Icosahedron, each triangle split in four `levels` times, projected on
    /// the unit sphere: many edges of exactly equal length.
    TriangulatedSurface< 3 > icosphere( int levels )
    {
        // The golden ratio: with it the twelve points below are the corners of a regular
        // icosahedron, which is scaled to the unit sphere only at the end.
        const double t = ( 1 + std::sqrt( 5. ) ) / 2;
        std::vector< double > points{ -1, t, 0, 1, t, 0, -1, -t, 0, 1, -t, 0, 0,
            -1, t, 0, 1, t, 0, -1, -t, 0, 1, -t, t, 0, -1, t, 0, 1, -t, 0, -1, -t,
            0, 1 };
        std::vector< index_t > triangles{ 0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10,
            0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3, 9, 4,
            3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6,
            7, 9, 8, 1 };
        for( int level = 0; level < levels; level++ )
        {
            // Two triangles share each edge, and the second one must find the vertex the first one
            // made. Without the map the surface would get duplicate points and come apart along
            // its edges.
            std::map< std::pair< index_t, index_t >, index_t > middles;
            const auto middle = [&]( index_t a, index_t b ) {
                // Makes (a, b) and (b, a) the same key. minmax returns references, which stay
                // valid here because a and b live until the lambda returns.
                const auto key = std::minmax( a, b );
                const auto found = middles.find( key );
                if( found != middles.end() )
                {
                    return found->second;
                }
                // Must be read before the coordinates are appended, while the number of points is
                // still the index of the new one.
                const auto id = static_cast< index_t >( points.size() / 3 );
                for( int c = 0; c < 3; c++ )
                {
                    points.push_back( ( points[3 * a + c] + points[3 * b + c] ) / 2 );
                }
                middles.emplace( key, id );
                return id;
            };
            std::vector< index_t > finer;
            for( std::size_t i = 0; i < triangles.size(); i += 3 )
            {
                const auto a = triangles[i];
                const auto b = triangles[i + 1];
                const auto c = triangles[i + 2];
                const auto ab = middle( a, b );
                const auto bc = middle( b, c );
                const auto ca = middle( c, a );
                // Three corner triangles and the middle one, all turning the same way as (a, b,
                // c). Four levels make 20 * 4^4 = 5120 triangles.
                finer.insert( finer.end(),
                    { a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca } );
            }
            triangles = std::move( finer );
        }
        for( std::size_t v = 0; v < points.size(); v += 3 )
        {
            const auto length = std::sqrt( points[v] * points[v]
                                           + points[v + 1] * points[v + 1]
                                           + points[v + 2] * points[v + 2] );
            for( int c = 0; c < 3; c++ )
            {
                points[v + c] /= length;
            }
        }
        return quarn::make_triangulated_surface< 3 >( points, triangles );
    }

    /// Torus of nu x nv squares (two triangles each) whose tube radius
    /// undulates: curved everywhere, few equal lengths, no random numbers
    /// (the same points with every compiler and library).
    TriangulatedSurface< 3 > bumpy_torus( index_t nu, index_t nv )
    {
        const double pi = std::acos( -1.0 );
        std::vector< double > points;
        for( index_t i = 0; i < nu; i++ )
        {
            // The product is already a double when it is divided by nu, so no integer division
            // takes place.
            const auto u = 2 * pi * i / nu;
            for( index_t j = 0; j < nv; j++ )
            {
                const auto v = 2 * pi * j / nv;
                // The tube radius stays between 0.25 and 0.35, which keeps it positive and well
                // below the ring radius of 1, so the torus does not run into itself.
                const auto tube =
                    0.3 + 0.04 * std::sin( 5 * u ) * std::cos( 3 * v )
                    + 0.01 * std::sin( 17 * u + 11 * v );
                points.insert( points.end(),
                    { ( 1 + tube * std::cos( v ) ) * std::cos( u ),
                        ( 1 + tube * std::cos( v ) ) * std::sin( u ),
                        tube * std::sin( v ) } );
            }
        }
        // Wraps both directions, so the last row and column join the first ones and the surface is
        // closed: id(nu, j) is id(0, j).
        const auto id = [nu, nv]( index_t i, index_t j ) {
            return ( i % nu ) * nv + j % nv;
        };
        std::vector< index_t > triangles;
        for( index_t i = 0; i < nu; i++ )
        {
            for( index_t j = 0; j < nv; j++ )
            {
                // Both triangles use the diagonal from (i, j) to (i + 1, j + 1). A torus of 160 x
                // 160 squares has 25600 points and 51200 triangles.
                triangles.insert( triangles.end(),
                    { id( i, j ), id( i + 1, j ), id( i + 1, j + 1 ), id( i, j ),
                        id( i + 1, j + 1 ), id( i, j + 1 ) } );
            }
        }
        return quarn::make_triangulated_surface< 3 >( points, triangles );
    }

    // The name is the key in the recorded file, where it ends at the first space, so it must not
    // contain one. The surface is made only when its case runs.
    struct Case
    {
        std::string name;
        std::function< TriangulatedSurface< 3 >() > make;
    };

    std::vector< Case > cases()
    {
        const std::string data = QUARN_DATA_DIR;
        // The inner lambda captures copies, because it is called after this function has returned
        // and its locals are gone.
        const auto file = [data]( const std::string& name ) {
            return [data, name] {
                return quarn::import_triangulated_surface( data + "/" + name );
            };
        };
        return { { "fandisk", file( "fandisk.off" ) },
            { "wuson", file( "Wuson.off" ) },
            { "sphere_with_hole", file( "sphereWithHole.stl" ) },
            { "grid_40x30", [] { return quarn::test::grid( 40, 30 ); } },
            { "uv_sphere_30x60", [] { return quarn::test::sphere( 30, 60 ); } },
            { "icosphere_4", [] { return icosphere( 4 ); } },
            { "bumpy_torus_51k", [] { return bumpy_torus( 160, 160 ); } } };
    }

    /// A surface simplified through the options entry.
    struct OptionsCase
    {
        std::string name;
        std::function< TriangulatedSurface< 3 >() > make;
        /// Target as a fraction of the input's triangles (0: none).
        double ratio;
        absl::optional< double > max_error;
        quarn::Placement placement{ quarn::Placement::endpoint };
    };

    // The names share one recorded file with those of cases(), so they must differ from them as
    // well; the later of two equal names would replace the earlier when the file is read.
    std::vector< OptionsCase > options_cases()
    {
        const std::string data = QUARN_DATA_DIR;
        const auto file = [data]( const std::string& name ) {
            return [data, name] {
                return quarn::import_triangulated_surface( data + "/" + name );
            };
        };
        const auto ico = [] { return icosphere( 4 ); };
        const auto torus = [] { return bumpy_torus( 160, 160 ); };
        const auto optimal = quarn::Placement::optimal;
        return { { "options_defaults_fandisk", file( "fandisk.off" ), 0, {} },
            { "options_fandisk_10pct", file( "fandisk.off" ), 0.1, {} },
            { "options_fandisk_30pct", file( "fandisk.off" ), 0.3, {} },
            { "options_icosphere_4_10pct", ico, 0.1, {} },
            { "options_icosphere_4_30pct", ico, 0.3, {} },
            { "options_wuson_max_error", file( "Wuson.off" ), 0, 0.02 },
            { "options_wuson_5pct_capped", file( "Wuson.off" ), 0.05, 0.01 },
            { "options_grid_40x30_30pct",
                [] { return quarn::test::grid( 40, 30 ); }, 0.3, {} },
            { "options_bumpy_torus_51k_10pct", torus, 0.1, {} },
            { "options_bumpy_torus_51k_max_error", torus, 0, 0.002 },
            { "optimal_fandisk_10pct", file( "fandisk.off" ), 0.1, {}, optimal },
            { "optimal_fandisk_1pct", file( "fandisk.off" ), 0.01, {}, optimal },
            { "optimal_wuson_5pct_capped", file( "Wuson.off" ), 0.05, 0.01, optimal },
            { "optimal_grid_40x30_1pct",
                [] { return quarn::test::grid( 40, 30 ); }, 0.01, {}, optimal },
            { "optimal_bumpy_torus_51k_10pct", torus, 0.1, {}, optimal } };
    }

    std::string result_text( const quarn::SimplifyResult& result )
    {
        std::uint64_t bits;
        // The error is written as its bit pattern, because decimal output would round it and hide
        // small changes. The triangle counts go out before std::hex and stay decimal.
        std::memcpy( &bits, &result.max_error, sizeof( bits ) );
        std::ostringstream out;
        out << result.triangles_before << " " << result.triangles_after << " "
            << std::hex << bits << " " << quarn::to_string( result.stopped_by );
        return out.str();
    }

    // Splits each line at its first space into name and expected text. Comments, empty lines and
    // lines without a space are skipped, and a file that can't be opened gives an empty map, so
    // that each comparison then fails as not recorded.
    std::map< std::string, std::string > read_recorded( const std::string& path )
    {
        std::map< std::string, std::string > recorded;
        std::ifstream file( path );
        for( std::string line; std::getline( file, line ); )
        {
            const auto space = line.find( ' ' );
            if( line.empty() || line[0] == '#' || space == std::string::npos )
            {
                continue;
            }
            recorded[line.substr( 0, space )] = line.substr( space + 1 );
        }
        return recorded;
    }

    TEST( GoldenOutputs, SimplifyGivesTheRecordedResults )
    {
        const std::string golden = QUARN_GOLDEN_FILE;
        // Setting the variable is enough; its value is not looked at.
        const bool record = std::getenv( "QUARN_RECORD_GOLDEN" ) != nullptr;
        const auto recorded = read_recorded( golden );
        std::ostringstream rewritten;
        rewritten << "# name fingerprint vertices triangles [result of the "
                     "options entry] (see test_golden_outputs.cpp)\n";
        // Collects the new line in either mode but compares only when not recording. The fatal
        // assertion protects the access to `expected` and leaves just this lambda, so the
        // remaining cases still run.
        const auto compare = [&]( const std::string& name,
                                 const std::string& actual ) {
            rewritten << name << " " << actual << "\n";
            if( !record )
            {
                const auto expected = recorded.find( name );
                ASSERT_NE( expected, recorded.end() ) << "not recorded";
                EXPECT_EQ( actual, expected->second );
            }
        };
        for( const auto& c : cases() )
        {
            SCOPED_TRACE( c.name );
            // A fresh directory for each case, so that min_costs.csv can't be left over from the
            // one before. It has to live until the trace has been read.
            quarn::test::TemporaryDirectory directory;
            auto surface = c.make();
            quarn::simplify( surface );
            // Run after simplify(), which changes the surface in place, so the fingerprint is that
            // of the result.
            compare(
                c.name, fingerprint( surface, read_file( "min_costs.csv" ) ) );
        }
        for( const auto& c : options_cases() )
        {
            SCOPED_TRACE( c.name );
            quarn::test::TemporaryDirectory directory;
            auto surface = c.make();
            quarn::SimplifyOptions options;
            // A ratio of 0 leaves the target at its default instead of asking for zero triangles.
            if( c.ratio > 0 )
            {
                // Rounds to the nearest count: 1% of the grid's 2400 triangles is 24, and 30% of
                // the icosphere's 5120 is 1536.
                options.target_triangles = static_cast< index_t >(
                    std::lround( c.ratio * surface.nb_polygons() ) );
            }
            options.max_error = c.max_error;
            options.placement = c.placement;
            const auto result = quarn::simplify( surface, options );
            compare( c.name,
                fingerprint( surface, read_file( "min_costs.csv" ) ) + " "
                    + result_text( result ) );
        }
        // Written once after all cases, so the file is replaced as a whole, in the order of the
        // two lists.
        if( record )
        {
            std::ofstream( golden ) << rewritten.str();
        }
    }
} // namespace
