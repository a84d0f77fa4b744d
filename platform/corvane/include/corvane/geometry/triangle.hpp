#pragma once

#include <array>
#include <functional>

#include <absl/types/optional.h>

#include <corvane/geometry/vector.hpp>

namespace quarn
{
    /// Triangle over three positions, held by value or by reference.
    template < typename PointType, index_t d >
    class GenericTriangle
    {
    public:
        GenericTriangle( PointType p0, PointType p1, PointType p2 )
            : vertices_{ { p0, p1, p2 } }
        {
        }

        /// Replaces one corner of this triangle value (not of any mesh).
        void set_point( local_index_t vertex, PointType point )
        {
            vertices_[vertex] = point;
        }
        const std::array< PointType, 3 >& vertices() const
        {
            return vertices_;
        }
        const Point< d >& vertex( local_index_t i ) const
        {
            return vertices_[i];
        }

        /// Unit normal by the right-hand rule; empty when the triangle is
        /// degenerate (cross product of length at most 1e-30, or not finite).
        template < index_t dim = d >
        std::enable_if_t< dim == 3, absl::optional< Vector< 3 > > >
            normal() const
        {
            const Point< 3 >& a = vertices_[0];
            const Point< 3 >& b = vertices_[1];
            const Point< 3 >& c = vertices_[2];
            const auto cross = Vector< 3 >{ a, b }.cross( Vector< 3 >{ a, c } );
            const auto length = cross.length();
            if( !( length > 1e-30 ) || !std::isfinite( length ) )
            {
                return absl::nullopt;
            }
            return cross / length;
        }

    private:
        std::array< PointType, 3 > vertices_;
    };

    template < index_t d >
    using Triangle =
        GenericTriangle< std::reference_wrapper< const Point< d > >, d >;
    template < index_t d >
    using OwnerTriangle = GenericTriangle< Point< d >, d >;
} // namespace quarn
