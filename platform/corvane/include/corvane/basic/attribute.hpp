/*
 * Holds values of a chosen type for numbered elements and lets callers resize, reorder, copy and
 * combine them without knowing that type. Virtual calls on AttributeBase reach either storage with
 * one value per element or storage with a single value shared by them all. Numeric readings and
 * blending are picked at compile time by the templates in detail, so a type with no matching
 * specialisation still compiles and reads as 0 or takes the nearer value. Element access is
 * unchecked, so the storage must first be given enough elements through resize, copy or extract.
 */
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include <corvane/basic/common.hpp>

namespace quarn
{
    /// Two one-byte flags given when an attribute is created.
    struct AttributeProperties
    {
        // Declared because the two-argument constructor would otherwise suppress the default one;
        // it leaves the initial values of the two flags below in force.
        AttributeProperties() = default;
        AttributeProperties( bool is_assignable, bool is_interpolable )
            : assignable( is_assignable ), interpolable( is_interpolable )
        {
        }
        /// Values are copied when elements are copied.
        bool assignable{ true };
        /// Values of computed elements are interpolated (numeric types).
        bool interpolable{ false };
    };

    /// Weights of existing elements that define a computed element.
    struct AttributeLinearInterpolation
    {
        // Runs parallel to lambdas: lambdas[i] is the weight of element indices[i], so lambdas
        // needs at least as many entries as indices. The weights are used as given, without being
        // scaled to sum to 1.
        std::vector< index_t > indices;
        std::vector< double > lambdas;
    };

    namespace detail
    {
        // The second parameter exists only for enable_if: a specialisation whose condition fails,
        // or whose condition names a member T lacks, drops out silently and this general version
        // is used.
        template < typename T, typename = void >
        struct NumericTraits
        {
            static constexpr bool numeric = false;
            static constexpr index_t items = 1;
            // The 0 only keeps generic_value() callable for every type; a caller tells it from a
            // real 0 by asking is_genericable().
            static double item( const T& /*unused*/, index_t /*unused*/ )
            {
                return 0.0;
            }
        };

        template < typename T >
        struct NumericTraits< T,
            std::enable_if_t< std::is_arithmetic< T >::value > >
        {
            static constexpr bool numeric = true;
            static constexpr index_t items = 1;
            static double item( const T& value, index_t /*unused*/ )
            {
                return static_cast< double >( value );
            }
        };

        /// Fixed-size numeric containers: Point, Vector.
        template < typename T >
        struct NumericTraits< T,
            std::enable_if_t< T::numeric_dimension != 0 > >
        {
            static constexpr bool numeric = true;
            static constexpr index_t items = T::numeric_dimension;
            static double item( const T& value, index_t i )
            {
                // The index is handed on unchecked, so i must stay below items.
                return static_cast< double >( value.value( i ) );
            }
        };

        /// std::array of numbers (the file readers' normals, colours and
        /// texture coordinates).
        template < typename V, std::size_t n >
        struct NumericTraits< std::array< V, n >,
            std::enable_if_t< std::is_arithmetic< V >::value > >
        {
            static constexpr bool numeric = true;
            // std::array has no numeric_dimension member, so its item count comes from the
            // template argument instead.
            static constexpr index_t items = static_cast< index_t >( n );
            static double item( const std::array< V, n >& value, index_t i )
            {
                return static_cast< double >( value[i] );
            }
        };

        /// A value part way between two: see AttributeBase::blend_values.
        template < typename T, typename = void >
        struct Blend
        {
            static T value( const T& a, const T& b, double t )
            {
                // The switch happens at the midpoint, and the midpoint itself goes to b: t = 0.49
                // gives a, t = 0.5 gives b.
                return t < 0.5 ? a : b;
            }
        };

        // Limited to floating-point types on purpose: an int or bool does not match and falls back
        // to the nearer value, so blending labels 2 and 6 gives one of them and never 4.
        template < typename T >
        struct Blend< T, std::enable_if_t< std::is_floating_point< T >::value > >
        {
            static T value( const T& a, const T& b, double t )
            {
                // The sum is worked out in at least double precision, since t is a double, and
                // narrowed once at the end. With finite values this form gives exactly a at t = 0
                // and b at t = 1. Example: a = 10, b = 20, t = 0.25 gives 7.5 + 5 = 12.5.
                return static_cast< T >( ( 1 - t ) * a + t * b );
            }
        };

        // Matches on the item type V, so an array of integers, such as byte colours, is not
        // averaged but taken whole from the nearer element.
        template < typename V, std::size_t n >
        struct Blend< std::array< V, n >,
            std::enable_if_t< std::is_floating_point< V >::value > >
        {
            static std::array< V, n > value( const std::array< V, n >& a,
                const std::array< V, n >& b,
                double t )
            {
                // Starts without set values, which is fine because the loop writes each of the n
                // items before the array is returned.
                std::array< V, n > result;
                for( std::size_t i = 0; i < n; i++ )
                {
                    result[i] = static_cast< V >( ( 1 - t ) * a[i] + t * b[i] );
                }
                return result;
            }
        };

        /// Point, Vector: numeric items that can be set one by one.
        template < typename T >
        struct Blend< T,
            std::enable_if_t< T::numeric_dimension != 0
                              && std::is_void< decltype( std::declval< T& >().set_value(
                                  index_t{ 0 }, 0. ) ) >::value > >
        {
            static T value( const T& a, const T& b, double t )
            {
                // Starting from a copy of a means the type needs no default constructor here; the
                // loop then overwrites each numeric item.
                T result = a;
                for( index_t i = 0; i < T::numeric_dimension; i++ )
                {
                    result.set_value(
                        i, ( 1 - t ) * a.value( i ) + t * b.value( i ) );
                }
                return result;
            }
        };
    } // namespace detail

    /// Type-erased attribute: the element operations an AttributeManager
    /// applies to every attribute when its element set changes.
    class AttributeBase
    {
    public:
        // Copying through the base could slice off the typed values, so it is disabled; clone()
        // duplicates the whole object behind its real type.
        AttributeBase( const AttributeBase& ) = delete;
        AttributeBase& operator=( const AttributeBase& ) = delete;
        virtual ~AttributeBase() = default;

        /// Numeric reading of an element (0 when the type is not numeric).
        virtual double generic_value( index_t element ) const = 0;
        /// Numeric reading of one item of an element.
        virtual double generic_item_value(
            index_t element, local_index_t item ) const = 0;
        /// Whether the numeric readings mean anything for this value type.
        virtual bool is_genericable() const = 0;
        /// Whether values can change per element after creation.
        virtual bool is_mutable() const = 0;
        /// Run-time name of the value type.
        virtual std::string type() const = 0;
        virtual std::shared_ptr< AttributeBase > clone() const = 0;
        /// Takes the other attribute's default value and its first n values.
        virtual void copy( const AttributeBase& other, index_t n ) = 0;
        /// New attribute of n elements; element mapping[i] := element i,
        /// NO_ID entries skipped.
        virtual std::shared_ptr< AttributeBase > extract(
            const std::vector< index_t >& mapping, index_t n ) const = 0;
        virtual void resize( index_t n ) = 0;
        virtual void reserve( index_t n ) = 0;
        /// Removes every element whose flag is set, keeping the others' order.
        virtual void delete_elements( const std::vector< bool >& to_delete ) = 0;
        /// New element k := old element permutation[k].
        virtual void permute_elements(
            const std::vector< index_t >& permutation ) = 0;
        /// Sets the target element from a combination of existing ones.
        virtual void compute_value(
            const AttributeLinearInterpolation& interpolation,
            index_t to_element ) = 0;
        virtual void copy_value( index_t from_element, index_t to_element ) = 0;
        /// Sets the target element to the value at `t` in [0, 1] on the way
        /// from element a to element b: floating-point values (and their
        /// arrays, points and vectors) linearly, item by item; any other
        /// type takes the nearer element's value, so that counts, labels and
        /// flags are never averaged. Whatever the interpolable property.
        virtual void blend_values(
            index_t a, index_t b, double t, index_t to_element ) = 0;

        /// Number of numeric items per element (1 for scalars).
        virtual index_t nb_items() const = 0;

        const AttributeProperties& properties() const
        {
            return properties_;
        }
        // Replaces both flags but touches no stored value; a change of interpolable takes effect
        // at the next compute_value() of per-element storage.
        void set_properties( AttributeProperties properties )
        {
            properties_ = properties;
        }

    protected:
        explicit AttributeBase( AttributeProperties properties )
            : properties_( properties )
        {
        }

    private:
        AttributeProperties properties_;
    };

    // Typed layer shared by both storages: it turns value() into the numeric readings through
    // NumericTraits, so a derived class supplies the lookup and these readings follow.
    template < typename T >
    class ReadOnlyAttribute : public AttributeBase
    {
    public:
        /// Value of an element; no bounds check.
        virtual const T& value( index_t element ) const = 0;
        const T& default_value() const
        {
            return default_value_;
        }

        double generic_value( index_t element ) const override
        {
            // A value with several items is read by its first one only; generic_item_value()
            // reaches the others.
            return detail::NumericTraits< T >::item( value( element ), 0 );
        }
        double generic_item_value(
            index_t element, local_index_t item ) const override
        {
            return detail::NumericTraits< T >::item( value( element ), item );
        }
        bool is_genericable() const override
        {
            return detail::NumericTraits< T >::numeric;
        }
        index_t nb_items() const override
        {
            return detail::NumericTraits< T >::items;
        }
        std::string type() const override
        {
            // The text is defined by the implementation and may be mangled, so it can differ
            // between compilers; do not treat it as a portable type name.
            return typeid( T ).name();
        }

    protected:
        ReadOnlyAttribute( T default_value, AttributeProperties properties )
            : AttributeBase( properties ),
              default_value_( std::move( default_value ) )
        {
        }
        void set_default_value( T value )
        {
            default_value_ = std::move( value );
        }

    private:
        // Has two roles: per-element storage uses it to fill new elements and as a fallback for
        // computed ones, while shared storage keeps its one value here.
        T default_value_;
    };

    /// One value per element in a contiguous array.
    template < typename T >
    class VariableAttribute : public ReadOnlyAttribute< T >
    {
    public:
        VariableAttribute( T default_value, AttributeProperties properties )
            : ReadOnlyAttribute< T >( std::move( default_value ), properties )
        {
            // Gives small attributes room without repeated allocation, and gives the doubling in
            // resize() a capacity above zero to start from.
            values_.reserve( 10 );
        }

        // The reference points into values_, so a later resize(), reserve() or delete_elements()
        // can leave it dangling.
        const T& value( index_t element ) const override
        {
            return values_[element];
        }
        void set_value( index_t element, T value )
        {
            values_[element] = std::move( value );
        }
        /// Unchecked mutable access, for hot loops.
        T& modify_value( index_t element )
        {
            return values_[element];
        }
        const std::vector< T >& values() const
        {
            return values_;
        }
        index_t size() const
        {
            return static_cast< index_t >( values_.size() );
        }
        void fill( const T& value )
        {
            // Changes existing elements only; elements added later by resize() still get the
            // default value.
            std::fill( values_.begin(), values_.end(), value );
        }

        bool is_mutable() const override
        {
            return true;
        }

        std::shared_ptr< AttributeBase > clone() const override
        {
            auto result = std::make_shared< VariableAttribute< T > >(
                this->default_value(), this->properties() );
            result->values_ = values_;
            return result;
        }

        void copy( const AttributeBase& other, index_t n ) override
        {
            // A reference cast throws std::bad_cast when the other attribute has a different value
            // type or storage, before anything here is changed.
            const auto& typed =
                dynamic_cast< const VariableAttribute< T >& >( other );
            this->set_default_value( typed.default_value() );
            // When n is 0 only the default value is taken and the values already held stay.
            // Otherwise the storage ends with exactly n elements, and the other attribute must
            // hold at least that many.
            if( n > 0 )
            {
                values_.resize( n );
                for( index_t i = 0; i < n; i++ )
                {
                    values_[i] = typed.values_[i];
                }
            }
        }

        std::shared_ptr< AttributeBase > extract(
            const std::vector< index_t >& mapping, index_t n ) const override
        {
            auto result = std::make_shared< VariableAttribute< T > >(
                this->default_value(), this->properties() );
            // Elements that no mapping entry targets keep a value-initialised T, such as 0 for a
            // number, not the default value. Example: values {5, 6, 7}, mapping {1, NO_ID, 0} and
            // n = 3 give {7, 5, 0}.
            result->values_.assign( n, T{} );
            for( index_t i = 0; i < mapping.size(); i++ )
            {
                const auto target = mapping[i];
                if( target == NO_ID )
                {
                    continue;
                }
                // NO_ID has to be sorted out before this test, as it marks a dropped element and
                // not a position. Throwing here leaves this attribute untouched, since only the
                // new one has been written.
                if( target >= n )
                {
                    throw CorvaneException(
                        "[VariableAttribute::extract] The given mapping "
                        "contains values that go beyond the given number of "
                        "elements." );
                }
                // If two elements map to the same target, the later one wins. The mapping must not
                // be longer than the stored values, as values_[i] is not checked.
                result->values_[target] = values_[i];
            }
            return result;
        }

        void resize( index_t n ) override
        {
            // Reserving exactly n each time would reallocate on every call when elements are added
            // one by one, so capacity at least doubles: from 10, a resize to 11 reserves 20, while
            // a resize to 50 reserves 50. Shrinking skips this and keeps the memory.
            if( n > values_.capacity() )
            {
                values_.reserve(
                    std::max< std::size_t >( n, 2 * values_.capacity() ) );
            }
            values_.resize( n, this->default_value() );
        }

        void reserve( index_t n ) override
        {
            // Reserves exactly what is asked, without the doubling of resize(), and leaves the
            // number of elements alone.
            if( n > values_.capacity() )
            {
                values_.reserve( n );
            }
        }

        void delete_elements( const std::vector< bool >& to_delete ) override
        {
            // Marks where the next surviving element goes. It never passes i, so a move cannot
            // overwrite a value still to be read. Example: values {a, b, c, d} with flags {1, 0,
            // 1, 0} move b to 0 and d to 1, then the size drops to 2.
            std::size_t kept = 0;
            for( std::size_t i = 0; i < values_.size(); i++ )
            {
                // Flags may be fewer than the values; elements beyond the last flag are kept.
                if( i < to_delete.size() && to_delete[i] )
                {
                    continue;
                }
                // Skips moving an element onto itself, which could leave a type such as
                // std::string with unspecified content.
                if( kept != i )
                {
                    values_[kept] = std::move( values_[i] );
                }
                kept++;
            }
            values_.resize( kept );
        }

        void permute_elements(
            const std::vector< index_t >& permutation ) override
        {
            // Walks each cycle once: new[k] = old[permutation[k]].
            std::vector< bool > visited( permutation.size(), false );
            // The input must be a true permutation of indices below its size. A repeated index,
            // such as {1, 1}, would never lead back to start and the inner loop would not end.
            for( index_t start = 0; start < permutation.size(); start++ )
            {
                if( visited[start] )
                {
                    continue;
                }
                visited[start] = true;
                // Frees the first slot of the cycle, so the rest can shift in place with one spare
                // value. Example: {a, b, c} with permutation {2, 0, 1} saves a, moves c to 0 and b
                // to 2, then puts a in 1, giving {c, a, b}.
                auto saved = std::move( values_[start] );
                auto current = start;
                while( permutation[current] != start )
                {
                    const auto next = permutation[current];
                    values_[current] = std::move( values_[next] );
                    visited[next] = true;
                    current = next;
                }
                // Closes the cycle: current is now the slot whose source was start, and that value
                // survives only in saved. An element mapped to itself skips the loop and simply
                // gets its value back.
                values_[current] = std::move( saved );
            }
        }

        void compute_value( const AttributeLinearInterpolation& interpolation,
            index_t to_element ) override
        {
            // Goes through a template because the choice between summing and using the default
            // depends on T and must be made at compile time; the sum would not compile for a type
            // such as std::string.
            compute( interpolation, to_element );
        }

        void copy_value( index_t from_element, index_t to_element ) override
        {
            values_[to_element] = values_[from_element];
        }

        void blend_values(
            index_t a, index_t b, double t, index_t to_element ) override
        {
            // Blend returns a new value before the assignment takes place, so to_element may be
            // the same as a or b.
            values_[to_element] = detail::Blend< T >::value( values_[a], values_[b], t );
        }

    private:
        // This condition and the one on the other overload are exact opposites, so one and only
        // one compute() remains for a given T. The extra parameter U makes the test depend on the
        // call, which lets the unfit overload drop out instead of failing to compile.
        template < typename U = T >
        std::enable_if_t< detail::NumericTraits< U >::numeric
                          && std::is_arithmetic< U >::value >
            compute( const AttributeLinearInterpolation& interpolation,
                index_t to_element )
        {
            // Without the interpolable flag the element is still written, with the default value,
            // so it does not keep what it held before.
            if( !this->properties().interpolable )
            {
                values_[to_element] = this->default_value();
                return;
            }
            // Summed in double and stored only after the loop, so the target may also be one of
            // the sources. Values 10 and 20 with weights 0.25 and 0.75 give 2.5 + 15 = 17.5 for a
            // floating-point type. An empty interpolation gives 0, not the default value.
            double sum = 0;
            for( std::size_t i = 0; i < interpolation.indices.size(); i++ )
            {
                sum += interpolation.lambdas[i]
                       * static_cast< double >(
                           values_[interpolation.indices[i]] );
            }
            values_[to_element] = static_cast< U >( sum );
        }

        template < typename U = T >
        std::enable_if_t< !( detail::NumericTraits< U >::numeric
                             && std::is_arithmetic< U >::value ) >
            compute( const AttributeLinearInterpolation& /*unused*/,
                index_t to_element )
        {
            values_[to_element] = this->default_value();
        }

        std::vector< T > values_;
    };

    /// One value shared by every element.
    template < typename T >
    class ConstantAttribute : public ReadOnlyAttribute< T >
    {
    public:
        ConstantAttribute( T value, AttributeProperties properties )
            : ReadOnlyAttribute< T >( std::move( value ), properties )
        {
        }

        // Returns the same value for whatever index is passed, even one past the element count,
        // which is not stored here.
        const T& value( index_t /*unused*/ ) const override
        {
            return this->default_value();
        }
        const T& constant_value() const
        {
            return this->default_value();
        }
        // Takes effect for all elements at once, since they read the same stored value.
        void set_value( T value )
        {
            this->set_default_value( std::move( value ) );
        }
        bool is_mutable() const override
        {
            // Tells callers that single elements cannot differ; the shared value itself can still
            // be replaced through set_value().
            return false;
        }
        std::shared_ptr< AttributeBase > clone() const override
        {
            return std::make_shared< ConstantAttribute< T > >(
                this->default_value(), this->properties() );
        }
        void copy( const AttributeBase& other, index_t /*unused*/ ) override
        {
            // Only another shared-value attribute of the same T is accepted; otherwise the cast
            // throws std::bad_cast. The element count is ignored, as one value covers any number.
            const auto& typed =
                dynamic_cast< const ConstantAttribute< T >& >( other );
            this->set_default_value( typed.default_value() );
        }
        std::shared_ptr< AttributeBase > extract(
            const std::vector< index_t >& mapping, index_t n ) const override
        {
            // The targets are not needed to build the result, but they are checked as in
            // per-element storage, so an out-of-range mapping is refused whichever storage is
            // used.
            for( const auto target : mapping )
            {
                if( target != NO_ID && target >= n )
                {
                    throw CorvaneException(
                        "[ConstantAttribute::extract] The given mapping "
                        "contains values that go beyond the given number of "
                        "elements." );
                }
            }
            return clone();
        }
        // This and the other empty overrides below have nothing to do: adding, removing or
        // reordering elements does not change a value that belongs to none of them in particular.
        void resize( index_t /*unused*/ ) override {}
        void reserve( index_t /*unused*/ ) override {}
        void delete_elements( const std::vector< bool >& /*unused*/ ) override
        {
        }
        void permute_elements( const std::vector< index_t >& /*unused*/ ) override
        {
        }
        // Leaves the shared value alone whatever the weights or the interpolable flag, because
        // writing one target would change every other element too.
        void compute_value( const AttributeLinearInterpolation& /*unused*/,
            index_t /*unused*/ ) override
        {
        }
        void copy_value( index_t /*unused*/, index_t /*unused*/ ) override {}
        // Both ends of a blend hold the same value here, so any t would give that value again.
        void blend_values( index_t /*unused*/,
            index_t /*unused*/,
            double /*unused*/,
            index_t /*unused*/ ) override
        {
        }
    };
} // namespace quarn
