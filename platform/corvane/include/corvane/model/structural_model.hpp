#pragma once

#include <corvane/model/brep.hpp>

// A BRep of its own kind, for structural models; same content.

namespace quarn
{
    class StructuralModel : public BRep
    {
    public:
        StructuralModel();
        ~StructuralModel() override;
        StructuralModel( StructuralModel&& ) noexcept;
        StructuralModel& operator=( StructuralModel&& ) noexcept;
    };
} // namespace quarn
