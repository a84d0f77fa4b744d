#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <quarn/qem_proxy/simplify.hpp>

namespace quarn
{
    /// What one run of the tool did: printed as text or as one JSON line
    /// (and read back from that line by the batch).
    struct Summary
    {
        std::string input;
        index_t input_vertices{ 0 };
        index_t input_triangles{ 0 };
        /// Vertices joined at import: same position, same values.
        index_t welded_vertices{ 0 };
        index_t output_vertices{ 0 };
        index_t output_triangles{ 0 };
        double simplify_seconds{ 0 };
        /// The error reached, relative to the diagonal; not finite when
        /// unknown (written as null).
        double max_error{ 0 };
        std::string stopped_by;
        /// The fewest triangles the topology allows, when the target lay
        /// below it (0: not so; written as null).
        index_t fewest_triangles{ 0 };
        /// Empty, or one line for the user: the result may have lost the
        /// shape.
        std::string warning;
        double total_seconds{ 0 };
        long peak_rss_bytes{ 0 };
        std::string output;
        /// What the input's reader left out (glTF: TANGENT, morph
        /// targets...); listed with dropped_attributes in JSON.
        std::vector< std::string > not_read;
        /// Attributes of the result that the output's format does not hold.
        std::vector< std::string > dropped_attributes;
        std::string trace;
        std::string snapshot;
        std::string viewable;
        /// Why the diagnostic files asked for were not written (or only
        /// one of them), empty when they were.
        std::string diagnostics_error;
    };

    /// The summary's JSON object, members in a fixed order; empty strings
    /// are null.
    nlohmann::ordered_json to_json( const Summary& summary );

    /// The summary of a JSON object to_json() made. Throws
    /// nlohmann::json::exception when a member is missing or of another
    /// type.
    Summary summary_from_json( const nlohmann::ordered_json& json );
} // namespace quarn
