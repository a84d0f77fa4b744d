/*
 * Runs a library's initialization once per Library object and records its name in a process-wide
 * set, which is_initialized() consults under a mutex.
 */
#include <corvane/basic/library.hpp>

#include <mutex>
#include <set>
#include <string>

namespace quarn
{
    namespace
    {
        struct InitializedNames
        {
            std::mutex mutex;
            std::set< std::string > names;
        };

        InitializedNames& initialized_names()
        {
            // Allocated and never freed, so the set is still usable while static objects are
            // destroyed.
            static InitializedNames* instance = new InitializedNames;
            return *instance;
        }
    } // namespace

    Library::Library() = default;
    Library::~Library() = default;

    void Library::call_initialize( const char* library_name )
    {
        if( initialized_ )
        {
            return;
        }
        // Runs before the flag and the name are set: if it throws, neither is recorded and a later
        // call tries again.
        do_initialize();
        initialized_ = true;
        auto& names = initialized_names();
        std::lock_guard< std::mutex > lock( names.mutex );
        names.names.insert( library_name );
    }

    bool Library::is_initialized( const char* library_name )
    {
        auto& names = initialized_names();
        std::lock_guard< std::mutex > lock( names.mutex );
        return names.names.count( library_name ) > 0;
    }
} // namespace quarn
