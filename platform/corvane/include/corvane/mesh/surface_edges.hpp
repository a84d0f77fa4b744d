#pragma once

#include <array>
#include <vector>

#include <corvane/basic/attribute_manager.hpp>

namespace quarn
{
    template < index_t d >
    class SurfaceMeshBuilder;
    template < index_t d >
    class SurfaceMesh;

    /// The edges of a surface: one per pair of vertices joined by a polygon
    /// side, each with its two vertices in the order of the first polygon
    /// that uses it.
    template < index_t d >
    class SurfaceEdges
    {
        friend class SurfaceMeshBuilder< d >;
        friend class SurfaceMesh< d >;

    public:
        index_t nb_edges() const
        {
            return static_cast< index_t >( edge_vertices_.size() );
        }
        const std::array< index_t, 2 >& edge_vertices( index_t edge ) const
        {
            return edge_vertices_[edge];
        }
        AttributeManager& edge_attribute_manager() const
        {
            return edge_attribute_manager_;
        }

    private:
        std::vector< std::array< index_t, 2 > > edge_vertices_;
        mutable AttributeManager edge_attribute_manager_;
    };
} // namespace quarn
