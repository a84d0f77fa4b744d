#pragma once

#include <functional>
#include <stdexcept>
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
    /// Afterwards the surface is cleaned (compact indices) and has its edges
    /// disabled; its attributes keep the values of the vertices and
    /// triangles that remain. The normals the simplifier keeps per vertex
    /// while it works live in an attribute of its own, under a name no
    /// attribute of the surface has, deleted before it returns (or fails):
    /// an attribute of the caller's, whatever its name, is never reused.
    ///
    /// A surface whose size (largest extent of its bounding box) lies
    /// outside [2^-20, 2^20] is simplified scaled by a power of two to a
    /// size in [1, 2), then scaled back (both exact), so that it simplifies
    /// as at scale 1; the costs in the trace are then those of the scaled
    /// surface, and a progress callback sees the scaled points.
    ///
    /// Every call writes, in the current working directory, a cost trace
    /// appended to "min_costs.csv" and a snapshot of the result,
    /// "modified_iter1.cv_tsf3d"; progress goes to Logger::log_debug.
    ///
    /// Returns true. Failures are exceptions (CorvaneException from the mesh
    /// library, std::bad_alloc), passed on unchanged; the surface then keeps
    /// the collapses applied so far, uncleaned, at its own scale.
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

    /// Where the vertex that remains after a collapse goes.
    enum class Placement
    {
        /// Where the merged quadric is smallest: its minimiser when well
        /// conditioned, otherwise the best point on the edge (a border
        /// vertex only along its border). Vertex attributes follow the
        /// point: interpolated along the collapsed edge (floating-point
        /// values linearly, "normal" renormalised; other types from the
        /// nearer end).
        optimal,
        /// On one end of the edge: every vertex of the result is a vertex
        /// of the input, with its position and attribute values exact.
        endpoint
    };
    /// "optimal" or "endpoint".
    QUARN_QEM_PROXY_API const char* to_string( Placement placement );

    struct SimplifyOptions
    {
        /// Stop once the surface has at most this many triangles (at least
        /// 1). The topology is always kept, so a surface may stop above its
        /// target (a closed one never goes below four triangles).
        absl::optional< index_t > target_triangles;

        /// The same target as a fraction of the input's triangles, in
        /// (0, 1]: round(ratio * triangles), at least 1. Not with
        /// target_triangles.
        absl::optional< double > ratio;

        /// The largest error, relative to the bounding-box diagonal: no
        /// collapse may bring a vertex's accumulated quadric error (the sum
        /// of its squared distances to the planes of the input triangles it
        /// gathered, area-weighted) above this value squared. Must be
        /// finite and above 0.
        ///
        /// With a target or a bound (or both) and the optimal placement,
        /// collapses go in order of their quadric error, cheapest first,
        /// each placed where its error is smallest, until the target is
        /// reached or the next one would pass max_error (a hard cap; no cap
        /// without it). Borders slide along themselves (unless
        /// lock_borders) and long sharp creases carry extra planes; a
        /// remaining triangle may turn by 30 degrees (15 at a crease while
        /// the error is below 1% of the diagonal), and no collapse may fold
        /// a triangle onto its neighbours.
        ///
        /// With the endpoint placement, in passes under a bound that starts
        /// at 5e-4 and grows by 19% per pass, every edge ranked again each
        /// time, shortest edge first, up to max_error or until the target
        /// is reached; once the bound passes 1% of the diagonal the normal
        /// may turn by 45 degrees instead of 15, with folds refused.
        ///
        /// Without a target or a bound, either placement: one pass under the
        /// default bound (0.005), as simplify(mesh).
        absl::optional< double > max_error;

        Placement placement{ Placement::optimal };

        /// Keep every border vertex where it is (as for meshes cut into
        /// tiles that must still fit together). Otherwise borders move along
        /// themselves with the optimal placement; vertices on two borders
        /// at the same position (texture seams, cracks) never move.
        bool lock_borders{ false };

        /// Write the cost trace and the snapshot. The trace block of a call
        /// is appended in one write under a lock, so calls running at the
        /// same time never interleave their rows; the snapshot is written to
        /// a temporary file and renamed, so it is always whole (the last
        /// call to finish wins). A file that cannot be written is no
        /// failure of the call: SimplifyResult::diagnostics_error says why.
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
        /// The error the result reached, relative to the bounding-box
        /// diagonal: the largest over its vertices of the square root of
        /// the vertex's quadric at its position (its area-weighted distance
        /// to the planes of the input triangles it gathered). Finite; 0
        /// when nothing was collapsed.
        double max_error{ 0 };
        SimplifyStop stopped_by{ SimplifyStop::nothing_left };
        /// When a target was asked (optimal placement) below the fewest
        /// triangles the surface's topology allows (a tetrahedron per closed
        /// piece, a triangle per piece with a border, more for border loops
        /// and genus): that lower bound, why the target could not be reached.
        /// 0 otherwise.
        index_t fewest_triangles{ 0 };
        /// The cost trace of the call: the header line and the rows that
        /// the diagnostics append to the trace file (append_cost_trace()
        /// writes it later, for callers that write their own outputs first).
        std::string cost_trace;
        /// With diagnostics: why a diagnostic file could not be written
        /// (each file's failure, "; " between them), empty when both were.
        std::string diagnostics_error;
    };

    /// Appends a cost trace block to the file at `path` (created when
    /// missing) in one write under a lock, whole or not at all. The trace is
    /// the simplifier's own file: a symbolic link, a folder or anything but
    /// a regular file at `path` is not written through. Throws
    /// std::system_error naming the file and why ("it is a symbolic link",
    /// "it is a folder", "not a regular file", the system's reason) when it
    /// cannot.
    QUARN_QEM_PROXY_API void append_cost_trace(
        const std::string& path, const std::string& block );

    /// Results farther than this from their input (relative to the
    /// diagonal) deserve a warning to the user: the shape may be lost.
    constexpr double far_result_error = 0.05;

    /// An option that simplify() refuses. what() says it in the library's
    /// words; option() names the field ("target_triangles", "ratio" or
    /// "max_error") and problem() the rule it breaks, with the value given,
    /// for callers that name the field their own way (a command-line flag,
    /// a keyword argument): "ratio" and "must be above 0 and at most 1 (got
    /// 2)".
    class QUARN_QEM_PROXY_API InvalidSimplifyOption : public std::invalid_argument
    {
    public:
        InvalidSimplifyOption(
            const std::string& message, std::string option, std::string problem );
        ~InvalidSimplifyOption() override;

        const std::string& option() const
        {
            return option_;
        }
        const std::string& problem() const
        {
            return problem_;
        }

    private:
        std::string option_;
        std::string problem_;
    };

    /// Throws InvalidSimplifyOption for a max_error that is not finite and
    /// above 0, a target below 1, a ratio outside (0, 1] or both a target
    /// and a ratio: the checks simplify(mesh, options) makes first, for
    /// callers that want them before they read a surface.
    QUARN_QEM_PROXY_API void check_simplify_options( const SimplifyOptions& options );

    /// The triangle count that simplify(mesh, options) aims at on a surface
    /// of `triangles`: target_triangles, or round(ratio * triangles) (halves
    /// away from zero) and at least 1; none without either. The options
    /// must pass check_simplify_options().
    QUARN_QEM_PROXY_API absl::optional< index_t > target_triangles_for(
        const SimplifyOptions& options, index_t triangles );

    /// simplify() with a target size, an error bound, a placement, optional
    /// diagnostic files and a progress callback. With default options it
    /// gives the same surface as simplify(mesh). Throws
    /// InvalidSimplifyOption (a std::invalid_argument), before any change,
    /// as check_simplify_options() does; otherwise fails as simplify(mesh)
    /// does.
    QUARN_QEM_PROXY_API SimplifyResult simplify(
        TriangulatedSurface< 3 >& mesh, const SimplifyOptions& options );
} // namespace quarn
