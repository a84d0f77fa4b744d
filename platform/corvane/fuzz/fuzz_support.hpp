#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace quarn
{
    namespace fuzz
    {
        /// Reports a finding to libFuzzer: the input that got here is kept.
        [[noreturn]] inline void finding( const std::string& what )
        {
            std::fprintf( stderr, "finding: %s\n", what.c_str() );
            std::abort();
        }

        /// A fresh folder of this process named from `prefix`, on a memory
        /// file system where there is one (for speed); removed at exit.
        inline std::filesystem::path make_work_folder( const std::string& prefix )
        {
            namespace fs = std::filesystem;
            std::error_code error;
            const fs::path base = fs::is_directory( "/dev/shm", error )
                                      ? fs::path{ "/dev/shm" }
                                      : fs::temp_directory_path();
            std::string pattern = ( base / ( prefix + "-XXXXXX" ) ).string();
            if( ::mkdtemp( &pattern[0] ) == nullptr )
            {
                finding( "cannot create the work folder" );
            }
            static struct Removal
            {
                fs::path folder;
                ~Removal()
                {
                    std::error_code ignored;
                    fs::remove_all( folder, ignored );
                }
            } removal;
            removal.folder = pattern;
            return fs::path{ pattern };
        }
    } // namespace fuzz
} // namespace quarn
