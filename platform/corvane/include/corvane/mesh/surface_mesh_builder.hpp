#pragma once

#include <memory>
#include <vector>

#include <absl/types/span.h>

#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    /// Edits a SurfaceMesh and keeps its attribute managers at one value per
    /// element. High-level operations (create, delete, compute adjacencies)
    /// keep every invariant; the low-level setters are for editors such as
    /// the surface modifier, which restore the invariants themselves.
    template < index_t d >
    class SurfaceMeshBuilder : public VertexPointsBuilder< d >
    {
    public:
        // Vertices: create_vertex, create_vertices, create_point,
        // create_points, set_point, reserve_vertices (VertexPointsBuilder).

        /// Adds a polygon; its adjacencies are set by compute_polygon_adjacencies.
        /// Throws CorvaneException when a vertex index is out of range, the
        /// polygon has fewer than 3 vertices, or repeats a vertex.
        index_t create_polygon( absl::Span< const index_t > vertices );
        void reserve_polygons( index_t nb, index_t nb_corners );

        /// Recomputes every adjacency, every vertex's corner and fans, and the
        /// edges when they are enabled. Two polygons are adjacent across a
        /// side used by exactly those two, in opposite directions.
        void compute_polygon_adjacencies();

        /// Removes the flagged polygons; returns old-to-new indices (NO_ID
        /// for removed). Adjacencies are recomputed.
        std::vector< index_t > delete_polygons( const std::vector< bool >& to_delete );
        /// Removes every vertex that no polygon uses; returns old-to-new.
        std::vector< index_t > delete_isolated_vertices();

        // Low-level editing: invariants are the caller's.
        void set_polygon_vertex( const PolygonVertex& corner, index_t vertex );
        void set_polygon_adjacent( const PolygonEdge& side, index_t polygon );
        void associate_polygon_vertex_to_vertex(
            const PolygonVertex& corner, index_t vertex );
        /// Replaces the fan starts of a vertex (one entry: a manifold vertex).
        void set_vertex_fans( index_t vertex,
            absl::Span< const PolygonVertex > fan_starts );
        /// Compacts the mesh: keeps the unflagged polygons and vertices, in
        /// order, remaps polygon vertices and adjacencies (an adjacency to a
        /// removed polygon becomes NO_ID) and moves every attribute along.
        /// Edge vertices are renumbered (NO_ID for a removed vertex); removing
        /// edges is left to the caller (delete_edges). Returns old-to-new
        /// indices: first for the polygons, second for the vertices.
        std::pair< std::vector< index_t >, std::vector< index_t > > compact(
            const std::vector< bool >& polygons_to_delete,
            const std::vector< bool >& vertices_to_delete );

        // Low-level edge editing (edges enabled).
        void set_polygon_edge( const PolygonEdge& side, index_t edge );
        void set_edge_vertex( index_t edge, local_index_t which, index_t vertex );
        /// Removes the flagged edges, renumbers polygon sides; returns old-to-new.
        std::vector< index_t > delete_edges( const std::vector< bool >& to_delete );

        SurfaceMesh< d >& mesh()
        {
            return mesh_;
        }

    protected:
        explicit SurfaceMeshBuilder( SurfaceMesh< d >& mesh )
            : VertexPointsBuilder< d >( mesh ), mesh_( mesh )
        {
        }

        void on_vertices_created( index_t first, index_t nb ) override
        {
            mesh_.vertex_corner_.resize( first + nb );
        }

        /// Restricts create_polygon to triangles.
        void set_triangles_only()
        {
            triangles_only_ = true;
        }

    private:
        void compute_vertex_fans();

        SurfaceMesh< d >& mesh_;
        bool triangles_only_{ false };
    };

    template < index_t d >
    class PolygonalSurfaceBuilder : public SurfaceMeshBuilder< d >
    {
    public:
        static std::unique_ptr< PolygonalSurfaceBuilder< d > > create(
            PolygonalSurface< d >& mesh )
        {
            return std::unique_ptr< PolygonalSurfaceBuilder< d > >(
                new PolygonalSurfaceBuilder< d >( mesh ) );
        }

    protected:
        explicit PolygonalSurfaceBuilder( PolygonalSurface< d >& mesh )
            : SurfaceMeshBuilder< d >( mesh )
        {
        }
    };

    template < index_t d >
    class TriangulatedSurfaceBuilder : public SurfaceMeshBuilder< d >
    {
    public:
        static std::unique_ptr< TriangulatedSurfaceBuilder< d > > create(
            TriangulatedSurface< d >& mesh )
        {
            return std::unique_ptr< TriangulatedSurfaceBuilder< d > >(
                new TriangulatedSurfaceBuilder< d >( mesh ) );
        }

        index_t create_triangle( const std::array< index_t, 3 >& vertices )
        {
            return this->create_polygon( vertices );
        }

    protected:
        explicit TriangulatedSurfaceBuilder( TriangulatedSurface< d >& mesh )
            : SurfaceMeshBuilder< d >( mesh )
        {
            this->set_triangles_only();
        }
    };

    /// Builds a triangulated surface from flat arrays: d coordinates per
    /// point and 3 vertex indices per triangle. Throws CorvaneException
    /// naming the first wrong triangle (index out of range, repeated
    /// vertex) or a coordinate array whose size is not a multiple of d.
    template < index_t d >
    TriangulatedSurface< d > make_triangulated_surface(
        absl::Span< const double > coordinates,
        absl::Span< const index_t > triangles );
} // namespace quarn
