#pragma once

#include <memory>
#include <vector>

#include <absl/types/span.h>

#include <corvane/geometry/point.hpp>
#include <corvane/mesh/vertex_set.hpp>

// Base of the meshes whose vertices carry a position (point sets, curves,
// solids) and of their builders.
//
//   VertexPoints<d>:         point(v), points(), nb_vertices(),
//                            vertex_attribute_manager()
//   VertexPointsBuilder<d>:  create_vertex(), create_vertices(nb),
//                            create_point(p), create_points(coordinates),
//                            set_point(v, p), reserve_vertices(nb)

namespace quarn
{
    template < index_t d >
    class VertexPointsBuilder;

    /// Vertices with a position each.
    template < index_t d >
    class VertexPoints : public VertexSet
    {
        friend class VertexPointsBuilder< d >;

    public:
        static constexpr index_t dim = d;

        /// Position of a vertex; no bounds check.
        const Point< d >& point( index_t vertex ) const
        {
            return points_[vertex];
        }
        /// Every position, in vertex order.
        const std::vector< Point< d > >& points() const
        {
            return points_;
        }

    protected:
        VertexPoints() = default;

        std::vector< Point< d > > points_;
    };

    /// Adds vertices and moves them; keeps the vertex attributes at one
    /// value per vertex (new vertices take each attribute's default).
    template < index_t d >
    class VertexPointsBuilder
    {
    public:
        virtual ~VertexPointsBuilder() = default;

        /// New vertex at the origin; returns its index.
        index_t create_vertex();
        /// nb new vertices at the origin; returns the index of the first.
        index_t create_vertices( index_t nb );
        index_t create_point( const Point< d >& point );
        /// One vertex per d coordinates; returns the index of the first.
        /// Throws CorvaneException when the size is not a multiple of d.
        index_t create_points( absl::Span< const double > coordinates );
        /// Throws CorvaneException when the vertex does not exist.
        void set_point( index_t vertex, const Point< d >& point );
        void reserve_vertices( index_t nb );

    protected:
        explicit VertexPointsBuilder( VertexPoints< d >& mesh )
            : points_mesh_( mesh )
        {
        }

        /// Called after vertices [first, first + nb) were created, for
        /// meshes that keep more per-vertex data than the position.
        virtual void on_vertices_created( index_t /*first*/, index_t /*nb*/ ) {}

    private:
        VertexPoints< d >& points_mesh_;
    };
} // namespace quarn
