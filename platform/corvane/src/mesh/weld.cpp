/*
 * Joins vertices of a triangulated surface that have exactly the same position, attribute values
 * and file part, so that triangles separated by duplicated vertices can become neighbours.
 * Vertices are sorted by these keys, equal runs are given one representative, and a new surface is
 * built from the kept vertices and remapped triangles. Attributes are then carried over through
 * old-to-new mappings. The input surface is replaced only at the very end, and stays untouched
 * when nothing is joined.
 */
#include <corvane/mesh/weld.hpp>

#include <algorithm>
#include <numeric>
#include <vector>

#include <corvane/basic/attribute.hpp>
#include <corvane/io/surface_arrays.hpp>
#include <corvane/mesh/surface_mesh_builder.hpp>

namespace quarn
{
    namespace
    {
        /// The numbers a vertex is compared by: its position, then each
        /// attribute's items.
        struct VertexKeys
        {
            const SurfaceMesh< 3 >& surface;
            std::vector< std::shared_ptr< AttributeBase > > attributes;
            /// Each vertex's part (file_attribute::PRIMITIVE of its first
            /// triangle), or empty.
            std::vector< double > parts;

            // Lexicographic order: part, then x, y, z, then the attribute items in turn. Values
            // are compared without tolerance, and two vertices are identical when neither is less
            // than the other.
            bool less( index_t a, index_t b ) const
            {
                if( !parts.empty() && parts[a] != parts[b] )
                {
                    return parts[a] < parts[b];
                }
                for( index_t i = 0; i < 3; i++ )
                {
                    const auto x = surface.point( a ).value( i );
                    const auto y = surface.point( b ).value( i );
                    if( x != y )
                    {
                        return x < y;
                    }
                }
                for( const auto& attribute : attributes )
                {
                    for( local_index_t k = 0; k < attribute->nb_items(); k++ )
                    {
                        const auto x = attribute->generic_item_value( a, k );
                        const auto y = attribute->generic_item_value( b, k );
                        if( x != y )
                        {
                            return x < y;
                        }
                    }
                }
                return false;
            }
        };
    } // namespace

    // Returns the number of vertices removed. Kept vertices and triangles stay in their relative
    // order but are renumbered, so indices held by the caller are out of date when the result is
    // not 0.
    index_t weld_identical_vertices( TriangulatedSurface< 3 >& surface )
    {
        const auto nb = surface.nb_vertices();
        auto& vertex_attributes = surface.vertex_attribute_manager();
        VertexKeys keys{ surface, {}, {} };
        for( const auto& name : vertex_attributes.attribute_names() )
        {
            const auto& attribute = vertex_attributes.find_attribute_base( name );
            if( !attribute->is_genericable() )
            {
                // Values that cannot be compared: no vertex is joined.
                return 0;
            }
            keys.attributes.push_back( attribute );
        }
        // Parts of a file (glTF primitives) stay apart.
        const auto part = surface.polygon_attribute_manager().find_attribute_base(
            std::string{ file_attribute::PRIMITIVE } );
        // An attribute with several items does not give one part number per triangle, and is
        // ignored.
        if( part && part->is_genericable() && part->nb_items() == 1 )
        {
            // Vertices outside any triangle keep -1.
            keys.parts.assign( nb, -1 );
            // Runs from the last triangle to the first so that the first one writes last: a vertex
            // of triangles 2 and 5 ends with the part of triangle 2.
            for( index_t t = surface.nb_polygons(); t-- > 0; )
            {
                for( const auto v : surface.triangle_vertices( t ) )
                {
                    keys.parts[v] = part->generic_item_value( t, 0 );
                }
            }
        }
        std::vector< index_t > order( nb );
        std::iota( order.begin(), order.end(), 0 );
        std::stable_sort( order.begin(), order.end(),
            [&keys]( index_t a, index_t b ) { return keys.less( a, b ); } );
        // Each vertex's representative: the first of its group in index
        // order (the sort is stable).
        std::vector< index_t > representative( nb );
        index_t nb_welded = 0;
        for( index_t i = 0; i < nb; )
        {
            auto j = i + 1;
            // The order is sorted, so order[j] cannot be less than order[i]; if order[i] is not
            // less either, the two are equal.
            while( j < nb && !keys.less( order[i], order[j] ) )
            {
                j++;
            }
            for( auto k = i; k < j; k++ )
            {
                representative[order[k]] = order[i];
            }
            // A group of 3 vertices removes 2, and a vertex alone removes none.
            nb_welded += j - i - 1;
            i = j;
        }
        if( nb_welded == 0 )
        {
            return 0;
        }
        // Kept vertices in their order; triangles on them.
        std::vector< index_t > new_index( nb, NO_ID );
        std::vector< double > coordinates;
        coordinates.reserve( 3 * ( nb - nb_welded ) );
        index_t nb_kept = 0;
        for( index_t v = 0; v < nb; v++ )
        {
            if( representative[v] == v )
            {
                // Only representatives get a new index, which is why corners below go through
                // representative first. If 0 and 2 are identical among 4 vertices, then 0, 1, 3
                // become 0, 1, 2.
                new_index[v] = nb_kept++;
                for( index_t i = 0; i < 3; i++ )
                {
                    coordinates.push_back( surface.point( v ).value( i ) );
                }
            }
        }
        std::vector< index_t > triangles;
        triangles.reserve( 3 * surface.nb_polygons() );
        std::vector< index_t > polygon_mapping( surface.nb_polygons(), NO_ID );
        index_t nb_triangles = 0;
        for( index_t p = 0; p < surface.nb_polygons(); p++ )
        {
            const auto corners = surface.triangle_vertices( p );
            std::array< index_t, 3 > welded;
            for( index_t k = 0; k < 3; k++ )
            {
                welded[k] = new_index[representative[corners[k]]];
            }
            // A triangle with two corners joined has no area left, and create_polygon would throw
            // on its repeated vertex. It is skipped and its mapping stays NO_ID.
            if( welded[0] == welded[1] || welded[1] == welded[2]
                || welded[0] == welded[2] )
            {
                continue;
            }
            triangles.insert( triangles.end(), welded.begin(), welded.end() );
            polygon_mapping[p] = nb_triangles++;
        }
        // Also computes the adjacents, so sides that now share both vertices are connected.
        auto rebuilt = make_triangulated_surface< 3 >( coordinates, triangles );
        std::vector< index_t > vertex_mapping( nb, NO_ID );
        for( index_t v = 0; v < nb; v++ )
        {
            vertex_mapping[v] = representative[v] == v ? new_index[v] : NO_ID;
        }
        for( const auto& name : vertex_attributes.attribute_names() )
        {
            // One value per group is enough, since joined vertices have equal attributes.
            rebuilt.vertex_attribute_manager().register_attribute(
                vertex_attributes.find_attribute_base( name )->extract(
                    vertex_mapping, nb_kept ),
                name );
        }
        auto& polygon_attributes = surface.polygon_attribute_manager();
        for( const auto& name : polygon_attributes.attribute_names() )
        {
            // The mapping leaves out the skipped triangles, which keeps the values aligned with
            // the new numbering.
            rebuilt.polygon_attribute_manager().register_attribute(
                polygon_attributes.find_attribute_base( name )->extract(
                    polygon_mapping, nb_triangles ),
                name );
        }
        // Must come last: the keys, the attribute managers and the loops above all refer to the
        // old surface.
        surface = std::move( rebuilt );
        return nb_welded;
    }
} // namespace quarn
