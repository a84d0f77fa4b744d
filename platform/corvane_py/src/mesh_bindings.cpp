/*
 * Shared helpers for the mesh bindings: storing Python numbers as a mesh attribute, composing repr
 * texts and checking indices. set_numeric_attribute validates its input completely, then picks the
 * C++ value type from the row width and lets fill_attribute register and fill the attribute
 * through make_value. Errors are thrown as pybind11 exceptions, so Python sees ValueError or
 * IndexError.
 */
#include <corvane/python/mesh_bindings.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

#include <absl/strings/str_cat.h>

#include <corvane/basic/attribute.hpp>
#include <corvane/geometry/vector.hpp>

namespace py = pybind11;

namespace
{
    // Has no general definition: a value type works only with a specialisation below, which reads
    // as many doubles from row as the type holds.
    template < typename T >
    T make_value( const double* row );

    template <>
    double make_value< double >( const double* row )
    {
        return row[0];
    }

    template <>
    quarn::Vector< 2 > make_value< quarn::Vector< 2 > >( const double* row )
    {
        return quarn::Vector< 2 >{ { row[0], row[1] } };
    }

    template <>
    quarn::Vector< 3 > make_value< quarn::Vector< 3 > >( const double* row )
    {
        return quarn::Vector< 3 >{ { row[0], row[1], row[2] } };
    }

    template < typename T >
    void fill_attribute( quarn::AttributeManager& manager,
        const std::string& name,
        const quarn::python::Rows< double >& values )
    {
        auto attribute = std::make_shared< quarn::VariableAttribute< T > >(
            T{}, quarn::AttributeProperties{ true,
                     std::is_arithmetic< T >::value } );
        // The attribute is created without an element count, so the manager has to take it before
        // set_value can address its elements. The caller has already matched the number of rows to
        // the manager's elements.
        manager.register_attribute( attribute, name );
        const auto* data = values.values().data();
        for( quarn::index_t i = 0; i < values.nb_rows(); i++ )
        {
            // Row i starts at i * width: with width 3, row 2 starts at value 6. The index is
            // widened first so that the product cannot wrap.
            attribute->set_value(
                i, make_value< T >( data + std::size_t{ i } * values.width() ) );
        }
    }
} // namespace

namespace quarn
{
    namespace python
    {
        // Every check, including the one on the width, comes before registration, so refused input
        // leaves the manager unchanged.
        void set_numeric_attribute( AttributeManager& manager,
            const std::string& name,
            py::handle values,
            const std::string& argument )
        {
            if( name.empty() )
            {
                throw py::value_error(
                    absl::StrCat( argument, ": the attribute name is empty" ) );
            }
            // Width 0 leaves the row width open; the switch below decides which widths are
            // accepted.
            const auto array = Rows< double >::read( values, 0, argument );
            if( array.nb_rows() != manager.nb_elements() )
            {
                throw py::value_error( absl::StrCat( argument, ": ",
                    array.nb_rows(), " values for ", manager.nb_elements(),
                    " elements" ) );
            }
            // Every file format refuses non-finite values: refused here, so
            // that what is saved reads back.
            const auto& numbers = array.values();
            for( std::size_t i = 0; i < numbers.size(); i++ )
            {
                if( !std::isfinite( numbers[i] ) )
                {
                    // Dividing by the width turns a value's index into its element: value 7 in
                    // rows of 3 belongs to element 2. The max rules out a division by zero.
                    throw py::value_error( absl::StrCat( argument, ": element ",
                        i / std::max< std::size_t >( array.width(), 1 ),
                        " has a value that is not finite (", numbers[i], ")" ) );
                }
            }
            switch( array.width() )
            {
            case 1:
                fill_attribute< double >( manager, name, array );
                break;
            case 2:
                fill_attribute< Vector< 2 > >( manager, name, array );
                break;
            case 3:
                fill_attribute< Vector< 3 > >( manager, name, array );
                break;
            default:
                throw py::value_error( absl::StrCat( argument,
                    ": expected 1, 2 or 3 values per element, got ",
                    array.width() ) );
            }
        }

        // Takes the names from the type of self, so a Python subclass shows its own. Three counts
        // read like "<m.C with 8 points, 6 edges and 1 cell>"; with no counts only the type name
        // is left.
        std::string describe(
            py::handle self, const std::vector< Count >& counts )
        {
            std::string text = absl::StrCat( "<",
                py::str( self.get_type().attr( "__module__" ) ).cast< std::string >(),
                ".", py::str( self.get_type().attr( "__qualname__" ) ).cast< std::string >() );
            for( std::size_t i = 0; i < counts.size(); i++ )
            {
                absl::StrAppend( &text,
                    i == 0 ? " with " : i + 1 == counts.size() ? " and " : ", ",
                    counts[i].number, " ",
                    counts[i].number == 1 ? counts[i].singular : counts[i].plural );
            }
            return text + ">";
        }

        // Accepts 0 to size - 1, so size 0 refuses every index. index_t is unsigned, which makes a
        // lower bound needless.
        void check_index( index_t index, index_t size, const char* what )
        {
            if( index >= size )
            {
                throw py::index_error( absl::StrCat(
                    what, " ", index, " out of range (", size, ")" ) );
            }
        }
    } // namespace python
} // namespace quarn
