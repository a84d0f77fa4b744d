/*
 * Templates that give a mesh class its Python methods for vertex positions, attributes and repr,
 * with helpers for tuples, index checks and error translation. Results leave by two paths: small
 * ones are copied into Python objects under reading(), while point and attribute arrays come out
 * as views of the mesh's own memory, tied to the Python object that owner_of finds. Attribute
 * setters run under changing() and hand the Python rows to set_numeric_attribute, which writes
 * them through an attribute manager.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <absl/strings/str_cat.h>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <corvane/basic/attribute_manager.hpp>
#include <corvane/geometry/point.hpp>
#include <corvane/python/array_input.hpp>
#include <corvane/python/type_hints.hpp>
#include <corvane/python/array_views.hpp>
#include <corvane/python/mesh_guard.hpp>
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

        /// IndexError unless index < size.
        void check_index( index_t index, index_t size, const char* what );

        // A Point matches both to_tuple templates; overload resolution takes this one because it
        // is the more specialized. The tuple's length is the dimension d, so a Point< 2 > of 1 and
        // 2 gives (1.0, 2.0).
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

        // Works for a container with size() and operator[]; an empty one gives an empty tuple. The
        // elements are copied, so the tuple stays valid after the mesh changes.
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
            // Only CorvaneException is translated here. An InputError thrown by an argument reader
            // is not one, so it passes through to the translator set up by register_input_errors.
            // No return follows the catch because raise_value_error is [[noreturn]].
            try
            {
                return function();
            }
            catch( const CorvaneException& error )
            {
                raise_value_error( error );
            }
        }

        /// The Python object that wraps a mesh given to a method.
        template < typename Mesh >
        pybind11::object owner_of( const Mesh& mesh )
        {
            // pybind11 looks the address up among its live instances and returns the existing
            // wrapper with a new reference. Call this only with a mesh that came in from Python:
            // for an unknown address the reference policy would make a new wrapper that does not
            // own the mesh, and a view holding that wrapper would not keep the mesh alive.
            return pybind11::cast(
                &mesh, pybind11::return_value_policy::reference );
        }

        // A number with both forms of its noun, such as { 4, "vertex", "vertices" }. The strings
        // are not owned, so they must outlive the call to describe; literals do.
        struct Count
        {
            index_t number;
            const char* singular;
            const char* plural;
        };

        /// "<module.Class with 4 vertices and 2 triangles>".
        std::string describe(
            pybind11::handle self, const std::vector< Count >& counts );

        /// The `repr` of a mesh class from its counts.
        template < typename Mesh, typename Class, typename Counts >
        void bind_repr( Class& cls, Counts counts )
        {
            // `counts` is captured by value because the lambda lives as long as the Python class,
            // well after this function returns. It runs on every repr call, so the text follows
            // the mesh's current size.
            cls.def( "__repr__", [counts]( const Mesh& mesh ) {
                const auto self = owner_of( mesh );
                use( &mesh );
                return describe( self, counts( mesh ) );
            } );
        }

        /// An attribute view method over the given manager.
        template < typename Mesh, typename Manager >
        auto attribute_method( Manager manager )
        {
            // `manager` is copied into the lambda, which outlives this call. It must return a
            // reference to the mesh's own manager: the view shares the attribute's memory, and a
            // manager returned by value would be gone once the method returns.
            return [manager]( const Mesh& mesh, const Name& name ) {
                const auto self = owner_of( mesh );
                use( &mesh );
                return attribute_view( self, &mesh, manager( mesh ), name.text );
            };
        }

        // Shared by the vertex and cell setters, so the wording speaks of elements and must stay
        // true for both.
        constexpr const char* set_attribute_doc =
            "Registers (or replaces) a numeric attribute from one row per "
            "element:\n1 value gives a float attribute, 2 or 3 a vector one. "
            "Any sequence or\nbuffer is accepted, as for the constructor; "
            "values must be finite\n(ValueError naming the element).";
        constexpr const char* attribute_doc =
            "The attribute's values as a read-only memoryview sharing the "
            "mesh's memory:\nfloat64 of shape (n,), (n, 2), (n, 3) or (n, 4) "
            "(an imported file's colours), or "
            "uint32/int32 for integer\nattributes. KeyError when absent. While "
            "any view of a mesh is alive,\nthe mesh refuses to change "
            "(BufferError).";

        /// Read accessors, arrays and attributes of a mesh whose vertices
        /// have positions.
        template < typename Mesh, typename Class >
        void bind_vertex_points( Class& cls )
        {
            namespace py = pybind11;
            cls.def( "nb_vertices", reading( []( const Mesh& mesh ) {
                return mesh.nb_vertices();
            } ),
                   "The number of vertices." )
                .def( "point", reading( []( const Mesh& mesh, index_t vertex ) {
                    // Checked before mesh.point is reached: with 4 vertices, 0 to 3 pass and 4
                    // raises IndexError. A negative Python integer does not get this far, since
                    // pybind11 refuses to convert it to the unsigned index_t.
                    check_index( vertex, mesh.nb_vertices(), "vertex" );
                    return to_tuple( mesh.point( vertex ) );
                } ),
                    py::arg( "vertex" ),
                    "The position of one vertex, as a tuple (IndexError when "
                    "out of range)." )
                .def(
                    "points",
                    []( const Mesh& mesh ) {
                        // The owner is passed on so that the memoryview can hold the mesh's Python
                        // object: the array stays readable even if the caller drops the last other
                        // reference to the mesh.
                        const auto self = owner_of( mesh );
                        use( &mesh );
                        return points_view( self, mesh );
                    },
                    "Every vertex position: a read-only memoryview of shape "
                    "(n, d), float64,\nsharing the mesh's memory "
                    "(numpy.asarray(mesh.points()) copies nothing).\nWhile "
                    "any view of a mesh is alive, the mesh refuses to change "
                    "(BufferError)." )
                .def( "set_vertex_attribute",
                    changing( []( const Mesh& mesh, const Name& name,
                                  python::ValuesArgument values ) {
                        // The const on the mesh does not make this a read: its manager is still
                        // handed out as modifiable, which is why the method is wrapped in
                        // changing() and not reading(). The last argument names the parameter in
                        // error messages. For a mesh of 4 vertices, 4 rows of 3 numbers give a
                        // Vector<3> attribute, while 3 rows are a ValueError.
                        set_numeric_attribute( mesh.vertex_attribute_manager(),
                            name.text, values, "set_vertex_attribute() 'values'" );
                    } ),
                    py::arg( "name" ), py::arg( "values" ), set_attribute_doc )
                .def( "vertex_attribute_names",
                    reading( []( const Mesh& mesh ) {
                        return mesh.vertex_attribute_manager().attribute_names();
                    } ),
                    "The names of the vertex attributes." )
                .def( "vertex_attribute",
                    attribute_method< Mesh >(
                        []( const Mesh& mesh ) -> const AttributeManager& {
                            // The explicit return type matters: without it the lambda would return
                            // by value and ask for a copy of the manager instead of referring to
                            // the mesh's own.
                            return mesh.vertex_attribute_manager();
                        } ),
                    py::arg( "name" ), attribute_doc );
        }

        /// Cell attributes over the given manager.
        template < typename Mesh, typename Class, typename Manager >
        void bind_cell_attributes( Class& cls, Manager manager )
        {
            namespace py = pybind11;
            // The three methods share one `manager`, each lambda holding its own copy. It has to
            // return a modifiable reference, since set_numeric_attribute takes a non-const
            // AttributeManager; the view method then binds the same result as const.
            cls.def( "set_cell_attribute",
                   changing( [manager]( const Mesh& mesh, const Name& name,
                                 python::ValuesArgument values ) {
                       set_numeric_attribute( manager( mesh ), name.text,
                           values, "set_cell_attribute() 'values'" );
                   } ),
                   py::arg( "name" ), py::arg( "values" ), set_attribute_doc )
                .def( "cell_attribute_names", reading( [manager]( const Mesh& mesh ) {
                    return manager( mesh ).attribute_names();
                } ),
                    "The names of the cell attributes." )
                .def( "cell_attribute", attribute_method< Mesh >( manager ),
                    py::arg( "name" ), attribute_doc );
        }

        void bind_point_sets_and_curves( pybind11::module_& module );
        void bind_surfaces( pybind11::module_& module );
        void bind_grids_and_images( pybind11::module_& module );
        void bind_solids( pybind11::module_& module );
        void bind_surface_files( pybind11::module_& module );
    } // namespace python
} // namespace quarn
