#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>

#include "progress_report.hpp"

namespace
{
    using quarn::ProgressReport;
    using Clock = ProgressReport::Clock;

    /// What the report writes on standard error for `updates` counts, one
    /// every `step` from the start, ending at `end` triangles.
    std::string shown( ProgressReport& report,
        Clock::time_point start,
        int updates,
        std::chrono::milliseconds step,
        quarn::index_t from,
        quarn::index_t to )
    {
        std::ostringstream captured;
        auto* previous = std::cerr.rdbuf( captured.rdbuf() );
        for( int i = 1; i <= updates; i++ )
        {
            report.update( from - static_cast< quarn::index_t >(
                                      static_cast< double >( from - to ) * i / updates ),
                start + i * step );
        }
        report.finish( to, start + updates * step );
        std::cerr.rdbuf( previous );
        return captured.str();
    }

    TEST( ProgressReport, PlainLinesAtEachTenthOrEveryFewSeconds )
    {
        const auto start = Clock::now();
        ProgressReport quick( 100000, 1000, false, start );
        // A thousand updates in two seconds: the first, one per tenth of the
        // way, the end.
        const auto lines = shown( quick, start, 1000, std::chrono::milliseconds( 2 ), 100000, 1000 );
        EXPECT_EQ( std::count( lines.begin(), lines.end(), '\n' ), 12 ) << lines;
        EXPECT_EQ( lines.find( '\r' ), std::string::npos );
        EXPECT_NE( lines.find( "simplifying: 50% of the way to 1000 triangles, about 1.0 s left\n" ),
            std::string::npos )
            << lines;
        EXPECT_NE( lines.find( "simplified: 1000 triangles in 2.0 s\n" ), std::string::npos );

        // No target, a minute: one line every five seconds.
        ProgressReport slow( 100000, std::nullopt, false, start );
        const auto some = shown( slow, start, 600, std::chrono::milliseconds( 100 ), 100000, 1000 );
        EXPECT_EQ( std::count( some.begin(), some.end(), '\n' ), 13 ) << some;
        EXPECT_NE( some.find( "simplifying: 50335 triangles, 30 s so far\n" ), std::string::npos )
            << some;
    }

    TEST( ProgressReport, OneLineRewrittenOnATerminal )
    {
        const auto start = Clock::now();
        ProgressReport report( 100000, 1000, true, start );
        const auto text = shown( report, start, 1000, std::chrono::milliseconds( 2 ), 100000, 1000 );
        EXPECT_EQ( std::count( text.begin(), text.end(), '\n' ), 1 );
        // At most ten rewrites a second.
        EXPECT_LE( std::count( text.begin(), text.end(), '\r' ), 22 );
        const std::string end = "\rsimplified: 1000 triangles in 2.0 s\x1b[K\n";
        EXPECT_EQ( text.substr( text.size() - std::min( text.size(), end.size() ) ), end );
    }
} // namespace
