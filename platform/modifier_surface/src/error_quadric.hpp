#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <corvane/basic/parallel.hpp>
#include <corvane/basic/uninitialized_allocator.hpp>
#include <corvane/geometry/vector.hpp>

namespace quarn
{
    namespace detail
    {
        /// Sum of squared distances to a set of planes,
        /// Q(y) = y.A.y + 2 b.y + c, with y measured from the position of the
        /// vertex that carries it (so the values stay small and exact far
        /// from the origin) and in units of the surface's diagonal.
        struct ErrorQuadric
        {
            // Symmetric A: xx, xy, xz, yy, yz, zz.
            double a[6]{ 0, 0, 0, 0, 0, 0 };
            double b[3]{ 0, 0, 0 };
            double c{ 0 };

            /// Adds weight * (n.y)^2: a plane through the origin.
            void add_plane( const Vector< 3 >& n, double weight )
            {
                const double x = n.value( 0 );
                const double y = n.value( 1 );
                const double z = n.value( 2 );
                a[0] += weight * x * x;
                a[1] += weight * x * y;
                a[2] += weight * x * z;
                a[3] += weight * y * y;
                a[4] += weight * y * z;
                a[5] += weight * z * z;
            }

            /// A times d.
            void apply( const double d[3], double out[3] ) const
            {
                out[0] = a[0] * d[0] + a[1] * d[1] + a[2] * d[2];
                out[1] = a[1] * d[0] + a[3] * d[1] + a[4] * d[2];
                out[2] = a[2] * d[0] + a[4] * d[1] + a[5] * d[2];
            }

            double evaluate( const double d[3] ) const
            {
                double ad[3];
                apply( d, ad );
                return d[0] * ad[0] + d[1] * ad[1] + d[2] * ad[2]
                       + 2 * ( b[0] * d[0] + b[1] * d[1] + b[2] * d[2] ) + c;
            }

            /// The same quadric measured from a point moved by d.
            ErrorQuadric moved( const double d[3] ) const
            {
                ErrorQuadric result = *this;
                double ad[3];
                apply( d, ad );
                for( int i = 0; i < 3; i++ )
                {
                    result.b[i] += ad[i];
                }
                result.c = evaluate( d );
                return result;
            }

            ErrorQuadric& operator+=( const ErrorQuadric& other )
            {
                for( int i = 0; i < 6; i++ )
                {
                    a[i] += other.a[i];
                }
                for( int i = 0; i < 3; i++ )
                {
                    b[i] += other.b[i];
                }
                c += other.c;
                return *this;
            }
        };

        /// The quadrics of the vertices of a surface, at 52 bytes a vertex
        /// instead of 80: the matrix of each, and the linear and constant
        /// parts only for the vertices that took another's quadric in a
        /// collapse (zero until then, as a vertex measures its planes from
        /// its own position), in a side array whose entries are recycled.
        class QuadricStore
        {
        public:
            bool empty() const
            {
                return matrices_.empty();
            }
            std::size_t size() const
            {
                return matrices_.size();
            }
            /// Grows with zero quadrics, or drops the last ones.
            void resize( std::size_t size )
            {
                for( auto v = size; v < tails_.size(); v++ )
                {
                    release_tail( v );
                }
                matrices_.resize( size, Matrix{} );
                tails_.resize( size, NO_ID );
            }
            /// Zero quadrics for `size` vertices, then fill(begin, end) on
            /// ranges of them, on several threads, each range's memory
            /// first touched by the thread that fills it: at 10^6 triangles,
            /// zeroing the 26 MB on one thread was most of the seeding.
            /// fill may only add to the quadrics of its range.
            template < typename Fill >
            void seed( std::size_t size, const Fill& fill )
            {
                clear();
                matrices_.resize( size );
                tails_.resize( size );
                for_each_range( size, SEED_GRAIN, [this, &fill]( std::size_t begin, std::size_t end ) {
                    std::fill( matrices_.begin() + begin, matrices_.begin() + end, Matrix{} );
                    std::fill( tails_.begin() + begin, tails_.begin() + end, NO_ID );
                    fill( static_cast< index_t >( begin ), static_cast< index_t >( end ) );
                } );
            }
            void clear()
            {
                matrices_.clear();
                tails_.clear();
                tail_values_.clear();
                free_tail_ = NO_ID;
            }

            void prefetch( index_t vertex ) const
            {
                __builtin_prefetch( matrices_[vertex].data() );
                __builtin_prefetch( &tails_[vertex] );
            }
            ErrorQuadric get( index_t vertex ) const
            {
                ErrorQuadric quadric;
                const auto* a = matrices_[vertex].data();
                for( int i = 0; i < 6; i++ )
                {
                    quadric.a[i] = a[i];
                }
                const auto tail = tails_[vertex];
                if( tail != NO_ID )
                {
                    const auto* bc = tail_values_[tail].data();
                    for( int i = 0; i < 3; i++ )
                    {
                        quadric.b[i] = bc[i];
                    }
                    quadric.c = bc[3];
                }
                return quadric;
            }
            void set( index_t vertex, const ErrorQuadric& quadric )
            {
                std::copy( quadric.a, quadric.a + 6, matrices_[vertex].begin() );
                auto tail = tails_[vertex];
                if( tail == NO_ID )
                {
                    const auto zero = []( double x ) {
                        return x == 0 && !std::signbit( x );
                    };
                    if( zero( quadric.b[0] ) && zero( quadric.b[1] )
                        && zero( quadric.b[2] ) && zero( quadric.c ) )
                    {
                        return;
                    }
                    tail = take_tail();
                    tails_[vertex] = tail;
                }
                auto& bc = tail_values_[tail];
                std::copy( quadric.b, quadric.b + 3, bc.begin() );
                bc[3] = quadric.c;
            }
            /// Adds weight * (n.y)^2 to the vertex's quadric.
            void add_plane( index_t vertex, const Vector< 3 >& n, double weight )
            {
                auto quadric = get( vertex );
                quadric.add_plane( n, weight );
                std::copy( quadric.a, quadric.a + 6, matrices_[vertex].begin() );
            }
            /// The vertex's quadric is not needed any more.
            void release_tail( index_t vertex )
            {
                const auto tail = tails_[vertex];
                if( tail == NO_ID )
                {
                    return;
                }
                tails_[vertex] = NO_ID;
                tail_values_[tail][0] = static_cast< double >( free_tail_ );
                free_tail_ = tail;
            }
            /// Moves the quadric of `from` to `to` (to < from, as when
            /// compacting), leaving `from` without a tail.
            void move( index_t from, index_t to )
            {
                matrices_[to] = matrices_[from];
                release_tail( to );
                tails_[to] = tails_[from];
                tails_[from] = NO_ID;
            }

        private:
            using Matrix = std::array< double, 6 >;
            /// Vertices per seeding thread at least.
            static constexpr std::size_t SEED_GRAIN = 1u << 16;

            index_t take_tail()
            {
                if( free_tail_ != NO_ID )
                {
                    const auto tail = free_tail_;
                    free_tail_ = static_cast< index_t >( tail_values_[tail][0] );
                    return tail;
                }
                tail_values_.emplace_back();
                return static_cast< index_t >( tail_values_.size() - 1 );
            }

            std::vector< Matrix, UninitializedAllocator< Matrix > > matrices_;
            std::vector< index_t, UninitializedAllocator< index_t > > tails_;
            std::vector< std::array< double, 4 > > tail_values_;
            index_t free_tail_{ NO_ID };
        };
    } // namespace detail
} // namespace quarn
