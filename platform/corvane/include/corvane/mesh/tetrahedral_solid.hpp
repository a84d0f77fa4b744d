#pragma once

#include <array>
#include <memory>

#include <corvane/mesh/solid_mesh.hpp>

// Solid of tetrahedra.
//
//   TetrahedralSolid<d>:         everything of SolidMesh<d>;
//                                tetrahedron_vertices(t) -> std::array<index_t, 4>
//   TetrahedralSolidBuilder<d>:  create(mesh) -> unique_ptr; vertex
//                                operations; create_tetrahedron({v0, v1, v2, v3}),
//                                create_tetrahedra(flat quadruples)

namespace quarn
{
    template < index_t d >
    class TetrahedralSolid : public SolidMesh< d >
    {
    public:
        TetrahedralSolid() = default;

        PolyhedronType polyhedron_type( index_t /*unused*/ ) const override
        {
            return PolyhedronType::tetrahedron;
        }
        std::array< index_t, 4 > tetrahedron_vertices( index_t tetrahedron ) const
        {
            const auto* v = &this->polyhedron_vertices_[4 * tetrahedron];
            return { v[0], v[1], v[2], v[3] };
        }
    };

    template < index_t d >
    class TetrahedralSolidBuilder : public SolidMeshBuilder< d >
    {
    public:
        static std::unique_ptr< TetrahedralSolidBuilder< d > > create(
            TetrahedralSolid< d >& mesh )
        {
            return std::unique_ptr< TetrahedralSolidBuilder< d > >(
                new TetrahedralSolidBuilder< d >( mesh ) );
        }

        /// Throws CorvaneException when a vertex does not exist or repeats.
        index_t create_tetrahedron( const std::array< index_t, 4 >& vertices );
        /// One tetrahedron per four indices; returns the index of the first.
        /// Checks everything before adding anything.
        index_t create_tetrahedra( absl::Span< const index_t > vertices );

    protected:
        explicit TetrahedralSolidBuilder( TetrahedralSolid< d >& mesh )
            : SolidMeshBuilder< d >( mesh )
        {
        }
    };
} // namespace quarn
