// Writes one small surface in every exported format into the folder given
// as the argument, with "manifest.json" listing each triangle's corner
// positions, for read_back.py to check with independent readers.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <corvane/io/surface_export.hpp>
#include <corvane/mesh/surface_mesh_builder.hpp>

int main( int argc, char** argv )
{
    if( argc != 2 )
    {
        std::fprintf( stderr, "usage: %s <folder>\n", argv[0] );
        return 2;
    }
    const std::string folder = argv[1];
    // An octahedron with coordinates that are not exact in binary.
    const std::vector< double > coordinates{ 0.1, 0, 0, -0.1, 0, 0, 0, 1.0 / 3,
        0, 0, -1.0 / 3, 0, 0, 0, 2.7, 0, 0, -2.7 };
    const std::vector< quarn::index_t > triangles{ 0, 2, 4, 2, 1, 4, 1, 3, 4,
        3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5 };
    const auto surface =
        quarn::make_triangulated_surface< 3 >( coordinates, triangles );
    std::ofstream manifest( folder + "/manifest.json" );
    manifest.precision( 17 );
    manifest << "{\"files\": [";
    const char* extensions[] = { ".obj", ".stl", ".ply", ".off" };
    for( size_t i = 0; i < 4; i++ )
    {
        const std::string name = std::string{ "octahedron" } + extensions[i];
        quarn::export_triangulated_surface( surface, folder + "/" + name );
        manifest << ( i == 0 ? "" : ", " ) << "\"" << name << "\"";
    }
    manifest << "], \"triangles\": [";
    for( quarn::index_t t = 0; t < surface.nb_polygons(); t++ )
    {
        manifest << ( t == 0 ? "[" : ", [" );
        const auto v = surface.triangle_vertices( t );
        for( int c = 0; c < 3; c++ )
        {
            const auto& p = surface.point( v[c] );
            manifest << ( c == 0 ? "[" : ", [" ) << p.value( 0 ) << ", "
                     << p.value( 1 ) << ", " << p.value( 2 ) << "]";
        }
        manifest << "]";
    }
    manifest << "]}\n";
    return manifest.good() ? 0 : 1;
}
