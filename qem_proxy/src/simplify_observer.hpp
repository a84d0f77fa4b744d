#pragma once

#include <exception>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <corvane/mesh/surface_mesh.hpp>

#include <quarn/qem_proxy/simplify.hpp>

namespace quarn
{
    /// What the collapse loops tell the outputs they feed: the cost trace,
    /// the progress callback and the snapshot. Called once per collapse at
    /// most, never per candidate.
    class SimplifyObserver
    {
    public:
        virtual ~SimplifyObserver() = default;

        /// A collapse was applied: the loop's running triangle count after
        /// it, and its cost.
        virtual void collapsed( index_t triangles, double cost ) = 0;
        /// The surface's triangle count went below a multiple of the
        /// progress step. False stops the loop there.
        virtual bool progressed( index_t triangles ) = 0;
        /// The collapses are over: the running count, and the cost of the
        /// last candidate taken from the queue.
        virtual void stopped( index_t triangles, double last_cost ) = 0;
        /// The surface is clean and back at its own scale.
        virtual void finished( const TriangulatedSurface< 3 >& mesh ) = 0;
    };

    /// Triangle counts are reported every this many.
    constexpr index_t PROGRESS_STEP = 10000;

    /// When the cost trace gets a row.
    enum class TraceRows
    {
        /// The shortest-edge loop: when its nominal count (two triangles per
        /// collapse) is a multiple of the step, with a debug log line.
        at_multiples,
        /// The error-ordered run: when the count goes below a multiple of
        /// the step.
        on_crossing
    };

    /// The rows of the cost trace, written to a stream: the header, one per
    /// step, and the last one.
    class CostTraceRows : public SimplifyObserver
    {
    public:
        void collapsed( index_t triangles, double cost ) override;
        void stopped( index_t triangles, double last_cost ) override;

    protected:
        CostTraceRows( std::ostream& out, TraceRows rows, index_t triangles );

    private:
        std::ostream& out_;
        TraceRows rows_;
        index_t previous_;
    };

    /// The plain entry's outputs: the trace appended to the file in the
    /// working directory as it goes (a failure to write it is silent), the
    /// snapshot saved there at the end (its failure passes on).
    class PlainOutputs final : public CostTraceRows
    {
    public:
        explicit PlainOutputs( index_t triangles );

        bool progressed( index_t ) override
        {
            return true;
        }
        void stopped( index_t triangles, double last_cost ) override;
        void finished( const TriangulatedSurface< 3 >& mesh ) override;

    private:
        std::ofstream file_;
    };

    /// The options entry's outputs: the trace kept for the result, the
    /// caller's progress callback, and the diagnostic files at the end when
    /// asked for. An exception from the callback stops the loop and is
    /// thrown again by finished(), before any file is written.
    class OptionsOutputs final : public CostTraceRows
    {
    public:
        OptionsOutputs( const SimplifyOptions& options, TraceRows rows, index_t triangles );

        bool progressed( index_t triangles ) override;
        void finished( const TriangulatedSurface< 3 >& mesh ) override;

        std::string cost_trace() const
        {
            return text_.str();
        }
        /// Why a diagnostic file could not be written (empty: both were).
        const std::string& diagnostics_error() const
        {
            return diagnostics_error_;
        }

    private:
        std::ostringstream text_;
        const SimplifyOptions& options_;
        std::exception_ptr failure_;
        std::string diagnostics_error_;
    };
} // namespace quarn
