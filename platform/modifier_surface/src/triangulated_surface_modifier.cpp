#include <quarn/modifier_surface/triangulated_surface_modifier.hpp>

#include <algorithm>

#include "collapse_rules.hpp"

namespace quarn
{
    namespace
    {
        /// The side of a triangle joining two of its vertices.
        PolygonEdge side_between( const SurfaceMesh< 3 >& surface,
            index_t triangle,
            index_t a,
            index_t b )
        {
            for( local_index_t e = 0; e < 3; e++ )
            {
                const auto v = surface.polygon_edge_vertices( { triangle, e } );
                if( ( v[0] == a && v[1] == b ) || ( v[0] == b && v[1] == a ) )
                {
                    return { triangle, e };
                }
            }
            return {};
        }
    } // namespace

    TriangulatedSurfaceModifier< 3 >::TriangulatedSurfaceModifier(
        const SurfaceMesh< 3 >& surface, TriangulatedSurfaceBuilder< 3 >& builder )
        : surface_( surface ), builder_( builder )
    {
        CORVANE_EXCEPTION( &builder.mesh() == &surface,
            "[TriangulatedSurfaceModifier::TriangulatedSurfaceModifier] The "
            "builder edits another surface" );
    }

    bool TriangulatedSurfaceModifier< 3 >::is_edge_active( index_t edge ) const
    {
        return surface_.are_edges_enabled() && edge < surface_.edges().nb_edges()
               && ( edge >= edge_removed_.size() || !edge_removed_[edge] );
    }

    bool TriangulatedSurfaceModifier< 3 >::is_vertex_active( index_t vertex ) const
    {
        return vertex < surface_.nb_vertices()
               && ( vertex >= vertex_removed_.size() || !vertex_removed_[vertex] );
    }

    bool TriangulatedSurfaceModifier< 3 >::is_polygon_active(
        index_t polygon ) const
    {
        return polygon < surface_.nb_polygons()
               && ( polygon >= polygon_removed_.size()
                    || !polygon_removed_[polygon] );
    }

    void TriangulatedSurfaceModifier< 3 >::ensure_flag_sizes()
    {
        vertex_removed_.resize( surface_.nb_vertices(), false );
        polygon_removed_.resize( surface_.nb_polygons(), false );
        if( surface_.are_edges_enabled() )
        {
            edge_removed_.resize( surface_.edges().nb_edges(), false );
        }
    }

    std::pair< PolygonVertex, PolygonVertex >
        TriangulatedSurfaceModifier< 3 >::unlink_triangle(
            index_t triangle, index_t keep, index_t gone, index_t opposite )
    {
        //        opposite
        //        /      \            the triangle vanishes; its two
        //  across_gone  across_keep  neighbours become adjacent and share
        //      /          \          the edge opposite-keep
        //    gone -------- keep
        const auto side_gone = side_between( surface_, triangle, gone, opposite );
        const auto side_keep = side_between( surface_, triangle, keep, opposite );
        const auto across_gone = surface_.polygon_adjacent( side_gone );
        const auto across_keep = surface_.polygon_adjacent( side_keep );
        const auto edge_gone = surface_.polygon_edge( side_gone );
        const auto edge_keep = surface_.polygon_edge( side_keep );
        if( across_gone != NO_ID )
        {
            const auto side =
                side_between( surface_, across_gone, gone, opposite );
            builder_.set_polygon_adjacent( side, across_keep );
            builder_.set_polygon_edge( side, edge_keep );
        }
        if( across_keep != NO_ID )
        {
            const auto side =
                side_between( surface_, across_keep, keep, opposite );
            builder_.set_polygon_adjacent( side, across_gone );
        }
        edge_removed_[edge_gone] = true;
        polygon_removed_[triangle] = true;
        // The topology test refuses the last triangle around the opposite
        // vertex, so one neighbour at least remains.
        const auto survivor = across_keep != NO_ID ? across_keep : across_gone;
        return { PolygonVertex{ survivor,
                     surface_.vertex_in_polygon( survivor, opposite ) },
            PolygonVertex{ survivor, NO_LID } };
    }

    void TriangulatedSurfaceModifier< 3 >::set_fan_start(
        index_t vertex, const PolygonVertex& corner )
    {
        // Back to the corner whose previous side is on the border, if any.
        auto start = corner;
        for( index_t step = 0; step < surface_.nb_polygons(); step++ )
        {
            const auto previous = surface_.polygon_adjacent(
                PolygonEdge{ surface_.previous_polygon_vertex( start ) } );
            if( previous == NO_ID )
            {
                break;
            }
            if( previous == corner.polygon )
            {
                start = corner;
                break;
            }
            start = { previous, surface_.vertex_in_polygon( previous, vertex ) };
        }
        builder_.associate_polygon_vertex_to_vertex( start, vertex );
    }

    void TriangulatedSurfaceModifier< 3 >::collect_edges_to_update(
        CollapseEdgeInfo& info )
    {
        const auto vertex = info.remaining_vertex;
        auto& fan = fans_[0];
        bool on_border = false;
        detail::triangle_fan( surface_, vertex, fan, on_border );
        for( const auto& corner : fan )
        {
            info.edges_to_update.push_back(
                { surface_.polygon_edge( PolygonEdge{ corner } ),
                    surface_.polygon_vertex(
                        surface_.next_polygon_vertex( corner ) ) } );
        }
        if( on_border && !fan.empty() )
        {
            const auto previous = surface_.previous_polygon_vertex( fan.front() );
            info.edges_to_update.push_back(
                { surface_.polygon_edge( PolygonEdge{ previous } ),
                    surface_.polygon_vertex( previous ) } );
        }
    }

    TriangulatedSurfaceModifier< 3 >::CollapseEdgeInfo
        TriangulatedSurfaceModifier< 3 >::collapse_edge(
            index_t edge, const Point< 3 >& point )
    {
        CORVANE_EXCEPTION( surface_.are_edges_enabled(),
            "[TriangulatedSurfaceModifier::collapse_edge] Edges are not "
            "enabled" );
        CORVANE_EXCEPTION( is_edge_active( edge ),
            "[TriangulatedSurfaceModifier::collapse_edge] Edge ", edge,
            " is not an active edge of the surface" );
        CORVANE_EXCEPTION( point.is_finite(),
            "[TriangulatedSurfaceModifier::collapse_edge] The point given for "
            "edge ",
            edge, " is not finite" );
        detail::EdgeStar star;
        CORVANE_EXCEPTION(
            detail::collapse_topology_valid( surface_, edge, star, fans_ ),
            "[TriangulatedSurfaceModifier::collapse_edge] Collapsing edge ",
            edge, " would break the surface's topology" );
        ensure_flag_sizes();

        // The vertex already at the point stays where it is.
        const index_t kept_end =
            surface_.point( star.vertices[1] ) == point
                    && surface_.point( star.vertices[0] ) != point
                ? 1
                : 0;
        const auto keep = star.vertices[kept_end];
        const auto gone = star.vertices[1 - kept_end];
        const auto& gone_fan = fans_[1 - kept_end];

        std::array< PolygonVertex, 2 > opposite_corners;
        PolygonVertex keep_corner;
        const index_t nb_triangles = std::min< index_t >( star.nb_triangles, 2 );
        for( index_t i = 0; i < nb_triangles; i++ )
        {
            const auto corners = unlink_triangle(
                star.triangles[i], keep, gone, star.opposites[i] );
            opposite_corners[i] = corners.first;
            keep_corner = corners.second;
        }
        // The triangles of the vertex that goes now use the one that stays,
        // and so do their edges.
        for( const auto& corner : gone_fan )
        {
            if( polygon_removed_[corner.polygon] )
            {
                continue;
            }
            builder_.set_polygon_vertex( corner, keep );
            for( const auto& side : { PolygonEdge{ corner },
                     PolygonEdge{ surface_.previous_polygon_vertex( corner ) } } )
            {
                const auto side_edge = surface_.polygon_edge( side );
                const auto& vertices = surface_.edges().edge_vertices( side_edge );
                for( local_index_t v = 0; v < 2; v++ )
                {
                    if( vertices[v] == gone )
                    {
                        builder_.set_edge_vertex( side_edge, v, keep );
                    }
                }
            }
        }
        edge_removed_[edge] = true;
        vertex_removed_[gone] = true;
        builder_.set_vertex_fans( gone, {} );
        if( surface_.point( keep ) != point )
        {
            builder_.set_point( keep, point );
        }

        keep_corner.vertex =
            surface_.vertex_in_polygon( keep_corner.polygon, keep );
        set_fan_start( keep, keep_corner );
        for( index_t i = 0; i < nb_triangles; i++ )
        {
            set_fan_start( star.opposites[i], opposite_corners[i] );
        }

        CollapseEdgeInfo info;
        info.remaining_vertex = keep;
        info.removed_vertex = gone;
        collect_edges_to_update( info );
        return info;
    }

    TriangulatedSurfaceModifier< 3 >::CleanMappings
        TriangulatedSurfaceModifier< 3 >::clean()
    {
        ensure_flag_sizes();
        auto mappings = builder_.compact( polygon_removed_, vertex_removed_ );
        std::vector< index_t > edge_mapping;
        if( surface_.are_edges_enabled() )
        {
            edge_mapping = builder_.delete_edges( edge_removed_ );
        }
        vertex_removed_.assign( surface_.nb_vertices(), false );
        polygon_removed_.assign( surface_.nb_polygons(), false );
        edge_removed_.assign(
            surface_.are_edges_enabled() ? surface_.edges().nb_edges() : 0,
            false );
        return CleanMappings{ std::move( mappings.second ),
            std::move( mappings.first ), std::move( edge_mapping ) };
    }
} // namespace quarn
