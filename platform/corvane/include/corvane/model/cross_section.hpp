#pragma once

#include <corvane/model/section.hpp>

// A Section that is a cross section of a 3D model; same content.

namespace quarn
{
    class CrossSection : public Section
    {
    public:
        CrossSection();
        ~CrossSection() override;
        CrossSection( CrossSection&& ) noexcept;
        CrossSection& operator=( CrossSection&& ) noexcept;
    };
} // namespace quarn
