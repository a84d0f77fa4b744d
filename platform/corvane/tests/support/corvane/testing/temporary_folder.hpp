#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace quarn
{
    namespace test
    {
        /// A fresh folder under the system's temporary folder, removed with
        /// its content when this object goes. With enter, it is also the
        /// working directory meanwhile (for code that writes relative paths).
        class TemporaryFolder
        {
        public:
            explicit TemporaryFolder( bool enter = false )
            {
                std::string pattern =
                    ( std::filesystem::temp_directory_path() / "quarn-XXXXXX" )
                        .string();
                if( ::mkdtemp( &pattern[0] ) == nullptr )
                {
                    throw std::runtime_error(
                        "cannot create a temporary folder: " + pattern );
                }
                path_ = pattern;
                if( enter )
                {
                    previous_ = std::filesystem::current_path();
                    std::filesystem::current_path( path_ );
                }
            }
            ~TemporaryFolder()
            {
                std::error_code ignored;
                if( !previous_.empty() )
                {
                    std::filesystem::current_path( previous_, ignored );
                }
                std::filesystem::remove_all( path_, ignored );
            }
            TemporaryFolder( const TemporaryFolder& ) = delete;
            TemporaryFolder& operator=( const TemporaryFolder& ) = delete;

            const std::filesystem::path& path() const
            {
                return path_;
            }

        private:
            std::filesystem::path path_;
            std::filesystem::path previous_;
        };
    } // namespace test
} // namespace quarn
