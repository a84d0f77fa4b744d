/*
 * Fills and edits the flat arrays of a surface mesh, where polygon_ptr_ cuts one list of corner
 * vertices into polygons and the adjacents, plus the edges when enabled, share the same corner
 * slots. Creating a polygon only appends to these lists; compute_polygon_adjacencies must follow
 * to find the neighbours, then the vertex fans that depend on them, then the edges. Deleting
 * polygons or vertices goes through one compaction that renumbers what is kept and returns
 * old-to-new mappings, with NO_ID for a deleted element. The small setters update nothing beyond
 * what they are given, so their callers keep the lists consistent.
 */
#include <corvane/mesh/surface_mesh_builder.hpp>

#include "side_groups.hpp"

#include <algorithm>

namespace quarn
{
    // Both counts are added to what the mesh already holds. nb_corners is the sum of the polygon
    // sizes: a triangle and a quad need 2 and 7.
    template < index_t d >
    void SurfaceMeshBuilder< d >::reserve_polygons(
        index_t nb, index_t nb_corners )
    {
        mesh_.polygon_ptr_.reserve( mesh_.polygon_ptr_.size() + nb );
        mesh_.polygon_vertices_.reserve(
            mesh_.polygon_vertices_.size() + nb_corners );
        mesh_.polygon_adjacents_.reserve(
            mesh_.polygon_adjacents_.size() + nb_corners );
    }

    // The checks run before the first insertion, so a refused polygon leaves the mesh as it was.
    // The new sides have no adjacent and vertex_corner_ is not updated: call
    // compute_polygon_adjacencies once after the last polygon.
    template < index_t d >
    index_t SurfaceMeshBuilder< d >::create_polygon(
        absl::Span< const index_t > vertices )
    {
        const auto polygon = mesh_.nb_polygons();
        const char* kind = triangles_only_ ? "Triangle " : "Polygon ";
        CORVANE_EXCEPTION( !triangles_only_ || vertices.size() == 3,
            "[SurfaceMeshBuilder::create_polygon] ", kind, polygon, " has ",
            vertices.size(), " vertices instead of 3" );
        // Positions in a polygon are local indices and NO_LID is kept as the invalid one, so the
        // size must stay below it.
        CORVANE_EXCEPTION( vertices.size() >= 3 && vertices.size() < NO_LID,
            "[SurfaceMeshBuilder::create_polygon] ", kind, polygon, " has ",
            vertices.size(), " vertices (3 to ", NO_LID - 1, " allowed)" );
        const auto nb_v = mesh_.nb_vertices();
        for( std::size_t i = 0; i < vertices.size(); i++ )
        {
            CORVANE_EXCEPTION( vertices[i] < nb_v,
                "[SurfaceMeshBuilder::create_polygon] ", kind, polygon,
                ": vertex index ", vertices[i], " is out of range (", nb_v,
                " vertices)" );
            // The fan walks need a vertex to appear once per polygon, because they recognise the
            // corner they come back to by its polygon alone.
            for( std::size_t j = 0; j < i; j++ )
            {
                CORVANE_EXCEPTION( vertices[i] != vertices[j],
                    "[SurfaceMeshBuilder::create_polygon] ", kind, polygon,
                    " uses vertex ", vertices[i], " twice" );
            }
        }
        mesh_.polygon_vertices_.insert(
            mesh_.polygon_vertices_.end(), vertices.begin(), vertices.end() );
        mesh_.polygon_adjacents_.insert(
            mesh_.polygon_adjacents_.end(), vertices.size(), NO_ID );
        // polygon_edges_ runs parallel to the corners only while edges are enabled, so it must
        // grow here too.
        if( mesh_.edges_ )
        {
            mesh_.polygon_edges_.insert(
                mesh_.polygon_edges_.end(), vertices.size(), NO_ID );
        }
        // The corners of polygon p are the slots from polygon_ptr_[p] up to, but excluding,
        // polygon_ptr_[p + 1]. After a triangle and a quad the list reads 0, 3, 7.
        mesh_.polygon_ptr_.push_back(
            static_cast< index_t >( mesh_.polygon_vertices_.size() ) );
        // One larger polygon turns the flag off, and later triangles do not turn it on again;
        // compact works it out afresh after deletions.
        mesh_.all_triangles_ = mesh_.all_triangles_ && vertices.size() == 3;
        mesh_.polygon_attribute_manager_.resize( polygon + 1 );
        return polygon;
    }

    // Starts again from the polygon vertices, so adjacents set by hand are lost. Triangles (0, 1,
    // 2) and (2, 1, 3) become adjacent through vertices 1 and 2, which the first joins from 1 to 2
    // and the second from 2 to 1.
    template < index_t d >
    void SurfaceMeshBuilder< d >::compute_polygon_adjacencies()
    {
        auto& m = mesh_;
        std::fill( m.polygon_adjacents_.begin(), m.polygon_adjacents_.end(),
            NO_ID );
        // Two sides are adjacent when they alone join their two vertices,
        // in opposite directions.
        detail::for_each_side_group( m, [this, &m]( const detail::GroupedSide* first,
                                             const detail::GroupedSide* last ) {
            // A lone side is a border, and among three or more no pair can be singled out. Both
            // cases keep the NO_ID written above.
            if( last - first != 2 )
            {
                return;
            }
            const auto a = m.polygon_edge_vertices( first[0].side() );
            const auto b = m.polygon_edge_vertices( first[1].side() );
            // Sides in the same direction belong to polygons of opposite orientation. They stay
            // unconnected, since a fan walk could not keep turning the same way across them.
            if( a[0] == b[1] && a[1] == b[0] )
            {
                set_polygon_adjacent( first[0].side(), first[1].polygon );
                set_polygon_adjacent( first[1].side(), first[0].polygon );
            }
        } );
        // The fans are walked through the adjacents, so these must be final by now.
        compute_vertex_fans();
        if( m.edges_ )
        {
            // Edges are dropped and enabled again to match the current polygons; do not hold edge
            // indices across this call.
            m.disable_edges();
            m.enable_edges();
        }
    }

    // Groups the corners around each vertex into fans, which are runs of polygons linked by
    // adjacency. vertex_corner_ gets the start of the first fan; non_manifold_fans_ lists all the
    // starts, the first included, for vertices with several fans, such as one where two otherwise
    // separate triangles touch.
    template < index_t d >
    void SurfaceMeshBuilder< d >::compute_vertex_fans()
    {
        auto& m = mesh_;
        const auto nb_v = m.nb_vertices();
        // Counting sort of the corners by vertex. Triangles (0, 1, 2) and (2, 1, 3) give the
        // counts 0, 1, 2, 2, 1, which add up to the offsets 0, 1, 3, 5, 6: the corners of vertex 1
        // are slots 1 and 2.
        std::vector< index_t > start( nb_v + 1, 0 );
        for( index_t p = 0; p < m.nb_polygons(); p++ )
        {
            for( local_index_t v = 0; v < m.nb_polygon_vertices( p ); v++ )
            {
                start[m.polygon_vertex( { p, v } ) + 1]++;
            }
        }
        for( index_t v = 0; v < nb_v; v++ )
        {
            start[v + 1] += start[v];
        }
        std::vector< PolygonVertex > corners( m.polygon_vertices_.size() );
        {
            // The copy advances as slots are filled, while start must keep the group limits for
            // the loop over vertices. Polygons are read in order, so each group is sorted by
            // polygon.
            auto fill = start;
            for( index_t p = 0; p < m.nb_polygons(); p++ )
            {
                for( local_index_t v = 0; v < m.nb_polygon_vertices( p ); v++ )
                {
                    corners[fill[m.polygon_vertex( { p, v } )]++] = { p, v };
                }
            }
        }
        m.non_manifold_fans_.clear();
        // A vertex that no polygon uses keeps this default corner.
        std::fill(
            m.vertex_corner_.begin(), m.vertex_corner_.end(), PolygonVertex{} );
        // One flag per corner of the mesh: each fan walk marks the corners
        // it passes, so every corner is visited a bounded number of times.
        std::vector< bool > visited( m.polygon_vertices_.size(), false );
        const auto flag = [&m, &visited]( const PolygonVertex& corner ) {
            return visited[m.polygon_ptr_[corner.polygon] + corner.vertex];
        };
        absl::InlinedVector< PolygonVertex, 2 > fans;
        for( index_t vertex = 0; vertex < nb_v; vertex++ )
        {
            const auto first = start[vertex];
            const auto count = start[vertex + 1] - first;
            fans.clear();
            for( index_t i = 0; i < count; i++ )
            {
                const auto origin = corners[first + i];
                if( flag( origin ) )
                {
                    continue;
                }
                // Walk backwards to the border side that starts the fan, or
                // around to where the walk began.
                auto fan_start = origin;
                // A fan has no more corners than the vertex, hence the bound. Going back crosses
                // the side before the corner; on a closed fan the walk stops one corner short of
                // origin, so fan_start differs from origin but lies in the same fan.
                for( index_t step = 0; step < count; step++ )
                {
                    const auto previous = m.polygon_adjacent(
                        PolygonEdge{ m.previous_polygon_vertex( fan_start ) } );
                    if( previous == NO_ID || previous == origin.polygon )
                    {
                        break;
                    }
                    fan_start = { previous,
                        m.vertex_in_polygon( previous, vertex ) };
                }
                fans.push_back( fan_start );
                // Walk forwards marking the fan's corners.
                auto corner = fan_start;
                // Goes the other way, across the side that leaves the corner. On a closed fan it
                // ends when the next polygon is the one it started in, and origin has been marked
                // on the way.
                for( index_t step = 0; step < count; step++ )
                {
                    visited[m.polygon_ptr_[corner.polygon] + corner.vertex] =
                        true;
                    const auto next =
                        m.polygon_adjacent( PolygonEdge{ corner } );
                    if( next == NO_ID || next == fan_start.polygon )
                    {
                        break;
                    }
                    corner = { next, m.vertex_in_polygon( next, vertex ) };
                }
            }
            if( !fans.empty() )
            {
                // Corners are tried in polygon order, so this is the fan that holds the
                // lowest-numbered polygon around the vertex.
                m.vertex_corner_[vertex] = fans.front();
            }
            if( fans.size() > 1 )
            {
                m.non_manifold_fans_.emplace( vertex, fans );
            }
        }
    }

    // Returns the old-to-new polygon mapping. Renumbering the adjacents would not be enough: when
    // three polygons share a side and one is deleted, the two that remain can become adjacent.
    template < index_t d >
    std::vector< index_t > SurfaceMeshBuilder< d >::delete_polygons(
        const std::vector< bool >& to_delete )
    {
        auto result = compact( to_delete, {} ).first;
        compute_polygon_adjacencies();
        return result;
    }

    // Returns the old-to-new vertex mapping. No polygon disappears, so the adjacents stay valid
    // and are not recomputed.
    template < index_t d >
    std::vector< index_t > SurfaceMeshBuilder< d >::delete_isolated_vertices()
    {
        std::vector< bool > isolated( mesh_.nb_vertices(), true );
        for( const auto v : mesh_.polygon_vertices_ )
        {
            isolated[v] = false;
        }
        return compact( {}, isolated ).second;
    }

    // Removes the flagged elements in place and keeps the order of the others. Flags may be
    // shorter than the element count, and empty flags delete nothing. A deleted vertex must not be
    // used by a kept polygon, because its corners would be given NO_ID and the fan computation
    // uses them as indices.
    template < index_t d >
    std::pair< std::vector< index_t >, std::vector< index_t > >
        SurfaceMeshBuilder< d >::compact(
            const std::vector< bool >& polygons_to_delete,
            const std::vector< bool >& vertices_to_delete )
    {
        auto& m = mesh_;
        const auto old_to_new = []( const std::vector< bool >& flags,
                                    index_t size ) {
            std::vector< index_t > mapping( size );
            index_t next = 0;
            for( index_t i = 0; i < size; i++ )
            {
                // Flags 0, 1, 0 give the mapping 0, NO_ID, 1.
                mapping[i] =
                    ( i < flags.size() && flags[i] ) ? NO_ID : next++;
            }
            return mapping;
        };
        auto polygon_map = old_to_new( polygons_to_delete, m.nb_polygons() );
        auto vertex_map = old_to_new( vertices_to_delete, m.nb_vertices() );

        index_t write = 0;
        std::vector< index_t > new_ptr{ 0 };
        new_ptr.reserve( m.polygon_ptr_.size() );
        for( index_t p = 0; p < m.nb_polygons(); p++ )
        {
            if( polygon_map[p] == NO_ID )
            {
                continue;
            }
            for( auto c = m.polygon_ptr_[p]; c < m.polygon_ptr_[p + 1]; c++ )
            {
                // write never gets ahead of c, so each slot is read before it is overwritten.
                m.polygon_vertices_[write] = vertex_map[m.polygon_vertices_[c]];
                const auto adjacent = m.polygon_adjacents_[c];
                // A deleted neighbour maps to NO_ID, which turns the side into a border.
                m.polygon_adjacents_[write] =
                    adjacent == NO_ID ? NO_ID : polygon_map[adjacent];
                if( m.edges_ )
                {
                    m.polygon_edges_[write] = m.polygon_edges_[c];
                }
                write++;
            }
            new_ptr.push_back( write );
        }
        m.polygon_vertices_.resize( write );
        m.polygon_adjacents_.resize( write );
        if( m.edges_ )
        {
            m.polygon_edges_.resize( write );
        }
        // The old limits are read until the loop ends, so they can be replaced only here.
        m.polygon_ptr_ = std::move( new_ptr );
        // Polygons have at least 3 corners, so the total is 3 per polygon only when each is a
        // triangle: a triangle and a quad give 7, not 6. A mesh without polygons counts as all
        // triangles.
        m.all_triangles_ = m.polygon_vertices_.size() == 3 * std::size_t{ m.nb_polygons() };

        index_t kept = 0;
        for( index_t v = 0; v < vertex_map.size(); v++ )
        {
            if( vertex_map[v] != NO_ID )
            {
                m.points_[kept++] = m.points_[v];
            }
        }
        m.points_.resize( kept );
        // Only the size matters here, as compute_vertex_fans rewrites the contents.
        m.vertex_corner_.resize( kept );
        m.polygon_attribute_manager_.delete_elements( polygons_to_delete );
        m.vertex_attribute_manager_.delete_elements( vertices_to_delete );
        compute_vertex_fans();
        if( m.edges_ )
        {
            // No edge is removed here. Endpoints follow the vertex mapping, and one whose vertex
            // was deleted becomes NO_ID.
            for( auto& vertices : m.edges_->edge_vertices_ )
            {
                for( auto& v : vertices )
                {
                    v = v == NO_ID ? NO_ID : vertex_map[v];
                }
            }
        }
        return { std::move( polygon_map ), std::move( vertex_map ) };
    }

    template < index_t d >
    void SurfaceMeshBuilder< d >::set_polygon_vertex(
        const PolygonVertex& corner, index_t vertex )
    {
        mesh_.polygon_vertices_[mesh_.corner_index( corner.polygon, corner.vertex )] =
            vertex;
    }

    // Writes one direction only. The neighbour's side needs its own call, as
    // compute_polygon_adjacencies does for each pair.
    template < index_t d >
    void SurfaceMeshBuilder< d >::set_polygon_adjacent(
        const PolygonEdge& side, index_t polygon )
    {
        mesh_.polygon_adjacents_[mesh_.corner_index( side.polygon, side.edge )] =
            polygon;
    }

    // Leaves non_manifold_fans_ alone; use set_vertex_fans when the number of fans changes.
    template < index_t d >
    void SurfaceMeshBuilder< d >::associate_polygon_vertex_to_vertex(
        const PolygonVertex& corner, index_t vertex )
    {
        mesh_.vertex_corner_[vertex] = corner;
    }

    // Keeps the same rule as compute_vertex_fans: the first start goes to vertex_corner_, and the
    // full list is stored only for two fans or more. Otherwise the entry is erased, so that no
    // earlier list outlives the change.
    template < index_t d >
    void SurfaceMeshBuilder< d >::set_vertex_fans(
        index_t vertex, absl::Span< const PolygonVertex > fan_starts )
    {
        mesh_.vertex_corner_[vertex] =
            fan_starts.empty() ? PolygonVertex{} : fan_starts.front();
        if( fan_starts.size() > 1 )
        {
            mesh_.non_manifold_fans_[vertex] = { fan_starts.begin(),
                fan_starts.end() };
        }
        else
        {
            mesh_.non_manifold_fans_.erase( vertex );
        }
    }

    template < index_t d >
    void SurfaceMeshBuilder< d >::set_polygon_edge(
        const PolygonEdge& side, index_t edge )
    {
        mesh_.polygon_edges_[mesh_.corner_index( side.polygon, side.edge )] = edge;
    }

    // Edges must be enabled, since edges_ is dereferenced without a check.
    template < index_t d >
    void SurfaceMeshBuilder< d >::set_edge_vertex(
        index_t edge, local_index_t which, index_t vertex )
    {
        mesh_.edges_->edge_vertices_[edge][which] = vertex;
    }

    // Returns the old-to-new edge mapping. Polygons stay, and their sides on a deleted edge get
    // NO_ID. Flags shorter than the edge count keep the remaining edges.
    template < index_t d >
    std::vector< index_t > SurfaceMeshBuilder< d >::delete_edges(
        const std::vector< bool >& to_delete )
    {
        CORVANE_EXCEPTION( mesh_.edges_ != nullptr,
            "[SurfaceMeshBuilder::delete_edges] Edges are not enabled" );
        auto& edges = *mesh_.edges_;
        std::vector< index_t > mapping( edges.nb_edges() );
        index_t next = 0;
        for( index_t e = 0; e < edges.nb_edges(); e++ )
        {
            if( e < to_delete.size() && to_delete[e] )
            {
                mapping[e] = NO_ID;
                continue;
            }
            mapping[e] = next;
            // next is at most e, so moving an edge down never overwrites one still to be read.
            edges.edge_vertices_[next++] = edges.edge_vertices_[e];
        }
        edges.edge_vertices_.resize( next );
        edges.edge_attribute_manager_.delete_elements( to_delete );
        for( auto& edge : mesh_.polygon_edges_ )
        {
            edge = edge == NO_ID ? NO_ID : mapping[edge];
        }
        return mapping;
    }

    // Coordinates are d per point and triangles are 3 vertex indices each, so 12 coordinates in
    // dimension 3 make 4 points. Throws on sizes that do not divide evenly and, through
    // create_polygon, on an index out of range or repeated in a triangle.
    template < index_t d >
    TriangulatedSurface< d > make_triangulated_surface(
        absl::Span< const double > coordinates,
        absl::Span< const index_t > triangles )
    {
        CORVANE_EXCEPTION( coordinates.size() % d == 0,
            "[make_triangulated_surface] ", coordinates.size(),
            " coordinates do not make points of dimension ", d );
        CORVANE_EXCEPTION( triangles.size() % 3 == 0,
            "[make_triangulated_surface] ", triangles.size(),
            " triangle indices are not a multiple of 3" );
        CORVANE_EXCEPTION( coordinates.size() / d < NO_ID,
            "[make_triangulated_surface] Too many points" );
        TriangulatedSurface< d > surface;
        auto builder = TriangulatedSurfaceBuilder< d >::create( surface );
        // Points come first because create_polygon checks its indices against the existing
        // vertices.
        builder->create_points( coordinates );
        const auto nb_triangles = triangles.size() / 3;
        builder->reserve_polygons( static_cast< index_t >( nb_triangles ),
            static_cast< index_t >( triangles.size() ) );
        for( std::size_t t = 0; t < nb_triangles; t++ )
        {
            builder->create_polygon( triangles.subspan( 3 * t, 3 ) );
        }
        // Run once for the whole surface, as each call rebuilds all adjacents and fans.
        builder->compute_polygon_adjacencies();
        return surface;
    }

    // The template bodies are in this source file, so other sources can link only to the
    // dimensions instantiated here.
    template class SurfaceMeshBuilder< 2 >;
    template class SurfaceMeshBuilder< 3 >;
    template TriangulatedSurface< 2 > make_triangulated_surface< 2 >(
        absl::Span< const double >, absl::Span< const index_t > );
    template TriangulatedSurface< 3 > make_triangulated_surface< 3 >(
        absl::Span< const double >, absl::Span< const index_t > );
} // namespace quarn
