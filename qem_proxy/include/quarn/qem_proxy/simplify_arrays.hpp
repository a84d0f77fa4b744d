#pragma once

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include <absl/types/span.h>

#include <corvane/mesh/surface_mesh_builder.hpp>

#include <quarn/qem_proxy/simplify.hpp>

namespace quarn
{
    /// A simplified surface as flat arrays, and how the simplification went.
    struct SimplifiedArrays
    {
        /// x, y, z of each vertex of the result.
        std::vector< double > positions;
        /// Three vertex indices per triangle, each below positions.size() / 3,
        /// in the orientation of the input.
        std::vector< index_t > indices;
        SimplifyResult result;
    };

    /// simplify( mesh, options ) for a surface given as flat arrays: x, y, z
    /// per vertex and three vertex indices per triangle. Spans take a
    /// std::vector or a pointer and a count alike:
    ///
    ///   simplify_arrays( { xyz, 3 * nb_vertices }, { ids, 3 * nb_triangles },
    ///                    options );
    ///
    /// The arrays are read, not kept; the result is new arrays, its
    /// vertices numbered in the order the triangles first use them (those no
    /// triangle uses are left out). Vertices
    /// are not welded: give shared vertices one index, or they simplify as
    /// separate pieces. The options are used as given, so set
    /// `diagnostics = false` unless the trace and snapshot files are wanted.
    ///
    /// Throws std::invalid_argument, before any work, for a coordinate that
    /// is not finite or an option out of range, and CorvaneException for
    /// counts that are not multiples of 3 or a triangle with an index out of
    /// range or a repeated vertex (the message names the triangle).
    inline SimplifiedArrays simplify_arrays( absl::Span< const double > positions,
        absl::Span< const index_t > indices,
        const SimplifyOptions& options )
    {
        for( std::size_t i = 0; i < positions.size(); i++ )
        {
            if( !std::isfinite( positions[i] ) )
            {
                throw std::invalid_argument( "[simplify_arrays] coordinate "
                                             + std::to_string( i % 3 ) + " of vertex "
                                             + std::to_string( i / 3 )
                                             + " is not finite" );
            }
        }
        auto surface = make_triangulated_surface< 3 >( positions, indices );

        SimplifiedArrays out;
        out.result = simplify( surface, options );

        // A cleaned triangulated surface stores its corners three per
        // triangle, in order. Vertices are numbered in their order of first
        // use, which leaves out those no triangle uses.
        const auto corners = surface.polygon_vertex_array();
        std::vector< index_t > new_index( surface.nb_vertices(), NO_ID );
        out.indices.reserve( corners.size() );
        out.positions.reserve( 3 * std::size_t{ surface.nb_vertices() } );
        for( const auto vertex : corners )
        {
            if( new_index[vertex] == NO_ID )
            {
                new_index[vertex] = static_cast< index_t >( out.positions.size() / 3 );
                const auto& point = surface.point( vertex );
                for( index_t c = 0; c < 3; c++ )
                {
                    out.positions.push_back( point.value( c ) );
                }
            }
            out.indices.push_back( new_index[vertex] );
        }
        return out;
    }

    /// The same for single-precision positions (as most real-time and
    /// glTF data comes); the result is in double precision.
    inline SimplifiedArrays simplify_arrays( absl::Span< const float > positions,
        absl::Span< const index_t > indices,
        const SimplifyOptions& options )
    {
        const std::vector< double > wide( positions.begin(), positions.end() );
        return simplify_arrays( absl::Span< const double >( wide ), indices, options );
    }
} // namespace quarn
