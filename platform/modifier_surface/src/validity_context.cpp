#include "validity_context.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

namespace quarn
{
    namespace detail
    {
        namespace
        {
            constexpr double pi = 3.14159265358979323846;

            void displacement( const Point< 3 >& from,
                const Point< 3 >& to,
                double scale,
                double out[3] )
            {
                for( index_t i = 0; i < 3; i++ )
                {
                    out[i] = ( to.value( i ) - from.value( i ) ) * scale;
                }
            }

            // The published contexts. A validity test looks its surface up
            // on every call, so each thread remembers its last answer and
            // asks the shared list again only after something was published
            // or withdrawn (the epoch moved).
            struct Registry
            {
                std::mutex mutex;
                std::vector< std::pair< const SurfaceMesh< 3 >*,
                    const ValidityContext* > >
                    entries;
                std::atomic< unsigned long > epoch{ 1 };
            };

            Registry& registry()
            {
                static Registry instance;
                return instance;
            }

            struct LastAnswer
            {
                unsigned long epoch{ 0 };
                const SurfaceMesh< 3 >* surface{ nullptr };
                const ValidityContext* context{ nullptr };
            };
            thread_local LastAnswer last_answer;
        } // namespace

        ValidityContext::ValidityContext( const CollapseLimits& limits )
            : max_error2( std::isfinite( limits.max_error )
                              ? limits.max_error * limits.max_error
                              : std::numeric_limits< double >::infinity() ),
              cos_max_normal_turn(
                  std::cos( limits.max_normal_turn_degrees * pi / 180 ) ),
              sin_min_angle( std::sin( limits.min_angle_degrees * pi / 180 ) ),
              refuse_folds( limits.refuse_folds ),
              cos_fold_check_turn( limits.fold_check_turn_degrees > 0
                                       ? std::cos( limits.fold_check_turn_degrees * pi / 180 )
                                       : 2. ),
              vertices_move( limits.vertices_move ),
              borders_slide( limits.borders_slide ),
              cos_crease_turn( std::cos( limits.crease_turn_degrees * pi / 180 ) )
        {
        }

        double ValidityContext::collapse_error2( const SurfaceMesh< 3 >& surface,
            index_t v0,
            index_t v1,
            const Point< 3 >& point ) const
        {
            double d0[3];
            double d1[3];
            displacement( surface.point( v0 ), point, inverse_diagonal, d0 );
            displacement( surface.point( v1 ), point, inverse_diagonal, d1 );
            return quadrics.get( v0 ).evaluate( d0 ) + quadrics.get( v1 ).evaluate( d1 );
        }

        ErrorQuadric ValidityContext::merged( const SurfaceMesh< 3 >& surface,
            index_t v0,
            index_t v1,
            const Point< 3 >& point ) const
        {
            double d0[3];
            double d1[3];
            displacement( surface.point( v0 ), point, inverse_diagonal, d0 );
            displacement( surface.point( v1 ), point, inverse_diagonal, d1 );
            auto result = quadrics.get( v0 ).moved( d0 );
            result += quadrics.get( v1 ).moved( d1 );
            return result;
        }

        void publish_context(
            const SurfaceMesh< 3 >& surface, const ValidityContext& context )
        {
            auto& shared = registry();
            std::lock_guard< std::mutex > lock( shared.mutex );
            shared.entries.emplace_back( &surface, &context );
            shared.epoch.fetch_add( 1, std::memory_order_release );
        }

        void withdraw_context(
            const SurfaceMesh< 3 >& surface, const ValidityContext& context )
        {
            auto& shared = registry();
            std::lock_guard< std::mutex > lock( shared.mutex );
            const auto entry = std::find( shared.entries.begin(),
                shared.entries.end(), std::make_pair( &surface, &context ) );
            if( entry != shared.entries.end() )
            {
                shared.entries.erase( entry );
            }
            shared.epoch.fetch_add( 1, std::memory_order_release );
        }

        const ValidityContext* find_context( const SurfaceMesh< 3 >& surface )
        {
            auto& shared = registry();
            const auto epoch = shared.epoch.load( std::memory_order_acquire );
            if( last_answer.epoch == epoch && last_answer.surface == &surface )
            {
                return last_answer.context;
            }
            std::lock_guard< std::mutex > lock( shared.mutex );
            const ValidityContext* found = nullptr;
            for( const auto& entry : shared.entries )
            {
                if( entry.first == &surface )
                {
                    found = entry.second;
                }
            }
            last_answer = { shared.epoch.load( std::memory_order_relaxed ),
                &surface, found };
            return found;
        }
    } // namespace detail
} // namespace quarn
