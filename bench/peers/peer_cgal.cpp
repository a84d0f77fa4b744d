// CGAL's edge-collapse simplifier (Surface_mesh_simplification) run to a
// triangle count, timed on its own.
//
//   lindstrom-turk  Lindstrom-Turk cost and placement (CGAL's default policies)
//   edge-length     shortest edge first (Edge_length_cost); the merged vertex
//                   stays on one endpoint, see EndpointPlacement (CGAL has no
//                   endpoint placement of its own)

#include "flat_mesh.hpp"
#include "mesh_load.h"

#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/Edge_length_cost.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/LindstromTurk_cost.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/LindstromTurk_placement.h>
#include <CGAL/Surface_mesh_simplification/edge_collapse.h>

#include <array>

namespace
{
    namespace SMS = CGAL::Surface_mesh_simplification;
    using mc::Mesh;
    using mc::Point;

    /// Stops once at most `target` faces remain. Surface_mesh counts removed
    /// faces apart, so the live count is O(1).
    struct FaceCountStop
    {
        const Mesh* mesh;
        std::size_t target;

        template < typename Cost, typename Profile >
        bool operator()( const Cost&, const Profile&, std::size_t, std::size_t ) const
        {
            return mesh->number_of_faces() <= target;
        }
    };

    /// Keeps one endpoint of the edge: a border endpoint when only one is on
    /// the border (borders keep their shape), otherwise the endpoint with the
    /// smaller sum of squared distances to the planes of the triangles around
    /// the edge (the one whose removal moves the surface least).
    struct EndpointPlacement
    {
        template < typename Profile >
        boost::optional< typename Profile::Point > operator()(
            const Profile& profile ) const
        {
            const auto& mesh = profile.surface_mesh();
            const bool border0 = CGAL::is_border( profile.v0(), mesh ) != boost::none;
            const bool border1 = CGAL::is_border( profile.v1(), mesh ) != boost::none;
            if( border0 != border1 )
            {
                return border0 ? profile.p0() : profile.p1();
            }
            const auto vpm = profile.vertex_point_map();
            double error0 = 0, error1 = 0;
            for( const auto& triangle : profile.triangles() )
            {
                const Point& a = get( vpm, triangle.v0 );
                const Point& b = get( vpm, triangle.v1 );
                const Point& c = get( vpm, triangle.v2 );
                auto normal = CGAL::cross_product( b - a, c - a );
                const double length2 = normal.squared_length();
                if( length2 <= 0 )
                {
                    continue;
                }
                const double d0 = normal * ( profile.p0() - a );
                const double d1 = normal * ( profile.p1() - a );
                error0 += d0 * d0 / length2;
                error1 += d1 * d1 / length2;
            }
            return error0 <= error1 ? profile.p0() : profile.p1();
        }
    };

    /// Builds the Surface_mesh. A soup that is not a manifold polygon mesh is
    /// first oriented by CGAL (non-manifold vertices duplicated), as a CGAL
    /// user would do.
    Mesh build_mesh( const peers::FlatMesh& flat, std::string& note )
    {
        std::vector< Point > points;
        points.reserve( flat.nb_vertices() );
        for( std::size_t v = 0; v < flat.nb_vertices(); ++v )
        {
            points.emplace_back(
                flat.xyz[3 * v], flat.xyz[3 * v + 1], flat.xyz[3 * v + 2] );
        }
        std::vector< std::array< std::size_t, 3 > > soup( flat.nb_triangles() );
        for( std::size_t f = 0; f < soup.size(); ++f )
        {
            soup[f] = { flat.triangles[3 * f], flat.triangles[3 * f + 1],
                flat.triangles[3 * f + 2] };
        }
        if( !mc::fast_is_polygon_mesh( soup, points.size() ) )
        {
            CGAL::Polygon_mesh_processing::orient_polygon_soup( points, soup );
            note = "soup oriented by CGAL, non-manifold vertices duplicated";
        }
        Mesh mesh;
        CGAL::Polygon_mesh_processing::polygon_soup_to_polygon_mesh(
            points, soup, mesh );
        return mesh;
    }

    peers::FlatMesh flatten( const Mesh& mesh )
    {
        peers::FlatMesh flat;
        flat.xyz.reserve( 3 * mesh.number_of_vertices() );
        for( const auto v : mesh.vertices() )
        {
            const Point& p = mesh.point( v );
            flat.xyz.insert( flat.xyz.end(), { p.x(), p.y(), p.z() } );
        }
        flat.triangles.reserve( 3 * mesh.number_of_faces() );
        for( const auto f : mesh.faces() )
        {
            for( const auto v :
                CGAL::vertices_around_face( mesh.halfedge( f ), mesh ) )
            {
                flat.triangles.push_back( static_cast< std::uint32_t >( v ) );
            }
        }
        return flat;
    }
} // namespace

int main( int argc, char** argv )
{
    const auto arguments = peers::parse_arguments( argc,
        argv,
        "lindstrom-turk|edge-length",
        "Simplifies with CGAL's edge collapse until at most TARGET triangles "
        "remain;\nprints one JSON object with the timings and peak memory.\n" );
    if( arguments.method != "lindstrom-turk"
        && arguments.method != "edge-length" )
    {
        std::cerr << argv[0] << ": unknown method " << arguments.method << "\n";
        return 2;
    }
    try
    {
        peers::Report report;
        report.peer = "cgal-" + arguments.method;
        report.target = arguments.target;
        const auto read_start = peers::Clock::now();
        Mesh mesh;
        {
            const auto flat = peers::read_ply( arguments.input );
            report.triangles_in = flat.nb_triangles();
            mesh = build_mesh( flat, report.note );
        }
        report.read_seconds = peers::seconds_since( read_start );

        report.begin_simplify();
        const auto start = peers::Clock::now();
        const FaceCountStop stop{ &mesh, arguments.target };
        if( arguments.method == "lindstrom-turk" )
        {
            SMS::edge_collapse( mesh, stop,
                CGAL::parameters::get_cost( SMS::LindstromTurk_cost< Mesh >() )
                    .get_placement( SMS::LindstromTurk_placement< Mesh >() ) );
        }
        else
        {
            SMS::edge_collapse( mesh, stop,
                CGAL::parameters::get_cost( SMS::Edge_length_cost< Mesh >() )
                    .get_placement( EndpointPlacement() ) );
        }
        mesh.collect_garbage();
        report.simplify_seconds = peers::seconds_since( start );
        report.end_simplify();
        report.triangles_out = mesh.number_of_faces();
        peers::write_ply( flatten( mesh ), arguments.output );
        report.print();
        return 0;
    }
    catch( const std::exception& e )
    {
        std::cerr << argv[0] << ": error: " << e.what() << "\n";
        return 1;
    }
}
