#pragma once

#include <memory>
#include <vector>

#include <corvane/mesh/solid_mesh.hpp>

// Solid of general polyhedra, each given by its faces (each face a list of
// vertex indices).
//
//   PolyhedralSolid<d>:         everything of SolidMesh<d>;
//                               nb_polyhedron_faces(p),
//                               polyhedron_face_vertices(p, f)
//   PolyhedralSolidBuilder<d>:  create(mesh) -> unique_ptr; vertex
//                               operations; create_polyhedron(faces)

namespace quarn
{
    template < index_t d >
    class PolyhedralSolidBuilder;

    template < index_t d >
    class PolyhedralSolid : public SolidMesh< d >
    {
        friend class PolyhedralSolidBuilder< d >;

    public:
        PolyhedralSolid() = default;

        PolyhedronType polyhedron_type( index_t /*unused*/ ) const override
        {
            return PolyhedronType::polyhedron;
        }
        index_t nb_polyhedron_faces( index_t polyhedron ) const
        {
            return polyhedron_face_ptr_[polyhedron + 1]
                   - polyhedron_face_ptr_[polyhedron];
        }
        /// The vertices of one face of a polyhedron; no bounds check.
        absl::Span< const index_t > polyhedron_face_vertices(
            index_t polyhedron, index_t face ) const
        {
            const auto f = polyhedron_face_ptr_[polyhedron] + face;
            return { face_vertices_.data() + face_ptr_[f],
                face_ptr_[f + 1] - face_ptr_[f] };
        }

    private:
        std::vector< index_t > polyhedron_face_ptr_{ 0 };
        std::vector< index_t > face_ptr_{ 0 };
        std::vector< index_t > face_vertices_;
    };

    template < index_t d >
    class PolyhedralSolidBuilder : public SolidMeshBuilder< d >
    {
    public:
        static std::unique_ptr< PolyhedralSolidBuilder< d > > create(
            PolyhedralSolid< d >& mesh )
        {
            return std::unique_ptr< PolyhedralSolidBuilder< d > >(
                new PolyhedralSolidBuilder< d >( mesh ) );
        }

        /// Adds a polyhedron bounded by the faces. Throws CorvaneException
        /// when it has fewer than 4 faces, a face has fewer than 3 vertices
        /// or repeats one, or a vertex does not exist.
        index_t create_polyhedron(
            const std::vector< std::vector< index_t > >& faces );

    protected:
        explicit PolyhedralSolidBuilder( PolyhedralSolid< d >& mesh )
            : SolidMeshBuilder< d >( mesh ), mesh_( mesh )
        {
        }

    private:
        PolyhedralSolid< d >& mesh_;
    };
} // namespace quarn
