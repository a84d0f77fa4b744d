#include <quarn/modifier_surface/triangulated_surface_modifier.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "collapse_rules.hpp"
#include "validity_context.hpp"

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

        double bounding_box_diagonal( const SurfaceMesh< 3 >& surface )
        {
            if( surface.nb_vertices() == 0 )
            {
                return 0;
            }
            auto low = surface.point( 0 );
            auto high = low;
            for( index_t v = 1; v < surface.nb_vertices(); v++ )
            {
                const auto& p = surface.point( v );
                for( index_t i = 0; i < 3; i++ )
                {
                    low.set_value( i, std::min( low.value( i ), p.value( i ) ) );
                    high.set_value( i, std::max( high.value( i ), p.value( i ) ) );
                }
            }
            return Vector< 3 >{ low, high }.length();
        }

        /// Every vertex gets the planes of the triangles around it, each
        /// weighted by its area over the mean area (slightly closer results
        /// than unit weights), but never below 1: with lighter planes, the
        /// vertices among small triangles could move further than the bound
        /// (at a bound of 0.2% three meshes of ten ended up to 1.2 times the
        /// bound away from their input; with the floor all were within 0.92
        /// times). Border vertices never move, so the planes along borders
        /// that would keep a moving border in shape are not needed.
        /// Degenerate triangles add nothing.
        void seed_quadrics(
            const SurfaceMesh< 3 >& surface, detail::QuadricStore& quadrics )
        {
            quadrics.clear();
            quadrics.resize( surface.nb_vertices() );
            std::vector< std::pair< Vector< 3 >, double > > planes(
                surface.nb_polygons() );
            double total_area = 0;
            index_t nb_planes = 0;
            for( index_t p = 0; p < surface.nb_polygons(); p++ )
            {
                if( surface.nb_polygon_vertices( p ) != 3 )
                {
                    continue;
                }
                const auto& a = surface.point( surface.polygon_vertex( { p, 0 } ) );
                const auto& b = surface.point( surface.polygon_vertex( { p, 1 } ) );
                const auto& c = surface.point( surface.polygon_vertex( { p, 2 } ) );
                const auto cross = Vector< 3 >{ a, b }.cross( Vector< 3 >{ a, c } );
                const auto twice_area = cross.length();
                if( !( twice_area > 0 ) || !std::isfinite( twice_area ) )
                {
                    continue;
                }
                planes[p] = { cross / twice_area, twice_area };
                total_area += twice_area;
                nb_planes++;
            }
            if( nb_planes == 0 )
            {
                return;
            }
            const double mean_area = total_area / nb_planes;
            for( index_t p = 0; p < surface.nb_polygons(); p++ )
            {
                const auto& plane = planes[p];
                if( plane.second == 0 )
                {
                    continue;
                }
                for( local_index_t v = 0; v < 3; v++ )
                {
                    quadrics.add_plane( surface.polygon_vertex( { p, v } ),
                        plane.first, std::max( 1., plane.second / mean_area ) );
                }
            }
        }
    } // namespace

    TriangulatedSurfaceModifier< 3 >::TriangulatedSurfaceModifier(
        const SurfaceMesh< 3 >& surface, TriangulatedSurfaceBuilder< 3 >& builder )
        : surface_( surface ), builder_( builder )
    {
        CORVANE_EXCEPTION( &builder.mesh() == &surface,
            "[TriangulatedSurfaceModifier::TriangulatedSurfaceModifier] The "
            "builder edits another surface" );
        context_ = std::make_unique< detail::ValidityContext >( limits_ );
        star_ = std::make_unique< detail::EdgeStar >();
        const auto diagonal = bounding_box_diagonal( surface );
        if( diagonal > 0 && std::isfinite( diagonal ) )
        {
            context_->inverse_diagonal = 1 / diagonal;
            seed_quadrics( surface, context_->quadrics );
        }
        detail::publish_context( surface_, *context_ );
    }

    TriangulatedSurfaceModifier< 3 >::~TriangulatedSurfaceModifier()
    {
        detail::withdraw_context( surface_, *context_ );
    }

    void TriangulatedSurfaceModifier< 3 >::set_limits(
        const CollapseLimits& limits )
    {
        CORVANE_EXCEPTION( limits.max_error > 0,
            "[TriangulatedSurfaceModifier::set_limits] The error bound must "
            "be above 0 (got ",
            limits.max_error, ")" );
        for( const auto angle :
            { limits.max_normal_turn_degrees, limits.min_angle_degrees } )
        {
            CORVANE_EXCEPTION( angle >= 0 && angle <= 180,
                "[TriangulatedSurfaceModifier::set_limits] Angles are in "
                "degrees between 0 and 180 (got ",
                angle, ")" );
        }
        limits_ = limits;
        const detail::ValidityContext fresh( limits );
        context_->max_error2 = fresh.max_error2;
        context_->cos_max_normal_turn = fresh.cos_max_normal_turn;
        context_->sin_min_angle = fresh.sin_min_angle;
        context_->refuse_folds = fresh.refuse_folds;
    }

    double TriangulatedSurfaceModifier< 3 >::collapse_error(
        index_t edge, const Point< 3 >& point ) const
    {
        CORVANE_EXCEPTION( surface_.are_edges_enabled()
                               && edge < surface_.edges().nb_edges(),
            "[TriangulatedSurfaceModifier::collapse_error] Edge ", edge,
            " is not an edge of the surface" );
        if( context_->quadrics.empty() )
        {
            return 0;
        }
        const auto& ends = surface_.edges().edge_vertices( edge );
        return std::sqrt( std::max(
            0., context_->collapse_error2( surface_, ends[0], ends[1], point ) ) );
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
        if( !context_->quadrics.empty() )
        {
            context_->quadrics.resize( surface_.nb_vertices() );
        }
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

    void TriangulatedSurfaceModifier< 3 >::set_fan_start( index_t vertex,
        const PolygonVertex& corner,
        bool on_border,
        const PolygonVertex& border_start )
    {
        if( !on_border )
        {
            builder_.associate_polygon_vertex_to_vertex( corner, vertex );
            return;
        }
        if( border_start.polygon != NO_ID && !polygon_removed_[border_start.polygon]
            && surface_.polygon_vertex( border_start ) == vertex
            && surface_.polygon_adjacent(
                   PolygonEdge{ surface_.previous_polygon_vertex( border_start ) } )
                   == NO_ID )
        {
            builder_.associate_polygon_vertex_to_vertex( border_start, vertex );
            return;
        }
        // Back to the corner whose previous side is on the border.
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
        nb_corners_walked_ += fan.size();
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
        fans_[0].clear();
        fans_[1].clear();
        const auto valid = detail::collapse_topology_valid( surface_, edge, *star_, fans_ );
        nb_corners_walked_ += fans_[0].size() + fans_[1].size();
        CORVANE_EXCEPTION( valid,
            "[TriangulatedSurfaceModifier::collapse_edge] Collapsing edge ",
            edge, " would break the surface's topology" );
        CollapseEdgeInfo info;
        apply_collapse( edge, point, info );
        return info;
    }

    std::uint64_t TriangulatedSurfaceModifier< 3 >::nb_corners_walked() const
    {
        return nb_corners_walked_;
    }

    bool TriangulatedSurfaceModifier< 3 >::collapse_edge_if_valid(
        index_t edge, const Point< 3 >& point, CollapseEdgeInfo& info )
    {
        if( !is_edge_active( edge ) )
        {
            return false;
        }
        fans_[0].clear();
        fans_[1].clear();
        const auto valid =
            detail::collapse_valid( surface_, edge, point, *context_, *star_, fans_ );
        nb_corners_walked_ += fans_[0].size() + fans_[1].size();
        if( !valid )
        {
            return false;
        }
        info.edges_to_update.clear();
        apply_collapse( edge, point, info );
        return true;
    }

    void TriangulatedSurfaceModifier< 3 >::apply_collapse(
        index_t edge, const Point< 3 >& point, CollapseEdgeInfo& info )
    {
        const auto& star = *star_;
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
        if( !context_->quadrics.empty() )
        {
            context_->quadrics.set(
                keep, context_->merged( surface_, keep, gone, point ) );
            context_->quadrics.release_tail( gone );
        }
        // Where the fans of the vertices that stay start on a border, before
        // anything moves.
        const bool keep_on_border = star.on_border[0] || star.on_border[1];
        // (A fan walked from a border starts on it.)
        const auto keep_border_start = star.on_border[kept_end] ? fans_[kept_end].front()
                                       : star.on_border[1 - kept_end]
                                           ? fans_[1 - kept_end].front()
                                           : PolygonVertex{};
        const index_t nb_triangles = std::min< index_t >( star.nb_triangles, 2 );
        std::array< bool, 2 > opposite_on_border{ { false, false } };
        std::array< PolygonVertex, 2 > opposite_starts;
        for( index_t i = 0; i < nb_triangles; i++ )
        {
            opposite_starts[i] = surface_.polygon_around_vertex( star.opposites[i] );
            opposite_on_border[i] =
                opposite_starts[i].polygon != NO_ID
                && surface_.polygon_adjacent( PolygonEdge{
                       surface_.previous_polygon_vertex( opposite_starts[i] ) } )
                       == NO_ID;
        }

        std::array< PolygonVertex, 2 > opposite_corners;
        PolygonVertex keep_corner;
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
        set_fan_start( keep, keep_corner, keep_on_border, keep_border_start );
        for( index_t i = 0; i < nb_triangles; i++ )
        {
            set_fan_start( star.opposites[i], opposite_corners[i],
                opposite_on_border[i], opposite_starts[i] );
        }

        info.remaining_vertex = keep;
        info.removed_vertex = gone;
        info.nb_removed_triangles = nb_triangles;
        collect_edges_to_update( info );
    }

    TriangulatedSurfaceModifier< 3 >::CleanMappings
        TriangulatedSurfaceModifier< 3 >::clean()
    {
        ensure_flag_sizes();
        auto mappings = builder_.compact( polygon_removed_, vertex_removed_ );
        auto& quadrics = context_->quadrics;
        if( !quadrics.empty() )
        {
            const auto& vertex_mapping = mappings.second;
            for( index_t v = 0; v < vertex_mapping.size(); v++ )
            {
                if( vertex_mapping[v] != NO_ID && vertex_mapping[v] != v )
                {
                    quadrics.move( v, vertex_mapping[v] );
                }
                else if( vertex_mapping[v] == NO_ID )
                {
                    quadrics.release_tail( v );
                }
            }
            quadrics.resize( surface_.nb_vertices() );
        }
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
