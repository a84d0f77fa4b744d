#include <memory>

#include <absl/strings/str_cat.h>

#include <pybind11/stl.h>

#include <corvane/mesh/raster_image.hpp>
#include <corvane/mesh/regular_grid.hpp>
#include <corvane/python/mesh_bindings.hpp>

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
        const auto name = absl::StrCat( "RegularGrid", d, "D" );
        py::class_< Grid > cls( module, name.c_str() );
        cls.def( py::init( [name]( py::handle origin, py::handle cells_number,
                               py::handle cells_length ) {
            const auto corner =
                read_vector< double, d >( origin, name + "() 'origin'" );
            const auto numbers = read_vector< index_t, d >(
                cells_number, name + "() 'cells_number'" );
            const auto lengths = read_vector< double, d >(
                cells_length, name + "() 'cells_length'" );
            return build( [&] {
                auto mesh = std::make_unique< Grid >();
                RegularGridBuilder< d >::create( *mesh )->initialize_grid(
                    Point< d >{ corner }, numbers, lengths );
                return mesh;
            } );
        } ),
            py::arg( "origin" ), py::arg( "cells_number" ),
            py::arg( "cells_length" ) );
        bind_vertex_points< Grid >( cls );
        cls.def( "nb_cells", []( const Grid& grid ) { return grid.nb_cells(); } )
            .def( "origin",
                []( const Grid& grid ) { return to_tuple( grid.origin() ); } )
            .def( "cells_number",
                []( const Grid& grid ) {
                    return to_tuple( grid.cells_number() );
                } )
            .def( "cells_length", []( const Grid& grid ) {
                return to_tuple( grid.cells_length() );
            } );
        bind_cell_attributes< Grid >(
            cls, []( const Grid& grid ) -> AttributeManager& {
                return grid.cell_attribute_manager();
            } );
    }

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
            if( channels[i] > 255 )
            {
                throw py::value_error( absl::StrCat( argument, ": colour ",
                    i / 3, " has a channel outside 0..255" ) );
            }
        }
        build( [&] {
            auto builder = RasterImageBuilder< d >::create( image );
            for( index_t cell = 0; cell < colors.nb_rows(); cell++ )
            {
                const auto* rgb = &channels[std::size_t{ cell } * 3];
                builder->set_color( cell,
                    RGBColor{ static_cast< unsigned char >( rgb[0] ),
                        static_cast< unsigned char >( rgb[1] ),
                        static_cast< unsigned char >( rgb[2] ) } );
            }
            return 0;
        } );
    }

    template < index_t d >
    void bind_raster_image( py::module_& module )
    {
        using Image = RasterImage< d >;
        const auto name = absl::StrCat( "RasterImage", d, "D" );
        py::class_< Image > cls( module, name.c_str() );
        cls.def( py::init( [name]( py::handle cells_number, py::handle colors ) {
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
                set_colors( *image, colors, name + "() 'colors'" );
            }
            return image;
        } ),
            py::arg( "cells_number" ), py::arg( "colors" ) = py::none() );
        cls.def( "nb_cells",
               []( const Image& image ) { return image.nb_cells(); } )
            .def( "cells_number",
                []( const Image& image ) {
                    return to_tuple( image.cells_number() );
                } )
            .def(
                "set_colors",
                []( Image& image, py::handle values ) {
                    set_colors( image, values, "set_colors() 'values'" );
                },
                py::arg( "values" ) )
            .def(
                "color",
                []( const Image& image, index_t cell ) {
                    check_index( cell, image.nb_cells(), "cell" );
                    const auto& color = image.color( cell );
                    return py::make_tuple(
                        color.red(), color.green(), color.blue() );
                },
                py::arg( "cell" ) );
    }
} // namespace

namespace quarn
{
    namespace python
    {
        void bind_grids_and_images( py::module_& module )
        {
            bind_regular_grid< 2 >( module );
            bind_regular_grid< 3 >( module );
            bind_raster_image< 2 >( module );
            bind_raster_image< 3 >( module );
        }
    } // namespace python
} // namespace quarn
