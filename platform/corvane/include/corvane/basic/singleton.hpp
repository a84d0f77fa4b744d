#pragma once

#include <typeinfo>

namespace quarn
{
    /// Base of process-wide objects kept in a registry keyed by their type
    /// identity. The registry owns what is registered and keeps it until the
    /// process ends.
    class Singleton
    {
    public:
        Singleton( const Singleton& ) = delete;
        Singleton& operator=( const Singleton& ) = delete;
        virtual ~Singleton();

        /// The object registered under a type identity, or null. For
        /// inspection only: registration goes through instance<T>().
        static const Singleton* registered( const std::type_info& type );

    protected:
        Singleton() = default;

        /// The registered object of type T, created and registered on first
        /// use.
        template < typename T >
        static T& instance()
        {
            auto* found = dynamic_cast< T* >( instance( typeid( T ) ) );
            if( found == nullptr )
            {
                found = new T;
                set_instance( typeid( T ), found );
            }
            return *found;
        }

    private:
        static Singleton* instance( const std::type_info& type );
        static void set_instance( const std::type_info& type, Singleton* object );
    };
} // namespace quarn
