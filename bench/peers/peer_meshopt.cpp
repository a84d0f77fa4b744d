// meshoptimizer's simplifiers run to a triangle count, timed on their own.
//
//   simplify  meshopt_simplify: edge collapse under a quadric error, topology
//             kept; target error 1 (the whole mesh extent: no error limit)
//   sloppy    meshopt_simplifySloppy: vertex clustering, topology not kept
//
// meshoptimizer works on float positions; the conversion from the file's
// doubles is done before the clock starts.

#include "flat_mesh.hpp"

#include <meshoptimizer.h>

int main( int argc, char** argv )
{
    const auto arguments = peers::parse_arguments( argc,
        argv,
        "simplify|sloppy",
        "Simplifies with meshoptimizer until at most TARGET triangles remain "
        "(or it can go\nno further); prints one JSON object with the timings "
        "and peak memory.\n" );
    if( arguments.method != "simplify" && arguments.method != "sloppy" )
    {
        std::cerr << argv[0] << ": unknown method " << arguments.method << "\n";
        return 2;
    }
    try
    {
        peers::Report report;
        report.peer = "meshopt-" + arguments.method;
        report.target = arguments.target;
        const auto read_start = peers::Clock::now();
        auto flat = peers::read_ply( arguments.input );
        std::vector< float > positions( flat.xyz.begin(), flat.xyz.end() );
        report.triangles_in = flat.nb_triangles();
        report.read_seconds = peers::seconds_since( read_start );

        report.begin_simplify();
        const auto start = peers::Clock::now();
        std::vector< std::uint32_t > result( flat.triangles.size() );
        const float target_error = 1.f;
        float result_error = 0;
        std::size_t corners = 0;
        if( arguments.method == "simplify" )
        {
            corners = meshopt_simplify( result.data(),
                flat.triangles.data(),
                flat.triangles.size(),
                positions.data(),
                flat.nb_vertices(),
                3 * sizeof( float ),
                3 * arguments.target,
                target_error,
                0,
                &result_error );
        }
        else
        {
            corners = meshopt_simplifySloppy( result.data(),
                flat.triangles.data(),
                flat.triangles.size(),
                positions.data(),
                flat.nb_vertices(),
                3 * sizeof( float ),
                3 * arguments.target,
                target_error,
                &result_error );
        }
        report.simplify_seconds = peers::seconds_since( start );
        report.end_simplify();
        report.triangles_out = corners / 3;
        report.note = "result_error " + std::to_string( result_error );
        peers::write_ply(
            peers::compact( flat.xyz, result.data(), corners ), arguments.output );
        report.print();
        return 0;
    }
    catch( const std::exception& e )
    {
        std::cerr << argv[0] << ": error: " << e.what() << "\n";
        return 1;
    }
}
