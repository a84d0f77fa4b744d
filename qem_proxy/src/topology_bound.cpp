/*
 * Sums, over the connected components of a surface, a lower bound on the triangles each can keep.
 * Two union-finds over vertex indices are filled in one pass over the polygon sides: one groups
 * vertices into components, the other groups border vertices into loops. Later passes add up
 * doubled Euler characteristics and loop counts at each component's root, so all joins must be
 * done before the first total is stored.
 */
#include "topology_bound.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quarn
{
    namespace
    {
        /// Union-find over indices, with path halving.
        class Sets
        {
        public:
            // NO_ID as parent marks an index that is in no set yet.
            explicit Sets( index_t size ) : parent_( size, NO_ID ) {}

            /// Makes the index a set of its own if it is in none.
            void add( index_t i )
            {
                if( parent_[i] == NO_ID )
                {
                    parent_[i] = i;
                }
            }
            bool contains( index_t i ) const
            {
                return parent_[i] != NO_ID;
            }
            // The index must already be in a set: otherwise the walk would use NO_ID as a
            // subscript.
            index_t find( index_t i )
            {
                while( parent_[i] != i )
                {
                    // Halving points the index at its grandparent, which shortens later walks
                    // without changing any root.
                    parent_[i] = parent_[parent_[i]];
                    i = parent_[i];
                }
                return i;
            }
            void join( index_t a, index_t b )
            {
                add( a );
                add( b );
                a = find( a );
                b = find( b );
                if( a != b )
                {
                    // The smaller root wins, so a set's root is its smallest index.
                    parent_[std::max( a, b )] = std::min( a, b );
                }
            }

        private:
            std::vector< index_t > parent_;
        };
    } // namespace

    index_t fewest_triangles( const SurfaceMesh< 3 >& surface )
    {
        const auto nb_vertices = surface.nb_vertices();
        Sets components{ nb_vertices };
        Sets loops{ nb_vertices };
        for( index_t t = 0; t < surface.nb_polygons(); t++ )
        {
            const auto size = surface.nb_polygon_vertices( t );
            for( local_index_t k = 0; k < size; k++ )
            {
                const auto v = surface.polygon_vertex( { t, k } );
                const auto w =
                    surface.polygon_vertex( { t, static_cast< local_index_t >( ( k + 1 ) % size ) } );
                // An inner side is joined from the first of its two
                // polygons only: half the work.
                const auto across = surface.polygon_adjacent( { t, k } );
                if( across == NO_ID )
                {
                    components.join( v, w );
                    loops.join( v, w );
                }
                else if( across >= t )
                {
                    components.join( v, w );
                }
            }
        }
        // Twice X per component root: 2 per vertex and polygon, -1 per
        // side of an inner edge (seen from its two polygons), -2 per
        // border edge.
        std::vector< std::int64_t > twice_euler( nb_vertices, 0 );
        std::vector< std::int64_t > nb_loops( nb_vertices, 0 );
        for( index_t t = 0; t < surface.nb_polygons(); t++ )
        {
            const auto size = surface.nb_polygon_vertices( t );
            // The sides joined all of a polygon's vertices, so its first one is enough to find the
            // component.
            auto& x = twice_euler[components.find( surface.polygon_vertex( { t, 0 } ) )];
            x += 2;
            for( local_index_t k = 0; k < size; k++ )
            {
                x -= surface.is_edge_on_border( { t, k } ) ? 2 : 1;
            }
        }
        for( index_t v = 0; v < nb_vertices; v++ )
        {
            // A vertex on no polygon is in no set; it adds nothing to the bound.
            if( !components.contains( v ) )
            {
                continue;
            }
            const auto root = components.find( v );
            twice_euler[root] += 2;
            // Each loop is counted once, at its own root, but credited to the component's root.
            if( loops.contains( v ) && loops.find( v ) == v )
            {
                nb_loops[root]++;
            }
        }
        std::int64_t total = 0;
        for( index_t v = 0; v < nb_vertices; v++ )
        {
            if( !components.contains( v ) || components.find( v ) != v )
            {
                continue;
            }
            const auto x2 = twice_euler[v];
            const auto b = nb_loops[v];
            // A lone triangle has x2 = 2 - 6 + 6 = 2 and b = 1, giving 1; a tetrahedron has 8 - 12
            // + 8 = 4 and no loop, giving 4; a closed torus has 0, giving 14.
            total += b > 0 ? std::max< std::int64_t >( 1, 3 * b - x2 )
                           : ( x2 >= 4 ? 4 : 14 - x2 );
        }
        // Capped below NO_ID, so a huge total neither wraps nor reads as that marker.
        return static_cast< index_t >(
            std::min< std::int64_t >( total, std::int64_t{ NO_ID } - 1 ) );
    }
} // namespace quarn
