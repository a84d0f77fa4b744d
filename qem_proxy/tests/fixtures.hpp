#pragma once

#include <array>
#include <vector>

#include <corvane/testing/surfaces.hpp>
#include <corvane/testing/temporary_folder.hpp>

namespace quarn
{
    namespace test
    {
        /// Open grid of nx * ny unit squares, two triangles each, in z = 0,
        /// with extra points and triangles (indices from the first extra
        /// point) after them.
        inline TriangulatedSurface< 3 > grid( index_t nx,
            index_t ny,
            std::vector< double > extra_points = {},
            std::vector< index_t > extra_triangles = {} )
        {
            auto soup = test::grid(
                nx, ny,
                []( index_t i, index_t j ) {
                    return std::array< double, 3 >{ double( i ), double( j ), 0 };
                },
                []( index_t, index_t ) { return false; } );
            const auto offset = static_cast< index_t >( soup.coordinates.size() / 3 );
            soup.coordinates.insert(
                soup.coordinates.end(), extra_points.begin(), extra_points.end() );
            for( const auto v : extra_triangles )
            {
                soup.triangles.push_back( offset + v );
            }
            return soup.build();
        }

        /// Closed UV sphere of radius 1 with poles.
        inline TriangulatedSurface< 3 > sphere( index_t rings, index_t segments )
        {
            return uv_sphere( rings, segments ).build();
        }

        /// Runs the test in a fresh temporary working directory.
        class TemporaryDirectory : public TemporaryFolder
        {
        public:
            TemporaryDirectory() : TemporaryFolder( true ) {}
        };
    } // namespace test
} // namespace quarn
