/*
 * Exposes regular grids and raster images to Python, each in 2D and 3D, from one template per mesh
 * kind. Constructors read their arguments into fixed-size arrays, then create and initialise the
 * mesh inside build. Methods that only look at a mesh are wrapped in reading, those that alter it
 * in changing, and a new method has to pick the wrapper that fits. Image colours take the same
 * path, set_colors, from the constructor and from the method of that name.
 */
#include <memory>

#include <absl/strings/str_cat.h>

#include <corvane/mesh/raster_image.hpp>
#include <corvane/mesh/regular_grid.hpp>
#include <corvane/python/mesh_bindings.hpp>
#include <corvane/python/type_hints.hpp>

namespace py = pybind11;

namespace
{
    using namespace quarn;
    using namespace quarn::python;

    /// Exactly d values (one row of width d).
    template < typename T, index_t d >
    std::array< T, d > read_vector(
        py::handle object, const std::string& argument )
    {
        // The read is asked for rows of width d, so one row is exactly d values. With d = 3, two
        // rows are refused, as is an empty argument.
        const auto array = Rows< T >::read( object, d, argument );
        if( array.nb_rows() != 1 )
        {
            throw py::value_error(
                absl::StrCat( argument, ": expected ", d, " values" ) );
        }
        std::array< T, d > result;
        for( index_t i = 0; i < d; i++ )
        {
            result[i] = array.values()[i];
        }
        return result;
    }

    template < index_t d >
    void bind_regular_grid( py::module_& module )
    {
        using Grid = RegularGrid< d >;
        // The dimension is part of the name, so the 2D and 3D instantiations register separate
        // classes. The name also starts the constructor's error messages, as in "RegularGrid2D()
        // 'origin'".
        const auto name = absl::StrCat( "RegularGrid", d, "D" );
        const auto doc = absl::StrCat( "A regular grid of cells in ", d, "D.\n\n",
            name, "(origin, cells_number, cells_length): the corner, the number "
            "of\ncells along each axis and their length along each axis (", d,
            " values\neach)." );
        py::class_< Grid > cls( module, name.c_str(), doc.c_str() );
        // The lambda runs long after this function has returned, so it holds its own copy of name.
        cls.def( py::init( [name]( python::NumbersArgument origin, python::CountsArgument cells_number,
                               python::NumbersArgument cells_length ) {
            const auto corner =
                read_vector< double, d >( origin, name + "() 'origin'" );
            const auto numbers = read_vector< index_t, d >(
                cells_number, name + "() 'cells_number'" );
            const auto lengths = read_vector< double, d >(
                cells_length, name + "() 'cells_length'" );
            // All three arguments are read before this point, so a malformed one is reported
            // before a mesh is created.
            return build( [&] {
                auto mesh = std::make_unique< Grid >();
                // The builder is a temporary that lasts for this one statement; the mesh it fills
                // belongs to the unique_ptr.
                RegularGridBuilder< d >::create( *mesh )->initialize_grid(
                    Point< d >{ corner }, numbers, lengths );
                return mesh;
            } );
        } ),
            py::arg( "origin" ), py::arg( "cells_number" ),
            py::arg( "cells_length" ) );
        cls.def( "nb_vertices", reading( []( const Grid& grid ) {
            return grid.nb_vertices();
        } ),
               "The number of grid points." )
            .def( "point", reading( []( const Grid& grid, index_t vertex ) {
                // The index comes straight from Python, so it is tested before the grid is asked
                // for the point.
                check_index( vertex, grid.nb_vertices(), "vertex" );
                return to_tuple( grid.point( vertex ) );
            } ),
                py::arg( "vertex" ),
                "The position of one grid point, x fastest (IndexError when "
                "out of range)." )
            .def( "set_vertex_attribute",
                changing( []( const Grid& grid, const Name& name,
                              python::ValuesArgument values ) {
                    // The grid is const here, yet its manager can be modified, so the const in the
                    // signature does not mean that nothing changes. That is why this method is
                    // wrapped in changing.
                    set_numeric_attribute( grid.vertex_attribute_manager(),
                        name.text, values, "set_vertex_attribute() 'values'" );
                } ),
                py::arg( "name" ), py::arg( "values" ), set_attribute_doc )
            .def( "vertex_attribute_names", reading( []( const Grid& grid ) {
                return grid.vertex_attribute_manager().attribute_names();
            } ),
                "The names of the vertex attributes." )
            .def( "vertex_attribute",
                attribute_method< Grid >(
                    []( const Grid& grid ) -> const AttributeManager& {
                        // The return type is spelled out because a lambda would otherwise deduce a
                        // value and return a copy of the manager, not the grid's own.
                        return grid.vertex_attribute_manager();
                    } ),
                py::arg( "name" ), attribute_doc )
            .def( "nb_cells",
                reading( []( const Grid& grid ) { return grid.nb_cells(); } ),
                "The number of cells." )
            .def( "origin", reading( []( const Grid& grid ) {
                return to_tuple( grid.origin() );
            } ),
                "The corner of the grid." )
            .def( "cells_number", reading( []( const Grid& grid ) {
                return to_tuple( grid.cells_number() );
            } ),
                "The number of cells along each axis." )
            .def( "cells_length", reading( []( const Grid& grid ) {
                return to_tuple( grid.cells_length() );
            } ),
                "The length of a cell along each axis." );
        // Both word forms are supplied because a count can be 1: a 2D grid of 1 by 1 cells has 4
        // points and 1 cell.
        bind_repr< Grid >( cls, []( const Grid& grid ) {
            return std::vector< Count >{
                { grid.nb_vertices(), "point", "points" },
                { grid.nb_cells(), "cell", "cells" } };
        } );
        // Unlike the vertex accessor above, this one returns a mutable manager. The explicit
        // reference type again prevents a copy.
        bind_cell_attributes< Grid >(
            cls, []( const Grid& grid ) -> AttributeManager& {
                return grid.cell_attribute_manager();
            } );
    }

    // Replaces the colours of all cells, one (red, green, blue) row per cell in cell order. All
    // checks come before the first change, so refused values leave the image as it was.
    template < index_t d >
    void set_colors( RasterImage< d >& image,
        py::handle values,
        const std::string& argument )
    {
        const auto colors = Rows< index_t >::read( values, 3, argument );
        if( colors.nb_rows() != image.nb_cells() )
        {
            throw py::value_error( absl::StrCat( argument, ": ",
                colors.nb_rows(), " colours for ", image.nb_cells(),
                " cells" ) );
        }
        const auto channels = colors.values();
        for( std::size_t i = 0; i < channels.size(); i++ )
        {
            // index_t is unsigned, so testing the upper bound is enough, and the casts to unsigned
            // char below lose nothing.
            if( channels[i] > 255 )
            {
                // Three channels make a colour, so a bad channel at index 7 is reported as colour
                // 2.
                throw py::value_error( absl::StrCat( argument, ": colour ",
                    i / 3, " has a channel outside 0..255" ) );
            }
        }
        build( [&] {
            auto builder = RasterImageBuilder< d >::create( image );
            for( index_t cell = 0; cell < colors.nb_rows(); cell++ )
            {
                // Widened before the multiplication, because three times a large cell index may
                // not fit in index_t.
                const auto* rgb = &channels[std::size_t{ cell } * 3];
                builder->set_color( cell,
                    RGBColor{ static_cast< unsigned char >( rgb[0] ),
                        static_cast< unsigned char >( rgb[1] ),
                        static_cast< unsigned char >( rgb[2] ) } );
            }
            // build passes on the result of its callable; there is nothing to return here, and the
            // 0 is ignored.
            return 0;
        } );
    }

    template < index_t d >
    void bind_raster_image( py::module_& module )
    {
        using Image = RasterImage< d >;
        const auto name = absl::StrCat( "RasterImage", d, "D" );
        const auto doc = absl::StrCat( "A raster image of coloured cells in ", d,
            "D.\n\n", name, "(cells_number, colors=None): the number of cells "
            "along each axis\nand optionally one (red, green, blue) row of "
            "0..255 per cell (black\notherwise)." );
        py::class_< Image > cls( module, name.c_str(), doc.c_str() );
        // Builds the image first and colours it afterwards, since set_colors compares the number
        // of rows with the cells of an initialised image.
        cls.def( py::init( [name]( python::CountsArgument cells_number, python::IndexRowsArgument colors ) {
            const auto numbers = read_vector< index_t, d >(
                cells_number, name + "() 'cells_number'" );
            auto image = build( [&] {
                auto mesh = std::make_unique< Image >();
                RasterImageBuilder< d >::create( *mesh )
                    ->initialize_raster_image( numbers );
                return mesh;
            } );
            if( !colors.is_none() )
            {
                // If this throws, the unique_ptr discards the image, so Python never receives one
                // whose colours were refused.
                set_colors( *image, colors, name + "() 'colors'" );
            }
            return image;
        } ),
            py::arg( "cells_number" ), py::arg( "colors" ) = py::none() );
        cls.def( "nb_cells",
               reading( []( const Image& image ) { return image.nb_cells(); } ),
               "The number of cells." )
            .def( "cells_number", reading( []( const Image& image ) {
                return to_tuple( image.cells_number() );
            } ),
                "The number of cells along each axis." )
            .def( "set_colors",
                changing( []( Image& image, python::IndexRowsArgument values ) {
                    // The same checks as in the constructor; only the argument name in the
                    // messages differs.
                    set_colors( image, values, "set_colors() 'values'" );
                } ),
                py::arg( "values" ),
                "Sets every cell's colour from one (red, green, blue) row of "
                "0..255 per cell." )
            .def( "color",
                reading( []( const Image& image, index_t cell ) {
                    // Tested first, so that the image is never asked for a cell it does not have.
                    check_index( cell, image.nb_cells(), "cell" );
                    const auto& color = image.color( cell );
                    return py::make_tuple(
                        color.red(), color.green(), color.blue() );
                } ),
                py::arg( "cell" ),
                "The colour of one cell as (red, green, blue) (IndexError "
                "when out of range)." );
        // An image reports cells alone, where a grid also reports points.
        bind_repr< Image >( cls, []( const Image& image ) {
            return std::vector< Count >{ { image.nb_cells(), "cell", "cells" } };
        } );
    }
} // namespace

namespace quarn
{
    namespace python
    {
        // Each dimension is a separate C++ type, so each needs its own call; a further dimension
        // would be added here.
        void bind_grids_and_images( py::module_& module )
        {
            bind_regular_grid< 2 >( module );
            bind_regular_grid< 3 >( module );
            bind_raster_image< 2 >( module );
            bind_raster_image< 3 >( module );
        }
    } // namespace python
} // namespace quarn
