#pragma once

#include <corvane/basic/library.hpp>

namespace quarn
{
    /// Registration of the surface modifier library.
    class CommonModifierSurface : public Library
    {
        friend class Singleton;

    public:
        ~CommonModifierSurface() override;

        static void initialize();

    private:
        CommonModifierSurface() = default;
        void do_initialize() override;
    };
} // namespace quarn
