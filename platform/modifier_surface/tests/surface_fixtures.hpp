#pragma once

#include <cmath>
#include <fstream>
#include <queue>
#include <string>
#include <vector>

#include <corvane/mesh/surface_mesh_builder.hpp>

#include <quarn/modifier_surface/collapse_validity.hpp>
#include <quarn/modifier_surface/triangulated_surface_modifier.hpp>

// Surfaces for the modifier tests, built in code, and the shortest-edge-first
// collapse loop the simplifier runs.
namespace quarn
{
    namespace test
    {
        struct Soup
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
            TriangulatedSurface< 3 > surface() const
            {
                auto result = make_triangulated_surface< 3 >(
                    coordinates, triangles );
                result.enable_edges();
                return result;
            }
        };

        /// nx by ny cells of the unit square at z = height(x, y), two
        /// triangles per cell, vertex (i, j) = j * (nx + 1) + i. The
        /// triangles of the cells for which skip(i, j) holds are left out.
        template < typename Height, typename Skip >
        Soup grid( index_t nx, index_t ny, Height height, Skip skip )
        {
            Soup soup;
            for( index_t j = 0; j <= ny; j++ )
            {
                for( index_t i = 0; i <= nx; i++ )
                {
                    const double x = double( i ) / nx;
                    const double y = double( j ) / ny;
                    soup.add_point( x, y, height( x, y ) );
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

        inline Soup flat_grid( index_t nx, index_t ny )
        {
            return grid(
                nx, ny, []( double, double ) { return 0.; },
                []( index_t, index_t ) { return false; } );
        }

        /// A closed torus of nu by nv quads, each split in two.
        inline Soup torus( index_t nu, index_t nv, double big, double small )
        {
            constexpr double pi = 3.14159265358979323846;
            Soup soup;
            for( index_t j = 0; j < nv; j++ )
            {
                for( index_t i = 0; i < nu; i++ )
                {
                    const double u = 2 * pi * i / nu;
                    const double v = 2 * pi * j / nv;
                    soup.add_point( ( big + small * std::cos( v ) ) * std::cos( u ),
                        ( big + small * std::cos( v ) ) * std::sin( u ),
                        small * std::sin( v ) );
                }
            }
            for( index_t j = 0; j < nv; j++ )
            {
                for( index_t i = 0; i < nu; i++ )
                {
                    const auto a = j * nu + i;
                    const auto b = j * nu + ( i + 1 ) % nu;
                    const auto c = ( ( j + 1 ) % nv ) * nu + ( i + 1 ) % nu;
                    const auto d = ( ( j + 1 ) % nv ) * nu + i;
                    soup.add_triangle( a, b, c );
                    soup.add_triangle( a, c, d );
                }
            }
            return soup;
        }

        /// A closed UV sphere: two poles and nu by (nv - 1) rings.
        inline Soup sphere( index_t nu, index_t nv, double radius )
        {
            constexpr double pi = 3.14159265358979323846;
            Soup soup;
            const auto south = soup.add_point( 0, 0, -radius );
            for( index_t j = 1; j < nv; j++ )
            {
                const double v = pi * j / nv - pi / 2;
                for( index_t i = 0; i < nu; i++ )
                {
                    const double u = 2 * pi * i / nu;
                    soup.add_point( radius * std::cos( v ) * std::cos( u ),
                        radius * std::cos( v ) * std::sin( u ),
                        radius * std::sin( v ) );
                }
            }
            const auto north = soup.add_point( 0, 0, radius );
            const auto ring = [nu]( index_t j, index_t i ) {
                return 1 + ( j - 1 ) * nu + i % nu;
            };
            for( index_t i = 0; i < nu; i++ )
            {
                soup.add_triangle( south, ring( 1, i + 1 ), ring( 1, i ) );
                for( index_t j = 1; j + 1 < nv; j++ )
                {
                    soup.add_triangle(
                        ring( j, i ), ring( j, i + 1 ), ring( j + 1, i + 1 ) );
                    soup.add_triangle(
                        ring( j, i ), ring( j + 1, i + 1 ), ring( j + 1, i ) );
                }
                soup.add_triangle( north, ring( nv - 1, i ), ring( nv - 1, i + 1 ) );
            }
            return soup;
        }

        /// Appends another soup as a separate component.
        inline void append( Soup& soup, const Soup& other, double shift )
        {
            const auto offset = static_cast< index_t >( soup.coordinates.size() / 3 );
            for( std::size_t i = 0; i < other.coordinates.size(); i++ )
            {
                soup.coordinates.push_back(
                    other.coordinates[i] + ( i % 3 == 0 ? shift : 0. ) );
            }
            for( const auto v : other.triangles )
            {
                soup.triangles.push_back( v + offset );
            }
        }

        /// Minimal OFF reader for the bundled meshes (triangles only).
        inline Soup read_off( const std::string& path )
        {
            std::ifstream in( path );
            std::string magic;
            index_t nb_v = 0;
            index_t nb_f = 0;
            index_t nb_e = 0;
            in >> magic >> nb_v >> nb_f >> nb_e;
            Soup soup;
            for( index_t v = 0; v < nb_v && in; v++ )
            {
                double x, y, z;
                in >> x >> y >> z;
                soup.add_point( x, y, z );
            }
            for( index_t f = 0; f < nb_f && in; f++ )
            {
                index_t n, a, b, c;
                in >> n >> a >> b >> c;
                soup.add_triangle( a, b, c );
            }
            return soup;
        }

        /// Collapses shortest edge first, onto the first end whose position
        /// is a valid point, else the second, until no valid collapse is
        /// left (lazy deletion: outdated entries are skipped when popped).
        /// Calls check(nb_collapses) after every collapse.
        template < typename Check >
        index_t collapse_all( const TriangulatedSurface< 3 >& surface,
            TriangulatedSurfaceModifier< 3 >& modifier,
            Check check )
        {
            using Entry = std::pair< double, index_t >;
            std::priority_queue< Entry, std::vector< Entry >, std::greater<> >
                queue;
            const auto push = [&]( index_t edge ) {
                if( modifier.is_edge_active( edge ) )
                {
                    queue.emplace( surface.edge_length(
                                       surface.edges().edge_vertices( edge ) ),
                        edge );
                }
            };
            for( index_t e = 0; e < surface.edges().nb_edges(); e++ )
            {
                push( e );
            }
            index_t nb_collapses = 0;
            while( !queue.empty() )
            {
                const auto edge = queue.top().second;
                queue.pop();
                if( !modifier.is_edge_active( edge ) )
                {
                    continue;
                }
                const auto vertices = surface.edges().edge_vertices( edge );
                for( const auto end : vertices )
                {
                    const auto point = surface.point( end );
                    if( !is_collapse_edge_valid< 3 >( surface, edge, point ) )
                    {
                        continue;
                    }
                    const auto info = modifier.collapse_edge( edge, point );
                    nb_collapses++;
                    for( const auto& update : info.edges_to_update )
                    {
                        push( update.edge );
                    }
                    check( nb_collapses );
                    break;
                }
            }
            return nb_collapses;
        }
    } // namespace test
} // namespace quarn
