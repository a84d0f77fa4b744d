/*
 * Adds and changes edges directly in a curve mesh and keeps the edge attributes sized to match.
 * Vertex indices are checked against the vertices the mesh already has, so these must be created
 * first. Creating one edge is a batch of a single pair.
 */
#include <corvane/mesh/edged_curve.hpp>

namespace quarn
{
    namespace
    {
        void check_edge_vertex(
            index_t edge, index_t vertex, index_t nb_vertices, const char* where )
        {
            if( vertex >= nb_vertices )
            {
                throw CorvaneException( "[EdgedCurveBuilder::", where,
                    "] edge ", edge, " uses vertex ", vertex,
                    " which does not exist (", nb_vertices, " vertices)" );
            }
        }
    } // namespace

    template < index_t d >
    index_t EdgedCurveBuilder< d >::create_edge( index_t v0, index_t v1 )
    {
        const std::array< index_t, 2 > vertices{ { v0, v1 } };
        return create_edges( vertices );
    }

    // Returns the index of the first new edge; the others follow it. An empty span adds nothing
    // and returns the current edge count.
    template < index_t d >
    index_t EdgedCurveBuilder< d >::create_edges(
        absl::Span< const index_t > vertices )
    {
        const auto first = mesh_.nb_edges();
        if( vertices.size() % 2 != 0 )
        {
            throw CorvaneException( "[EdgedCurveBuilder::create_edges] ",
                vertices.size(), " vertex indices do not make pairs" );
        }
        const auto nb = vertices.size() / 2;
        // Keeps the new edge count below NO_ID; subtracting avoids the overflow that first + nb
        // could cause.
        if( nb >= static_cast< std::size_t >( NO_ID - first ) )
        {
            throw CorvaneException( "[EdgedCurveBuilder::create_edges] ", nb,
                " more edges would exceed the index range" );
        }
        const auto nb_vertices = mesh_.nb_vertices();
        for( std::size_t i = 0; i < vertices.size(); i++ )
        {
            // Two indices make an edge: with first = 10, i = 3 reports edge 11. All are checked
            // before the mesh changes.
            check_edge_vertex( static_cast< index_t >( first + i / 2 ),
                vertices[i], nb_vertices, "create_edges" );
        }
        mesh_.edges_.reserve( first + nb );
        for( std::size_t e = 0; e < nb; e++ )
        {
            mesh_.edges_.push_back( { { vertices[2 * e], vertices[2 * e + 1] } } );
        }
        // Follows the insertions because it needs the new edge count.
        mesh_.edge_attribute_manager_.resize( mesh_.nb_edges() );
        return first;
    }

    template < index_t d >
    void EdgedCurveBuilder< d >::set_edge_vertex(
        index_t edge, local_index_t which, index_t vertex )
    {
        // An edge has two ends, numbered 0 and 1.
        if( edge >= mesh_.nb_edges() || which > 1 )
        {
            throw CorvaneException( "[EdgedCurveBuilder::set_edge_vertex] edge ",
                edge, " end ", static_cast< unsigned >( which ),
                " does not exist (", mesh_.nb_edges(), " edges)" );
        }
        check_edge_vertex( edge, vertex, mesh_.nb_vertices(), "set_edge_vertex" );
        mesh_.edges_[edge][which] = vertex;
    }

    // `nb` counts additional edges, not the total; only capacity changes.
    template < index_t d >
    void EdgedCurveBuilder< d >::reserve_edges( index_t nb )
    {
        mesh_.edges_.reserve( mesh_.edges_.size() + nb );
        mesh_.edge_attribute_manager_.reserve( mesh_.nb_edges() + nb );
    }

    template class EdgedCurveBuilder< 2 >;
    template class EdgedCurveBuilder< 3 >;
} // namespace quarn
