#pragma once

#include <corvane/model/model_components.hpp>

// 2D model: corners (PointSet<2>), lines (EdgedCurve<2>), surfaces
// (PolygonalSurface<2> or TriangulatedSurface<2>). See ModelComponents<2>
// for add_corner, add_line, add_surface, nb_*, corner(i), corners()...

namespace quarn
{
    class Section : public ModelComponents< 2 >
    {
    public:
        Section();
        ~Section() override;
        Section( Section&& ) noexcept;
        Section& operator=( Section&& ) noexcept;
    };
} // namespace quarn
