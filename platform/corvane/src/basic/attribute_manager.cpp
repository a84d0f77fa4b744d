/*
 * Keeps a set of named attributes that all have the same number of elements. The attributes stand
 * in a vector in registration order, and a map from name to position finds them; each change to
 * one has to be mirrored in the other. Operations on elements are forwarded to the attributes in
 * turn, and the shared count is updated afterwards when it changes. Attributes are held by
 * shared_ptr, so one obtained from here can outlive its entry.
 */
#include <corvane/basic/attribute_manager.hpp>

#include <cstddef>

namespace quarn
{
    AttributeManager::AttributeManager() = default;
    AttributeManager::~AttributeManager() = default;
    // A moved-from manager is empty, so that a moved-from mesh reads as empty.
    AttributeManager::AttributeManager( AttributeManager&& other ) noexcept
        : attributes_( std::move( other.attributes_ ) ),
          position_( std::move( other.position_ ) ),
          nb_elements_( other.nb_elements_ )
    {
        // The move only copies the count, and a moved-from map has no guaranteed content, so all
        // three are reset explicitly.
        other.attributes_.clear();
        other.position_.clear();
        other.nb_elements_ = 0;
    }

    AttributeManager& AttributeManager::operator=(
        AttributeManager&& other ) noexcept
    {
        // Without this test a self-assignment would reach the clearing below and lose every
        // attribute.
        if( this != &other )
        {
            attributes_ = std::move( other.attributes_ );
            position_ = std::move( other.position_ );
            nb_elements_ = other.nb_elements_;
            other.attributes_.clear();
            other.position_.clear();
            other.nb_elements_ = 0;
        }
        return *this;
    }

    // Returns a reference to the stored pointer, or to a shared null one when the name is unknown.
    // The reference is into the vector, so it must not be kept across a registration or a
    // deletion; copy the pointer instead.
    const std::shared_ptr< AttributeBase >&
        AttributeManager::find_attribute_base( absl::string_view name ) const
    {
        static const std::shared_ptr< AttributeBase > none;
        const auto found = position_.find( name );
        return found == position_.end() ? none
                                        : attributes_[found->second].attribute;
    }

    void AttributeManager::register_attribute(
        std::shared_ptr< AttributeBase > attribute, absl::string_view name )
    {
        CORVANE_EXCEPTION( attribute != nullptr,
            "[AttributeManager::register_attribute] Cannot register a null "
            "attribute under \"",
            name, "\"" );
        // The attribute is brought to the manager's count before it is stored, so an entry never
        // differs in size from the others.
        attribute->resize( nb_elements_ );
        const auto found = position_.find( name );
        if( found != position_.end() )
        {
            // A known name keeps its position and only its attribute is replaced; holders of the
            // old pointer keep the old attribute, which the manager no longer resizes.
            attributes_[found->second].attribute = std::move( attribute );
            return;
        }
        attributes_.push_back( { std::string( name ), std::move( attribute ) } );
        try
        {
            position_.emplace( name, attributes_.size() - 1 );
        }
        catch( ... )
        {
            // When the map cannot take the name, the new entry is removed again, so that vector
            // and map still agree.
            attributes_.pop_back();
            throw;
        }
    }

    void AttributeManager::delete_attribute( absl::string_view name )
    {
        const auto found = position_.find( name );
        if( found == position_.end() )
        {
            // Deleting an unknown name is not an error.
            return;
        }
        const auto at = found->second;
        position_.erase( found );
        attributes_.erase(
            attributes_.begin() + static_cast< std::ptrdiff_t >( at ) );
        // The entries after the erased one moved down by one, so their positions are rewritten.
        // With a, b, c at 0, 1, 2, deleting b leaves c at 1, and the loop stores 1 for c.
        for( auto i = at; i < attributes_.size(); i++ )
        {
            position_.find( attributes_[i].name )->second = i;
        }
    }

    bool AttributeManager::attribute_exists( absl::string_view name ) const
    {
        return find_attribute_base( name ) != nullptr;
    }

    std::vector< std::string > AttributeManager::attribute_names() const
    {
        std::vector< std::string > names;
        names.reserve( attributes_.size() );
        for( const auto& entry : attributes_ )
        {
            names.push_back( entry.name );
        }
        return names;
    }

    void AttributeManager::resize( index_t nb_elements )
    {
        for( auto& entry : attributes_ )
        {
            entry.attribute->resize( nb_elements );
        }
        nb_elements_ = nb_elements;
    }

    // Passes on a capacity hint only; the number of elements stays as it is.
    void AttributeManager::reserve( index_t capacity )
    {
        for( auto& entry : attributes_ )
        {
            entry.attribute->reserve( capacity );
        }
    }

    void AttributeManager::delete_elements( const std::vector< bool >& to_delete )
    {
        index_t removed = 0;
        // Counts the flags that fall within the current elements; flags past the end are ignored.
        // With 5 elements and the flags true, false, true, false, false, removed is 2 and 3
        // elements remain.
        for( index_t i = 0; i < nb_elements_ && i < to_delete.size(); i++ )
        {
            removed += to_delete[i] ? 1 : 0;
        }
        // With nothing to remove, the attributes are not touched at all.
        if( removed == 0 )
        {
            return;
        }
        for( auto& entry : attributes_ )
        {
            entry.attribute->delete_elements( to_delete );
        }
        nb_elements_ -= removed;
    }

    void AttributeManager::permute_elements(
        const std::vector< index_t >& permutation )
    {
        for( auto& entry : attributes_ )
        {
            entry.attribute->permute_elements( permutation );
        }
    }

    void AttributeManager::compute_value(
        const AttributeLinearInterpolation& interpolation, index_t to_element )
    {
        for( auto& entry : attributes_ )
        {
            entry.attribute->compute_value( interpolation, to_element );
        }
    }

    void AttributeManager::blend_values(
        index_t a, index_t b, double t, index_t to_element )
    {
        for( auto& entry : attributes_ )
        {
            entry.attribute->blend_values( a, b, t, to_element );
        }
    }

    void AttributeManager::copy_value( index_t from_element, index_t to_element )
    {
        for( auto& entry : attributes_ )
        {
            // Attributes whose properties are not assignable are skipped, so their value at
            // to_element stays what it was.
            if( entry.attribute->properties().assignable )
            {
                entry.attribute->copy_value( from_element, to_element );
            }
        }
    }

    void AttributeManager::copy( const AttributeManager& other )
    {
        std::vector< Entry > copied;
        copied.reserve( other.attributes_.size() );
        for( const auto& entry : other.attributes_ )
        {
            // Clones go to a local list first, so a clone that throws leaves this manager as it
            // was. Being clones, later changes on one side do not reach the other.
            copied.push_back( { entry.name, entry.attribute->clone() } );
        }
        attributes_ = std::move( copied );
        // The map can be copied as it is because the clones keep the order of the source.
        position_ = other.position_;
        nb_elements_ = other.nb_elements_;
    }

    void AttributeManager::clear()
    {
        attributes_.clear();
        position_.clear();
        nb_elements_ = 0;
    }
} // namespace quarn
