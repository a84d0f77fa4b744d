// Simplifies a surface held in plain arrays, with no mesh class in sight:
// a 64 x 64 height field (a smooth bump) is built as x, y, z per vertex and
// three indices per triangle, reduced to a tenth of its triangles, and the
// result comes back as new arrays.
//
//   simplify_arrays [RATIO]     (RATIO in (0, 1], default 0.1)

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <vector>

#include <quarn/qem_proxy/simplify_arrays.hpp>

int main( int argc, char** argv )
{
    const double ratio = argc > 1 ? std::atof( argv[1] ) : 0.1;
    if( argc > 2 || !( ratio > 0 && ratio <= 1 ) )
    {
        std::cerr << "usage: simplify_arrays [RATIO]   (RATIO in (0, 1])\n";
        return 2;
    }

    const std::uint32_t n = 64;
    std::vector< double > positions;
    for( std::uint32_t j = 0; j <= n; j++ )
    {
        for( std::uint32_t i = 0; i <= n; i++ )
        {
            const double x = double( i ) / n - 0.5, y = double( j ) / n - 0.5;
            positions.insert( positions.end(),
                { x, y, 0.3 * std::exp( -( x * x + y * y ) / 0.05 ) } );
        }
    }
    std::vector< std::uint32_t > indices;
    for( std::uint32_t j = 0; j < n; j++ )
    {
        for( std::uint32_t i = 0; i < n; i++ )
        {
            const std::uint32_t v = j * ( n + 1 ) + i;
            indices.insert( indices.end(), { v, v + 1, v + n + 2, v, v + n + 2, v + n + 1 } );
        }
    }

    quarn::SimplifyOptions options;
    options.ratio = ratio;
    options.diagnostics = false; // no trace or snapshot files
    try
    {
        // A pointer and a count each (a std::vector would do as well).
        const auto out = quarn::simplify_arrays( { positions.data(), positions.size() },
            { indices.data(), indices.size() }, options );
        std::cout << "triangles: " << indices.size() / 3 << " -> " << out.indices.size() / 3
                  << "\nvertices:  " << positions.size() / 3 << " -> "
                  << out.positions.size() / 3 << "\nerror:     "
                  << 100 * out.result.max_error << "% of the diagonal ("
                  << quarn::to_string( out.result.stopped_by ) << ")\n";
        return 0;
    }
    catch( const std::exception& error )
    {
        std::cerr << "simplify_arrays: " << error.what() << '\n';
        return 1;
    }
}
