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
                "[simplify] The error bound must be finite and above 0 (got ",
                *options.max_error, ")" ) );
        }
        QEMSimplifier simplifier{ mesh };
        return simplifier.run( options );
    }
} // namespace quarn
