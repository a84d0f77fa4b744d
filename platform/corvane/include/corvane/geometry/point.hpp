/*
 * Holds d coordinates as doubles and gives them componentwise arithmetic, exact comparison and
 * text output. The arithmetic operators leave their operands alone and return a new point, while
 * set_value writes in place. Comparison and ordering are those of the underlying std::array. The
 * array is protected so that Vector, which derives from Point, can work on the coordinates
 * directly.
 */
#pragma once

#include <array>
#include <cmath>
#include <ostream>

#include <corvane/basic/common.hpp>

namespace quarn
{
    /// Position in d dimensions.
    template < index_t d >
    class Point
    {
    public:
        static constexpr index_t numeric_dimension = d;

        Point()
        {
            // std::array does not initialize its doubles by itself; this fill is what puts a
            // default point at the origin.
            values_.fill( 0 );
        }
        explicit Point( const std::array< double, d >& values )
            : values_( values )
        {
        }

        // The index is not checked: i must be below d, here and in set_value.
        double value( index_t i ) const
        {
            return values_[i];
        }
        void set_value( index_t i, double value )
        {
            values_[i] = value;
        }
        const std::array< double, d >& values() const
        {
            return values_;
        }

        // No tolerance is applied: a coordinate computed as 0.1 + 0.2 differs from 0.3. A point
        // with a NaN coordinate is not even equal to itself.
        bool operator==( const Point& other ) const
        {
            return values_ == other.values_;
        }
        bool operator!=( const Point& other ) const
        {
            return !( *this == other );
        }
        // Lexicographic: (1, 5) comes before (2, 0), and the second coordinate counts only when
        // the first ones are equal. NaN coordinates break the strict ordering that std::sort and
        // std::map require.
        bool operator<( const Point& other ) const
        {
            return values_ < other.values_;
        }
        Point operator+( const Point& other ) const
        {
            Point result;
            for( index_t i = 0; i < d; i++ )
            {
                result.values_[i] = values_[i] + other.values_[i];
            }
            return result;
        }
        Point operator-( const Point& other ) const
        {
            Point result;
            for( index_t i = 0; i < d; i++ )
            {
                result.values_[i] = values_[i] - other.values_[i];
            }
            return result;
        }
        Point operator*( double multiplier ) const
        {
            Point result;
            for( index_t i = 0; i < d; i++ )
            {
                result.values_[i] = values_[i] * multiplier;
            }
            return result;
        }
        /// Throws when |divider| <= 1e-30 (or is not a number).
        Point operator/( double divider ) const
        {
            // The test is negated because every comparison with NaN is false: written as <= 1e-30,
            // it would let NaN through.
            if( !( std::fabs( divider ) > 1e-30 ) )
            {
                throw CorvaneException( "[Point::operator/] Cannot divide "
                                        "Point by something close to zero" );
            }
            Point result;
            for( index_t i = 0; i < d; i++ )
            {
                result.values_[i] = values_[i] / divider;
            }
            return result;
        }
        bool is_finite() const
        {
            for( const auto v : values_ )
            {
                if( !std::isfinite( v ) )
                {
                    return false;
                }
            }
            return true;
        }

    protected:
        std::array< double, d > values_;
    };

    // Uses the precision set on the stream, six significant digits by default, so the text may not
    // read back as the same point.
    template < index_t d >
    std::ostream& operator<<( std::ostream& out, const Point< d >& point )
    {
        for( index_t i = 0; i < d; i++ )
        {
            out << ( i == 0 ? "" : " " ) << point.value( i );
        }
        return out;
    }

    using Point1D = Point< 1 >;
    using Point2D = Point< 2 >;
    using Point3D = Point< 3 >;
} // namespace quarn
