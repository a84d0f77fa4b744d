// Turns a mesh file (OFF, PLY, OBJ, STL) into the binary PLY that every
// simplifier of the benchmark reads, so that all of them start from the same
// triangles: polygons cut into fans, STL corners with equal coordinates
// welded, triangles that repeat a vertex dropped.
// This is also how quarn-simplify reads such files.
//
//   peer_prepare INPUT OUTPUT.ply

#include "flat_mesh.hpp"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/IO/polygon_soup_io.h>

#include <algorithm>
#include <array>
#include <map>

namespace
{
    using Point = CGAL::Exact_predicates_inexact_constructions_kernel::Point_3;

    // Walks both strings from the back, so only the last suffix.size() characters of text are
    // compared. Just text is lowered, so the suffix has to be passed in lower case: "Part.STL"
    // matches ".stl", but nothing matches ".STL".
    bool ends_with( const std::string& text, const std::string& suffix )
    {
        // Without this check a text shorter than the suffix would be read past its beginning.
        if( text.size() < suffix.size() )
        {
            return false;
        }
        return std::equal( suffix.rbegin(), suffix.rend(), text.rbegin(),
            []( char a, char b ) { return std::tolower( a ) == b; } );
    }

    /// ASCII STL whose "solid" is followed by a tab, which CGAL 5.5 takes for
    /// binary: read here, corners welded on equal coordinates.
    bool is_ascii_stl( const std::string& path )
    {
        std::ifstream in( path, std::ios::binary );
        std::string head( 512, '\0' );
        in.read( &head[0], static_cast< std::streamsize >( head.size() ) );
        // A file shorter than 512 bytes leaves the tail of the buffer as NULs; cutting to the
        // count really read keeps the search on file content.
        head.resize( static_cast< std::size_t >( in.gcount() ) );
        // "solid" alone is not enough, since the free-form header of a binary STL may begin with
        // it too; "facet" must also appear within the first 512 bytes.
        return head.compare( 0, 5, "solid" ) == 0
               && head.find( "facet" ) != std::string::npos;
    }

    // Scans for the word "vertex" and skips all others, so normals, loops and solid names are not
    // checked. Three vertices in a row make one triangle. Returns false on an unreadable
    // coordinate; a file without vertices gives true and no polygons, which main rejects.
    bool read_ascii_stl( const std::string& path,
        std::vector< Point >& points,
        std::vector< std::vector< std::size_t > >& polygons )
    {
        std::ifstream in( path );
        std::map< std::array< double, 3 >, std::size_t > index;
        std::string word;
        std::vector< std::size_t > corners;
        while( in >> word )
        {
            if( word != "vertex" )
            {
                continue;
            }
            std::array< double, 3 > p{};
            if( !( in >> p[0] >> p[1] >> p[2] ) )
            {
                return false;
            }
            // The candidate id is the current point count. If the coordinates are already in the
            // map, emplace changes nothing and first->second is the earlier id, so ids and
            // positions in points stay in step.
            const auto inserted = index.emplace( p, points.size() );
            if( inserted.second )
            {
                points.emplace_back( p[0], p[1], p[2] );
            }
            corners.push_back( inserted.first->second );
            if( corners.size() == 3 )
            {
                polygons.push_back( corners );
                corners.clear();
            }
        }
        // Leftover corners mean that the file ended inside a triangle, which counts as a failed
        // read.
        return corners.empty();
    }
} // namespace

int main( int argc, char** argv )
{
    if( argc == 2
        && ( std::string( argv[1] ) == "--help"
             || std::string( argv[1] ) == "-h" ) )
    {
        std::cout << "usage: " << argv[0]
                  << " INPUT OUTPUT.ply\nWrites INPUT's triangles as a binary "
                     "PLY with double coordinates.\n";
        return 0;
    }
    if( argc != 3 )
    {
        std::cerr << "usage: " << argv[0] << " INPUT OUTPUT.ply\n";
        return 2;
    }
    std::vector< Point > points;
    std::vector< std::vector< std::size_t > > polygons;
    const bool read = ends_with( argv[1], ".stl" ) && is_ascii_stl( argv[1] )
                          ? read_ascii_stl( argv[1], points, polygons )
                          : CGAL::IO::read_polygon_soup( argv[1], points, polygons );
    if( !read || polygons.empty() )
    {
        std::cerr << argv[0] << ": cannot read faces from " << argv[1] << "\n";
        return 1;
    }
    peers::FlatMesh flat;
    flat.xyz.reserve( 3 * points.size() );
    for( const auto& p : points )
    {
        flat.xyz.insert( flat.xyz.end(), { p.x(), p.y(), p.z() } );
    }
    std::size_t dropped = 0;
    for( const auto& polygon : polygons )
    {
        // A fan around corner 0: the quad 0 1 2 3 gives (0, 1, 2) and (0, 2, 3). A polygon of
        // fewer than three corners gives nothing.
        for( std::size_t i = 1; i + 1 < polygon.size(); ++i )
        {
            const std::size_t a = polygon[0], b = polygon[i], c = polygon[i + 1];
            // Checked before the narrowing to 32 bits and before anything is written, so a bad
            // index ends the run without an output file.
            if( a >= points.size() || b >= points.size() || c >= points.size() )
            {
                std::cerr << argv[0] << ": " << argv[1]
                          << ": a face refers to a missing vertex\n";
                return 1;
            }
            if( a == b || b == c || a == c )
            {
                ++dropped;
                continue;
            }
            flat.triangles.insert( flat.triangles.end(),
                { static_cast< std::uint32_t >( a ),
                    static_cast< std::uint32_t >( b ),
                    static_cast< std::uint32_t >( c ) } );
        }
    }
    try
    {
        peers::write_ply( flat, argv[2] );
    }
    catch( const std::exception& e )
    {
        std::cerr << argv[0] << ": " << e.what() << "\n";
        return 1;
    }
    std::cout << "{\"vertices\": " << flat.nb_vertices()
              << ", \"triangles\": " << flat.nb_triangles()
              << ", \"dropped\": " << dropped << "}" << std::endl;
    return 0;
}
