/*
 * Instantiates the point and vector templates for dimensions 2 and 3.
 */
#include <corvane/geometry/triangle.hpp>

namespace quarn
{
    template class Point< 2 >;
    template class Point< 3 >;
    template class Vector< 2 >;
    template class Vector< 3 >;
} // namespace quarn
