/*
 * Answers questions about a surface made of polygons: sides, neighbours, polygons around a vertex,
 * normals and shared edges. Corners lie in one flat array delimited by polygon_ptr_, and a corner
 * shares its index with the side that leaves it. Walks around a vertex start at its stored corner,
 * or at each of its fans when several are recorded, and cross between polygons through the
 * adjacency. Border tests, vertex neighbours, vertex normals and edge lookup build on those fans.
 * Edges are optional and derived: enable_edges numbers them, disable_edges drops them, and
 * check_integrity compares them with the polygons.
 */
#include <corvane/mesh/surface_mesh.hpp>

#include <corvane/mesh/fan_walker.hpp>

#include "side_groups.hpp"

#include <algorithm>

namespace quarn
{
    template < index_t d >
    SurfaceMesh< d >::SurfaceMesh() = default;
    template < index_t d >
    SurfaceMesh< d >::~SurfaceMesh() = default;
    // Starts from default members and lets the assignment do the work, so what a moved-from
    // surface holds is decided in one place.
    template < index_t d >
    SurfaceMesh< d >::SurfaceMesh( SurfaceMesh&& other ) noexcept
    {
        *this = std::move( other );
    }

    // A moved-from surface is a valid empty surface.
    template < index_t d >
    SurfaceMesh< d >& SurfaceMesh< d >::operator=( SurfaceMesh&& other ) noexcept
    {
        // Without this return, the clearing below would empty the surface that was just assigned
        // to itself.
        if( this == &other )
        {
            return *this;
        }
        // Moves only the base part of other; the members read below belong to the derived class
        // and are still intact.
        VertexPoints< d >::operator=( std::move( other ) );
        polygon_ptr_ = std::move( other.polygon_ptr_ );
        all_triangles_ = other.all_triangles_;
        polygon_vertices_ = std::move( other.polygon_vertices_ );
        polygon_adjacents_ = std::move( other.polygon_adjacents_ );
        vertex_corner_ = std::move( other.vertex_corner_ );
        non_manifold_fans_ = std::move( other.non_manifold_fans_ );
        polygon_attribute_manager_ =
            std::move( other.polygon_attribute_manager_ );
        edges_ = std::move( other.edges_ );
        polygon_edges_ = std::move( other.polygon_edges_ );
        // A standard container is only guaranteed to be valid after a move, not empty, so each one
        // is cleared explicitly.
        other.points_.clear();
        // Polygon p spans polygon_ptr_[p] to polygon_ptr_[p + 1], so even a surface of no polygons
        // needs the single 0.
        other.polygon_ptr_.assign( 1, 0 );
        other.all_triangles_ = true;
        other.polygon_vertices_.clear();
        other.polygon_adjacents_.clear();
        other.vertex_corner_.clear();
        other.non_manifold_fans_.clear();
        other.polygon_edges_.clear();
        return *this;
    }

    template < index_t d >
    absl::InlinedVector< index_t, 4 > SurfaceMesh< d >::polygon_vertices(
        index_t polygon ) const
    {
        // Copies the vertices out; up to 4 fit in the result without a heap allocation.
        return { polygon_vertices_.begin() + polygon_ptr_[polygon],
            polygon_vertices_.begin() + polygon_ptr_[polygon + 1] };
    }

    // Gives the position of the vertex inside the polygon, or NO_LID when the polygon does not use
    // it.
    template < index_t d >
    local_index_t SurfaceMesh< d >::vertex_in_polygon(
        index_t polygon, index_t vertex ) const
    {
        const auto start = corner_index( polygon, 0 );
        const auto n = nb_polygon_vertices( polygon );
        for( local_index_t v = 0; v < n; v++ )
        {
            if( polygon_vertices_[start + v] == vertex )
            {
                return v;
            }
        }
        return NO_LID;
    }

    // Finds the same side as seen from the neighbour. Neighbours are expected to run along it in
    // opposite directions: side 0 of (0, 1, 2) goes 0 to 1, and in (1, 0, 3) the match is side 0,
    // going 1 to 0. The result is empty on the border, and also when the neighbour has no side in
    // the reverse direction.
    template < index_t d >
    absl::optional< PolygonEdge > SurfaceMesh< d >::polygon_adjacent_edge(
        const PolygonEdge& side ) const
    {
        const auto adjacent = polygon_adjacent( side );
        if( adjacent == NO_ID )
        {
            return absl::nullopt;
        }
        const auto vertices = polygon_edge_vertices( side );
        const auto n = nb_polygon_edges( adjacent );
        for( local_index_t e = 0; e < n; e++ )
        {
            const auto other = polygon_edge_vertices( { adjacent, e } );
            if( other[0] == vertices[1] && other[1] == vertices[0] )
            {
                return PolygonEdge{ adjacent, e };
            }
        }
        return absl::nullopt;
    }

    template < index_t d >
    bool SurfaceMesh< d >::is_polygon_on_border( index_t polygon ) const
    {
        const auto n = nb_polygon_edges( polygon );
        for( local_index_t e = 0; e < n; e++ )
        {
            if( is_edge_on_border( { polygon, e } ) )
            {
                return true;
            }
        }
        return false;
    }

    // Gives one starting corner per fan. The map takes precedence, as it lists all the fans of a
    // vertex that has several, while vertex_corner_ holds a single corner. A vertex used by no
    // polygon gives an empty result.
    template < index_t d >
    absl::InlinedVector< PolygonVertex, 2 > SurfaceMesh< d >::vertex_fans(
        index_t vertex ) const
    {
        const auto found = non_manifold_fans_.find( vertex );
        if( found != non_manifold_fans_.end() )
        {
            return found->second;
        }
        absl::InlinedVector< PolygonVertex, 2 > result;
        if( vertex_corner_[vertex].polygon != NO_ID )
        {
            result.push_back( vertex_corner_[vertex] );
        }
        return result;
    }

    namespace
    {
        /// Appends the fan that starts at the corner, forward until the
        /// border or back at the start.
        template < index_t d, bool TRIANGLES >
        void append_fan( const SurfaceMesh< d >& mesh,
            index_t vertex,
            const PolygonVertex& start,
            PolygonsAroundVertex& result )
        {
            FanWalker< d, TRIANGLES > walker{ mesh, vertex, start };
            // A fan cannot hold more corners than the mesh has polygons: the
            // bound only protects against a corrupted adjacency.
            for( index_t guard = 0; guard <= mesh.nb_polygons(); guard++ )
            {
                // The corner is recorded before stepping, so a fan of one polygon is still
                // reported, and a closed fan ends without repeating its start.
                result.push_back( walker.corner() );
                const auto step = walker.forward();
                if( step == FanWalker< d, TRIANGLES >::Step::border
                    || step == FanWalker< d, TRIANGLES >::Step::closed )
                {
                    return;
                }
                if( step == FanWalker< d, TRIANGLES >::Step::broken )
                {
                    throw CorvaneException( "[SurfaceMesh::polygons_around_vertex] Polygon ",
                        walker.crossed(), " is adjacent around vertex ", vertex,
                        " but does not contain it" );
                }
            }
            // Reached after nb_polygons() + 1 corners without meeting the border or the start.
            throw CorvaneException( "[SurfaceMesh::polygons_around_vertex] The fan of vertex ",
                vertex, " does not close" );
        }
    } // namespace

    template < index_t d >
    PolygonsAroundVertex SurfaceMesh< d >::polygons_around_vertex(
        index_t vertex ) const
    {
        PolygonsAroundVertex result;
        const auto walk = [this, vertex, &result]( const PolygonVertex& start ) {
            // Chosen once per fan, so that the walker's steps are compiled for one case or the
            // other.
            if( all_triangles_ )
            {
                append_fan< d, true >( *this, vertex, start, result );
            }
            else
            {
                append_fan< d, false >( *this, vertex, start, result );
            }
        };
        const auto& corner = vertex_corner_[vertex];
        if( corner.polygon == NO_ID )
        {
            return result;
        }
        // With several fans, one walk cannot reach them all through the adjacency, so each is
        // walked from its own start and appended in turn.
        const auto found = non_manifold_fans_.find( vertex );
        if( found == non_manifold_fans_.end() )
        {
            walk( corner );
        }
        else
        {
            for( const auto& start : found->second )
            {
                walk( start );
            }
        }
        return result;
    }

    // Looks only at the side that arrives at the vertex in each fan's first corner. This relies on
    // an open fan being stored from its border end, which the forward-only walk in append_fan
    // needs as well. A closed fan has a neighbour there, and a vertex without polygons is not on
    // the border.
    template < index_t d >
    bool SurfaceMesh< d >::is_vertex_on_border( index_t vertex ) const
    {
        for( const auto& start : vertex_fans( vertex ) )
        {
            if( polygon_adjacent(
                    PolygonEdge{ previous_polygon_vertex( start ) } )
                == NO_ID )
            {
                return true;
            }
        }
        return false;
    }

    // Lists each vertex joined to this one by a polygon side, once; the far corners of a quad are
    // not included. The linear search for duplicates suits the few neighbours a vertex usually
    // has.
    template < index_t d >
    absl::InlinedVector< index_t, 10 > SurfaceMesh< d >::vertices_around_vertex(
        index_t vertex ) const
    {
        absl::InlinedVector< index_t, 10 > result;
        const auto add = [&result]( index_t v ) {
            if( std::find( result.begin(), result.end(), v ) == result.end() )
            {
                result.push_back( v );
            }
        };
        for( const auto& corner : polygons_around_vertex( vertex ) )
        {
            // Both neighbours are needed, since at the ends of an open fan one of them appears in
            // a single polygon. In a closed fan of 6 triangles, 12 candidates reduce to 6.
            add( polygon_vertex( next_polygon_vertex( corner ) ) );
            add( polygon_vertex( previous_polygon_vertex( corner ) ) );
        }
        return result;
    }

    template < index_t d >
    template < index_t dim >
    std::enable_if_t< dim == 3, absl::optional< Vector< 3 > > >
        SurfaceMesh< d >::polygon_normal( index_t polygon ) const
    {
        const auto start = corner_index( polygon, 0 );
        const auto n = nb_polygon_vertices( polygon );
        if( n == 3 )
        {
            return Triangle< 3 >{ points_[polygon_vertices_[start]],
                points_[polygon_vertices_[start + 1]],
                points_[polygon_vertices_[start + 2]] }
                .normal();
        }
        // Newell's method: robust for non-planar polygons.
        Vector< 3 > sum;
        for( local_index_t v = 0; v < n; v++ )
        {
            const auto& a = points_[polygon_vertices_[start + v]];
            // The modulo joins the last vertex back to the first.
            const auto& b = points_[polygon_vertices_[start + ( v + 1 ) % n]];
            // For the unit square (0,0), (1,0), (1,1), (0,1) at height 0, only the third side adds
            // to z: (1 - 0) * (1 + 1) = 2. The sum is twice the area along the normal, and
            // dividing by its length 2 gives (0, 0, 1).
            sum += Vector< 3 >{ { ( a.value( 1 ) - b.value( 1 ) )
                                      * ( a.value( 2 ) + b.value( 2 ) ),
                ( a.value( 2 ) - b.value( 2 ) ) * ( a.value( 0 ) + b.value( 0 ) ),
                ( a.value( 0 ) - b.value( 0 ) )
                    * ( a.value( 1 ) + b.value( 1 ) ) } };
        }
        const auto length = sum.length();
        // The negated comparison also catches NaN, and isfinite catches overflow. A polygon of no
        // area ends here instead of dividing by a length near zero.
        if( !( length > 1e-30 ) || !std::isfinite( length ) )
        {
            return absl::nullopt;
        }
        return sum / length;
    }

    // Adds the normals of the polygons around the vertex with no weight for area or angle, then
    // scales the sum to length 1. Polygons without a normal are skipped. The result is empty for a
    // vertex without polygons, and when the normals cancel out.
    template < index_t d >
    template < index_t dim >
    std::enable_if_t< dim == 3, absl::optional< Vector< 3 > > >
        SurfaceMesh< d >::polygon_vertex_normal( index_t vertex ) const
    {
        Vector< 3 > sum;
        for( const auto& corner : polygons_around_vertex( vertex ) )
        {
            if( const auto normal = polygon_normal( corner.polygon ) )
            {
                sum += normal.value();
            }
        }
        const auto length = sum.length();
        if( !( length > 1e-30 ) || !std::isfinite( length ) )
        {
            return absl::nullopt;
        }
        return sum / length;
    }

    // Numbers the edges in the order the polygons first meet them, so the numbering does not
    // depend on how the threads share the work. Does nothing when edges are already enabled.
    // Although const, it writes members, so it must not run alongside other uses of the edges.
    template < index_t d >
    void SurfaceMesh< d >::enable_edges() const
    {
        if( edges_ )
        {
            return;
        }
        auto edges = std::make_unique< SurfaceEdges< d > >();
        // First, each side holds the corner index of the first side (in
        // polygon order) joining the same two vertices; then the polygon
        // order pass numbers edges as they are first met.
        std::vector< index_t > polygon_edges( polygon_vertices_.size() );
        const auto corner = [this]( const PolygonEdge& side ) {
            return polygon_ptr_[side.polygon] + side.edge;
        };
        detail::for_each_side_group( *this,
            [&polygon_edges, &corner]( const detail::GroupedSide* first,
                const detail::GroupedSide* last ) {
                // Sides arrive in polygon order, so the first has the lowest corner index of its
                // group. The groups run on several threads at once, but each side belongs to one
                // group, so no two threads write the same slot.
                const auto representative = corner( first->side() );
                for( auto side = first; side != last; ++side )
                {
                    polygon_edges[corner( side->side() )] = representative;
                }
            } );
        // On a closed surface each edge joins two sides, so half the sides is the expected count.
        // Borders give more edges, and the vector then grows.
        edges->edge_vertices_.reserve( polygon_edges.size() / 2 + 1 );
        for( index_t p = 0; p < nb_polygons(); p++ )
        {
            for( local_index_t e = 0; e < nb_polygon_edges( p ); e++ )
            {
                const auto c = corner( { p, e } );
                // A slot holding its own index marks the first side of an edge. For triangles (0,
                // 1, 2) and (2, 1, 3) the slots start as 0, 1, 2, 1, 4, 5 and end as 0, 1, 2, 1,
                // 3, 4: five edges, with side 2-1 sharing the edge of side 1-2.
                if( polygon_edges[c] == c )
                {
                    polygon_edges[c] =
                        static_cast< index_t >( edges->edge_vertices_.size() );
                    edges->edge_vertices_.push_back(
                        polygon_edge_vertices( { p, e } ) );
                }
                else
                {
                    // The representative has a lower index than c, so its slot already holds the
                    // final edge number. Visiting corners in any other order would break this.
                    polygon_edges[c] = polygon_edges[polygon_edges[c]];
                }
            }
        }
        edges->edge_attribute_manager_.resize( edges->nb_edges() );
        // Both members are set only once everything is built, so an exception earlier leaves the
        // edges disabled.
        polygon_edges_ = std::move( polygon_edges );
        edges_ = std::move( edges );
    }

    // Edge attributes go away with edges_. Clearing alone would keep the capacity of
    // polygon_edges_, so its memory is released by a separate request.
    template < index_t d >
    void SurfaceMesh< d >::disable_edges() const
    {
        edges_.reset();
        polygon_edges_.clear();
        polygon_edges_.shrink_to_fit();
    }

    // Finds the edge by walking the polygons around v0, whichever way the side runs. A side from
    // v0 to v1 starts at the corner of v0, and one from v1 to v0 starts at the corner before it.
    // Gives NO_ID when no polygon side joins the two.
    template < index_t d >
    index_t SurfaceMesh< d >::edge_from_vertices( index_t v0, index_t v1 ) const
    {
        for( const auto& corner : polygons_around_vertex( v0 ) )
        {
            if( polygon_vertex( next_polygon_vertex( corner ) ) == v1 )
            {
                return polygon_edge( PolygonEdge{ corner } );
            }
            const auto previous = previous_polygon_vertex( corner );
            if( polygon_vertex( previous ) == v1 )
            {
                return polygon_edge( PolygonEdge{ previous } );
            }
        }
        return NO_ID;
    }

    // Returns a description of the first problem found, or an empty string when there is none. The
    // order matters: sizes and index ranges are checked before the lookups that depend on them. A
    // fan that is broken or does not close makes polygons_around_vertex throw instead of giving a
    // message.
    template < index_t d >
    std::string SurfaceMesh< d >::check_integrity() const
    {
        const auto nb_v = nb_vertices();
        if( points_.size() != nb_v || vertex_corner_.size() != nb_v )
        {
            return absl::StrCat( "vertex arrays sized ", points_.size(), "/",
                vertex_corner_.size(), " for ", nb_v, " vertices" );
        }
        if( polygon_attribute_manager_.nb_elements() != nb_polygons() )
        {
            return absl::StrCat( "polygon attributes hold ",
                polygon_attribute_manager_.nb_elements(), " values for ",
                nb_polygons(), " polygons" );
        }
        // Counted from the polygons alone, to be compared further down with what the fans reach.
        std::vector< index_t > corners_per_vertex( nb_v, 0 );
        for( index_t p = 0; p < nb_polygons(); p++ )
        {
            const auto n = nb_polygon_vertices( p );
            if( n < 3 )
            {
                return absl::StrCat( "polygon ", p, " has ", n, " vertices" );
            }
            for( local_index_t e = 0; e < n; e++ )
            {
                const auto v = polygon_vertex( { p, e } );
                if( v >= nb_v )
                {
                    return absl::StrCat( "polygon ", p, " uses vertex ", v,
                        " of ", nb_v );
                }
                corners_per_vertex[v]++;
                const auto adjacent = polygon_adjacent( { p, e } );
                if( adjacent == NO_ID )
                {
                    continue;
                }
                if( adjacent >= nb_polygons() )
                {
                    return absl::StrCat( "polygon ", p, " side ", int( e ),
                        " is adjacent to missing polygon ", adjacent );
                }
                // The neighbour must hold the same side reversed, and that side must lead back to
                // p; a link in one direction only is reported.
                const auto back = polygon_adjacent_edge( { p, e } );
                if( !back || polygon_adjacent( back.value() ) != p )
                {
                    return absl::StrCat( "polygon ", p, " side ", int( e ),
                        " and polygon ", adjacent,
                        " are not adjacent both ways with opposite sides" );
                }
            }
        }
        for( index_t v = 0; v < nb_v; v++ )
        {
            // Every start is checked before walking, because the walk reads the polygon and corner
            // it names.
            for( const auto& start : vertex_fans( v ) )
            {
                if( start.polygon >= nb_polygons()
                    || start.vertex >= nb_polygon_vertices( start.polygon )
                    || polygon_vertex( start ) != v )
                {
                    return absl::StrCat(
                        "vertex ", v, " has a fan start that is not its own" );
                }
            }
            const auto around = polygons_around_vertex( v ).size();
            // A vertex with fans of 3 and 2 corners must reach 5. If only the first fan were
            // recorded, the walk would give 3 and the difference shows here.
            if( around != corners_per_vertex[v] )
            {
                return absl::StrCat( "vertex ", v, " has ",
                    corners_per_vertex[v], " corners but its fans reach ",
                    around );
            }
        }
        if( edges_ )
        {
            const auto nb_e = edges_->nb_edges();
            if( edges_->edge_attribute_manager().nb_elements() != nb_e )
            {
                return "edge attributes are not sized to the edges";
            }
            for( index_t p = 0; p < nb_polygons(); p++ )
            {
                for( local_index_t e = 0; e < nb_polygon_edges( p ); e++ )
                {
                    const auto edge = polygon_edge( { p, e } );
                    if( edge >= nb_e )
                    {
                        return absl::StrCat( "polygon ", p, " side ",
                            int( e ), " has no edge" );
                    }
                    // An edge keeps the direction of its first side, and a neighbour runs the
                    // other way, so both pairs are sorted before comparing.
                    auto a = polygon_edge_vertices( { p, e } );
                    auto b = edges_->edge_vertices( edge );
                    std::sort( a.begin(), a.end() );
                    std::sort( b.begin(), b.end() );
                    if( a != b )
                    {
                        return absl::StrCat( "polygon ", p, " side ",
                            int( e ), " does not match edge ", edge );
                    }
                }
            }
        }
        return {};
    }

    template class SurfaceMesh< 2 >;
    template class SurfaceMesh< 3 >;
    // Instantiating the class does not instantiate its member templates, so the two normals, which
    // exist only in 3D, are listed separately.
    template absl::optional< Vector< 3 > > SurfaceMesh< 3 >::polygon_normal< 3 >(
        index_t ) const;
    template absl::optional< Vector< 3 > >
        SurfaceMesh< 3 >::polygon_vertex_normal< 3 >( index_t ) const;
} // namespace quarn
