// uvcheck: how a simplified UV-mapped mesh keeps its texture, against the
// input it was made from (both OBJ with per-corner texture coordinates).
//
//   uvcheck INPUT.obj OUTPUT.obj [--samples N] [--seed S] [--cells UxV]
//                                [--threads T] [--json]
//
// Figures:
//   cracks      border edges of OUTPUT once its vertices are welded by exact
//               position (a UV seam that opened up); the same figure for INPUT
//               is printed beside it (0 for a closed input)
//   cell error  the share of N area-uniform random points of OUTPUT's surface
//               whose checker cell (UxV cells over the unit square, repeated:
//               u and v taken modulo 1), from OUTPUT's interpolated UV there,
//               differs from the cell of INPUT's interpolated UV at the
//               closest point of INPUT's surface (exact closest point: CGAL's
//               AABB tree). One-sided: OUTPUT's points against INPUT.
// Exit status: 0 figures printed, 1 a mesh could not be read, 2 usage.

#include "obj_uv.hpp"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <thread>
#include <unordered_map>

namespace
{
    using Kernel = CGAL::Simple_cartesian< double >;
    using Point = Kernel::Point_3;
    using Triangle = Kernel::Triangle_3;
    using Iterator = std::vector< Triangle >::const_iterator;
    using Primitive = CGAL::AABB_triangle_primitive< Kernel, Iterator >;
    using Tree = CGAL::AABB_tree< CGAL::AABB_traits< Kernel, Primitive > >;

    // Settings from the command line. A thread count of 0 stands for one per hardware thread and
    // is replaced at the end of parse, so the rest of the program can divide by it.
    struct Options
    {
        std::string input, output;
        std::size_t samples{ 200000 };
        std::uint64_t seed{ 1 };
        int cells_u{ 16 }, cells_v{ 8 };
        unsigned threads{ 0 };
        bool json{ false };
    };

    const char* const USAGE =
        "usage: uvcheck INPUT.obj OUTPUT.obj [--samples N] [--seed S] "
        "[--cells UxV] [--threads T] [--json]\n"
        "Texture figures of OUTPUT (a simplification of INPUT; OBJ files with "
        "per-corner\ntexture coordinates): border edges after welding by "
        "position (cracks), and the\nshare of N random points of OUTPUT "
        "(default 200000) whose UxV checker cell\n(default 16x8) differs from "
        "INPUT's at the closest point of INPUT (cell error).\n";

    // Ends the process itself. Callers rely on it not returning: they have no fallback value after
    // a bad argument.
    [[noreturn]] void usage_error( const std::string& what )
    {
        std::cerr << "uvcheck: " << what << "\n" << USAGE;
        std::exit( 2 );
    }

    // Accepts text only if the whole of it is a decimal number: "12x" stops at the x and an empty
    // string consumes nothing, so both end in a usage error. The minus sign is tested separately
    // because strtoull accepts "-1" and wraps it to a huge value.
    std::uint64_t count_argument( const std::string& name, const char* text )
    {
        char* end = nullptr;
        const auto value = std::strtoull( text, &end, 10 );
        if( end == text || *end != '\0' || text[0] == '-' )
        {
            usage_error( name + " must be a count, not '" + text + "'" );
        }
        return value;
    }

    // Reads options and file names in any order; a repeated option overrides the earlier one.
    // Returns only with two files, at least one sample, at least one cell in each direction and at
    // least one thread, on which the later arithmetic depends.
    Options parse( int argc, char** argv )
    {
        Options options;
        std::vector< std::string > files;
        for( int i = 1; i < argc; ++i )
        {
            const std::string a = argv[i];
            const bool has_value = i + 1 < argc;
            if( a == "--help" || a == "-h" )
            {
                std::cout << USAGE;
                std::exit( 0 );
            }
            else if( a == "--json" )
            {
                options.json = true;
            }
            else if( ( a == "--samples" || a == "--seed" || a == "--threads"
                         || a == "--cells" )
                     && !has_value )
            {
                usage_error( a + " needs a value" );
            }
            else if( a == "--samples" )
            {
                options.samples = count_argument( a, argv[++i] );
                if( options.samples == 0 )
                {
                    usage_error( "--samples must be at least 1" );
                }
            }
            else if( a == "--seed" )
            {
                options.seed = count_argument( a, argv[++i] );
            }
            else if( a == "--threads" )
            {
                options.threads =
                    static_cast< unsigned >( count_argument( a, argv[++i] ) );
            }
            else if( a == "--cells" )
            {
                const std::string value = argv[++i];
                // Splits at the first x: "16x8" gives 16 and 8, while in "16x8x2" the second part
                // is "8x2", which count_argument turns down.
                const auto x = value.find( 'x' );
                if( x == std::string::npos )
                {
                    usage_error( "--cells must be UxV, e.g. 16x8" );
                }
                options.cells_u = static_cast< int >(
                    count_argument( a, value.substr( 0, x ).c_str() ) );
                options.cells_v = static_cast< int >(
                    count_argument( a, value.substr( x + 1 ).c_str() ) );
                // Zero cells would make cell() take a remainder by zero.
                if( options.cells_u < 1 || options.cells_v < 1 )
                {
                    usage_error( "--cells must be at least 1x1" );
                }
            }
            else if( !a.empty() && a[0] == '-' )
            {
                usage_error( "unknown option " + a );
            }
            else
            {
                files.push_back( a );
            }
        }
        if( files.size() != 2 )
        {
            usage_error( "expected INPUT.obj and OUTPUT.obj" );
        }
        options.input = files[0];
        options.output = files[1];
        if( options.threads == 0 )
        {
            // hardware_concurrency() may return 0 when the number is unknown, hence the lower
            // bound of 1.
            options.threads = std::max( 1u, std::thread::hardware_concurrency() );
        }
        return options;
    }

    // Corners are numbered through the whole mesh, three per triangle: corner i of triangle t is 3
    // * t + i. The position index found there is scaled by 3 to reach the coordinates.
    Point position( const peers::ObjMesh& mesh, std::size_t corner )
    {
        const double* p = mesh.positions.data() + 3 * mesh.corner_positions[corner];
        return { p[0], p[1], p[2] };
    }

    // Same corner numbering as position(), but with a separate index and two numbers per entry.
    // The corner must have a texture coordinate, which load() makes sure of.
    std::array< double, 2 > uv( const peers::ObjMesh& mesh, std::size_t corner )
    {
        const double* t = mesh.texcoords.data() + 2 * mesh.corner_texcoords[corner];
        return { t[0], t[1] };
    }

    /// Border edges (used by one triangle) once the vertices are welded by
    /// exact position; triangles with two corners at one position count for
    /// nothing.
    std::size_t border_edges( const peers::ObjMesh& mesh )
    {
        std::map< std::array< double, 3 >, std::uint32_t > ids;
        std::vector< std::uint32_t > welded( mesh.positions.size() / 3 );
        for( std::size_t v = 0; v < welded.size(); ++v )
        {
            const double* p = mesh.positions.data() + 3 * v;
            // The id offered is the number of distinct positions so far; a repeated position keeps
            // the id of its first appearance. Equality is exact, so vertices that differ in the
            // last bit stay apart and the edges between them show up as cracks.
            welded[v] = ids.emplace( std::array< double, 3 >{ p[0], p[1], p[2] },
                               static_cast< std::uint32_t >( ids.size() ) )
                            .first->second;
        }
        std::unordered_map< std::uint64_t, std::uint32_t > uses;
        uses.reserve( mesh.corner_positions.size() );
        for( std::size_t t = 0; t < mesh.nb_triangles(); ++t )
        {
            for( int i = 0; i < 3; ++i )
            {
                std::uint64_t a = welded[mesh.corner_positions[3 * t + i]];
                std::uint64_t b =
                    welded[mesh.corner_positions[3 * t + ( i + 1 ) % 3]];
                // With welded corners 4, 4, 7 the edge 4-4 is skipped, while 4-7 and 7-4 both add
                // to the same entry. It reaches 2, so such a triangle makes no border of its own.
                if( a == b )
                {
                    continue;
                }
                // Neighbouring triangles usually run along a shared edge in opposite directions;
                // putting the smaller id first makes both hit the same key.
                if( a > b )
                {
                    std::swap( a, b );
                }
                // The ids fit in 32 bits, so the pair packs into one 64-bit key without
                // collisions: the smaller id in the upper half, the larger in the lower.
                ++uses[( a << 32 ) | b];
            }
        }
        std::size_t border = 0;
        for( const auto& entry : uses )
        {
            // Adds 1 for an edge used exactly once. Edges shared by three or more triangles are
            // not counted.
            border += entry.second == 1;
        }
        return border;
    }

    /// Barycentric coordinates of p (on or near the triangle's plane) in the
    /// triangle a b c, clamped to the triangle.
    std::array< double, 3 > barycentric(
        const Point& p, const Point& a, const Point& b, const Point& c )
    {
        // Solves p - a = v * (b - a) + w * (c - a) in the least-squares sense through dot
        // products. For a = (0,0,0), b = (2,0,0), c = (0,2,0) and p = (1,0.5,0) the denominator is
        // 16, v = 8 / 16 = 0.5 and w = 4 / 16 = 0.25, leaving 0.25 for a.
        const auto v0 = b - a, v1 = c - a, v2 = p - a;
        const double d00 = v0 * v0, d01 = v0 * v1, d11 = v1 * v1;
        const double d20 = v2 * v0, d21 = v2 * v1;
        const double denominator = d00 * d11 - d01 * d01;
        // The denominator is the squared length of the edges' cross product, so it vanishes for a
        // triangle without area; all weight then goes to a. Written as a negation so that NaN
        // takes this way out too.
        if( !( denominator > 0 ) )
        {
            return { 1., 0., 0. };
        }
        double v = ( d11 * d20 - d01 * d21 ) / denominator;
        double w = ( d00 * d21 - d01 * d20 ) / denominator;
        // v is limited first and w then gets at most what v leaves, so no weight is negative and
        // they sum to 1: v = 0.7 and w = 0.4 become 0.7 and 0.3, with 0 for a.
        v = std::clamp( v, 0., 1. );
        w = std::clamp( w, 0., 1. - v );
        return { 1. - v - w, v, w };
    }

    // The weights must be in the order of the triangle's corners in the mesh. UVs are read per
    // corner, so on a seam each triangle uses its own side's values.
    std::array< double, 2 > interpolated( const peers::ObjMesh& mesh,
        std::size_t triangle,
        const std::array< double, 3 >& weights )
    {
        std::array< double, 2 > result{ 0., 0. };
        for( int i = 0; i < 3; ++i )
        {
            const auto t = uv( mesh, 3 * triangle + i );
            result[0] += weights[i] * t[0];
            result[1] += weights[i] * t[1];
        }
        return result;
    }

    // Maps a UV to its checker cell, column and row, with the pattern repeating outside the unit
    // square.
    std::pair< long, long > cell( const std::array< double, 2 >& t, const Options& o )
    {
        const auto wrap = []( double x, int n ) {
            // Rounding down before the remainder keeps cells equally wide across zero. C++
            // remainders take the sign of the dividend, so negatives are shifted up: with n = 16,
            // -0.1 gives floor(-1.6) = -2 and then cell 14; with n = 8, 1.25 gives 10 and then
            // cell 2.
            const auto k = static_cast< long >( std::floor( x * n ) ) % n;
            return k < 0 ? k + n : k;
        };
        return { wrap( t[0], o.cells_u ), wrap( t[1], o.cells_v ) };
    }

    // A point on OUTPUT's surface with the UV that OUTPUT has there. The UV is fixed when the
    // point is drawn, so the comparison only has to look up INPUT's side.
    struct Sample
    {
        Point point;
        std::array< double, 2 > uv;
    };

    /// N points spread uniformly by area over the mesh, with their
    /// interpolated UVs.
    std::vector< Sample > sample( const peers::ObjMesh& mesh, const Options& o )
    {
        std::vector< double > cumulative( mesh.nb_triangles() );
        double total = 0;
        for( std::size_t t = 0; t < mesh.nb_triangles(); ++t )
        {
            const Triangle triangle( position( mesh, 3 * t ),
                position( mesh, 3 * t + 1 ), position( mesh, 3 * t + 2 ) );
            total += std::sqrt( triangle.squared_area() );
            // Running sums let a single random number pick a triangle by area: areas 1 and 3 give
            // 1 and 4, so the second is hit three times as often.
            cumulative[t] = total;
        }
        // Also catches a mesh without triangles, for which nb_triangles() - 1 below would wrap
        // around.
        if( !( total > 0 ) )
        {
            throw std::runtime_error( o.output + ": the surface has no area" );
        }
        // One generator, used in one thread before the workers start, so the points depend on the
        // seed and the mesh but not on the number of threads.
        std::mt19937_64 random( o.seed );
        std::uniform_real_distribution< double > unit( 0., 1. );
        std::vector< Sample > samples( o.samples );
        for( auto& s : samples )
        {
            // Finds the first running sum above the draw. With sums 1 and 4, a draw of 0.8 picks
            // triangle 0 and a draw of 1 picks triangle 1. A triangle without area repeats the sum
            // before it and is therefore never picked.
            const auto t = static_cast< std::size_t >(
                std::upper_bound( cumulative.begin(), cumulative.end(),
                    unit( random ) * total )
                - cumulative.begin() );
            // Rounding can bring the draw up to the total itself, where the search returns the
            // end; the last triangle is taken then.
            const auto triangle = std::min( t, mesh.nb_triangles() - 1 );
            // The square root evens out the density: the strip at distance r from the first corner
            // grows with r, so a plain uniform r would crowd points near that corner. Draws of
            // 0.25 and 0.5 give r = 0.5 and weights 0.5, 0.25, 0.25.
            const double r = std::sqrt( unit( random ) ), r2 = unit( random );
            const std::array< double, 3 > weights{ 1. - r, r * ( 1. - r2 ), r * r2 };
            const auto a = position( mesh, 3 * triangle ),
                       b = position( mesh, 3 * triangle + 1 ),
                       c = position( mesh, 3 * triangle + 2 );
            s.point = Point( weights[0] * a.x() + weights[1] * b.x() + weights[2] * c.x(),
                weights[0] * a.y() + weights[1] * b.y() + weights[2] * c.y(),
                weights[0] * a.z() + weights[1] * b.z() + weights[2] * c.z() );
            // The same weights as for the point, so position and UV belong to the same spot.
            s.uv = interpolated( mesh, triangle, weights );
        }
        return samples;
    }

    // Refuses a mesh in which a corner lacks a texture coordinate, so that uv() can index without
    // checking.
    peers::ObjMesh load( const std::string& path )
    {
        auto mesh = peers::read_obj( path );
        if( !mesh.has_texcoords() )
        {
            throw std::runtime_error(
                path + ": some corners have no texture coordinate" );
        }
        return mesh;
    }
} // namespace

int main( int argc, char** argv )
{
    const auto options = parse( argc, argv );
    const auto start = std::chrono::steady_clock::now();
    peers::ObjMesh input, output;
    try
    {
        input = load( options.input );
        output = load( options.output );
    }
    catch( const std::exception& e )
    {
        std::cerr << "uvcheck: error: " << e.what() << "\n";
        return 1;
    }
    std::size_t input_cracks = 0, cracks = 0, different = 0;
    try
    {
        input_cracks = border_edges( input );
        cracks = border_edges( output );

        // Triangle t here is triangle t of INPUT, corners in the same order; the lookup of UVs
        // below depends on that. The tree keeps iterators into this vector, so it must not be
        // changed or destroyed while the tree is in use.
        std::vector< Triangle > triangles;
        triangles.reserve( input.nb_triangles() );
        for( std::size_t t = 0; t < input.nb_triangles(); ++t )
        {
            triangles.emplace_back( position( input, 3 * t ),
                position( input, 3 * t + 1 ), position( input, 3 * t + 2 ) );
        }
        Tree tree( triangles.cbegin(), triangles.cend() );
        // Built here rather than on the first query, which would fall to the worker threads; they
        // then only search the finished tree.
        tree.build();
        tree.accelerate_distance_queries();

        const auto samples = sample( output, options );
        std::vector< std::size_t > counts( options.threads, 0 );
        std::vector< std::thread > workers;
        // Rounded up so that no sample is left over: 200000 samples on 3 threads give chunks of
        // 66667, the last one cut to 66666. With more threads than samples the chunk is 1 and the
        // surplus workers find an empty range.
        const auto chunk = ( samples.size() + options.threads - 1 ) / options.threads;
        for( unsigned w = 0; w < options.threads; ++w )
        {
            // w is captured by value because the loop goes on changing it while the thread runs.
            // Everything else is shared by reference and only read, except counts, where each
            // worker writes its own slot and so needs no lock.
            workers.emplace_back( [&, w] {
                const auto end = std::min( samples.size(), ( w + 1 ) * chunk );
                for( auto i = w * chunk; i < end; ++i )
                {
                    const auto& s = samples[i];
                    const auto [closest, primitive] =
                        tree.closest_point_and_primitive( s.point );
                    // The tree reports the triangle as an iterator; its distance from the
                    // beginning is the triangle's index in INPUT.
                    const auto t = static_cast< std::size_t >(
                        primitive - triangles.cbegin() );
                    const auto& triangle = triangles[t];
                    const auto weights = barycentric( closest, triangle.vertex( 0 ),
                        triangle.vertex( 1 ), triangle.vertex( 2 ) );
                    // Adds 1 when column or row differs, 0 when both agree.
                    counts[w] += cell( s.uv, options )
                                 != cell( interpolated( input, t, weights ), options );
                }
            } );
        }
        for( auto& worker : workers )
        {
            worker.join();
        }
        // Summed only after all workers have been joined, when their slots are final.
        for( const auto c : counts )
        {
            different += c;
        }
    }
    catch( const std::exception& e )
    {
        std::cerr << "uvcheck: error: " << e.what() << "\n";
        return 1;
    }
    // samples is at least 1 after parse, so this is defined. JSON prints the share as a fraction,
    // the text form as a percentage: 0.0123 against 1.23 %.
    const double share = double( different ) / double( options.samples );
    // Runs from before the two files are read, so loading is included.
    const double seconds = std::chrono::duration< double >(
        std::chrono::steady_clock::now() - start )
                               .count();
    if( options.json )
    {
        std::cout << "{\"input_triangles\": " << input.nb_triangles()
                  << ", \"output_triangles\": " << output.nb_triangles()
                  << ", \"input_cracks\": " << input_cracks
                  << ", \"cracks\": " << cracks << ", \"samples\": " << options.samples
                  << ", \"cells\": \"" << options.cells_u << "x" << options.cells_v
                  << "\", \"cell_error\": " << share
                  << ", \"one_sided\": \"output to input\", \"seconds\": " << seconds
                  << "}" << std::endl;
    }
    else
    {
        std::cout << "input triangles   " << input.nb_triangles() << "\n"
                  << "output triangles  " << output.nb_triangles() << "\n"
                  << "cracks            " << cracks << " border edges (input: "
                  << input_cracks << ")\n"
                  << "cell error        " << 100 * share << " % of " << options.samples
                  << " points of the output (" << options.cells_u << "x"
                  << options.cells_v << " cells; output to input)\n"
                  << "seconds           " << seconds << std::endl;
    }
    return 0;
}
