/*
 * Sets the origin, cell counts and cell lengths of a regular grid and sizes its cell and vertex
 * attributes to match. All axes are checked first, so a refused call leaves the grid as it was.
 */
#include <corvane/mesh/regular_grid.hpp>

#include <cmath>

namespace quarn
{
    template < index_t d >
    void RegularGridBuilder< d >::initialize_grid( const Point< d >& origin,
        const std::array< index_t, d >& cells_number,
        const std::array< double, d >& cells_length )
    {
        std::uint64_t nb_cells = 1;
        std::uint64_t nb_vertices = 1;
        for( index_t axis = 0; axis < d; axis++ )
        {
            if( cells_number[axis] == 0 )
            {
                throw CorvaneException( "[RegularGridBuilder::initialize_grid] "
                                        "axis ",
                    axis, " has no cell; every axis needs at least one" );
            }
            // Negating the comparison refuses NaN too, since NaN is not greater than 0; isfinite
            // then catches infinity.
            if( !( cells_length[axis] > 0 ) || !std::isfinite( cells_length[axis] ) )
            {
                throw CorvaneException( "[RegularGridBuilder::initialize_grid] "
                                        "axis ",
                    axis, " has cell length ", cells_length[axis],
                    "; it must be a positive finite number" );
            }
            nb_cells *= cells_number[axis];
            // An axis of n cells has n + 1 vertices: 2 by 3 cells make 6 cells and 3 * 4 = 12
            // vertices. Widening comes before the + 1, which could otherwise wrap.
            nb_vertices *= static_cast< std::uint64_t >( cells_number[axis] ) + 1;
            // Vertices outnumber cells, so this one test also bounds nb_cells, and both casts
            // below keep their value.
            if( nb_vertices >= NO_ID )
            {
                throw CorvaneException( "[RegularGridBuilder::initialize_grid] "
                                        "the grid's vertices exceed the index "
                                        "range at axis ",
                    axis );
            }
        }
        mesh_.origin_ = origin;
        mesh_.cells_number_ = cells_number;
        mesh_.cells_length_ = cells_length;
        mesh_.cell_attribute_manager_.resize( static_cast< index_t >( nb_cells ) );
        mesh_.vertex_attribute_manager().resize(
            static_cast< index_t >( nb_vertices ) );
    }

    template class RegularGridBuilder< 2 >;
    template class RegularGridBuilder< 3 >;
} // namespace quarn
