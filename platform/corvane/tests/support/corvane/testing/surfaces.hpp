#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <random>
#include <vector>

#include <corvane/mesh/surface_mesh_builder.hpp>

// Surfaces generated in code, shared by the tests and the benchmarks of every
// library. Each generator is deterministic (fixed seeds), so that the figures
// the tests and benchmarks record stay comparable.
namespace quarn
{
    namespace test
    {
        /// A surface as flat arrays while it is being put together: three
        /// coordinates per vertex, three vertex indices per triangle.
        struct TriangleSoup
        {
            std::vector< double > coordinates;
            std::vector< index_t > triangles;

            index_t add_point( double x, double y, double z )
            {
                coordinates.insert( coordinates.end(), { x, y, z } );
                return static_cast< index_t >( coordinates.size() / 3 - 1 );
            }
            void add_triangle( index_t a, index_t b, index_t c )
            {
                triangles.insert( triangles.end(), { a, b, c } );
            }
            std::size_t nb_triangles() const
            {
                return triangles.size() / 3;
            }
            TriangulatedSurface< 3 > build() const
            {
                return make_triangulated_surface< 3 >( coordinates, triangles );
            }
            TriangulatedSurface< 3 > build_with_edges() const
            {
                auto surface = build();
                surface.enable_edges();
                return surface;
            }
        };

        /// nx by ny cells, two triangles each, vertex (i, j) = j * (nx + 1) + i
        /// at position(i, j) (an std::array< double, 3 >). The triangles of
        /// the cells for which skip(i, j) holds are left out.
        template < typename Position, typename Skip >
        TriangleSoup
        grid( index_t nx, index_t ny, Position position, Skip skip )
        {
            TriangleSoup soup;
            for( index_t j = 0; j <= ny; j++ )
            {
                for( index_t i = 0; i <= nx; i++ )
                {
                    const std::array< double, 3 > p = position( i, j );
                    soup.add_point( p[0], p[1], p[2] );
                }
            }
            for( index_t j = 0; j < ny; j++ )
            {
                for( index_t i = 0; i < nx; i++ )
                {
                    if( skip( i, j ) )
                    {
                        continue;
                    }
                    const auto v = j * ( nx + 1 ) + i;
                    soup.add_triangle( v, v + 1, v + nx + 2 );
                    soup.add_triangle( v, v + nx + 2, v + nx + 1 );
                }
            }
            return soup;
        }

        /// The unit square cut into nx by ny cells, at z = height(x, y).
        template < typename Height, typename Skip >
        TriangleSoup
        height_field( index_t nx, index_t ny, Height height, Skip skip )
        {
            return grid(
                nx,
                ny,
                [&]( index_t i, index_t j )
                {
                    const double x = double( i ) / nx;
                    const double y = double( j ) / ny;
                    return std::array< double, 3 >{ x, y, height( x, y ) };
                },
                skip );
        }

        /// The unit square cut into nx by ny cells, in z = 0.
        inline TriangleSoup flat_grid( index_t nx, index_t ny )
        {
            return height_field(
                nx,
                ny,
                []( double, double ) { return 0.; },
                []( index_t, index_t ) { return false; } );
        }

        /// Closed UV sphere with poles on the z axis, the north pole first:
        /// 2 + segments * (rings - 1) vertices, 2 * segments * (rings - 1)
        /// triangles. The radius of each ring vertex is scaled by
        /// 1 + uniform(-noise, noise).
        inline TriangleSoup uv_sphere( index_t rings,
                                       index_t segments,
                                       double radius = 1,
                                       double noise = 0 )
        {
            TriangleSoup soup;
            std::mt19937 random( 42 );
            std::uniform_real_distribution< double > jitter( -noise, noise );
            const double pi = std::acos( -1.0 );
            soup.coordinates.reserve( 3 * ( 2 + segments * ( rings - 1 ) ) );
            soup.triangles.reserve( 6 * segments * ( rings - 1 ) );
            soup.add_point( 0, 0, radius );
            for( index_t r = 1; r < rings; r++ )
            {
                const auto theta = pi * r / rings;
                for( index_t s = 0; s < segments; s++ )
                {
                    const auto phi = 2 * pi * s / segments;
                    const auto scaled =
                        radius * ( 1 + ( noise == 0 ? 0. : jitter( random ) ) );
                    soup.add_point(
                        scaled * std::sin( theta ) * std::cos( phi ),
                        scaled * std::sin( theta ) * std::sin( phi ),
                        scaled * std::cos( theta ) );
                }
            }
            const auto south = soup.add_point( 0, 0, -radius );
            const auto ring = [segments]( index_t r, index_t s )
            { return 1 + ( r - 1 ) * segments + s % segments; };
            for( index_t s = 0; s < segments; s++ )
            {
                soup.add_triangle( 0, ring( 1, s ), ring( 1, s + 1 ) );
                soup.add_triangle(
                    south, ring( rings - 1, s + 1 ), ring( rings - 1, s ) );
            }
            for( index_t r = 1; r + 1 < rings; r++ )
            {
                for( index_t s = 0; s < segments; s++ )
                {
                    soup.add_triangle(
                        ring( r, s ), ring( r + 1, s ), ring( r + 1, s + 1 ) );
                    soup.add_triangle(
                        ring( r, s ), ring( r + 1, s + 1 ), ring( r, s + 1 ) );
                }
            }
            return soup;
        }

        /// Closed torus around the z axis, radii big and small, nu steps
        /// around the axis by nv around the tube: 2 * nu * nv triangles,
        /// vertex (i, j) = i * nv + j.
        inline TriangleSoup
        torus( index_t nu, index_t nv, double big, double small )
        {
            TriangleSoup soup;
            const double pi = std::acos( -1.0 );
            for( index_t i = 0; i < nu; i++ )
            {
                const auto u = 2 * pi * i / nu;
                for( index_t j = 0; j < nv; j++ )
                {
                    const auto v = 2 * pi * j / nv;
                    soup.add_point(
                        ( big + small * std::cos( v ) ) * std::cos( u ),
                        ( big + small * std::cos( v ) ) * std::sin( u ),
                        small * std::sin( v ) );
                }
            }
            const auto id = [nu, nv]( index_t i, index_t j )
            { return ( i % nu ) * nv + j % nv; };
            for( index_t i = 0; i < nu; i++ )
            {
                for( index_t j = 0; j < nv; j++ )
                {
                    soup.add_triangle(
                        id( i, j ), id( i + 1, j ), id( i + 1, j + 1 ) );
                    soup.add_triangle(
                        id( i, j ), id( i + 1, j + 1 ), id( i, j + 1 ) );
                }
            }
            return soup;
        }

        /// Unit sphere made of a cube whose faces are n x n grids, projected:
        /// 12 n^2 triangles, valences 3 to 6 (no poles). Each radius is
        /// scaled by 1 + noise * (edge length) * uniform(-1, 1).
        inline TriangleSoup cube_sphere( index_t n, double noise )
        {
            TriangleSoup soup;
            std::mt19937 random( 42 );
            std::uniform_real_distribution< double > jitter( -1, 1 );
            const auto edge = 2.0 / n;
            // Lattice points on the cube surface, coordinates in [-n, n] by 2.
            std::map< std::array< int, 3 >, index_t > ids;
            const auto vertex = [&]( std::array< int, 3 > lattice )
            {
                const auto found = ids.find( lattice );
                if( found != ids.end() )
                {
                    return found->second;
                }
                const auto id = static_cast< index_t >( ids.size() );
                ids.emplace( lattice, id );
                const double x = lattice[0], y = lattice[1], z = lattice[2];
                const auto scale = ( 1 + noise * edge * jitter( random ) ) /
                                   std::sqrt( x * x + y * y + z * z );
                soup.add_point( x * scale, y * scale, z * scale );
                return id;
            };
            const int m = static_cast< int >( n );
            for( int axis = 0; axis < 3; axis++ )
            {
                for( const int side : { -1, 1 } )
                {
                    const auto at = [&]( int i, int j )
                    {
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
                            const auto a = at( i, j ), b = at( i + 1, j ),
                                       c = at( i + 1, j + 1 ),
                                       d = at( i, j + 1 );
                            // Outward orientation on both sides.
                            if( side > 0 )
                            {
                                soup.add_triangle( a, b, c );
                                soup.add_triangle( a, c, d );
                            }
                            else
                            {
                                soup.add_triangle( a, c, b );
                                soup.add_triangle( a, d, c );
                            }
                        }
                    }
                }
            }
            return soup;
        }

        /// A cube sphere of about n triangles.
        inline TriangleSoup sphere_of( std::size_t n, double noise )
        {
            const auto faces = static_cast< index_t >(
                std::lround( std::sqrt( double( n ) / 12 ) ) );
            return cube_sphere( faces, noise );
        }

        /// n points on the unit circle in the z = 0 plane, after a centre
        /// point at the origin when `hub`.
        inline TriangleSoup circle( index_t n, bool hub )
        {
            TriangleSoup soup;
            soup.coordinates.reserve( 3 * ( std::size_t{ n } + 1 ) );
            if( hub )
            {
                soup.add_point( 0, 0, 0 );
            }
            const double pi = std::acos( -1.0 );
            for( index_t i = 0; i < n; i++ )
            {
                soup.add_point( std::cos( 2 * pi * i / n ), std::sin( 2 * pi * i / n ), 0 );
            }
            return soup;
        }

        //        2
        //      / | \        the disk fan: vertex 0 at the centre, 1..n on
        //    3 - 0 - 1      the circle, triangles (0, 1 + i, 1 + (i + 1) mod n)
        //      \ | /
        //        n
        inline TriangleSoup disk_fan( index_t n )
        {
            auto soup = circle( n, true );
            for( index_t i = 0; i < n; i++ )
            {
                soup.add_triangle( 0, 1 + i, 1 + ( i + 1 ) % n );
            }
            return soup;
        }

        /// A convex polygon of n vertices cut as the readers cut polygons: a
        /// fan from its first vertex, which lies on the border.
        inline TriangleSoup fanned_polygon( index_t n )
        {
            auto soup = circle( n, false );
            for( index_t i = 1; i + 1 < n; i++ )
            {
                soup.add_triangle( 0, i, i + 1 );
            }
            return soup;
        }

        /// Appends another soup as a separate component, moved by shift
        /// along x.
        inline void
        append( TriangleSoup& soup, const TriangleSoup& other, double shift )
        {
            const auto offset =
                static_cast< index_t >( soup.coordinates.size() / 3 );
            for( std::size_t i = 0; i < other.coordinates.size(); i++ )
            {
                soup.coordinates.push_back( other.coordinates[i] +
                                            ( i % 3 == 0 ? shift : 0. ) );
            }
            for( const auto v : other.triangles )
            {
                soup.triangles.push_back( v + offset );
            }
        }
    } // namespace test
} // namespace quarn
