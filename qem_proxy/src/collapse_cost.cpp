#include <algorithm>

#include "qem_simplifier.hpp"

namespace quarn
{
    SharedPolygons shared_polygons(
        const PolygonsAroundVertex& first, const PolygonsAroundVertex& second )
    {
        SharedPolygons result;
        for( const auto& a : first )
        {
            for( const auto& b : second )
            {
                if( a.polygon == b.polygon )
                {
                    result.push_back( a.polygon );
                }
            }
        }
        return result;
    }

    absl::optional< Vector< 3 > > QEMSimplifier::normal_after_collapse(
        index_t kept, index_t moved ) const
    {
        const auto around_kept = mesh_.polygons_around_vertex( kept );
        const auto around_moved = mesh_.polygons_around_vertex( moved );
        const auto vanishing = shared_polygons( around_kept, around_moved );
        const auto survives = [&vanishing]( index_t polygon ) {
            return std::find( vanishing.begin(), vanishing.end(), polygon )
                   == vanishing.end();
        };
        Vector< 3 > sum;
        for( const auto& corner : around_kept )
        {
            if( !survives( corner.polygon ) )
            {
                continue;
            }
            if( const auto normal = mesh_.triangle( corner.polygon ).normal() )
            {
                sum += normal.value();
            }
        }
        const auto& kept_point = mesh_.point( kept );
        for( const auto& corner : around_moved )
        {
            if( !survives( corner.polygon ) )
            {
                continue;
            }
            auto triangle = mesh_.triangle( corner.polygon );
            triangle.set_point( corner.vertex, kept_point );
            if( const auto normal = triangle.normal() )
            {
                sum += normal.value();
            }
        }
        try
        {
            return sum / sum.length();
        }
        catch( const CorvaneException& )
        {
            return absl::nullopt;
        }
    }

    namespace
    {
        void set_normal( CandidatePayload& payload,
            const absl::optional< Vector< 3 > >& normal )
        {
            payload.has_normal = normal.has_value();
            payload.normal = normal ? normal->values() : std::array< double, 3 >{};
        }
    } // namespace

    double QEMSimplifier::evaluate_collapse(
        index_t edge, CandidatePayload& payload ) const
    {
        const auto vertices = mesh_.edges().edge_vertices( edge );
        const auto p = vertices[0];
        const auto q = vertices[1];
        const auto normal_p = vertex_normals_->value( p );
        const auto normal_q = vertex_normals_->value( q );
        const auto after_p = normal_after_collapse( p, q );
        const auto after_q = normal_after_collapse( q, p );
        if( normal_p && normal_q && after_p && after_q )
        {
            const auto dp = 1.0 - normal_p->dot( after_p.value() );
            const auto dq = 1.0 - normal_q->dot( after_q.value() );
            const auto length = mesh_.edge_length( vertices );
            payload.cost = length * ( dp > dq ? dq : dp );
            if( dq > dp )
            {
                payload.point_vertex = p;
                set_normal( payload, after_p );
            }
            else
            {
                payload.point_vertex = q;
                set_normal( payload, after_q );
            }
            return length;
        }
        payload.cost = 0.;
        payload.point_vertex = p;
        set_normal( payload, after_p );
        return 0.;
    }

    CollapseCandidate QEMSimplifier::evaluate_collapse( index_t edge ) const
    {
        CandidatePayload payload;
        const auto length = evaluate_collapse( edge, payload );
        CollapseCandidate candidate{ edge, payload.cost, length,
            mesh_.point( payload.point_vertex ), absl::nullopt };
        if( payload.has_normal )
        {
            candidate.normal = Vector< 3 >{ payload.normal };
        }
        return candidate;
    }
} // namespace quarn
