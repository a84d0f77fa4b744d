/*
 * Maps a type to its one registered object, for the whole process. Lookups and registrations take
 * the same mutex, and an unregistered type yields null.
 */
#include <corvane/basic/singleton.hpp>

#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace quarn
{
    namespace
    {
        struct Registry
        {
            std::mutex mutex;
            // Keyed by type_index because type_info itself cannot be copied or hashed as a key.
            std::unordered_map< std::type_index, Singleton* > objects;
        };

        // Never destroyed: registered objects live until the process ends,
        // whatever the order in which shared libraries are unloaded.
        Registry& registry()
        {
            static Registry* instance = new Registry;
            return *instance;
        }
    } // namespace

    Singleton::~Singleton() = default;

    Singleton* Singleton::instance( const std::type_info& type )
    {
        auto& r = registry();
        std::lock_guard< std::mutex > lock( r.mutex );
        const auto found = r.objects.find( std::type_index( type ) );
        return found == r.objects.end() ? nullptr : found->second;
    }

    void Singleton::set_instance( const std::type_info& type, Singleton* object )
    {
        auto& r = registry();
        std::lock_guard< std::mutex > lock( r.mutex );
        // A second registration of a type replaces the pointer; the former object is not deleted.
        r.objects[std::type_index( type )] = object;
    }

    const Singleton* Singleton::registered( const std::type_info& type )
    {
        return instance( type );
    }
} // namespace quarn
