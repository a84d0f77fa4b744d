#pragma once

#include <vector>

#include <corvane/basic/common.hpp>

namespace quarn
{
    /// A triangulated surface as flat arrays, as the file readers produce it
    /// before a mesh is built: `dimension` coordinates per vertex and three
    /// vertex indices per triangle. Readers guarantee finite coordinates,
    /// indices below the vertex count and no triangle that repeats a vertex.
    struct SurfaceArrays
    {
        index_t nb_vertices() const
        {
            return dimension == 0 ? 0
                                  : static_cast< index_t >(
                                      coordinates.size() / dimension );
        }
        index_t nb_triangles() const
        {
            return static_cast< index_t >( triangles.size() / 3 );
        }

        index_t dimension{ 3 };
        std::vector< double > coordinates;
        std::vector< index_t > triangles;
    };
} // namespace quarn
