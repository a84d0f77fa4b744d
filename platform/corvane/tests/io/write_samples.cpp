// Writes one small surface in every exported format into the folder given
// as the argument, and the same with vertex attributes in PLY and OBJ, with
// "manifest.json" listing each triangle's corner positions and each
// vertex's attribute values, for read_back.py to check with independent
// readers.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <corvane/io/surface_export.hpp>
#include <corvane/mesh/surface_mesh_builder.hpp>

// Returns 2 for a wrong number of arguments, 1 when the manifest could not be written, and 0
// otherwise.
int main( int argc, char** argv )
{
    if( argc != 2 )
    {
        std::fprintf( stderr, "usage: %s <folder>\n", argv[0] );
        return 2;
    }
    // The folder has to exist already, as opening an output stream does not create one.
    const std::string folder = argv[1];
    // An octahedron with coordinates that are not exact in binary.
    const std::vector< double > coordinates{ 0.1, 0, 0, -0.1, 0, 0, 0, 1.0 / 3,
        0, 0, -1.0 / 3, 0, 0, 0, 2.7, 0, 0, -2.7 };
    // Eight faces over six vertices, two on each axis. The corners run counterclockwise seen from
    // outside, so the normals point outwards: face (0, 2, 4) joins the +x, +y and +z tips.
    const std::vector< quarn::index_t > triangles{ 0, 2, 4, 2, 1, 4, 1, 3, 4,
        3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5 };
    const auto surface =
        quarn::make_triangulated_surface< 3 >( coordinates, triangles );
    // The same with a normal, a colour and texture coordinates per vertex,
    // in binary and text PLY and in OBJ.
    auto attributed = quarn::make_triangulated_surface< 3 >( coordinates, triangles );
    auto& vertices = attributed.vertex_attribute_manager();
    auto normal = vertices.find_or_create_attribute< quarn::VariableAttribute,
        std::array< double, 3 > >( "normal", {} );
    auto color = vertices.find_or_create_attribute< quarn::VariableAttribute,
        std::array< double, 4 > >( "color", {} );
    auto texcoord = vertices.find_or_create_attribute< quarn::VariableAttribute,
        std::array< double, 2 > >( "texcoord", {} );
    // The 6 is the number of vertices in the coordinate list above and has to change with it, as
    // does the loop that lists the attributes.
    for( quarn::index_t v = 0; v < 6; v++ )
    {
        const auto& p = attributed.point( v );
        // No vertex lies at the origin, so the length is never zero. Each normal is a unit axis;
        // vertex 1 gets (-1, 0, 0).
        const double length = std::sqrt( p.value( 0 ) * p.value( 0 )
                                          + p.value( 1 ) * p.value( 1 )
                                          + p.value( 2 ) * p.value( 2 ) );
        normal->set_value( v, { p.value( 0 ) / length, p.value( 1 ) / length,
                                  p.value( 2 ) / length } );
        // Each component is a whole number of 255ths, so one byte per channel can hold it. Vertex
        // 3 gives 120, 252, 255 and 103.
        color->set_value( v, { ( 40. * v ) / 255, ( 255. - v ) / 255, 1,
                                 ( 100. + v ) / 255 } );
        texcoord->set_value( v, { v / 5.0, 1 - v / 7.0 } );
    }
    quarn::export_triangulated_surface( attributed, folder + "/attributes.ply" );
    quarn::export_triangulated_surface(
        attributed, folder + "/attributes_ascii.ply", { true, true } );
    quarn::export_triangulated_surface( attributed, folder + "/attributes.obj" );

    std::ofstream manifest( folder + "/manifest.json" );
    // Seventeen significant digits are enough for any double to be read back as the same value.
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
    // Corners are written as positions rather than indices, because STL repeats the corners of
    // each facet and keeps no shared vertex numbers.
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
    manifest << "], \"attributes\": {";
    // Reading through the base class lets one function list attributes with different numbers of
    // components. It writes one inner array per vertex, and `first` leaves out the comma before
    // the first key.
    const auto list = [&]( const char* name, const quarn::AttributeBase& attribute,
                          quarn::index_t items, bool first ) {
        manifest << ( first ? "\"" : ", \"" ) << name << "\": [";
        for( quarn::index_t v = 0; v < 6; v++ )
        {
            manifest << ( v == 0 ? "[" : ", [" );
            for( quarn::index_t i = 0; i < items; i++ )
            {
                manifest << ( i == 0 ? "" : ", " )
                         << attribute.generic_item_value(
                                v, static_cast< quarn::local_index_t >( i ) );
            }
            manifest << "]";
        }
        manifest << "]";
    };
    // The item counts must match the array sizes the attributes were created with: 3, 4 and 2.
    list( "normal", *normal, 3, true );
    list( "color", *color, 4, false );
    list( "texcoord", *texcoord, 2, false );
    manifest << "}}\n";
    // A manifest that could not be opened also leaves the stream in a failed state, so it ends in
    // status 1 too.
    return manifest.good() ? 0 : 1;
}
