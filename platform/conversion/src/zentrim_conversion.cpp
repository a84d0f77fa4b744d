#include <quarn/conversion/save_viewable.hpp>

namespace quarn
{
    ZentrimConversion::ZentrimConversion() = default;
    ZentrimConversion::~ZentrimConversion() = default;

    void ZentrimConversion::initialize()
    {
        Singleton::instance< ZentrimConversion >().call_initialize(
            "ZentrimConversion" );
    }

    // The writers need no other library to be set up.
    void ZentrimConversion::do_initialize() {}
} // namespace quarn
