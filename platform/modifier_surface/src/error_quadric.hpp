#pragma once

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
    } // namespace detail
} // namespace quarn
