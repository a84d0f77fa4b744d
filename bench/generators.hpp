/*
 * Generates closed triangle surfaces as plain arrays for benchmarks and reads the peak memory of
 * the process. Each generator first lays out its vertices in a fixed order, or numbers them as it
 * meets them, then writes triangles by index, oriented outward. build() turns the arrays into a
 * surface and leaves them unchanged, so one set of arrays can serve many builds. Noise comes from
 * a generator with a fixed seed, so equal arguments give equal surfaces with the same standard
 * library.
 */
#pragma once

#include <sys/resource.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include <corvane/mesh/surface_mesh_builder.hpp>

namespace quarn
{
    namespace bench
    {
        struct SurfaceArraysData
        {
            // x, y and z of each vertex in turn; vertex v starts at 3 * v.
            std::vector< double > points;
            // Three vertex indices per triangle, in the order that gives its orientation.
            std::vector< index_t > triangles;

            TriangulatedSurface< 3 > build() const
            {
                return make_triangulated_surface< 3 >( points, triangles );
            }
            std::size_t nb_triangles() const
            {
                return triangles.size() / 3;
            }
        };

        /// Closed UV sphere with poles, radius 1 +- noise:
        /// 2 * segments * (rings - 1) triangles.
        inline SurfaceArraysData noisy_sphere(
            index_t rings, index_t segments, double noise )
        {
            // rings counts the steps from pole to pole and must be at least 2, so that there is a
            // ring between the poles. With 3 rings and 4 segments there are 2 + 2 * 4 = 10
            // vertices and 2 * 4 * 2 = 16 triangles.
            SurfaceArraysData data;
            std::mt19937 random( 42 );
            std::uniform_real_distribution< double > jitter( -noise, noise );
            const double pi = std::acos( -1.0 );
            data.points = { 0, 0, 1 };
            // Starts at 1 and stops before rings because the poles are single points, added apart:
            // the north one before the rings, the south one after.
            for( index_t r = 1; r < rings; r++ )
            {
                const auto theta = pi * r / rings;
                for( index_t s = 0; s < segments; s++ )
                {
                    const auto phi = 2 * pi * s / segments;
                    // One draw scales all three coordinates, so noise moves a vertex only along
                    // its ray from the centre.
                    const auto radius = 1 + jitter( random );
                    data.points.insert( data.points.end(),
                        { radius * std::sin( theta ) * std::cos( phi ),
                            radius * std::sin( theta ) * std::sin( phi ),
                            radius * std::cos( theta ) } );
                }
            }
            data.points.insert( data.points.end(), { 0, 0, -1 } );
            // The south pole is the last point: with 10 vertices, 30 / 3 - 1 = 9.
            const auto south =
                static_cast< index_t >( data.points.size() / 3 - 1 );
            // Vertex s of ring r, counted from 1 as index 0 is the north pole. The modulo closes
            // the ring: with 4 segments, ring( 2, 4 ) is ring( 2, 0 ) = 5.
            const auto ring = [segments]( index_t r, index_t s ) {
                return 1 + ( r - 1 ) * segments + s % segments;
            };
            auto& t = data.triangles;
            for( index_t s = 0; s < segments; s++ )
            {
                // The two caps list their ring vertices in opposite order, so that both face
                // outward.
                t.insert( t.end(), { 0, ring( 1, s ), ring( 1, s + 1 ) } );
                t.insert( t.end(),
                    { south, ring( rings - 1, s + 1 ), ring( rings - 1, s ) } );
            }
            // Joins ring r to ring r + 1, so the last band starts at ring rings - 2. Each quad is
            // cut along the diagonal from ( r, s ) to ( r + 1, s + 1 ).
            for( index_t r = 1; r + 1 < rings; r++ )
            {
                for( index_t s = 0; s < segments; s++ )
                {
                    t.insert( t.end(), { ring( r, s ), ring( r + 1, s ),
                                           ring( r + 1, s + 1 ), ring( r, s ),
                                           ring( r + 1, s + 1 ), ring( r, s + 1 ) } );
                }
            }
            return data;
        }

        /// Torus of radii 1 and 0.3: 2 * nu * nv triangles.
        inline SurfaceArraysData torus( index_t nu, index_t nv )
        {
            SurfaceArraysData data;
            const double pi = std::acos( -1.0 );
            // Points are written with j fastest, so point (i, j) has index i * nv + j, as id below
            // expects.
            for( index_t i = 0; i < nu; i++ )
            {
                const auto u = 2 * pi * i / nu;
                for( index_t j = 0; j < nv; j++ )
                {
                    const auto v = 2 * pi * j / nv;
                    data.points.insert( data.points.end(),
                        { ( 1 + 0.3 * std::cos( v ) ) * std::cos( u ),
                            ( 1 + 0.3 * std::cos( v ) ) * std::sin( u ),
                            0.3 * std::sin( v ) } );
                }
            }
            // Both indices wrap, which closes the torus in both directions without repeating
            // points. With nu = 4 and nv = 3, id( 3, 3 ) is 9 and id( 4, 3 ) is 0.
            const auto id = [nu, nv]( index_t i, index_t j ) {
                return ( i % nu ) * nv + j % nv;
            };
            for( index_t i = 0; i < nu; i++ )
            {
                for( index_t j = 0; j < nv; j++ )
                {
                    data.triangles.insert( data.triangles.end(),
                        { id( i, j ), id( i + 1, j ), id( i + 1, j + 1 ),
                            id( i, j ), id( i + 1, j + 1 ), id( i, j + 1 ) } );
                }
            }
            return data;
        }

        /// Unit sphere made of a cube whose faces are n x n grids, projected:
        /// 12 n^2 triangles, valences 3 to 6 (no poles). Each radius is
        /// scaled by 1 + noise * (edge length) * uniform(-1, 1).
        inline SurfaceArraysData cube_sphere( index_t n, double noise )
        {
            SurfaceArraysData data;
            std::mt19937 random( 42 );
            std::uniform_real_distribution< double > jitter( -1, 1 );
            // Side of a grid cell on the cube from -1 to 1, so a given noise stays in proportion
            // to the triangles as n grows.
            const auto edge = 2.0 / n;
            // Lattice points on the cube surface, coordinates in [-n, n] by 2.
            std::map< std::array< int, 3 >, index_t > ids;
            // Returns the index of a lattice point and creates it on the first visit. Faces meet
            // along cube edges and corners, and finding the same point there is what makes the
            // surface closed.
            const auto vertex = [&]( std::array< int, 3 > lattice ) {
                const auto found = ids.find( lattice );
                if( found != ids.end() )
                {
                    return found->second;
                }
                // Taken before the insertion, so it equals the number of points so far and is the
                // index of the one appended below. The map and the array must grow together.
                const auto id = static_cast< index_t >( ids.size() );
                ids.emplace( lattice, id );
                const double x = lattice[0], y = lattice[1], z = lattice[2];
                // Dividing by the length puts the point on the unit sphere. The length is not
                // zero, as one coordinate is always n or -n. A random number is drawn for new
                // points only, so changing the order of the visits changes the surface.
                const auto scale = ( 1 + noise * edge * jitter( random ) )
                                   / std::sqrt( x * x + y * y + z * z );
                data.points.insert(
                    data.points.end(), { x * scale, y * scale, z * scale } );
                return id;
            };
            // Signed, since the lattice coordinates start at -m.
            const int m = static_cast< int >( n );
            for( int axis = 0; axis < 3; axis++ )
            {
                for( const int side : { -1, 1 } )
                {
                    // Grid point (i, j) of a face: one coordinate is fixed at the face and the
                    // other two follow in cyclic order. With n = 2, axis 0 and side 1, at( 0, 1 )
                    // is ( 2, -2, 0 ).
                    const auto at = [&]( int i, int j ) {
                        std::array< int, 3 > p{};
                        p[axis] = side * m;
                        p[( axis + 1 ) % 3] = -m + 2 * i;
                        p[( axis + 2 ) % 3] = -m + 2 * j;
                        return vertex( p );
                    };
                    for( int i = 0; i < m; i++ )
                    {
                        for( int j = 0; j < m; j++ )
                        {
                            // The four initialisers run from left to right, which fixes the
                            // numbering and the random draws; as arguments of a single call their
                            // order would be unspecified.
                            const auto a = at( i, j ), b = at( i + 1, j ),
                                       c = at( i + 1, j + 1 ), d = at( i, j + 1 );
                            // Outward orientation on both sides.
                            if( side > 0 )
                            {
                                // In cyclic axis order a, b, c turns counterclockwise seen from
                                // the positive side, so it faces outward there; the negative side
                                // swaps the last two vertices.
                                data.triangles.insert( data.triangles.end(),
                                    { a, b, c, a, c, d } );
                            }
                            else
                            {
                                data.triangles.insert( data.triangles.end(),
                                    { a, c, b, a, d, c } );
                            }
                        }
                    }
                }
            }
            return data;
        }

        /// A noisy sphere of about n triangles.
        inline SurfaceArraysData sphere_of( std::size_t n, double noise )
        {
            // Solves 12 * faces^2 = n and rounds: n = 1000000 gives 289 and 1002252 triangles. n
            // must be at least 3, as less rounds to 0 cells.
            const auto faces = static_cast< index_t >(
                std::lround( std::sqrt( double( n ) / 12 ) ) );
            return cube_sphere( faces, noise );
        }

        inline double peak_rss_bytes()
        {
            rusage usage{};
            getrusage( RUSAGE_SELF, &usage );
            // Linux gives ru_maxrss in units of 1024 bytes. It is the highest value since the
            // process started and does not fall when memory is freed.
            return usage.ru_maxrss * 1024.0;
        }
    } // namespace bench
} // namespace quarn
