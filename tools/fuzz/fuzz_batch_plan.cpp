// The batch planner on fuzzed path lists, among files that exist: inputs,
// outputs and working folders of earlier runs, a symbolic and a hard link, a
// folder named like a mesh. Planning changes nothing on disk and either
// refuses (BatchPlanError) or returns a plan in which, checked here from the
// paths alone: each input has one entry; outputs lie in the output folder and
// working folders in the diagnostics folder, under the input's name, and
// never coincide; no file the batch writes is one of its inputs (through
// links too); no output is a working folder, the diagnostics folder or a
// folder above it. The arguments of each file's run end with its input.
//
// Input: byte 0 (bit 0: diagnostics; bits 1-3: the format, none or one of
// seven; bit 4: a diagnostics folder of its own), then lines: the output
// folder, the diagnostics folder (with bit 4), then up to 8 inputs.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <quarn/qem_proxy/simplify.hpp>

#include "../batch.hpp"

namespace
{
    namespace fs = std::filesystem;

    [[noreturn]] void finding( const std::string& what )
    {
        std::fprintf( stderr, "finding: %s\n", what.c_str() );
        std::abort();
    }

    void touch( const fs::path& path )
    {
        fs::create_directories( path.parent_path() );
        std::ofstream{ path } << "x";
    }

    /// A tree of files in a fresh folder, made the working directory.
    void enter_tree()
    {
        static const bool done = [] {
            std::error_code error;
            const fs::path base = fs::is_directory( "/dev/shm", error )
                                      ? fs::path{ "/dev/shm" }
                                      : fs::temp_directory_path();
            std::string pattern = ( base / "quarn-fuzz-plan-XXXXXX" ).string();
            if( ::mkdtemp( &pattern[0] ) == nullptr )
            {
                finding( "cannot create the work folder" );
            }
            const fs::path root{ pattern };
            std::atexit( [] {
                std::error_code ignored;
                fs::remove_all( fs::current_path(), ignored );
            } );
            touch( root / "in/x.off" );
            touch( root / "in/y.ply" );
            touch( root / "in/sub/x.obj" );
            touch( root / "out/x.off" );
            touch( root / "out/x/min_costs.csv" );
            touch( root / "out/m/modified_iter1.cv_tsf3d" );
            fs::create_directories( root / "dir.off" );
            fs::create_symlink( root / "in/x.off", root / "link.off" );
            fs::create_hard_link( root / "in/y.ply", root / "hard.ply" );
            fs::current_path( root );
            return true;
        }();
        (void) done;
    }

    /// The path with the links of its existing part resolved; as given
    /// (absolute) where that fails (a name too long...).
    std::string comparable( const fs::path& path )
    {
        std::error_code error;
        const auto canonical = fs::weakly_canonical( path, error );
        return ( error ? fs::absolute( path ) : canonical ).lexically_normal().string();
    }

    bool same_file( const fs::path& a, const fs::path& b )
    {
        std::error_code error;
        if( fs::exists( a, error ) && fs::exists( b, error ) )
        {
            return fs::equivalent( a, b, error );
        }
        return comparable( a ) == comparable( b );
    }

    void check_plan( const quarn::BatchOptions& options,
        const std::vector< quarn::BatchFile >& plan )
    {
        if( plan.size() != options.inputs.size() )
        {
            finding( "the plan does not have one entry per input" );
        }
        const auto folder = []( const std::string& given ) {
            auto path = fs::absolute( given ).lexically_normal();
            if( !path.has_filename() && path.has_relative_path() )
            {
                path = path.parent_path();  // "out/" is "out"
            }
            return path;
        };
        const auto root = folder( options.output_directory );
        const auto diagnostics_root = options.diagnostics_directory.empty()
                                          ? root
                                          : folder( options.diagnostics_directory );
        std::set< std::string > outputs;
        std::set< std::string > folders;
        for( const auto& file : plan )
        {
            const auto name = file.output.filename().string();
            if( name.empty() || name == "." || name == ".."
                || file.output.lexically_normal().parent_path() != root
                || file.directory.lexically_normal().parent_path() != diagnostics_root )
            {
                finding( "the output or the working folder of " + file.given
                         + " is not a name in the output folder: " + file.output.string() );
            }
            if( !outputs.insert( comparable( file.output ) ).second )
            {
                finding( "two inputs share the output " + file.output.string() );
            }
            if( options.diagnostics && !folders.insert( comparable( file.directory ) ).second )
            {
                finding( "two inputs share the working folder " + file.directory.string() );
            }
        }
        for( const auto& file : plan )
        {
            if( options.diagnostics && folders.count( comparable( file.output ) ) )
            {
                finding( "the output " + file.output.string() + " is a working folder" );
            }
            if( options.diagnostics && !options.diagnostics_directory.empty() )
            {
                const auto output = comparable( file.output );
                const auto inside = comparable( diagnostics_root ) + "/";
                if( inside.compare( 0, output.size() + 1, output + "/" ) == 0 )
                {
                    finding( "the output " + file.output.string()
                             + " is the diagnostics folder or above it" );
                }
            }
            const auto arguments = quarn::batch_run_arguments( file, options );
            if( arguments.size() < 2 || arguments[arguments.size() - 2] != "--"
                || arguments.back() != file.input.string() )
            {
                finding( "the run of " + file.given + " does not end with its input" );
            }
            for( const auto& other : plan )
            {
                std::vector< fs::path > written{ other.output };
                if( options.diagnostics )
                {
                    written.push_back( other.directory / quarn::trace_file_name );
                    written.push_back( other.directory / quarn::snapshot_file_name );
                }
                for( const auto& path : written )
                {
                    if( same_file( file.input, path ) )
                    {
                        finding( "the input " + file.given + " is written over: "
                                 + path.string() );
                    }
                }
            }
        }
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput( const std::uint8_t* data, std::size_t size )
{
    if( size < 1 )
    {
        return 0;
    }
    enter_tree();
    static const char* const formats[] = { "", "obj", "off", "stl", "ply", "cv_tsf3d",
        "gltf", "glb" };
    quarn::BatchOptions options;
    options.diagnostics = ( data[0] & 1 ) != 0;
    options.format = formats[( data[0] >> 1 ) % 8];
    const bool own_diagnostics_folder = ( data[0] & 16 ) != 0;
    std::vector< std::string > lines{ "" };
    for( std::size_t i = 1; i < size; i++ )
    {
        const char c = static_cast< char >( data[i] );
        if( c == '\n' )
        {
            lines.emplace_back();
        }
        else if( c != '\0' )
        {
            lines.back() += c;
        }
    }
    const std::size_t first_input = own_diagnostics_folder ? 2 : 1;
    if( lines.size() < first_input + 1 || lines.size() > first_input + 8
        || lines[0].empty() )
    {
        return 0;
    }
    options.output_directory = lines[0];
    if( own_diagnostics_folder )
    {
        if( lines[1].empty() )
        {
            return 0;
        }
        options.diagnostics_directory = lines[1];
    }
    for( std::size_t i = first_input; i < lines.size(); i++ )
    {
        if( lines[i].empty() )
        {
            return 0;
        }
        options.inputs.push_back( lines[i] );
    }
    std::vector< quarn::BatchFile > plan;
    try
    {
        plan = quarn::plan_batch( options );
    }
    catch( const quarn::BatchPlanError& )
    {
        return 0;
    }
    check_plan( options, plan );
    return 0;
}
