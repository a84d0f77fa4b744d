/*
 * Tests attribute storage at two levels: a VariableAttribute of optional normals on its own, then
 * an AttributeManager that keeps several attributes at one common size. The attribute tests build
 * small arrays whose elements differ in one coordinate, apply an operation and compare the whole
 * array, so that moved, lost and defaulted elements can be told apart. The manager tests apply the
 * same kinds of operation through the manager and watch the result through shared pointers
 * obtained earlier. Those pointers matter: how many owners an attribute has decides whether the
 * manager may replace it.
 */
#include <gtest/gtest.h>

#include <corvane/basic/attribute_manager.hpp>
#include <corvane/geometry/vector.hpp>

#include <absl/types/optional.h>

namespace
{
    using quarn::AttributeManager;
    using quarn::ConstantAttribute;
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::VariableAttribute;
    using Normal = absl::optional< quarn::Vector3D >;
    using NormalAttribute = VariableAttribute< Normal >;

    // The x coordinate serves as a label that tells elements apart; the vector is not normalised.
    Normal n( double x )
    {
        return quarn::Vector3D{ { x, 0, 0 } };
    }

    std::vector< Normal > values( const NormalAttribute& attribute )
    {
        return attribute.values();
    }

    // Resizing first fills the elements with the default, then each one is overwritten, so the
    // default shows only in elements added later. The properties are assignable but not
    // interpolable.
    std::shared_ptr< NormalAttribute > make( std::vector< Normal > content,
        Normal default_value = absl::nullopt )
    {
        auto attribute = std::make_shared< NormalAttribute >(
            default_value, quarn::AttributeProperties{ true, false } );
        attribute->resize( static_cast< index_t >( content.size() ) );
        for( index_t i = 0; i < content.size(); i++ )
        {
            attribute->set_value( i, content[i] );
        }
        return attribute;
    }

    TEST( OptionalNormalAttribute, QueriesAnswerAsForANonNumericType )
    {
        const auto attribute = make( { n( 1 ), n( 2 ) } );
        // The stored value is n( 1 ), yet the generic query answers 0, because an optional vector
        // has no conversion to a number.
        EXPECT_EQ( attribute->generic_value( 0 ), 0.0 );
        EXPECT_EQ( attribute->generic_item_value( 1, 2 ), 0.0 );
        EXPECT_FALSE( attribute->is_genericable() );
        EXPECT_TRUE( attribute->is_mutable() );
        // The text of typeid names depends on the compiler, so it is compared with the same
        // expression and not with a literal.
        EXPECT_EQ( attribute->type(), typeid( Normal ).name() );
    }

    // One row of the table below: an operation applied to a fresh attribute holding n( 1 ), n( 2
    // ), n( 3 ) with default n( 9 ), and the whole array expected afterwards.
    struct ElementCase
    {
        const char* name;
        std::function< void( NormalAttribute& ) > operation;
        std::vector< Normal > expected;
    };

    TEST( OptionalNormalAttribute, ElementOperations )
    {
        const std::vector< ElementCase > cases{
            { "resize up appends the default",
                []( NormalAttribute& a ) { a.resize( 4 ); },
                { n( 1 ), n( 2 ), n( 3 ), n( 9 ) } },
            { "resize down truncates",
                []( NormalAttribute& a ) { a.resize( 1 ); }, { n( 1 ) } },
            { "delete flagged elements keeps order",
                []( NormalAttribute& a ) {
                    // A true flag means delete: elements 0 and 2 go, and n( 2 ) moves to index 0.
                    a.delete_elements( { true, false, true } );
                },
                { n( 2 ) } },
            { "delete with no flag changes nothing",
                []( NormalAttribute& a ) {
                    a.delete_elements( { false, false, false } );
                },
                { n( 1 ), n( 2 ), n( 3 ) } },
            { "permute: new k = old permutation[k]",
                []( NormalAttribute& a ) { a.permute_elements( { 2, 0, 1 } ); },
                { n( 3 ), n( 1 ), n( 2 ) } },
            { "permute identity",
                []( NormalAttribute& a ) { a.permute_elements( { 0, 1, 2 } ); },
                { n( 1 ), n( 2 ), n( 3 ) } },
            { "permute two cycles",
                []( NormalAttribute& a ) { a.permute_elements( { 1, 0, 2 } ); },
                { n( 2 ), n( 1 ), n( 3 ) } },
            { "computed element takes the default",
                []( NormalAttribute& a ) {
                    // Asks for element 2 as the half-and-half mix of elements 0 and 1.
                    // Interpolation would give n( 1.5 ); the default n( 9 ) is expected instead.
                    a.compute_value( { { 0, 1 }, { 0.5, 0.5 } }, 2 );
                },
                { n( 1 ), n( 2 ), n( 9 ) } },
            { "copy element", []( NormalAttribute& a ) { a.copy_value( 2, 0 ); },
                { n( 3 ), n( 2 ), n( 3 ) } },
            { "copy from another attribute takes n values",
                []( NormalAttribute& a ) {
                    // The source is shorter than the target, so the copy must also shrink the
                    // attribute from three elements to two.
                    const auto other = make( { n( 7 ), n( 8 ) } );
                    a.copy( *other, 2 );
                },
                { n( 7 ), n( 8 ) } },
            { "copy with n = 0 keeps the values",
                []( NormalAttribute& a ) {
                    const auto other = make( { n( 7 ) } );
                    // Zero means nothing to copy, not a resize to zero: the three values stay
                    // although the source has one.
                    a.copy( *other, 0 );
                },
                { n( 1 ), n( 2 ), n( 3 ) } },
        };
        for( const auto& c : cases )
        {
            // Adds the name of the case to any failure message, since all the cases share the same
            // expectation line.
            SCOPED_TRACE( c.name );
            // Built anew for each case, so no operation sees the result of the one before. The
            // default n( 9 ) differs from the three values and from an empty optional.
            const auto attribute = make( { n( 1 ), n( 2 ), n( 3 ) }, n( 9 ) );
            c.operation( *attribute );
            EXPECT_EQ( values( *attribute ), c.expected );
        }
    }

    TEST( OptionalNormalAttribute, CopyTakesDefaultButNotProperties )
    {
        auto attribute = make( { n( 1 ) } );
        const auto other = make( { n( 5 ) }, n( 4 ) );
        // The reverse of the properties given by make(), so that a copy which took them over would
        // fail both checks below.
        other->set_properties( { false, true } );
        attribute->copy( *other, 1 );
        EXPECT_EQ( attribute->default_value(), n( 4 ) );
        EXPECT_TRUE( attribute->properties().assignable );
        EXPECT_FALSE( attribute->properties().interpolable );

        const VariableAttribute< double > wrong{ 0., {} };
        // Copying from an attribute of another value type throws, and the n( 5 ) taken by the
        // earlier copy must still be there.
        EXPECT_THROW( attribute->copy( wrong, 1 ), std::bad_cast );
        EXPECT_EQ( values( *attribute ), std::vector< Normal >{ n( 5 ) } );
    }

    // Follows the capacity through growth: a resize past it takes the larger of twice the old
    // capacity and the requested size, while reserve takes just what is asked.
    TEST( OptionalNormalAttribute, ResizeGrowsCapacityGeometrically )
    {
        NormalAttribute attribute{ absl::nullopt, {} };
        // Room for 10 elements is expected from construction on, before any element exists.
        EXPECT_EQ( attribute.values().capacity(), 10u );
        // 11 exceeds 10, and doubling gives 20, which is enough.
        attribute.resize( 11 );
        EXPECT_EQ( attribute.values().capacity(), 20u );
        // Doubling 20 gives only 40, so the requested 50 is used.
        attribute.resize( 50 );
        EXPECT_EQ( attribute.values().capacity(), 50u );
        attribute.reserve( 51 );
        EXPECT_EQ( attribute.values().capacity(), 51u );
        // A smaller reserve must not shrink the storage.
        attribute.reserve( 10 );
        EXPECT_EQ( attribute.values().capacity(), 51u );
    }

    TEST( OptionalNormalAttribute, Extract )
    {
        const auto attribute = make( { n( 1 ), n( 2 ), n( 3 ) }, n( 9 ) );
        // The mapping is indexed by old element and gives the new index, with NO_ID for a dropped
        // one: old 0 goes to 2, old 1 is dropped and old 2 goes to 0. New elements 1 and 3 have no
        // source and are expected empty, not set to the default n( 9 ).
        const auto extracted = std::dynamic_pointer_cast< NormalAttribute >(
            attribute->extract( { 2, NO_ID, 0 }, 4 ) );
        ASSERT_TRUE( extracted );
        EXPECT_EQ( values( *extracted ),
            ( std::vector< Normal >{ n( 3 ), absl::nullopt, n( 1 ),
                absl::nullopt } ) );
        EXPECT_EQ( extracted->default_value(), n( 9 ) );

        const auto dropped = std::dynamic_pointer_cast< NormalAttribute >(
            attribute->extract( { NO_ID, NO_ID, NO_ID }, 2 ) );
        EXPECT_EQ( values( *dropped ),
            ( std::vector< Normal >{ absl::nullopt, absl::nullopt } ) );

        try
        {
            // With 2 new elements the valid new indices are 0 and 1, so the entry 2 is the
            // smallest one that must be refused.
            attribute->extract( { 0, 2 }, 2 );
            FAIL() << "an entry equal to n must throw";
        }
        catch( const quarn::CorvaneException& e )
        {
            EXPECT_STREQ( e.what(),
                "[VariableAttribute::extract] The given mapping contains "
                "values that go beyond the given number of elements." );
        }
        // Neither the successful extractions nor the refused one may change the source.
        EXPECT_EQ( values( *attribute ),
            ( std::vector< Normal >{ n( 1 ), n( 2 ), n( 3 ) } ) );
    }

    TEST( AttributeManager, KeepsOneValuePerElement )
    {
        AttributeManager manager;
        // Sized before the attribute exists, so creation itself has to bring the attribute to 3
        // elements.
        manager.resize( 3 );
        auto doubles = manager.find_or_create_attribute< VariableAttribute,
            double >( "weight", 1.5 );
        ASSERT_EQ( doubles->size(), 3u );
        doubles->set_value( 0, 10 );
        doubles->set_value( 2, 30 );
        // The values go from 10, 1.5, 30 to 10, 1.5, 30, 1.5, 1.5: the manager resizes the
        // attribute, which fills the new places with its default.
        manager.resize( 5 );
        EXPECT_EQ( doubles->size(), 5u );
        EXPECT_EQ( doubles->value( 4 ), 1.5 );
        // Removes elements 1 and 3, leaving 10, 30, 1.5.
        manager.delete_elements( { false, true, false, true, false } );
        EXPECT_EQ( manager.nb_elements(), 3u );
        EXPECT_EQ( doubles->values(), ( std::vector< double >{ 10, 30, 1.5 } ) );
        // New element k takes old element permutation[k]: old 1, 2 and 0 give 30, 1.5, 10.
        manager.permute_elements( { 1, 2, 0 } );
        EXPECT_EQ( doubles->values(), ( std::vector< double >{ 30, 1.5, 10 } ) );
        // The arguments are source, then destination: element 1 goes from 1.5 to 30.
        manager.copy_value( 0, 1 );
        EXPECT_EQ( doubles->value( 1 ), 30 );

        AttributeManager copy;
        copy.copy( manager );
        auto copied = copy.find_attribute< VariableAttribute< double > >( "weight" );
        ASSERT_TRUE( copied );
        // The copy must own a separate attribute with equal values, so that later changes in one
        // manager do not reach the other.
        EXPECT_NE( copied, doubles );
        EXPECT_EQ( copied->values(), doubles->values() );
    }

    TEST( AttributeManager, FindOrCreate )
    {
        AttributeManager manager;
        manager.resize( 2 );

        // New: created with the given default, sized to the elements.
        auto created = manager.find_or_create_attribute< VariableAttribute,
            Normal >( "vertex normal", absl::nullopt, { true, false } );
        ASSERT_EQ( created->size(), 2u );
        EXPECT_FALSE( created->value( 1 ).has_value() );

        // Reused: same object, its own default kept.
        auto reused = manager.find_or_create_attribute< VariableAttribute,
            Normal >( "vertex normal", n( 3 ) );
        // Comparing the pointers shows that the second call returned the existing object; its n( 3
        // ) default is ignored.
        EXPECT_EQ( reused, created );
        EXPECT_FALSE( reused->default_value().has_value() );

        // Another storage class held elsewhere: refused, nothing changed.
        const auto constant = std::make_shared< ConstantAttribute< Normal > >(
            n( 1 ), quarn::AttributeProperties{} );
        // The local pointer makes a second owner besides the manager. Replacing the attribute
        // would leave that owner with one the manager no longer updates, hence the refusal.
        manager.register_attribute( constant, "constant" );
        try
        {
            manager.find_or_create_attribute< VariableAttribute, Normal >(
                "constant", absl::nullopt );
            FAIL() << "must refuse another storage held elsewhere";
        }
        catch( const quarn::CorvaneException& e )
        {
            EXPECT_STREQ( e.what(),
                "[AttributeManager::find_or_create_attribute] Do not "
                "instantiate an attribute if an instantiated attribute of the "
                "same name with different storage already exists." );
        }
        EXPECT_EQ( manager.find_attribute_base( "constant" ), constant );

        // Another value type held elsewhere: refused too.
        auto doubles = manager.find_or_create_attribute< VariableAttribute,
            double >( "values", 0. );
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro argument. The local doubles pointer is the outside owner that causes the refusal.
        EXPECT_THROW( ( manager.find_or_create_attribute< VariableAttribute,
                          Normal >( "values", absl::nullopt ) ),
            quarn::CorvaneException );

        // Held by the manager alone: replaced.
        doubles.reset();
        auto replacing = manager.find_or_create_attribute< VariableAttribute,
            Normal >( "values", absl::nullopt );
        EXPECT_EQ( manager.find_attribute_base( "values" ), replacing );

        // Deletion drops only the manager's reference. The attribute lives on through the two
        // local pointers, as the count below confirms.
        manager.delete_attribute( "vertex normal" );
        EXPECT_FALSE( manager.attribute_exists( "vertex normal" ) );
        EXPECT_EQ( created.use_count(), 2 ); // created and reused
    }
} // namespace
