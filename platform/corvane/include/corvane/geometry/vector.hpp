/*
 * Adds lengths, dot and cross products to the coordinates inherited from Point, without storing
 * anything more. The arithmetic operators are declared again to return a Vector, each handing the
 * computation to its Point counterpart. Length builds on length2, and normalize on length and the
 * division, whose check on the divider therefore also guards normalize.
 */
#pragma once

#include <corvane/geometry/point.hpp>

namespace quarn
{
    /// Displacement in d dimensions.
    template < index_t d >
    class Vector : public Point< d >
    {
    public:
        Vector() = default;
        explicit Vector( const std::array< double, d >& values )
            : Point< d >( values )
        {
        }
        // Explicit, so a position becomes a displacement only where the caller asks for it.
        explicit Vector( const Point< d >& point ) : Point< d >( point ) {}
        /// From p0 to p1.
        Vector( const Point< d >& p0, const Point< d >& p1 )
            : Point< d >( p1 - p0 )
        {
        }

        /// Sum of squares in component order.
        double length2() const
        {
            double result = 0;
            for( index_t i = 0; i < d; i++ )
            {
                // The base class depends on d, so the inherited array is found only through
                // this->. Squares leave the range of double long before the components do: 1e200
                // squared is infinity.
                result += this->values_[i] * this->values_[i];
            }
            return result;
        }
        double length() const
        {
            return std::sqrt( length2() );
        }
        /// Throws CorvaneException when the length is close to zero.
        Vector normalize() const
        {
            // For (3, 0, 4) the length is 5 and the result (0.6, 0, 0.8).
            return *this / length();
        }
        double dot( const Vector& other ) const
        {
            double result = 0;
            for( index_t i = 0; i < d; i++ )
            {
                result += this->values_[i] * other.values_[i];
            }
            return result;
        }
        // The parameter dim repeats d so that the condition depends on the method's own template:
        // for other dimensions cross drops out of overload resolution, and the class still
        // compiles. Swapping the operands flips the sign: (1, 0, 0) cross (0, 1, 0) is (0, 0, 1),
        // the reverse (0, 0, -1).
        template < index_t dim = d >
        std::enable_if_t< dim == 3, Vector > cross( const Vector& other ) const
        {
            const auto& a = this->values_;
            const auto& b = other.values_;
            return Vector{ { a[1] * b[2] - a[2] * b[1],
                a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0] } };
        }

        // Hides the Point operator, which would return a Point and lose length, dot and cross for
        // the rest of the expression.
        Vector operator+( const Vector& other ) const
        {
            return Vector{ Point< d >::operator+( other ) };
        }
        Vector operator-( const Vector& other ) const
        {
            return Vector{ Point< d >::operator-( other ) };
        }
        Vector operator*( double multiplier ) const
        {
            return Vector{ Point< d >::operator*( multiplier ) };
        }
        Vector operator/( double divider ) const
        {
            return Vector{ Point< d >::operator/( divider ) };
        }
        Vector& operator+=( const Vector& other )
        {
            for( index_t i = 0; i < d; i++ )
            {
                this->values_[i] += other.values_[i];
            }
            return *this;
        }
    };

    using Vector2D = Vector< 2 >;
    using Vector3D = Vector< 3 >;
} // namespace quarn
