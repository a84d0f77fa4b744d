/*
 * Adds vertices to a mesh and sets their positions, keeping the points and the vertex attributes
 * at the same size. The creating methods all end in create_vertices, which checks the index range,
 * grows the storage and tells the derived builder through on_vertices_created. Positions are
 * written after that, so the hook runs before the new points have their coordinates.
 */
#include <corvane/mesh/vertex_points.hpp>

#include <limits>

namespace quarn
{
    template < index_t d >
    index_t VertexPointsBuilder< d >::create_vertex()
    {
        return create_vertices( 1 );
    }

    // Returns the first of nb consecutive new indices. With nb at 0 it adds nothing and returns
    // the current vertex count.
    template < index_t d >
    index_t VertexPointsBuilder< d >::create_vertices( index_t nb )
    {
        auto& mesh = points_mesh_;
        const auto first = mesh.nb_vertices();
        // Written as a subtraction because first + nb could wrap around. The total stays below
        // NO_ID: with 5 indices left before it, 4 more vertices pass and 5 are refused.
        if( nb >= NO_ID - first )
        {
            throw CorvaneException( "[VertexPointsBuilder::create_vertices] ",
                nb, " more vertices would exceed the index range" );
        }
        mesh.points_.resize( first + nb );
        mesh.vertex_attribute_manager().resize( first + nb );
        // Called last, so that the hook finds the points and attributes already resized.
        on_vertices_created( first, nb );
        return first;
    }

    template < index_t d >
    index_t VertexPointsBuilder< d >::create_point( const Point< d >& point )
    {
        const auto vertex = create_vertices( 1 );
        points_mesh_.points_[vertex] = point;
        return vertex;
    }

    template < index_t d >
    index_t VertexPointsBuilder< d >::create_points(
        absl::Span< const double > coordinates )
    {
        if( coordinates.size() % d != 0 )
        {
            throw CorvaneException( "[VertexPointsBuilder::create_points] ",
                coordinates.size(), " coordinates are not a multiple of ", d );
        }
        const auto nb = coordinates.size() / d;
        // Tested on the wide type, before the cast below could cut the count down to a small valid
        // one.
        if( nb >= std::numeric_limits< index_t >::max() )
        {
            throw CorvaneException( "[VertexPointsBuilder::create_points] ",
                nb, " points exceed the index range" );
        }
        const auto first = create_vertices( static_cast< index_t >( nb ) );
        for( std::size_t v = 0; v < nb; v++ )
        {
            auto& point = points_mesh_.points_[first + v];
            for( index_t c = 0; c < d; c++ )
            {
                // In dimension 3, the last coordinate of the second point is item 3 * 1 + 2 = 5.
                point.set_value( c, coordinates[d * v + c] );
            }
        }
        return first;
    }

    template < index_t d >
    void VertexPointsBuilder< d >::set_point(
        index_t vertex, const Point< d >& point )
    {
        if( vertex >= points_mesh_.nb_vertices() )
        {
            throw CorvaneException( "[VertexPointsBuilder::set_point] vertex ",
                vertex, " does not exist (", points_mesh_.nb_vertices(),
                " vertices)" );
        }
        points_mesh_.points_[vertex] = point;
    }

    template < index_t d >
    void VertexPointsBuilder< d >::reserve_vertices( index_t nb )
    {
        // nb comes on top of the existing vertices. The sum is made in std::size_t so that it
        // cannot wrap, then capped to fit the index type of the attribute manager.
        const auto total = static_cast< std::size_t >( points_mesh_.nb_vertices() ) + nb;
        points_mesh_.points_.reserve( total );
        points_mesh_.vertex_attribute_manager().reserve(
            static_cast< index_t >( std::min< std::size_t >( total, NO_ID ) ) );
    }

    template class VertexPointsBuilder< 2 >;
    template class VertexPointsBuilder< 3 >;
} // namespace quarn
