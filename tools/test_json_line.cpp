#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json_line.hpp"
#include "summary.hpp"

namespace
{
    using Json = nlohmann::ordered_json;
    using quarn::json_line;
    using quarn::parse_json_line;

    TEST( JsonLine, KeepsEveryByteOfAStringThroughALine )
    {
        struct Case
        {
            const char* name;
            std::string text;
            /// What the string is written as, quotes included.
            std::string written;
        };
        const std::vector< Case > cases{
            { "plain", "a/b c.off", R"("a/b c.off")" },
            { "UTF-8 kept as it is", "d\xc3\xa9j\xc3\xa0 \xf0\x9f\x98\x80",
              "\"d\xc3\xa9j\xc3\xa0 \xf0\x9f\x98\x80\"" },
            { "a byte that is no UTF-8", "a\xff.off", R"("a\udcff.off")" },
            { "a surrogate written as UTF-8", "\xed\xa0\x80",
              R"("\udced\udca0\udc80")" },
            { "a sequence cut short", "\xe2\x82" "A", R"("\udce2\udc82A")" },
            { "overlong", "\xc0\xaf", R"("\udcc0\udcaf")" },
            { "control characters", std::string( "\x01\x02\n", 3 ),
              R"("\u0001\u0002\n")" },
            { "escape-like text", R"(\u0001 \udc80 "q")",
              R"("\\u0001 \\udc80 \"q\"")" },
        };
        for( const auto& c : cases )
        {
            SCOPED_TRACE( c.name );
            const auto line = json_line( c.text );
            EXPECT_EQ( line, c.written );
            EXPECT_EQ( parse_json_line( line ).get< std::string >(), c.text );
            // Keys too, inside an object.
            const Json object{ { c.text, { c.text } } };
            EXPECT_EQ( parse_json_line( json_line( object ) ), object );
        }
    }

    TEST( JsonLine, ReadsSurrogatePairsAndRefusesWhatIsNotJson )
    {
        // The two halves join to one character: 0x10000 + (0x3d << 10) + 0x200 is U+1F600, four
        // bytes in UTF-8.
        EXPECT_EQ( parse_json_line( R"("\ud83d\ude00")" ).get< std::string >(),
            "\xf0\x9f\x98\x80" );
        for( const auto* bad :
            { "", "{\"a\": 1", "{\"a\": inf}", "\"\\udc00\"", "\"\\u01zz\"", "\"\\udc8\"" } )
        {
            SCOPED_TRACE( bad );
            EXPECT_THROW( parse_json_line( bad ), nlohmann::json::exception );
        }
    }

    TEST( JsonLine, WritesOneLineWithSpacesAndNoNonFiniteNumber )
    {
        const Json value{ { "a", 1 },
            { "b", { 0.5, "x" } },
            { "c", quarn::finite_or_null( std::numeric_limits< double >::infinity() ) },
            { "d", quarn::finite_or_null( std::nan( "" ) ) },
            { "e", "x, y: z" } };
        // Spaces follow the commas and colons between values, while those inside the string "x, y:
        // z" stay untouched.
        EXPECT_EQ( json_line( value ),
            R"({"a": 1, "b": [0.5, "x"], "c": null, "d": null, "e": "x, y: z"})" );
    }

    TEST( Summary, ReadsBackWhatItWrites )
    {
        quarn::Summary summary;
        summary.input = "/in/\xfe.off";
        summary.input_triangles = 12;
        summary.output_triangles = 4;
        summary.max_error = std::numeric_limits< double >::infinity();
        summary.stopped_by = "target_reached";
        summary.dropped_attributes = { "normal", "color" };
        summary.trace = "/out/min_costs.csv";
        const auto line = json_line( quarn::to_json( summary ) );
        EXPECT_NE( line.find( R"("max_error": null)" ), std::string::npos ) << line;
        EXPECT_NE( line.find( R"("warning": null)" ), std::string::npos ) << line;
        EXPECT_NE( line.find( R"("fewest_triangles": null)" ), std::string::npos ) << line;
        const auto back = quarn::summary_from_json( parse_json_line( line ) );
        EXPECT_EQ( back.input, summary.input );
        EXPECT_EQ( back.output_triangles, 4u );
        // The infinity was written as null and comes back as NaN, which equals nothing, itself
        // included, so EXPECT_EQ could not be used.
        EXPECT_TRUE( std::isnan( back.max_error ) );
        EXPECT_EQ( back.dropped_attributes, summary.dropped_attributes );
        EXPECT_EQ( back.trace, summary.trace );
        EXPECT_TRUE( back.output.empty() );
        // Text is compared, not fields: infinity and NaN differ as values but both are written as
        // null.
        EXPECT_EQ( json_line( quarn::to_json( back ) ), line );
        summary.fewest_triangles = 54;
        EXPECT_EQ( quarn::summary_from_json( quarn::to_json( summary ) ).fewest_triangles, 54u );
        // A line that is valid JSON but lacks members must throw and not give a half-filled
        // summary.
        EXPECT_THROW( quarn::summary_from_json( parse_json_line( R"({"input": "x"})" ) ),
            nlohmann::json::exception );
    }
} // namespace
