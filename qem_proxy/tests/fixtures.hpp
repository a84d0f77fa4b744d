#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include <absl/container/inlined_vector.h>
#include <absl/types/optional.h>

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

        /// Polygons that appear in both lists, in the order of the first list.
        inline absl::InlinedVector< index_t, 4 > shared_polygons(
            const PolygonsAroundVertex& first, const PolygonsAroundVertex& second )
        {
            absl::InlinedVector< index_t, 4 > result;
            for( const auto& a : first )
            {
                for( const auto& b : second )
                {
                    if( a.polygon == b.polygon )
                    {
                        result.push_back( a.polygon );
                    }
                }
            }
            return result;
        }

        /// The normal the merged vertex gets when `moved` goes onto `kept`'s
        /// position, computed literally: the unit sum of the normals of the
        /// triangles around both that do not vanish, `moved`'s with it at
        /// `kept`'s position; empty when the sum is (close to) zero. The
        /// evaluation of the simplifier must give it to the bit.
        inline absl::optional< Vector< 3 > > normal_after_collapse(
            const TriangulatedSurface< 3 >& mesh, index_t kept, index_t moved )
        {
            const auto around_kept = mesh.polygons_around_vertex( kept );
            const auto around_moved = mesh.polygons_around_vertex( moved );
            const auto vanishing = shared_polygons( around_kept, around_moved );
            const auto survives = [&vanishing]( index_t polygon ) {
                return std::find( vanishing.begin(), vanishing.end(), polygon )
                       == vanishing.end();
            };
            Vector< 3 > sum;
            for( const auto& corner : around_kept )
            {
                if( !survives( corner.polygon ) )
                {
                    continue;
                }
                if( const auto normal = mesh.triangle( corner.polygon ).normal() )
                {
                    sum += normal.value();
                }
            }
            const auto& kept_point = mesh.point( kept );
            for( const auto& corner : around_moved )
            {
                if( !survives( corner.polygon ) )
                {
                    continue;
                }
                auto triangle = mesh.triangle( corner.polygon );
                triangle.set_point( corner.vertex, kept_point );
                if( const auto normal = triangle.normal() )
                {
                    sum += normal.value();
                }
            }
            try
            {
                return sum / sum.length();
            }
            catch( const CorvaneException& )
            {
                return absl::nullopt;
            }
        }
    } // namespace test
} // namespace quarn
