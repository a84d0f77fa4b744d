#pragma once

#include <corvane/basic/library.hpp>

#include <quarn/qem_proxy/export.hpp>

namespace quarn
{
    /// Registration of the simplification library. initialize() creates the
    /// process's one registration object on first use and initialises the
    /// surface modifier library once. simplify() does not need it to have
    /// run; call it once, from one thread, before sharing the library
    /// between threads.
    class QUARN_QEM_PROXY_API ZentrimQEMProxy : public Library
    {
    public:
        ZentrimQEMProxy();
        ~ZentrimQEMProxy() override;

        static void initialize();

    private:
        void do_initialize() override;
    };
} // namespace quarn
