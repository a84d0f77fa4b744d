#pragma once

#include <array>
#include <memory>
#include <utility>

#include <corvane/basic/attribute_manager.hpp>
#include <corvane/geometry/point.hpp>
#include <corvane/mesh/vertex_set.hpp>

// Axis-aligned grid of n0 x n1 (x n2) cells of equal size.
//
//   RegularGrid<d>:         origin(), nb_cells_in_direction(axis),
//                           cell_length_in_direction(axis), nb_cells(),
//                           nb_vertices(), nb_vertices_in_direction(axis),
//                           cell_index(ijk), vertex_index(ijk), point(v),
//                           vertex_attribute_manager(), cell_attribute_manager()
//   RegularGridBuilder<d>:  create(mesh) -> unique_ptr;
//                           initialize_grid(origin, cells_number, cells_length)
//
// Cells and vertices are numbered along axis 0 first, then axis 1, then
// axis 2: cell (i, j, k) is i + n0 * ( j + n1 * k ), vertex (i, j, k) is
// i + (n0 + 1) * ( j + (n1 + 1) * k).

namespace quarn
{
    template < index_t d >
    class RegularGridBuilder;

    template < index_t d >
    class RegularGrid : public VertexSet
    {
        friend class RegularGridBuilder< d >;

    public:
        static constexpr index_t dim = d;

        /// An empty grid (no cell, no vertex) until the builder sets it.
        RegularGrid() = default;
        /// A moved-from grid is empty.
        RegularGrid( RegularGrid&& other ) noexcept
        {
            *this = std::move( other );
        }
        RegularGrid& operator=( RegularGrid&& other ) noexcept
        {
            if( this != &other )
            {
                VertexSet::operator=( std::move( other ) );
                origin_ = std::exchange( other.origin_, Point< d >{} );
                cells_number_ = std::exchange( other.cells_number_, {} );
                cells_length_ = std::exchange( other.cells_length_, {} );
                cell_attribute_manager_ =
                    std::move( other.cell_attribute_manager_ );
            }
            return *this;
        }

        const Point< d >& origin() const
        {
            return origin_;
        }
        index_t nb_cells_in_direction( index_t axis ) const
        {
            return cells_number_[axis];
        }
        double cell_length_in_direction( index_t axis ) const
        {
            return cells_length_[axis];
        }
        const std::array< index_t, d >& cells_number() const
        {
            return cells_number_;
        }
        const std::array< double, d >& cells_length() const
        {
            return cells_length_;
        }
        index_t nb_cells() const
        {
            return cell_attribute_manager_.nb_elements();
        }
        /// Zero for an empty grid, otherwise nb_cells_in_direction + 1.
        index_t nb_vertices_in_direction( index_t axis ) const
        {
            return cells_number_[axis] == 0 ? 0 : cells_number_[axis] + 1;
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
        index_t vertex_index( const std::array< index_t, d >& ijk ) const
        {
            index_t result = 0;
            for( index_t axis = d; axis-- > 0; )
            {
                result = result * ( cells_number_[axis] + 1 ) + ijk[axis];
            }
            return result;
        }
        /// Position of a vertex.
        Point< d > point( index_t vertex ) const
        {
            Point< d > result;
            for( index_t axis = 0; axis < d; axis++ )
            {
                const auto n = cells_number_[axis] + 1;
                result.set_value( axis, origin_.value( axis )
                                            + ( vertex % n )
                                                  * cells_length_[axis] );
                vertex /= n;
            }
            return result;
        }

        AttributeManager& cell_attribute_manager() const
        {
            return cell_attribute_manager_;
        }

    private:
        Point< d > origin_;
        std::array< index_t, d > cells_number_{};
        std::array< double, d > cells_length_{};
        mutable AttributeManager cell_attribute_manager_;
    };

    template < index_t d >
    class RegularGridBuilder
    {
    public:
        static std::unique_ptr< RegularGridBuilder< d > > create(
            RegularGrid< d >& mesh )
        {
            return std::unique_ptr< RegularGridBuilder< d > >(
                new RegularGridBuilder< d >( mesh ) );
        }

        /// Sets the grid's geometry and sizes its vertex and cell attributes
        /// (existing values are kept by index, new ones take the default).
        /// Throws CorvaneException when a cell count is zero, a length is not
        /// a positive finite number, or the vertices would not fit in index_t.
        void initialize_grid( const Point< d >& origin,
            const std::array< index_t, d >& cells_number,
            const std::array< double, d >& cells_length );

    protected:
        explicit RegularGridBuilder( RegularGrid< d >& mesh ) : mesh_( mesh ) {}

    private:
        RegularGrid< d >& mesh_;
    };
} // namespace quarn
