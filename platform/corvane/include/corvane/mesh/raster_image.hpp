#pragma once

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include <corvane/basic/common.hpp>

// Image of n0 x n1 (x n2) cells with one colour each; its origin is 0 and
// its cells have size 1 along every axis.
//
//   RGBColor:               red(), green(), blue(), value(i)
//   RasterImage<d>:         nb_cells_in_direction(axis), cells_number(),
//                           nb_cells(), cell_index(ijk), color(cell), colors()
//   RasterImageBuilder<d>:  create(mesh) -> unique_ptr;
//                           initialize_raster_image(cells_number),
//                           set_color(cell, color)
//
// Cells are numbered along axis 0 first: (i, j, k) is i + n0 * ( j + n1 * k ).

namespace quarn
{
    /// 8-bit red, green, blue. Numeric (three items) for attribute readers.
    class RGBColor
    {
    public:
        static constexpr index_t numeric_dimension = 3;

        RGBColor() = default;
        RGBColor( unsigned char red, unsigned char green, unsigned char blue )
            : values_{ { red, green, blue } }
        {
        }

        unsigned char red() const
        {
            return values_[0];
        }
        unsigned char green() const
        {
            return values_[1];
        }
        unsigned char blue() const
        {
            return values_[2];
        }
        unsigned char value( index_t i ) const
        {
            return values_[i];
        }
        bool operator==( const RGBColor& other ) const
        {
            return values_ == other.values_;
        }
        bool operator!=( const RGBColor& other ) const
        {
            return !( *this == other );
        }

    private:
        std::array< unsigned char, 3 > values_{ { 0, 0, 0 } };
    };
    static_assert( sizeof( RGBColor ) == 3, "RGBColor is three bytes" );

    template < index_t d >
    class RasterImageBuilder;

    template < index_t d >
    class RasterImage
    {
        friend class RasterImageBuilder< d >;

    public:
        static constexpr index_t dim = d;

        /// An empty image (no cell) until the builder sets it.
        RasterImage() = default;
        /// A moved-from image is empty.
        RasterImage( RasterImage&& other ) noexcept
        {
            *this = std::move( other );
        }
        RasterImage& operator=( RasterImage&& other ) noexcept
        {
            if( this != &other )
            {
                cells_number_ = std::exchange( other.cells_number_, {} );
                colors_ = std::move( other.colors_ );
                other.colors_.clear();
            }
            return *this;
        }

        index_t nb_cells_in_direction( index_t axis ) const
        {
            return cells_number_[axis];
        }
        const std::array< index_t, d >& cells_number() const
        {
            return cells_number_;
        }
        index_t nb_cells() const
        {
            return static_cast< index_t >( colors_.size() );
        }
        index_t cell_index( const std::array< index_t, d >& ijk ) const
        {
            index_t result = 0;
            for( index_t axis = d; axis-- > 0; )
            {
                result = result * cells_number_[axis] + ijk[axis];
            }
            return result;
        }
        /// Colour of a cell; no bounds check.
        const RGBColor& color( index_t cell ) const
        {
            return colors_[cell];
        }
        /// Every colour, in cell order.
        const std::vector< RGBColor >& colors() const
        {
            return colors_;
        }

    private:
        std::array< index_t, d > cells_number_{};
        std::vector< RGBColor > colors_;
    };

    template < index_t d >
    class RasterImageBuilder
    {
    public:
        static std::unique_ptr< RasterImageBuilder< d > > create(
            RasterImage< d >& mesh )
        {
            return std::unique_ptr< RasterImageBuilder< d > >(
                new RasterImageBuilder< d >( mesh ) );
        }

        /// Sets the cell counts; every cell becomes black. Throws
        /// CorvaneException when a count is zero or the cells would not fit
        /// in index_t.
        void initialize_raster_image( const std::array< index_t, d >& cells_number );
        /// Throws CorvaneException when the cell does not exist.
        void set_color( index_t cell, const RGBColor& color );

    protected:
        explicit RasterImageBuilder( RasterImage< d >& mesh ) : mesh_( mesh ) {}

    private:
        RasterImage< d >& mesh_;
    };
} // namespace quarn
