/*
 * Closes the collection of a file's triangles: ending with none is an error, while merely having
 * lost some degenerate ones only logs a warning.
 */
#include "triangle_collector.hpp"

#include <corvane/basic/logger.hpp>

namespace quarn
{
    namespace detail
    {
        void TriangleCollector::finish(
            absl::string_view name, absl::string_view context )
        {
            if( arrays_.triangles.empty() )
            {
                // The dropped count tells an input without triangles from one whose triangles were
                // all degenerate.
                throw CorvaneException( context, " ", name, ": no triangles",
                    nb_dropped_ > 0 ? absl::StrCat( " (", nb_dropped_,
                        " degenerate triangles dropped)" )
                                    : "" );
            }
            if( nb_dropped_ > 0 )
            {
                Logger::log_warn( absl::StrCat( context, " ", name,
                    ": dropped ", nb_dropped_,
                    " degenerate triangles (repeated vertex)" ) );
            }
        }
    } // namespace detail
} // namespace quarn
