#pragma once

#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include <corvane/basic/attribute_manager.hpp>
#include <corvane/geometry/point.hpp>
#include <corvane/python/array_input.hpp>
#include <corvane/python/text_arguments.hpp>

namespace quarn
{
    namespace python
    {
        /// Registers (or replaces) the attribute `name` from one row of
        /// numbers per element: 1 value gives a double attribute, 2 or 3 a
        /// Vector<2> or Vector<3> one. ValueError when the row count is not
        /// the element count.
        void set_numeric_attribute( AttributeManager& manager,
            const std::string& name,
            pybind11::handle values,
            const std::string& argument );

        std::vector< std::string > attribute_names(
            const AttributeManager& manager );

        /// IndexError unless index < size.
        void check_index( index_t index, index_t size, const char* what );

        template < index_t d >
        pybind11::tuple to_tuple( const Point< d >& point )
        {
            pybind11::tuple result( d );
            for( index_t i = 0; i < d; i++ )
            {
                result[i] = point.value( i );
            }
            return result;
        }

        template < typename Container >
        pybind11::tuple to_tuple( const Container& values )
        {
            pybind11::tuple result( values.size() );
            for( std::size_t i = 0; i < values.size(); i++ )
            {
                result[i] = values[i];
            }
            return result;
        }

        /// Runs a mesh construction; a CorvaneException becomes ValueError
        /// with its message.
        template < typename Function >
        auto build( Function&& function ) -> decltype( function() )
        {
            try
            {
                return function();
            }
            catch( const CorvaneException& error )
            {
                raise_value_error( error );
            }
        }

        /// Read accessors and the vertex attribute setter of a mesh whose
        /// vertices have positions.
        template < typename Mesh, typename Class >
        void bind_vertex_points( Class& cls )
        {
            cls.def( "nb_vertices",
                   []( const Mesh& mesh ) { return mesh.nb_vertices(); } )
                .def(
                    "point",
                    []( const Mesh& mesh, index_t vertex ) {
                        check_index( vertex, mesh.nb_vertices(), "vertex" );
                        return to_tuple( mesh.point( vertex ) );
                    },
                    pybind11::arg( "vertex" ) )
                .def(
                    "set_vertex_attribute",
                    []( const Mesh& mesh, const Name& name,
                        pybind11::handle values ) {
                        set_numeric_attribute( mesh.vertex_attribute_manager(),
                            name.text, values, "set_vertex_attribute() 'values'" );
                    },
                    pybind11::arg( "name" ), pybind11::arg( "values" ) )
                .def( "vertex_attribute_names", []( const Mesh& mesh ) {
                    return attribute_names( mesh.vertex_attribute_manager() );
                } );
        }

        /// The cell attribute setter over the given manager.
        template < typename Mesh, typename Class, typename Manager >
        void bind_cell_attributes( Class& cls, Manager manager )
        {
            cls.def(
                   "set_cell_attribute",
                   [manager]( const Mesh& mesh, const Name& name,
                       pybind11::handle values ) {
                       set_numeric_attribute( manager( mesh ), name.text, values,
                           "set_cell_attribute() 'values'" );
                   },
                   pybind11::arg( "name" ), pybind11::arg( "values" ) )
                .def( "cell_attribute_names", [manager]( const Mesh& mesh ) {
                    return attribute_names( manager( mesh ) );
                } );
        }

        void bind_point_sets_and_curves( pybind11::module_& module );
        void bind_surfaces( pybind11::module_& module );
        void bind_grids_and_images( pybind11::module_& module );
        void bind_solids( pybind11::module_& module );
        void bind_surface_files( pybind11::module_& module );
    } // namespace python
} // namespace quarn
