#pragma once

#include <functional>
#include <string>

#include <absl/types/optional.h>

#include <corvane/mesh/surface_mesh.hpp>

#include <quarn/qem_proxy/export.hpp>

namespace quarn
{
    /// Simplifies the surface in place by repeated edge collapse, shortest
    /// edge first, until no collapse is left that the cost band and the
    /// surface modifier's validity test allow. Each collapse merges the two
    /// vertices onto the endpoint whose normal turns least; collapses whose
    /// normal-deviation cost lies strictly between 1e-5 and 5e-4 are skipped.
    /// The validity test keeps the topology, refuses folds and slivers, and
    /// bounds the accumulated error at 0.5% of the bounding-box diagonal.
    ///
    /// Afterwards the surface is cleaned (compact indices), has its edges
    /// disabled and carries no "vertex normal" vertex attribute; its other
    /// attributes keep the values of the vertices and triangles that remain.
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

    /// The names of the two files simplify() writes.
    QUARN_QEM_PROXY_API extern const char* const trace_file_name;
    QUARN_QEM_PROXY_API extern const char* const snapshot_file_name;

    /// Why a simplification stopped.
    enum class SimplifyStop
    {
        /// The surface has at most the target's triangles.
        target_reached,
        /// Collapses remain that the local rules allow, but each would move
        /// the surface further than the error bound.
        bound_reached,
        /// No collapse is left that the rules allow.
        nothing_left,
        /// The progress callback asked to stop, or threw.
        cancelled
    };
    /// "target_reached", "bound_reached", "nothing_left" or "cancelled".
    QUARN_QEM_PROXY_API const char* to_string( SimplifyStop stop );

    struct SimplifyOptions
    {
        /// Stop once the surface has at most this many triangles. The
        /// topology is always kept, so a surface may stop above its target
        /// (a closed one never goes below four triangles).
        absl::optional< index_t > target_triangles;

        /// The largest error, relative to the bounding-box diagonal: no
        /// collapse may bring a vertex's accumulated quadric error (the sum
        /// of its squared distances to the planes of the input triangles it
        /// gathered, area-weighted) above this value squared. Must be
        /// finite and above 0.
        ///
        /// With a target or a bound (or both), the simplification runs in
        /// passes under a bound that starts at 5e-4 and grows by 19% per
        /// pass, every edge ranked again each time, up to max_error (no
        /// limit without it) or until the target is reached: the flattest
        /// regions go first, and within a bound it reduces 10-35% further
        /// than one pass would. The cost band is not applied, and once the
        /// bound passes 1% of the diagonal the normal may turn by 45 degrees
        /// instead of 15, with folds onto neighbouring triangles refused.
        /// Without either, one pass under the default bound (0.005), as
        /// simplify(mesh).
        absl::optional< double > max_error;

        /// Write the cost trace and the snapshot. The trace block of a call
        /// is appended in one write under a lock, so calls running at the
        /// same time never interleave their rows; the snapshot is written to
        /// a temporary file and renamed, so it is always whole (the last
        /// call to finish wins).
        bool diagnostics{ true };

        /// Folder of the two files; empty: the current working directory.
        std::string diagnostics_directory;

        /// Called with the current triangle count each time it passes
        /// below a multiple of 10000, on the calling thread. Returning
        /// false stops the simplification there, as a normal end
        /// (stopped_by is cancelled). An exception thrown from it stops it
        /// too: the surface is cleaned and stripped as after a normal end,
        /// no diagnostic file is written, and the exception passes on.
        std::function< bool( index_t triangles ) > progress;
    };

    struct SimplifyResult
    {
        index_t triangles_before{ 0 };
        index_t triangles_after{ 0 };
        /// The error bound in force at the end, relative to the diagonal.
        double max_error{ 0 };
        SimplifyStop stopped_by{ SimplifyStop::nothing_left };
    };

    /// simplify() with a target size, an error bound, optional diagnostic
    /// files and a progress callback. With default options it gives the
    /// same surface as simplify(mesh). Throws std::invalid_argument for a
    /// max_error that is not finite and above 0; otherwise fails as
    /// simplify(mesh) does.
    QUARN_QEM_PROXY_API SimplifyResult simplify(
        TriangulatedSurface< 3 >& mesh, const SimplifyOptions& options );
} // namespace quarn
