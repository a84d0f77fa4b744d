#include <cmath>

#include "qem_simplifier.hpp"

namespace quarn
{
    namespace
    {
        /// A running sum of normals, added component by component in the
        /// order they come, from zero, as Vector::operator+= does.
        struct NormalSum
        {
            double value[3]{ 0, 0, 0 };

            void add( const std::array< double, 3 >& normal )
            {
                value[0] += normal[0];
                value[1] += normal[1];
                value[2] += normal[2];
            }
            /// sum / |sum| as Vector's division gives it; false where it
            /// refuses (length at most 1e-30, or not a number).
            bool normalized( std::array< double, 3 >& unit ) const
            {
                double length2 = 0;
                length2 += value[0] * value[0];
                length2 += value[1] * value[1];
                length2 += value[2] * value[2];
                const double length = std::sqrt( length2 );
                if( !( std::fabs( length ) > 1e-30 ) )
                {
                    return false;
                }
                unit = { value[0] / length, value[1] / length, value[2] / length };
                return true;
            }
        };

        double dot( const Vector< 3 >& a, const std::array< double, 3 >& b )
        {
            double result = 0;
            result += a.value( 0 ) * b[0];
            result += a.value( 1 ) * b[1];
            result += a.value( 2 ) * b[2];
            return result;
        }

        /// The triangles of the fan that do not hold `other`, as they are.
        void add_kept( const VertexFan& fan, index_t other, NormalSum& sum )
        {
            for( const auto& corner : fan.corners )
            {
                if( !corner.has_vertex( other ) && corner.has_normal )
                {
                    sum.add( corner.normal );
                }
            }
        }

        /// The triangles of the fan that do not hold `other`, with the fan's
        /// vertex at the point.
        void add_moved( const TriangulatedSurface< 3 >& mesh,
            const VertexFan& fan,
            index_t other,
            const Point< 3 >& point,
            NormalSum& sum )
        {
            std::array< double, 3 > normal;
            for( const auto& corner : fan.corners )
            {
                if( corner.has_vertex( other ) )
                {
                    continue;
                }
                if( corner_triangle_normal( point, mesh.point( corner.next ),
                        mesh.point( corner.previous ), corner.local, normal ) )
                {
                    sum.add( normal );
                }
            }
        }
    } // namespace

    // The normals after moving q onto p and p onto q from one walk of each
    // fan: a triangle holding both ends is one of those that vanish (each
    // fan holds every triangle of its vertex, once). Each is the unit sum,
    // in fan order, of the normals of the triangles that stay, the moved
    // vertex's with it at the other's position.
    double QEMSimplifier::evaluate_collapse(
        index_t edge, CandidatePayload& payload ) const
    {
        const auto vertices = mesh_.edges().edge_vertices( edge );
        const auto p = vertices[0];
        const auto q = vertices[1];
        const auto& normal_p = vertex_normals_->value( p );
        const auto& normal_q = vertex_normals_->value( q );
        // Read after the walks: on their way meanwhile.
        __builtin_prefetch( &normal_p );
        __builtin_prefetch( &normal_q );
        const auto& fan_p = fans_.fan( mesh_, p );
        const auto& fan_q = fans_.fan( mesh_, q );
        NormalSum sum_p;
        NormalSum sum_q;
        if( !fan_p.truncated && !fan_q.truncated )
        {
            add_kept( fan_p, q, sum_p );
            add_moved( mesh_, fan_q, p, mesh_.point( p ), sum_p );
            add_kept( fan_q, p, sum_q );
            add_moved( mesh_, fan_p, q, mesh_.point( q ), sum_q );
        }
        else
        {
            // At a hub, the triangles that stay come from its kept sum, and
            // those that would move with it are taken as they are: the
            // normal after moving a hub by one edge is not worth a walk of
            // its whole fan per edge (the validity test still checks every
            // triangle of a collapse it accepts).
            std::array< double, 3 > staying_p{};
            std::array< double, 3 > staying_q{};
            if( fan_p.truncated )
            {
                staying_p = staying_at_hub( p, q, fan_q );
            }
            if( fan_q.truncated )
            {
                staying_q = staying_at_hub( q, p, fan_p );
            }
            if( fan_p.truncated )
            {
                sum_p.add( staying_p );
            }
            else
            {
                add_kept( fan_p, q, sum_p );
            }
            if( fan_q.truncated )
            {
                sum_p.add( staying_q );
                sum_q.add( staying_q );
            }
            else
            {
                add_moved( mesh_, fan_q, p, mesh_.point( p ), sum_p );
                add_kept( fan_q, p, sum_q );
            }
            if( fan_p.truncated )
            {
                sum_q.add( staying_p );
            }
            else
            {
                add_moved( mesh_, fan_p, q, mesh_.point( q ), sum_q );
            }
        }
        std::array< double, 3 > after_p{};
        std::array< double, 3 > after_q{};
        const bool has_after_p = sum_p.normalized( after_p );
        const bool has_after_q = sum_q.normalized( after_q );
        if( normal_p && normal_q && has_after_p && has_after_q )
        {
            const auto dp = 1.0 - dot( *normal_p, after_p );
            const auto dq = 1.0 - dot( *normal_q, after_q );
            const auto length = mesh_.edge_length( vertices );
            payload.cost = length * ( dp > dq ? dq : dp );
            if( dq > dp )
            {
                payload.kept_vertex = p;
                payload.set_normal( after_p );
            }
            else
            {
                payload.kept_vertex = q;
                payload.set_normal( after_q );
            }
            return length;
        }
        payload.cost = 0.;
        payload.kept_vertex = p;
        if( has_after_p )
        {
            payload.set_normal( after_p );
        }
        else
        {
            payload.clear_normal();
        }
        return 0.;
    }

    std::array< double, 3 > QEMSimplifier::staying_at_hub(
        index_t hub, index_t other, const VertexFan& other_fan ) const
    {
        auto staying = hub_normals_.sum( mesh_, hub );
        // The triangles on the edge, from the other end's fan; when it is a
        // hub too, from a walk of this one.
        const VertexFan* fan = &other_fan;
        auto shared_with = hub;
        if( other_fan.truncated )
        {
            walk_fan( mesh_, hub, hub_fan_ );
            fan = &hub_fan_;
            shared_with = other;
        }
        for( const auto& corner : fan->corners )
        {
            if( corner.has_vertex( shared_with ) && corner.has_normal )
            {
                for( index_t i = 0; i < 3; i++ )
                {
                    staying[i] -= corner.normal[i];
                }
            }
        }
        return staying;
    }

    CollapseCandidate QEMSimplifier::evaluate_collapse( index_t edge ) const
    {
        fans_.clear();
        hub_normals_.clear();
        CandidatePayload payload;
        const auto length = evaluate_collapse( edge, payload );
        CollapseCandidate candidate{ edge, payload.cost, length,
            mesh_.point( payload.kept_vertex ), absl::nullopt };
        if( payload.has_normal() )
        {
            candidate.normal = payload.normal_or_zero();
        }
        return candidate;
    }
} // namespace quarn
