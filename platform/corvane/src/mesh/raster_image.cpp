/*
 * Sizes a raster image and colors its cells, with one color per cell in a flat array. The image
 * must be initialized before set_color, which accepts only cells that then exist. Both methods
 * check before they write, so a refused call leaves the image as it was.
 */
#include <corvane/mesh/raster_image.hpp>

namespace quarn
{
    template < index_t d >
    void RasterImageBuilder< d >::initialize_raster_image(
        const std::array< index_t, d >& cells_number )
    {
        std::uint64_t nb_cells = 1;
        for( index_t axis = 0; axis < d; axis++ )
        {
            if( cells_number[axis] == 0 )
            {
                throw CorvaneException(
                    "[RasterImageBuilder::initialize_raster_image] axis ",
                    axis, " has no cell; every axis needs at least one" );
            }
            // The product is tested at each axis, so it is below NO_ID before the next
            // multiplication and cannot wrap 64 bits.
            nb_cells *= cells_number[axis];
            if( nb_cells >= NO_ID )
            {
                throw CorvaneException(
                    "[RasterImageBuilder::initialize_raster_image] the "
                    "image's cells exceed the index range at axis ",
                    axis );
            }
        }
        mesh_.cells_number_ = cells_number;
        // Drops every earlier color, even when the size is unchanged.
        mesh_.colors_.assign( nb_cells, RGBColor{} );
    }

    template < index_t d >
    void RasterImageBuilder< d >::set_color( index_t cell, const RGBColor& color )
    {
        if( cell >= mesh_.nb_cells() )
        {
            throw CorvaneException( "[RasterImageBuilder::set_color] cell ",
                cell, " does not exist (", mesh_.nb_cells(), " cells)" );
        }
        mesh_.colors_[cell] = color;
    }

    template class RasterImageBuilder< 2 >;
    template class RasterImageBuilder< 3 >;
} // namespace quarn
