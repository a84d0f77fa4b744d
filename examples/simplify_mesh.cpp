// Reads a mesh file, simplifies it to a share of its triangles within an
// error bound, and writes the result; the formats follow the file extensions
// (.obj, .off, .stl, .ply, .gltf, .glb, .cv_tsf3d).
//
//   simplify_mesh INPUT OUTPUT [RATIO]     (RATIO in (0, 1], default 0.5)

#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>

#include <corvane/io/surface_export.hpp>
#include <corvane/io/surface_import.hpp>

#include <quarn/qem_proxy/simplify.hpp>

int main( int argc, char** argv )
{
    if( argc < 3 || argc > 4 )
    {
        std::cerr << "usage: simplify_mesh INPUT OUTPUT [RATIO]\n";
        return 2;
    }
    const double ratio = argc == 4 ? std::atof( argv[3] ) : 0.5;
    if( !( ratio > 0 && ratio <= 1 ) )
    {
        std::cerr << "simplify_mesh: RATIO must be in (0, 1]\n";
        return 2;
    }
    try
    {
        auto surface = quarn::import_triangulated_surface( argv[1] );

        quarn::SimplifyOptions options;
        options.target_triangles = static_cast< quarn::index_t >(
            std::lround( ratio * surface.nb_polygons() ) );
        // Never move the surface by more than 1% of its bounding-box diagonal.
        options.max_error = 0.01;
        // No cost trace or snapshot files.
        options.diagnostics = false;
        const auto result = quarn::simplify( surface, options );

        quarn::export_triangulated_surface( surface, argv[2] );
        std::cout << argv[2] << ": " << result.triangles_before << " -> "
                  << result.triangles_after << " triangles ("
                  << quarn::to_string( result.stopped_by ) << ")\n";
        return 0;
    }
    catch( const std::exception& error )
    {
        std::cerr << "simplify_mesh: " << error.what() << '\n';
        return 1;
    }
}
