// Reads a mesh file, simplifies it and writes the result; the formats follow
// the file extensions (.obj, .off, .stl, .ply, .cv_tsf3d).
//
//   simplify_mesh INPUT OUTPUT

#include <exception>
#include <iostream>

#include <corvane/io/surface_export.hpp>
#include <corvane/io/surface_import.hpp>

#include <quarn/qem_proxy/simplify.hpp>

int main( int argc, char** argv )
{
    if( argc != 3 )
    {
        std::cerr << "usage: simplify_mesh INPUT OUTPUT\n";
        return 2;
    }
    try
    {
        auto surface = quarn::import_triangulated_surface( argv[1] );
        const auto before = surface.nb_polygons();
        quarn::simplify( surface );
        quarn::export_triangulated_surface( surface, argv[2] );
        std::cout << argv[2] << ": " << before << " -> "
                  << surface.nb_polygons() << " triangles\n";
        return 0;
    }
    catch( const std::exception& error )
    {
        std::cerr << "simplify_mesh: " << error.what() << '\n';
        return 1;
    }
}
