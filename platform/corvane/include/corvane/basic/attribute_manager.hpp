#pragma once

#include <memory>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>

#include <corvane/basic/attribute.hpp>

namespace quarn
{
    /// Named attributes of one element kind (vertices, polygons, edges...),
    /// each kept at exactly nb_elements() values through every change of the
    /// element set.
    class AttributeManager
    {
    public:
        AttributeManager();
        ~AttributeManager();
        AttributeManager( const AttributeManager& ) = delete;
        AttributeManager& operator=( const AttributeManager& ) = delete;
        AttributeManager( AttributeManager&& ) noexcept;
        AttributeManager& operator=( AttributeManager&& ) noexcept;

        /// The manager's handle to the attribute of that name, or a null
        /// handle. The reference stays valid until the name is registered
        /// again or deleted.
        const std::shared_ptr< AttributeBase >& find_attribute_base(
            absl::string_view name ) const;

        /// Registers (or replaces) the attribute under the name and sizes it
        /// to the current element count.
        void register_attribute(
            std::shared_ptr< AttributeBase > attribute, absl::string_view name );

        /// Removes the attribute; holders of other handles keep the object.
        void delete_attribute( absl::string_view name );

        bool attribute_exists( absl::string_view name ) const;
        std::vector< std::string > attribute_names() const;

        /// The attribute of that storage class and value type: the existing
        /// one when it has that class (its own default and properties kept),
        /// otherwise a new one, unless another class holds the name and is
        /// held elsewhere (CorvaneException).
        template < template < typename > class Storage, typename T >
        std::shared_ptr< Storage< T > > find_or_create_attribute(
            absl::string_view name,
            T default_value,
            AttributeProperties properties = {} )
        {
            const auto& base = find_attribute_base( name );
            auto typed = std::dynamic_pointer_cast< Storage< T > >( base );
            if( typed )
            {
                return typed;
            }
            if( base && base.use_count() >= 2 )
            {
                throw CorvaneException(
                    "[AttributeManager::find_or_create_attribute] Do not "
                    "instantiate an attribute if an instantiated attribute of "
                    "the same name with different storage already exists." );
            }
            auto created = std::make_shared< Storage< T > >(
                std::move( default_value ), properties );
            register_attribute( created, name );
            return created;
        }

        /// The attribute of that name when it has that class, else null.
        template < typename Attribute >
        std::shared_ptr< Attribute > find_attribute( absl::string_view name ) const
        {
            return std::dynamic_pointer_cast< Attribute >(
                find_attribute_base( name ) );
        }

        index_t nb_elements() const
        {
            return nb_elements_;
        }

        // Element operations, applied to every attribute.
        void resize( index_t nb_elements );
        void reserve( index_t capacity );
        void delete_elements( const std::vector< bool >& to_delete );
        void permute_elements( const std::vector< index_t >& permutation );
        void compute_value( const AttributeLinearInterpolation& interpolation,
            index_t to_element );
        void copy_value( index_t from_element, index_t to_element );
        /// AttributeBase::blend_values for every attribute.
        void blend_values( index_t a, index_t b, double t, index_t to_element );
        /// Makes this manager a copy of the other (clones every attribute).
        void copy( const AttributeManager& other );
        void clear();

    private:
        struct Entry
        {
            std::string name;
            std::shared_ptr< AttributeBase > attribute;
        };
        /// In registration order (the order of attribute_names()).
        std::vector< Entry > attributes_;
        /// Place of each name in attributes_: lookups stay constant-time
        /// when a file brings very many attributes.
        absl::flat_hash_map< std::string, size_t > position_;
        index_t nb_elements_{ 0 };
    };
} // namespace quarn
