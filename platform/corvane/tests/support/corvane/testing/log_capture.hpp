/*
 * Records log lines for a test by registering a sink in the static Logger. The constructor adjusts
 * the shared level and console before adding the sink, and the destructor removes the sink first
 * and then changes that state back.
 */
#pragma once

#include <string>
#include <vector>

#include <corvane/basic/logger.hpp>

namespace quarn
{
    namespace test
    {
        /// Collects the lines logged at one level while alive, with the
        /// logger lowered to that level if needed and the console quiet.
        class LogCapture
        {
        public:
            explicit LogCapture( Logger::Level level )
                : previous_level_( Logger::level() )
            {
                if( level < previous_level_ )
                {
                    Logger::set_level( level );
                }
                Logger::set_console( false );
                id_ = Logger::add_sink(
                    [this, level]( Logger::Level line_level,
                        absl::string_view line ) {
                        // The match is exact: a capture at one level does not collect lines of a
                        // more severe level.
                        if( line_level == level )
                        {
                            lines_.emplace_back( line );
                        }
                    } );
            }
            ~LogCapture()
            {
                Logger::remove_sink( id_ );
                Logger::set_console( true );
                Logger::set_level( previous_level_ );
            }
            // The sink holds this object's address and id_ names one registration, so a copy would
            // remove the same sink a second time.
            LogCapture( const LogCapture& ) = delete;
            LogCapture& operator=( const LogCapture& ) = delete;

            const std::vector< std::string >& lines() const
            {
                return lines_;
            }

        private:
            Logger::Level previous_level_;
            std::vector< std::string > lines_;
            int id_{ -1 };
        };
    } // namespace test
} // namespace quarn
