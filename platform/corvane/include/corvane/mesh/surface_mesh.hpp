#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <absl/container/inlined_vector.h>
#include <absl/types/optional.h>

#include <corvane/geometry/triangle.hpp>
#include <corvane/mesh/surface_edges.hpp>
#include <corvane/mesh/vertex_points.hpp>

namespace quarn
{
    /// Corner of a polygon: the polygon and the vertex's place in it.
    struct PolygonVertex
    {
        PolygonVertex() = default;
        PolygonVertex( index_t polygon_id, local_index_t vertex_id )
            : polygon( polygon_id ), vertex( vertex_id )
        {
        }
        bool operator==( const PolygonVertex& other ) const
        {
            return polygon == other.polygon && vertex == other.vertex;
        }
        bool operator!=( const PolygonVertex& other ) const
        {
            return !( *this == other );
        }
        index_t polygon{ NO_ID };
        local_index_t vertex{ NO_LID };
    };

    /// Side of a polygon: side i runs from vertex i to vertex i + 1.
    struct PolygonEdge
    {
        PolygonEdge() = default;
        PolygonEdge( index_t polygon_id, local_index_t edge_id )
            : polygon( polygon_id ), edge( edge_id )
        {
        }
        explicit PolygonEdge( const PolygonVertex& corner )
            : polygon( corner.polygon ), edge( corner.vertex )
        {
        }
        bool operator==( const PolygonEdge& other ) const
        {
            return polygon == other.polygon && edge == other.edge;
        }
        index_t polygon{ NO_ID };
        local_index_t edge{ NO_LID };
    };

    using PolygonsAroundVertex = absl::InlinedVector< PolygonVertex, 10 >;

    /// A surface made of polygons, with per-polygon adjacency and, per
    /// vertex, one incident corner, so that the polygons around a vertex are
    /// found in O(valence). Vertices whose polygons form several fans
    /// (non-manifold vertices) keep one corner per fan.
    template < index_t d >
    class SurfaceMesh : public VertexPoints< d >
    {
        friend class SurfaceMeshBuilder< d >;

    public:
        using VertexPoints< d >::nb_vertices;
        using VertexPoints< d >::point;

        SurfaceMesh();
        ~SurfaceMesh() override;
        SurfaceMesh( SurfaceMesh&& ) noexcept;
        SurfaceMesh& operator=( SurfaceMesh&& ) noexcept;

        index_t nb_polygons() const
        {
            return static_cast< index_t >( polygon_ptr_.size() - 1 );
        }
        local_index_t nb_polygon_vertices( index_t polygon ) const
        {
            return all_triangles_ ? 3
                                  : static_cast< local_index_t >(
                                      polygon_ptr_[polygon + 1] - polygon_ptr_[polygon] );
        }
        local_index_t nb_polygon_edges( index_t polygon ) const
        {
            return nb_polygon_vertices( polygon );
        }
        index_t polygon_vertex( const PolygonVertex& corner ) const
        {
            return polygon_vertices_[corner_index( corner.polygon, corner.vertex )];
        }
        absl::InlinedVector< index_t, 4 > polygon_vertices(
            index_t polygon ) const;
        /// Every polygon's vertices, polygon after polygon: polygon p's are
        /// [polygon_offsets()[p], polygon_offsets()[p + 1]).
        absl::Span< const index_t > polygon_vertex_array() const
        {
            return polygon_vertices_;
        }
        absl::Span< const index_t > polygon_offsets() const
        {
            return polygon_ptr_;
        }

        /// The polygon across a side, NO_ID on a border (or across a side
        /// shared by more than two polygons, or by two of opposite
        /// orientations).
        index_t polygon_adjacent( const PolygonEdge& side ) const
        {
            return polygon_adjacents_[corner_index( side.polygon, side.edge )];
        }
        /// The same side seen from the adjacent polygon, if any.
        absl::optional< PolygonEdge > polygon_adjacent_edge(
            const PolygonEdge& side ) const;
        bool is_edge_on_border( const PolygonEdge& side ) const
        {
            return polygon_adjacent( side ) == NO_ID;
        }
        bool is_polygon_on_border( index_t polygon ) const;

        PolygonVertex next_polygon_vertex( const PolygonVertex& corner ) const
        {
            const auto n = nb_polygon_vertices( corner.polygon );
            return { corner.polygon,
                static_cast< local_index_t >( ( corner.vertex + 1 ) % n ) };
        }
        PolygonVertex previous_polygon_vertex( const PolygonVertex& corner ) const
        {
            const auto n = nb_polygon_vertices( corner.polygon );
            return { corner.polygon,
                static_cast< local_index_t >( ( corner.vertex + n - 1 ) % n ) };
        }
        /// The two vertices of a polygon side, in the polygon's order.
        std::array< index_t, 2 > polygon_edge_vertices(
            const PolygonEdge& side ) const
        {
            const auto start = corner_index( side.polygon, 0 );
            const auto n = nb_polygon_vertices( side.polygon );
            return { polygon_vertices_[start + side.edge],
                polygon_vertices_[start + ( side.edge + 1 ) % n] };
        }
        /// Local index of a vertex in a polygon, NO_LID when absent.
        local_index_t vertex_in_polygon( index_t polygon, index_t vertex ) const;

        /// Whether every polygon is a triangle. Corner `local` of triangle t
        /// is then corner 3 t + local: the accessors reach it without the
        /// polygon offsets, and so may callers, with the two below.
        bool all_triangles() const
        {
            return all_triangles_;
        }
        /// The vertex at a corner of a surface of triangles.
        const index_t& triangle_corner_vertex( index_t corner ) const
        {
            return polygon_vertices_[corner];
        }
        /// The triangle across the side that starts at a corner of a surface
        /// of triangles, as polygon_adjacent.
        const index_t& triangle_corner_adjacent( index_t corner ) const
        {
            return polygon_adjacents_[corner];
        }

        /// One corner of the vertex (the start of its fan; on a border, the
        /// corner whose previous side is on the border), or none.
        const PolygonVertex& polygon_around_vertex( index_t vertex ) const
        {
            return vertex_corner_[vertex];
        }

        /// Every polygon around the vertex, in fan order. At a vertex with
        /// several fans, the fans one after another. O(valence).
        PolygonsAroundVertex polygons_around_vertex( index_t vertex ) const;

        /// The corners that start each fan of the vertex: one for a manifold
        /// vertex, several for a non-manifold one, none when isolated.
        absl::InlinedVector< PolygonVertex, 2 > vertex_fans(
            index_t vertex ) const;
        /// Whether the vertex's polygons form one fan.
        bool is_vertex_manifold( index_t vertex ) const
        {
            return non_manifold_fans_.empty()
                   || non_manifold_fans_.find( vertex ) == non_manifold_fans_.end();
        }
        bool is_vertex_isolated( index_t vertex ) const
        {
            return vertex_corner_[vertex].polygon == NO_ID;
        }
        /// Whether a border side ends or starts at the vertex.
        bool is_vertex_on_border( index_t vertex ) const;

        /// The vertices joined to the vertex by a polygon side.
        absl::InlinedVector< index_t, 10 > vertices_around_vertex(
            index_t vertex ) const;

        /// Polygon normal (Newell's method for polygons of more than three
        /// vertices); empty when degenerate.
        template < index_t dim = d >
        std::enable_if_t< dim == 3, absl::optional< Vector< 3 > > >
            polygon_normal( index_t polygon ) const;

        /// Normalised sum of the normals of the polygons around the vertex;
        /// empty when the vertex has no polygon or the sum vanishes.
        template < index_t dim = d >
        std::enable_if_t< dim == 3, absl::optional< Vector< 3 > > >
            polygon_vertex_normal( index_t vertex ) const;

        /// Distance between two vertices.
        double edge_length( const std::array< index_t, 2 >& vertices ) const
        {
            return Vector< d >{ points_[vertices[0]], points_[vertices[1]] }
                .length();
        }

        // Edges, between enable_edges() and disable_edges().
        void enable_edges() const;
        void disable_edges() const;
        bool are_edges_enabled() const
        {
            return static_cast< bool >( edges_ );
        }
        /// Throws CorvaneException when edges are not enabled.
        const SurfaceEdges< d >& edges() const
        {
            CORVANE_EXCEPTION( edges_ != nullptr,
                "[SurfaceMesh::edges] Edges are not enabled (call enable_edges)" );
            return *edges_;
        }
        /// Edge index of a polygon side (edges enabled).
        index_t polygon_edge( const PolygonEdge& side ) const
        {
            return polygon_edges_[corner_index( side.polygon, side.edge )];
        }
        /// The edge joining two vertices, found around the first; NO_ID when
        /// none (edges enabled).
        index_t edge_from_vertices( index_t v0, index_t v1 ) const;

        AttributeManager& polygon_attribute_manager() const
        {
            return polygon_attribute_manager_;
        }

        /// Checks every internal invariant (indices in range, adjacency
        /// symmetric and consistent, fans, edges, attribute sizes). Returns
        /// an empty string when sound, otherwise the first problem found.
        std::string check_integrity() const;

    protected:
        /// Index of a polygon's corner in the per-corner arrays.
        std::size_t corner_index( index_t polygon, local_index_t local ) const
        {
            return all_triangles_ ? 3 * std::size_t{ polygon } + local
                                  : polygon_ptr_[polygon] + local;
        }

        using VertexPoints< d >::points_;
        std::vector< index_t > polygon_ptr_{ 0 };
        /// Every polygon has three vertices (true when there is none).
        bool all_triangles_{ true };
        std::vector< index_t > polygon_vertices_;
        std::vector< index_t > polygon_adjacents_;
        std::vector< PolygonVertex > vertex_corner_;
        std::unordered_map< index_t, absl::InlinedVector< PolygonVertex, 2 > >
            non_manifold_fans_;
        mutable AttributeManager polygon_attribute_manager_;
        mutable std::unique_ptr< SurfaceEdges< d > > edges_;
        mutable std::vector< index_t > polygon_edges_;
    };

    template < index_t d >
    class PolygonalSurface : public SurfaceMesh< d >
    {
    };

    template < index_t d >
    class TriangulatedSurface : public SurfaceMesh< d >
    {
    public:
        /// The triangle of a polygon, referring to the vertex positions.
        Triangle< d > triangle( index_t polygon ) const
        {
            const auto* v = &this->polygon_vertices_[3 * polygon];
            return { this->points_[v[0]], this->points_[v[1]],
                this->points_[v[2]] };
        }
        std::array< index_t, 3 > triangle_vertices( index_t polygon ) const
        {
            const auto* v = &this->polygon_vertices_[3 * polygon];
            return { v[0], v[1], v[2] };
        }
    };
} // namespace quarn
