/*
 * Routes initialisation through the class's singleton instance under a fixed name; its own
 * initialisation step is empty.
 */
#include <quarn/modifier_surface/registration.hpp>

namespace quarn
{
    CommonModifierSurface::~CommonModifierSurface() = default;

    void CommonModifierSurface::initialize()
    {
        Singleton::instance< CommonModifierSurface >().call_initialize(
            "CommonModifierSurface" );
    }

    void CommonModifierSurface::do_initialize() {}
} // namespace quarn
