#pragma once

#include <corvane/mesh/surface_mesh.hpp>

#include <quarn/qem_proxy/export.hpp>

namespace quarn
{
    /// Simplifies the surface in place by repeated edge collapse, shortest
    /// edge first, until no collapse is left that the cost band and the
    /// surface modifier's validity test allow. Each collapse merges the two
    /// vertices onto the endpoint whose normal turns least; collapses whose
    /// normal-deviation cost lies strictly between 1e-5 and 5e-4 are skipped.
    ///
    /// Afterwards the surface is cleaned (compact indices), has its edges
    /// disabled and carries no "vertex normal" vertex attribute.
    ///
    /// Every call writes, in the current working directory, a cost trace
    /// appended to "min_costs.csv" and a snapshot of the result,
    /// "modified_iter1.cv_tsf3d"; progress goes to Logger::log_debug.
    ///
    /// Returns true. Failures are exceptions (CorvaneException from the mesh
    /// library, std::bad_alloc), passed on unchanged; the surface then keeps
    /// the collapses applied so far, uncleaned. In particular, a vertex
    /// attribute "vertex normal" of another type than
    /// VariableAttribute<absl::optional<Vector<3>>> makes it throw before
    /// any change but the enabling of the edges.
    QUARN_QEM_PROXY_API bool simplify( TriangulatedSurface< 3 >& mesh );
} // namespace quarn
