#pragma once

#include <cmath>
#include <vector>

#include <corvane/mesh/surface_mesh_builder.hpp>
#include <corvane/testing/temporary_folder.hpp>

namespace quarn
{
    namespace test
    {
        /// Open grid of nx * ny squares, two triangles each, in z = 0.
        inline TriangulatedSurface< 3 > grid( index_t nx, index_t ny,
            std::vector< double > extra_points = {},
            std::vector< index_t > extra_triangles = {} )
        {
            std::vector< double > points;
            std::vector< index_t > triangles;
            for( index_t j = 0; j <= ny; j++ )
            {
                for( index_t i = 0; i <= nx; i++ )
                {
                    points.insert( points.end(), { double( i ), double( j ), 0 } );
                }
            }
            const auto id = [nx]( index_t i, index_t j ) {
                return j * ( nx + 1 ) + i;
            };
            for( index_t j = 0; j < ny; j++ )
            {
                for( index_t i = 0; i < nx; i++ )
                {
                    triangles.insert( triangles.end(),
                        { id( i, j ), id( i + 1, j ), id( i + 1, j + 1 ),
                            id( i, j ), id( i + 1, j + 1 ), id( i, j + 1 ) } );
                }
            }
            const auto offset = static_cast< index_t >( points.size() / 3 );
            points.insert( points.end(), extra_points.begin(), extra_points.end() );
            for( const auto v : extra_triangles )
            {
                triangles.push_back( offset + v );
            }
            return make_triangulated_surface< 3 >( points, triangles );
        }

        /// Closed UV sphere of radius 1 with poles.
        inline TriangulatedSurface< 3 > sphere( index_t rings, index_t segments )
        {
            std::vector< double > points{ 0, 0, 1 };
            std::vector< index_t > triangles;
            const double pi = std::acos( -1.0 );
            for( index_t r = 1; r < rings; r++ )
            {
                const auto theta = pi * r / rings;
                for( index_t s = 0; s < segments; s++ )
                {
                    const auto phi = 2 * pi * s / segments;
                    points.insert( points.end(),
                        { std::sin( theta ) * std::cos( phi ),
                            std::sin( theta ) * std::sin( phi ),
                            std::cos( theta ) } );
                }
            }
            points.insert( points.end(), { 0, 0, -1 } );
            const index_t south = static_cast< index_t >( points.size() / 3 - 1 );
            const auto ring = [segments]( index_t r, index_t s ) {
                return 1 + ( r - 1 ) * segments + s % segments;
            };
            for( index_t s = 0; s < segments; s++ )
            {
                triangles.insert( triangles.end(), { 0, ring( 1, s ), ring( 1, s + 1 ) } );
                triangles.insert( triangles.end(),
                    { south, ring( rings - 1, s + 1 ), ring( rings - 1, s ) } );
            }
            for( index_t r = 1; r + 1 < rings; r++ )
            {
                for( index_t s = 0; s < segments; s++ )
                {
                    triangles.insert( triangles.end(),
                        { ring( r, s ), ring( r + 1, s ), ring( r + 1, s + 1 ),
                            ring( r, s ), ring( r + 1, s + 1 ), ring( r, s + 1 ) } );
                }
            }
            return make_triangulated_surface< 3 >( points, triangles );
        }

        /// Runs the test in a fresh temporary working directory.
        class TemporaryDirectory : public TemporaryFolder
        {
        public:
            TemporaryDirectory() : TemporaryFolder( true ) {}
        };
    } // namespace test
} // namespace quarn
