/*
 * Turns the flat columns of doubles that readers gather into typed vertex attributes, and picks
 * out for writers the mesh attributes that can be read back as numbers. A reader fills an
 * AttributeColumn vertex after vertex and hands it over to to_vertex_attribute, which chooses the
 * stored type from the component count. In the other direction, numeric_vertex_attributes pairs
 * each readable attribute with the role its name and size allow, so that writers need no name
 * tests of their own. The last two functions fix how numbers and colours are written as text and
 * bytes.
 */
#include "file_attributes.hpp"

#include <array>
#include <cmath>

#include <corvane/basic/number_text.hpp>

namespace
{
    using quarn::index_t;

    // The vertex count comes from the data: 12 values with n = 3 give 4 vertices, and values left
    // over after the last full group are ignored.
    template < index_t n >
    std::shared_ptr< quarn::AttributeBase > make_array_attribute(
        const quarn::detail::AttributeColumn& column )
    {
        using Value = std::array< double, n >;
        Value missing;
        missing.fill( quarn::detail::missing_component( column.name ) );
        auto attribute = std::make_shared< quarn::VariableAttribute< Value > >(
            missing, quarn::AttributeProperties{} );
        const auto nb = static_cast< index_t >( column.values.size() / n );
        attribute->resize( nb );
        // The pointer advances by n per vertex, so values[c] is component c of vertex v.
        const double* values = column.values.data();
        for( index_t v = 0; v < nb; v++, values += n )
        {
            auto& value = attribute->modify_value( v );
            for( index_t c = 0; c < n; c++ )
            {
                value[c] = values[c];
            }
        }
        return attribute;
    }
} // namespace

namespace quarn
{
    namespace detail
    {
        double missing_component( absl::string_view name )
        {
            // A colour left out thus reads as white, and as opaque when it has a fourth component.
            return name == file_attribute::COLOR ? 1.0 : 0.0;
        }

        NamedAttribute to_vertex_attribute( AttributeColumn column )
        {
            NamedAttribute named;
            named.name = std::move( column.name );
            switch( column.components )
            {
            // A single component is stored as a plain double, not as an array of one.
            case 1:
            {
                auto attribute = std::make_shared< VariableAttribute< double > >(
                    missing_component( named.name ), AttributeProperties{} );
                attribute->resize(
                    static_cast< index_t >( column.values.size() ) );
                for( index_t v = 0; v < column.values.size(); v++ )
                {
                    attribute->set_value( v, column.values[v] );
                }
                named.attribute = std::move( attribute );
                break;
            }
            case 2:
                named.attribute = make_array_attribute< 2 >( column );
                break;
            case 3:
                named.attribute = make_array_attribute< 3 >( column );
                break;
            case 4:
                named.attribute = make_array_attribute< 4 >( column );
                break;
            // Zero, or more than four components, has no stored type here and is refused.
            default:
                throw CorvaneException( "[to_vertex_attribute] ",
                    column.components, " components in attribute ", named.name );
            }
            return named;
        }

        // The attribute pointers in the result are not owned: they hold as long as the surface
        // keeps those attributes.
        std::vector< ExportedAttribute > numeric_vertex_attributes(
            const SurfaceMesh< 3 >& surface )
        {
            std::vector< ExportedAttribute > result;
            const auto& manager = surface.vertex_attribute_manager();
            for( auto& name : manager.attribute_names() )
            {
                const auto* attribute = manager.find_attribute_base( name ).get();
                if( attribute == nullptr || !attribute->is_genericable() )
                {
                    continue;
                }
                const auto items = attribute->nb_items();
                auto kind = AttributeKind::OTHER;
                // Name and size must both match: a "normal" of 4 items stays OTHER, so a writer
                // does not take it for a vector of three.
                if( name == file_attribute::NORMAL && items == 3 )
                {
                    kind = AttributeKind::NORMAL;
                }
                else if( name == file_attribute::COLOR
                         && ( items == 3 || items == 4 ) )
                {
                    kind = AttributeKind::COLOR;
                }
                else if( name == file_attribute::TEXCOORD && items == 2 )
                {
                    kind = AttributeKind::TEXCOORD;
                }
                result.push_back( { std::move( name ), attribute, kind, items } );
            }
            return result;
        }

        std::vector< std::string > numeric_polygon_attributes(
            const SurfaceMesh< 3 >& surface )
        {
            std::vector< std::string > result;
            const auto& manager = surface.polygon_attribute_manager();
            for( auto& name : manager.attribute_names() )
            {
                const auto& attribute = manager.find_attribute_base( name );
                if( attribute && attribute->is_genericable() )
                {
                    result.push_back( std::move( name ) );
                }
            }
            return result;
        }

        void append_real( std::string& text, double value )
        {
            // The text may already hold earlier numbers, so the search for a point or exponent
            // starts at the part appended here.
            const auto start = text.size();
            append_double( text, value );
            // With this test 3 becomes "3.0" while 0.5 keeps its text. Infinities and NaN are left
            // alone, since ".0" behind them would not be a number.
            if( std::isfinite( value )
                && text.find_first_of( ".e", start ) == std::string::npos )
            {
                text.append( ".0" );
            }
        }

        unsigned char color_byte( double value )
        {
            // Written as a negation so that NaN, for which each comparison is false, ends here
            // too.
            if( !( value > 0 ) )
            {
                return 0;
            }
            if( value >= 1 )
            {
                return 255;
            }
            // The value lies strictly between 0 and 1 here, so the rounded result fits a byte: 0.5
            // gives 127.5 and becomes 128.
            return static_cast< unsigned char >( std::lround( value * 255 ) );
        }
    } // namespace detail
} // namespace quarn
