/*
 * Initializes the library through one call on its shared instance; the library's own step is to
 * initialize CommonModifierSurface.
 */
#include <quarn/qem_proxy/zentrim_qem_proxy.hpp>

#include <quarn/modifier_surface/registration.hpp>

namespace quarn
{
    ZentrimQEMProxy::ZentrimQEMProxy() = default;
    ZentrimQEMProxy::~ZentrimQEMProxy() = default;

    void ZentrimQEMProxy::initialize()
    {
        instance< ZentrimQEMProxy >().call_initialize( "ZentrimQEMProxy" );
    }

    void ZentrimQEMProxy::do_initialize()
    {
        CommonModifierSurface::initialize();
    }
} // namespace quarn
