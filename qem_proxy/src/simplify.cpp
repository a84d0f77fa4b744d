#include <quarn/qem_proxy/simplify.hpp>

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
} // namespace quarn
