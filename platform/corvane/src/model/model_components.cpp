/*
 * Gathers the code that the model classes need compiled once: the component templates for
 * dimensions 2 and 3, the defaulted constructors, destructors and moves, and the functions that
 * add blocks to a BRep. The typed add_block overloads move their mesh to the heap and pass it to
 * the one taking a pointer, which stores it.
 */
#include <corvane/model/brep.hpp>
#include <corvane/model/cross_section.hpp>
#include <corvane/model/structural_model.hpp>

namespace quarn
{
    template class ModelComponents< 2 >;
    template class ModelComponents< 3 >;

    Section::Section() = default;
    Section::~Section() = default;
    Section::Section( Section&& ) noexcept = default;
    Section& Section::operator=( Section&& ) noexcept = default;

    CrossSection::CrossSection() = default;
    CrossSection::~CrossSection() = default;
    CrossSection::CrossSection( CrossSection&& ) noexcept = default;
    CrossSection& CrossSection::operator=( CrossSection&& ) noexcept = default;

    BRep::BRep() = default;
    BRep::~BRep() = default;
    BRep::BRep( BRep&& ) noexcept = default;
    BRep& BRep::operator=( BRep&& ) noexcept = default;

    // Takes ownership of the mesh. Blocks are appended, so the returned index is the last one and
    // earlier indices do not change.
    index_t BRep::add_block(
        std::string name, std::unique_ptr< SolidMesh< 3 > > mesh )
    {
        blocks_.emplace_back( std::move( name ), std::move( mesh ) );
        return nb_blocks() - 1;
    }
    index_t BRep::add_block( std::string name, TetrahedralSolid< 3 >&& mesh )
    {
        // The pointer converts to the SolidMesh base type, which selects the overload above. The
        // caller's mesh is left moved from.
        return add_block( std::move( name ),
            std::make_unique< TetrahedralSolid< 3 > >( std::move( mesh ) ) );
    }
    index_t BRep::add_block( std::string name, HybridSolid< 3 >&& mesh )
    {
        return add_block( std::move( name ),
            std::make_unique< HybridSolid< 3 > >( std::move( mesh ) ) );
    }
    index_t BRep::add_block( std::string name, PolyhedralSolid< 3 >&& mesh )
    {
        return add_block( std::move( name ),
            std::make_unique< PolyhedralSolid< 3 > >( std::move( mesh ) ) );
    }

    StructuralModel::StructuralModel() = default;
    StructuralModel::~StructuralModel() = default;
    StructuralModel::StructuralModel( StructuralModel&& ) noexcept = default;
    StructuralModel& StructuralModel::operator=( StructuralModel&& ) noexcept =
        default;
} // namespace quarn
