#pragma once

#include <array>
#include <memory>

#include <corvane/mesh/solid_mesh.hpp>

// Solid of tetrahedra, pyramids, prisms and hexahedra (cells of 4, 5, 6 or
// 8 vertices, in VTK's vertex order: see PolyhedronType).
//
//   HybridSolid<d>:         everything of SolidMesh<d>; polyhedron_type(p)
//                           from the vertex count
//   HybridSolidBuilder<d>:  create(mesh) -> unique_ptr; vertex operations;
//                           create_cell(vertices), create_tetrahedron,
//                           create_pyramid, create_prism, create_hexahedron

namespace quarn
{
    template < index_t d >
    class HybridSolid : public SolidMesh< d >
    {
    public:
        HybridSolid() = default;

        PolyhedronType polyhedron_type( index_t polyhedron ) const override
        {
            switch( this->nb_polyhedron_vertices( polyhedron ) )
            {
            case 4:
                return PolyhedronType::tetrahedron;
            case 5:
                return PolyhedronType::pyramid;
            case 6:
                return PolyhedronType::prism;
            default:
                return PolyhedronType::hexahedron;
            }
        }
    };

    template < index_t d >
    class HybridSolidBuilder : public SolidMeshBuilder< d >
    {
    public:
        static std::unique_ptr< HybridSolidBuilder< d > > create(
            HybridSolid< d >& mesh )
        {
            return std::unique_ptr< HybridSolidBuilder< d > >(
                new HybridSolidBuilder< d >( mesh ) );
        }

        /// Adds a cell whose kind follows from its vertex count. Throws
        /// CorvaneException when the count is not 4, 5, 6 or 8, or a vertex
        /// does not exist or repeats.
        index_t create_cell( absl::Span< const index_t > vertices );
        index_t create_tetrahedron( const std::array< index_t, 4 >& vertices )
        {
            return create_cell( vertices );
        }
        index_t create_pyramid( const std::array< index_t, 5 >& vertices )
        {
            return create_cell( vertices );
        }
        index_t create_prism( const std::array< index_t, 6 >& vertices )
        {
            return create_cell( vertices );
        }
        index_t create_hexahedron( const std::array< index_t, 8 >& vertices )
        {
            return create_cell( vertices );
        }

    protected:
        explicit HybridSolidBuilder( HybridSolid< d >& mesh )
            : SolidMeshBuilder< d >( mesh )
        {
        }
    };
} // namespace quarn
