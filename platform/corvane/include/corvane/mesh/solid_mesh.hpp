#pragma once

#include <vector>

#include <absl/types/span.h>

#include <corvane/basic/attribute_manager.hpp>
#include <corvane/mesh/vertex_points.hpp>

// Base of the volume meshes (tetrahedral, hybrid, polyhedral solids).
//
//   SolidMesh<d>:         point(v), points(), nb_vertices(), nb_polyhedra(),
//                         nb_polyhedron_vertices(p), polyhedron_vertex(p, i),
//                         polyhedron_vertices(p), polyhedron_type(p),
//                         vertex_attribute_manager(),
//                         polyhedron_attribute_manager()
//   SolidMeshBuilder<d>:  vertex operations of VertexPointsBuilder;
//                         reserve_polyhedra(nb, nb_vertices). The derived
//                         builders add the polyhedra.
//
// Only d = 3 exists.

namespace quarn
{
    /// Kind of a solid cell. The vertex order of each standard kind is
    /// VTK's: tetrahedron 0-1-2 seen from 3 counter-clockwise, pyramid base
    /// 0-1-2-3 and apex 4, prism (wedge) triangles 0-1-2 and 3-4-5,
    /// hexahedron bottom 0-1-2-3 and top 4-5-6-7.
    enum class PolyhedronType : unsigned char
    {
        tetrahedron,
        pyramid,
        prism,
        hexahedron,
        polyhedron
    };

    template < index_t d >
    class SolidMeshBuilder;

    template < index_t d >
    class SolidMesh : public VertexPoints< d >
    {
        static_assert( d == 3, "Solids exist in 3D only" );
        friend class SolidMeshBuilder< d >;

    public:
        index_t nb_polyhedra() const
        {
            return static_cast< index_t >( polyhedron_ptr_.size() - 1 );
        }
        index_t nb_polyhedron_vertices( index_t polyhedron ) const
        {
            return polyhedron_ptr_[polyhedron + 1] - polyhedron_ptr_[polyhedron];
        }
        /// No bounds check.
        index_t polyhedron_vertex( index_t polyhedron, index_t local ) const
        {
            return polyhedron_vertices_[polyhedron_ptr_[polyhedron] + local];
        }
        /// The vertices of a polyhedron; for a general polyhedron, each
        /// vertex of its faces once, in order of first appearance.
        absl::Span< const index_t > polyhedron_vertices( index_t polyhedron ) const
        {
            return { polyhedron_vertices_.data() + polyhedron_ptr_[polyhedron],
                nb_polyhedron_vertices( polyhedron ) };
        }
        /// Every polyhedron's vertices, polyhedron after polyhedron:
        /// polyhedron p's are [polyhedron_offsets()[p],
        /// polyhedron_offsets()[p + 1]).
        absl::Span< const index_t > polyhedron_vertex_array() const
        {
            return polyhedron_vertices_;
        }
        absl::Span< const index_t > polyhedron_offsets() const
        {
            return polyhedron_ptr_;
        }
        virtual PolyhedronType polyhedron_type( index_t polyhedron ) const = 0;

        AttributeManager& polyhedron_attribute_manager() const
        {
            return polyhedron_attribute_manager_;
        }

    protected:
        SolidMesh() = default;

        std::vector< index_t > polyhedron_ptr_{ 0 };
        std::vector< index_t > polyhedron_vertices_;
        mutable AttributeManager polyhedron_attribute_manager_;
    };

    template < index_t d >
    class SolidMeshBuilder : public VertexPointsBuilder< d >
    {
    public:
        /// Room for nb more polyhedra using nb_vertices more corners.
        void reserve_polyhedra( index_t nb, index_t nb_vertices );

    protected:
        explicit SolidMeshBuilder( SolidMesh< d >& mesh )
            : VertexPointsBuilder< d >( mesh ), solid_( mesh )
        {
        }

        const SolidMesh< d >& solid() const
        {
            return solid_;
        }
        /// Throws CorvaneException naming the polyhedron (its future index)
        /// and the vertex when a vertex does not exist or appears twice.
        void check_polyhedron_vertices( absl::Span< const index_t > vertices,
            index_t polyhedron, const char* where ) const;
        /// Appends a polyhedron (already checked) and grows the polyhedron
        /// attributes; returns its index.
        index_t add_polyhedron( absl::Span< const index_t > vertices );

    private:
        SolidMesh< d >& solid_;
    };
} // namespace quarn
