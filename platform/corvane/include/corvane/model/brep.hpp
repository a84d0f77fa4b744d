#pragma once

#include <corvane/mesh/hybrid_solid.hpp>
#include <corvane/mesh/polyhedral_solid.hpp>
#include <corvane/mesh/tetrahedral_solid.hpp>
#include <corvane/model/model_components.hpp>

// 3D boundary representation: corners (PointSet<3>), lines (EdgedCurve<3>),
// surfaces (PolygonalSurface<3> or TriangulatedSurface<3>) and blocks
// (tetrahedral, hybrid or polyhedral solids).
//
//   Block:  ModelComponent<SolidMesh<3>>
//   BRep:   everything of ModelComponents<3>; add_block(name, mesh),
//           nb_blocks(), block(i), blocks()

namespace quarn
{
    using Block = ModelComponent< SolidMesh< 3 > >;

    class BRep : public ModelComponents< 3 >
    {
    public:
        BRep();
        ~BRep() override;
        BRep( BRep&& ) noexcept;
        BRep& operator=( BRep&& ) noexcept;

        index_t add_block( std::string name, std::unique_ptr< SolidMesh< 3 > > mesh );
        index_t add_block( std::string name, TetrahedralSolid< 3 >&& mesh );
        index_t add_block( std::string name, HybridSolid< 3 >&& mesh );
        index_t add_block( std::string name, PolyhedralSolid< 3 >&& mesh );

        index_t nb_blocks() const
        {
            return static_cast< index_t >( blocks_.size() );
        }
        /// No bounds check.
        const Block& block( index_t id ) const
        {
            return blocks_[id];
        }
        const std::vector< Block >& blocks() const
        {
            return blocks_;
        }

    private:
        std::vector< Block > blocks_;
    };
} // namespace quarn
