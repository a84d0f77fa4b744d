#pragma once

#include <array>

#include <corvane/basic/attribute_manager.hpp>
#include <corvane/mesh/vertex_points.hpp>

// Points joined by edges of two vertices.
//
//   EdgedCurve<d>:         point(v), points(), nb_vertices(), nb_edges(),
//                          edge_vertex(edge, 0|1), edge_vertices(edge),
//                          vertex_attribute_manager(), edge_attribute_manager()
//   EdgedCurveBuilder<d>:  create(mesh) -> unique_ptr; vertex operations of
//                          VertexPointsBuilder; create_edge(v0, v1),
//                          create_edges(flat pairs), set_edge_vertex,
//                          reserve_edges

namespace quarn
{
    template < index_t d >
    class EdgedCurveBuilder;

    template < index_t d >
    class EdgedCurve : public VertexPoints< d >
    {
        friend class EdgedCurveBuilder< d >;

    public:
        EdgedCurve() = default;

        index_t nb_edges() const
        {
            return static_cast< index_t >( edges_.size() );
        }
        /// One end of an edge (which is 0 or 1); no bounds check.
        index_t edge_vertex( index_t edge, local_index_t which ) const
        {
            return edges_[edge][which];
        }
        const std::array< index_t, 2 >& edge_vertices( index_t edge ) const
        {
            return edges_[edge];
        }
        /// Every edge, in edge order.
        const std::vector< std::array< index_t, 2 > >& edges() const
        {
            return edges_;
        }
        AttributeManager& edge_attribute_manager() const
        {
            return edge_attribute_manager_;
        }

    private:
        std::vector< std::array< index_t, 2 > > edges_;
        mutable AttributeManager edge_attribute_manager_;
    };

    template < index_t d >
    class EdgedCurveBuilder : public VertexPointsBuilder< d >
    {
    public:
        static std::unique_ptr< EdgedCurveBuilder< d > > create(
            EdgedCurve< d >& mesh )
        {
            return std::unique_ptr< EdgedCurveBuilder< d > >(
                new EdgedCurveBuilder< d >( mesh ) );
        }

        /// Adds the edge from v0 to v1; returns its index. Throws
        /// CorvaneException when a vertex does not exist.
        index_t create_edge( index_t v0, index_t v1 );
        /// One edge per two indices; returns the index of the first. Checks
        /// everything before adding anything.
        index_t create_edges( absl::Span< const index_t > vertices );
        void set_edge_vertex( index_t edge, local_index_t which, index_t vertex );
        void reserve_edges( index_t nb );

    protected:
        explicit EdgedCurveBuilder( EdgedCurve< d >& mesh )
            : VertexPointsBuilder< d >( mesh ), mesh_( mesh )
        {
        }

    private:
        EdgedCurve< d >& mesh_;
    };
} // namespace quarn
