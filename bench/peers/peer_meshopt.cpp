// meshoptimizer's simplifiers run to a triangle count, timed on their own.
//
//   simplify  meshopt_simplify: edge collapse under a quadric error, topology
//             kept; target error 1 (the whole mesh extent: no error limit)
//   sloppy    meshopt_simplifySloppy: vertex clustering, topology not kept
//   simplify-uv  meshopt_simplify on an OBJ with per-corner texture
//             coordinates (and normals), as its users feed it: the corners
//             welded by position, UV and normal (meshopt_generateVertexRemap),
//             so that a UV seam is two vertices at one position, which the
//             simplifier keeps apart; writes an OBJ with UVs and normals
//
// meshoptimizer works on float positions; the conversion from the file's
// doubles is done before the clock starts.

#include "flat_mesh.hpp"
#include "obj_uv.hpp"

#include <meshoptimizer.h>

namespace
{
    /// The OBJ's corners as meshoptimizer's vertices (position, UV, normal:
    /// 8 floats), welded where all eight are equal; returns the vertices and
    /// three indices per triangle.
    std::pair< std::vector< float >, std::vector< std::uint32_t > > welded(
        const peers::ObjMesh& obj )
    {
        const std::size_t corners = obj.corner_positions.size();
        std::vector< float > stream( 8 * corners, 0.f );
        for( std::size_t c = 0; c < corners; ++c )
        {
            float* out = stream.data() + 8 * c;
            for( int i = 0; i < 3; ++i )
            {
                out[i] = static_cast< float >(
                    obj.positions[3 * obj.corner_positions[c] + i] );
            }
            for( int i = 0; i < 2; ++i )
            {
                out[3 + i] = static_cast< float >(
                    obj.texcoords[2 * obj.corner_texcoords[c] + i] );
            }
            if( obj.corner_normals[c] >= 0 )
            {
                for( int i = 0; i < 3; ++i )
                {
                    out[5 + i] = static_cast< float >(
                        obj.normals[3 * obj.corner_normals[c] + i] );
                }
            }
        }
        std::vector< std::uint32_t > remap( corners );
        const std::size_t unique = meshopt_generateVertexRemap( remap.data(),
            nullptr, corners, stream.data(), corners, 8 * sizeof( float ) );
        std::vector< float > vertices( 8 * unique );
        meshopt_remapVertexBuffer( vertices.data(), stream.data(), corners,
            8 * sizeof( float ), remap.data() );
        std::vector< std::uint32_t > indices( corners );
        meshopt_remapIndexBuffer(
            indices.data(), nullptr, corners, remap.data() );
        return { std::move( vertices ), std::move( indices ) };
    }

    /// simplify-uv: OBJ in, OBJ out.
    void simplify_uv( const peers::Arguments& arguments, peers::Report& report )
    {
        const auto read_start = peers::Clock::now();
        const auto obj = peers::read_obj( arguments.input );
        if( !obj.has_texcoords() )
        {
            throw std::runtime_error(
                arguments.input + ": some corners have no texture coordinate" );
        }
        auto [vertices, indices] = welded( obj );
        report.triangles_in = obj.nb_triangles();
        report.read_seconds = peers::seconds_since( read_start );

        report.begin_simplify();
        const auto start = peers::Clock::now();
        std::vector< std::uint32_t > result( indices.size() );
        float result_error = 0;
        const auto corners = meshopt_simplify( result.data(), indices.data(),
            indices.size(), vertices.data(), vertices.size() / 8,
            8 * sizeof( float ), 3 * arguments.target, 1.f, 0, &result_error );
        report.simplify_seconds = peers::seconds_since( start );
        report.end_simplify();
        report.triangles_out = corners / 3;
        report.note = "result_error " + std::to_string( result_error )
                      + ", welded vertices "
                      + std::to_string( vertices.size() / 8 );

        // The vertices the result uses, in their order of first use.
        result.resize( corners );
        std::vector< std::uint32_t > new_index(
            vertices.size() / 8, UINT32_MAX );
        std::vector< float > kept;
        for( auto& corner : result )
        {
            auto& slot = new_index[corner];
            if( slot == UINT32_MAX )
            {
                slot = static_cast< std::uint32_t >( kept.size() / 8 );
                kept.insert( kept.end(), vertices.begin() + 8 * corner,
                    vertices.begin() + 8 * corner + 8 );
            }
            corner = slot;
        }
        peers::write_obj_float_vertices( kept, result, arguments.output );
    }
} // namespace

int main( int argc, char** argv )
{
    const auto arguments = peers::parse_arguments( argc,
        argv,
        "simplify|sloppy|simplify-uv",
        "Simplifies with meshoptimizer until at most TARGET triangles remain "
        "(or it can go\nno further); prints one JSON object with the timings "
        "and peak memory.\nsimplify-uv reads and writes OBJ files with "
        "per-corner texture coordinates\n(INPUT.obj OUTPUT.obj).\n" );
    if( arguments.method != "simplify" && arguments.method != "sloppy"
        && arguments.method != "simplify-uv" )
    {
        std::cerr << argv[0] << ": unknown method " << arguments.method << "\n";
        return 2;
    }
    try
    {
        peers::Report report;
        report.peer = "meshopt-" + arguments.method;
        report.target = arguments.target;
        if( arguments.method == "simplify-uv" )
        {
            simplify_uv( arguments, report );
            report.print();
            return 0;
        }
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
