#include <quarn/qem_proxy/simplify.hpp>

#include <cmath>
#include <stdexcept>

#include <absl/strings/str_cat.h>

#include "qem_simplifier.hpp"

namespace quarn
{
    QEMSimplifier::QEMSimplifier( TriangulatedSurface< 3 >& mesh )
        : mesh_( mesh ),
          builder_( TriangulatedSurfaceBuilder< 3 >::create( mesh ) ),
          modifier_( mesh_, *builder_ )
    {
        mesh_.enable_edges();
        vertex_normals_ =
            mesh_.vertex_attribute_manager()
                .find_or_create_attribute< VariableAttribute,
                    absl::optional< Vector< 3 > > >( "vertex normal",
                    absl::nullopt, AttributeProperties{ true, false } );
    }

    bool simplify( TriangulatedSurface< 3 >& mesh )
    {
        QEMSimplifier simplifier{ mesh };
        simplifier.run();
        return true;
    }

    SimplifyResult simplify(
        TriangulatedSurface< 3 >& mesh, const SimplifyOptions& options )
    {
        if( options.max_error
            && !( *options.max_error > 0 && std::isfinite( *options.max_error ) ) )
        {
            throw std::invalid_argument( absl::StrCat(
                "The error bound must be finite and above 0 (got ",
                *options.max_error, ")" ) );
        }
        if( options.target_triangles && options.ratio )
        {
            throw std::invalid_argument(
                "Give a target or a ratio, not both" );
        }
        if( options.target_triangles && *options.target_triangles < 1 )
        {
            throw std::invalid_argument( absl::StrCat(
                "The target must be at least 1 triangle (got ",
                *options.target_triangles, ")" ) );
        }
        if( options.ratio && !( *options.ratio > 0 && *options.ratio <= 1 ) )
        {
            throw std::invalid_argument( absl::StrCat(
                "The ratio must be above 0 and at most 1 (got ", *options.ratio,
                ")" ) );
        }
        auto resolved = options;
        if( options.ratio )
        {
            resolved.target_triangles = static_cast< index_t >( std::max( 1.,
                std::round( *options.ratio * mesh.nb_polygons() ) ) );
            resolved.ratio.reset();
        }
        QEMSimplifier simplifier{ mesh };
        return simplifier.run( resolved );
    }
} // namespace quarn
