#pragma once

#include <corvane/mesh/vertex_points.hpp>

// Points without connections.
//
//   PointSet<d>:         point(v), points(), nb_vertices(),
//                        vertex_attribute_manager()
//   PointSetBuilder<d>:  create(mesh) -> unique_ptr; the vertex operations
//                        of VertexPointsBuilder (create_point, set_point...)

namespace quarn
{
    template < index_t d >
    class PointSet : public VertexPoints< d >
    {
    public:
        PointSet() = default;
    };

    template < index_t d >
    class PointSetBuilder : public VertexPointsBuilder< d >
    {
    public:
        static std::unique_ptr< PointSetBuilder< d > > create(
            PointSet< d >& mesh )
        {
            return std::unique_ptr< PointSetBuilder< d > >(
                new PointSetBuilder< d >( mesh ) );
        }

    protected:
        explicit PointSetBuilder( PointSet< d >& mesh )
            : VertexPointsBuilder< d >( mesh )
        {
        }
    };
} // namespace quarn
