#pragma once

#include <corvane/basic/singleton.hpp>

namespace quarn
{
    /// Base of every library's registration class. A derived class calls
    /// call_initialize(name) from its static initialize(); the library's
    /// do_initialize() then runs once per process, on the first call.
    class Library : public Singleton
    {
    public:
        ~Library() override;

        /// Whether the library registered under this name has been initialized.
        static bool is_initialized( const char* library_name );

    protected:
        Library();
        void call_initialize( const char* library_name );

    private:
        virtual void do_initialize() = 0;

        bool initialized_{ false };
    };
} // namespace quarn
