/*
 * Turns a Summary into a JSON object with a fixed member order and back again. Values that say
 * "nothing" or "unknown" travel as null: an empty optional string, a number that is not finite,
 * and a fewest_triangles of 0. Reading undoes this, though an infinity comes back as NaN and
 * not_read comes back merged into dropped_attributes. Writing the summary that was read gives the
 * same JSON again. A member added to one function has to be added to the other under the same key.
 */
#include "summary.hpp"

#include <limits>

#include "json_line.hpp"

namespace quarn
{
    namespace
    {
        using Json = nlohmann::ordered_json;

        Json string_or_null( const std::string& text )
        {
            return text.empty() ? Json() : Json( text );
        }

        std::string string_of( const Json& json, const char* key )
        {
            // at() throws when the key is missing. Null is tested first, because get() of a string
            // would throw on it.
            const auto& value = json.at( key );
            return value.is_null() ? std::string{} : value.get< std::string >();
        }
    } // namespace

    Json to_json( const Summary& s )
    {
        // What the reader left out comes first, then what the output format cannot hold: "TANGENT"
        // and "normal" give ["TANGENT", "normal"].
        auto dropped = s.not_read;
        dropped.insert( dropped.end(), s.dropped_attributes.begin(),
            s.dropped_attributes.end() );
        // The ordered JSON type keeps members in the order listed here, so moving a line changes
        // the written text. The input and stopped_by are written as they are, even when empty, and
        // are read back without a null test.
        return Json{ { "input", s.input },
            { "input_vertices", s.input_vertices },
            { "input_triangles", s.input_triangles },
            { "welded_vertices", s.welded_vertices },
            { "output_vertices", s.output_vertices },
            { "output_triangles", s.output_triangles },
            { "simplify_seconds", finite_or_null( s.simplify_seconds ) },
            { "max_error", finite_or_null( s.max_error ) },
            { "stopped_by", s.stopped_by },
            { "fewest_triangles",
                s.fewest_triangles > 0 ? Json( s.fewest_triangles ) : Json( nullptr ) },
            { "warning", string_or_null( s.warning ) },
            { "total_seconds", finite_or_null( s.total_seconds ) },
            { "peak_rss_bytes", s.peak_rss_bytes },
            { "output", string_or_null( s.output ) },
            { "dropped_attributes", dropped },
            { "trace", string_or_null( s.trace ) },
            { "snapshot", string_or_null( s.snapshot ) },
            { "viewable", string_or_null( s.viewable ) },
            { "diagnostics_error", string_or_null( s.diagnostics_error ) } };
    }

    Summary summary_from_json( const Json& json )
    {
        // Null does not tell which non-finite value was written, so each one reads as NaN, which
        // finite_or_null() turns into null once more.
        constexpr double unknown = std::numeric_limits< double >::quiet_NaN();
        const auto number = [&]( const char* key ) {
            const auto& value = json.at( key );
            return value.is_null() ? unknown : value.get< double >();
        };
        Summary s;
        s.input = json.at( "input" ).get< std::string >();
        s.input_vertices = json.at( "input_vertices" ).get< index_t >();
        s.input_triangles = json.at( "input_triangles" ).get< index_t >();
        s.welded_vertices = json.at( "welded_vertices" ).get< index_t >();
        s.output_vertices = json.at( "output_vertices" ).get< index_t >();
        s.output_triangles = json.at( "output_triangles" ).get< index_t >();
        s.simplify_seconds = number( "simplify_seconds" );
        s.max_error = number( "max_error" );
        s.stopped_by = json.at( "stopped_by" ).get< std::string >();
        const auto& fewest = json.at( "fewest_triangles" );
        s.fewest_triangles = fewest.is_null() ? 0 : fewest.get< index_t >();
        s.warning = string_of( json, "warning" );
        s.total_seconds = number( "total_seconds" );
        s.peak_rss_bytes = json.at( "peak_rss_bytes" ).get< long >();
        s.output = string_of( json, "output" );
        // This holds the merged list; not_read stays empty, so a second to_json() does not list
        // its entries twice.
        s.dropped_attributes =
            json.at( "dropped_attributes" ).get< std::vector< std::string > >();
        s.trace = string_of( json, "trace" );
        s.snapshot = string_of( json, "snapshot" );
        s.viewable = string_of( json, "viewable" );
        s.diagnostics_error = string_of( json, "diagnostics_error" );
        return s;
    }
} // namespace quarn
