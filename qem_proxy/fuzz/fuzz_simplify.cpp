// Past the parsers: any mesh file that a reader accepts is simplified with
// options drawn from the input, written in every format and read back.
//
// Input: byte 0 picks the reader (OBJ, OFF, STL, PLY, native), byte 1 the
// options (bits 0-1: none, a target, a ratio or a bound; bit 2 endpoint
// placement; bit 3 locked borders; bit 4 welding; bit 5 scaling), byte 2
// the target, ratio or bound, byte 3 the scale (a power of two, signed
// exponent times 4); the rest is the file.
//
// Findings (abort): simplify() throwing on a surface a reader built, a
// result that fails its integrity check or breaks its own report (a target
// said reached and not, a non-finite error), a format refusing to write what
// it should hold, a written file that its reader refuses, counts that change
// on the way back (STL and single-precision PLY may only lose vertices that
// single precision joins), positions that change where the format keeps
// them exactly, and attributes the export did not report dropped that do
// not come back.

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz_support.hpp"

#include <corvane/basic/logger.hpp>
#include <corvane/io/surface_arrays.hpp>
#include <corvane/io/surface_export.hpp>
#include <corvane/io/surface_import.hpp>
#include <corvane/io/triangulated_surface_file.hpp>
#include <corvane/mesh/surface_mesh_builder.hpp>
#include <corvane/mesh/weld.hpp>

#include <quarn/qem_proxy/simplify.hpp>

namespace
{
    namespace fs = std::filesystem;
    using namespace quarn;

    using fuzz::finding;

    /// A folder of this process for the written files; on a memory file
    /// system where there is one, for speed.
    const fs::path& work_folder()
    {
        static const fs::path folder = [] {
            Logger::set_level( Logger::Level::OFF );
            return fuzz::make_work_folder( "quarn-fuzz-simplify" );
        }();
        return folder;
    }

    SurfaceArrays parse( std::uint8_t reader, absl::string_view content )
    {
        switch( reader % 5 )
        {
        case 0:
            return parse_obj( content, "fuzz.obj" );
        case 1:
            return parse_off( content, "fuzz.off" );
        case 2:
            return parse_stl( content, "fuzz.stl" );
        case 3:
            return parse_ply( content, "fuzz.ply" );
        default:
            return parse_triangulated_surface< 3 >( content, "fuzz.cv_tsf3d" );
        }
    }

    SimplifyOptions options_of( std::uint8_t choice, std::uint8_t value, index_t triangles )
    {
        SimplifyOptions options;
        options.diagnostics = false;
        switch( choice & 3 )
        {
        case 1:
            options.target_triangles = 1 + value % std::max< index_t >( triangles, 1 );
            break;
        case 2:
            options.ratio = ( value + 1 ) / 256.;
            break;
        case 3:
            options.max_error = std::ldexp( 1., -( value % 40 ) );
            break;
        default:
            break;
        }
        options.placement = ( choice & 4 ) ? Placement::endpoint : Placement::optimal;
        options.lock_borders = ( choice & 8 ) != 0;
        return options;
    }

    void scale( TriangulatedSurface< 3 >& surface, int exponent )
    {
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( surface );
        for( index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            auto p = surface.point( v );
            for( index_t i = 0; i < 3; i++ )
            {
                p.set_value( i, std::ldexp( p.value( i ), exponent ) );
            }
            if( !p.is_finite() )
            {
                return;
            }
            builder->set_point( v, p );
        }
    }

    /// The numeric attributes of a manager, by name, with their item
    /// counts.
    std::set< std::pair< std::string, index_t > > numeric_attributes(
        const AttributeManager& manager )
    {
        std::set< std::pair< std::string, index_t > > result;
        for( const auto& name : manager.attribute_names() )
        {
            const auto attribute = manager.find_attribute_base( name );
            if( attribute && attribute->is_genericable() )
            {
                result.emplace( name, attribute->nb_items() );
            }
        }
        return result;
    }

    index_t total_items( const std::set< std::pair< std::string, index_t > >& attributes )
    {
        index_t total = 0;
        for( const auto& attribute : attributes )
        {
            total += attribute.second;
        }
        return total;
    }

    /// Whether single precision holds the positions, and the normals and
    /// texture coordinates, which a single-precision PLY writes the same
    /// way (a text file may give them any size).
    bool single_precision_holds( const TriangulatedSurface< 3 >& surface )
    {
        for( index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            for( index_t i = 0; i < 3; i++ )
            {
                if( !( std::fabs( surface.point( v ).value( i ) ) <= FLT_MAX ) )
                {
                    return false;
                }
            }
        }
        const auto& manager = surface.vertex_attribute_manager();
        for( const auto name : { file_attribute::NORMAL, file_attribute::TEXCOORD } )
        {
            const auto attribute = manager.find_attribute_base( name );
            if( !attribute || !attribute->is_genericable() )
            {
                continue;
            }
            for( index_t v = 0; v < surface.nb_vertices(); v++ )
            {
                for( index_t i = 0; i < attribute->nb_items(); i++ )
                {
                    if( !( std::fabs( attribute->generic_item_value( v, i ) ) <= FLT_MAX ) )
                    {
                        return false;
                    }
                }
            }
        }
        return true;
    }

    /// Whether some triangle keeps three distinct corners in single
    /// precision (STL joins equal corners on reading).
    bool some_triangle_survives_floats( const TriangulatedSurface< 3 >& surface )
    {
        for( index_t t = 0; t < surface.nb_polygons(); t++ )
        {
            std::array< std::array< float, 3 >, 3 > corners;
            const auto v = surface.triangle_vertices( t );
            for( index_t c = 0; c < 3; c++ )
            {
                for( index_t i = 0; i < 3; i++ )
                {
                    corners[c][i] = static_cast< float >( surface.point( v[c] ).value( i ) );
                }
            }
            if( corners[0] != corners[1] && corners[1] != corners[2]
                && corners[0] != corners[2] )
            {
                return true;
            }
        }
        return false;
    }

    struct Format
    {
        const char* extension;
        SurfaceExportOptions options;
        /// Positions and counts come back exactly.
        bool exact;
    };

    void write_and_read_back( const TriangulatedSurface< 3 >& surface )
    {
        static const Format formats[] = { { ".obj", {}, true }, { ".off", {}, true },
            { ".stl", {}, false }, { ".ply", {}, true }, { ".ply", { true, false }, true },
            { ".ply", { false, true }, false }, { ".cv_tsf3d", {}, true },
            { ".gltf", {}, false }, { ".glb", {}, false } };
        const auto written = numeric_attributes( surface.vertex_attribute_manager() );
        const auto fits_float = single_precision_holds( surface );
        const auto stl_holds = fits_float && some_triangle_survives_floats( surface );
        for( const auto& format : formats )
        {
            const auto path = ( work_folder() / ( std::string{ "out" } + format.extension ) )
                                  .string();
            const auto dropped = attributes_dropped_by_export( surface, path );
            try
            {
                export_triangulated_surface( surface, path, format.options );
            }
            catch( const CorvaneException& error )
            {
                const bool stl = std::string{ format.extension } == ".stl";
                if( format.exact || ( stl ? stl_holds : fits_float ) )
                {
                    finding( std::string{ "writing " } + format.extension
                             + " failed: " + error.what() );
                }
                continue;
            }
            TriangulatedSurface< 3 > back;
            try
            {
                back = import_triangulated_surface( path );
            }
            catch( const CorvaneException& error )
            {
                finding( std::string{ "reading back " } + format.extension
                         + " failed: " + error.what() );
            }
            const std::string where = std::string{ " after " } + format.extension
                                      + ( format.options.ascii ? " (ascii)" : "" )
                                      + ( format.options.float_positions ? " (float)" : "" );
            if( back.check_integrity() != "" )
            {
                finding( "read-back surface broken" + where );
            }
            if( format.exact )
            {
                if( back.nb_vertices() != surface.nb_vertices()
                    || back.nb_polygons() != surface.nb_polygons() )
                {
                    finding( "counts changed" + where );
                }
                for( index_t v = 0; v < surface.nb_vertices(); v++ )
                {
                    if( !( back.point( v ) == surface.point( v ) ) )
                    {
                        finding( "position changed" + where );
                    }
                }
            }
            else if( back.nb_polygons() > surface.nb_polygons()
                     || back.nb_vertices() > surface.nb_vertices() )
            {
                finding( "counts grew" + where );
            }
            // Every attribute the export did not report dropped comes back,
            // under its name or, in PLY, as one property per item.
            std::set< std::string > gone( dropped.begin(), dropped.end() );
            index_t expected = 0;
            for( const auto& attribute : written )
            {
                if( gone.count( attribute.first ) )
                {
                    continue;
                }
                expected += attribute.second
                            - ( gone.count( attribute.first + " (alpha)" ) ? 1 : 0 );
            }
            const auto found = total_items(
                numeric_attributes( back.vertex_attribute_manager() ) );
            if( found != expected )
            {
                finding( "vertex attribute items " + std::to_string( found )
                         + " instead of " + std::to_string( expected ) + where );
            }
            if( std::string{ format.extension } == ".cv_tsf3d"
                && numeric_attributes( back.polygon_attribute_manager() )
                       != numeric_attributes( surface.polygon_attribute_manager() ) )
            {
                finding( "polygon attributes changed" + where );
            }
        }
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput( const std::uint8_t* data, std::size_t size )
{
    if( size < 4 )
    {
        return 0;
    }
    (void) work_folder();
    const absl::string_view content{ reinterpret_cast< const char* >( data + 4 ),
        size - 4 };
    TriangulatedSurface< 3 > surface;
    try
    {
        surface = build_triangulated_surface< 3 >( parse( data[0], content ) );
    }
    catch( const CorvaneException& )
    {
        return 0;
    }
    if( data[1] & 16 )
    {
        weld_identical_vertices( surface );
        // Every triangle had two corners at one point: the tool refuses
        // such an input, and no writer takes an empty surface.
        if( surface.nb_polygons() == 0 )
        {
            return 0;
        }
    }
    if( data[1] & 32 )
    {
        scale( surface, 4 * static_cast< std::int8_t >( data[3] ) );
    }
    const auto before = surface.nb_polygons();
    const auto options = options_of( data[1], data[2], before );
    SimplifyResult result;
    try
    {
        result = simplify( surface, options );
    }
    catch( const std::exception& error )
    {
        finding( std::string{ "simplify failed: " } + error.what() );
    }
    if( surface.check_integrity() != "" )
    {
        finding( "simplified surface broken: " + surface.check_integrity() );
    }
    if( result.triangles_before != before || result.triangles_after != surface.nb_polygons()
        || result.triangles_after > before || !std::isfinite( result.max_error )
        || result.max_error < 0 )
    {
        finding( "the result misreports the run" );
    }
    if( result.stopped_by == SimplifyStop::target_reached && options.target_triangles
        && result.triangles_after > *options.target_triangles )
    {
        finding( "target said reached and not" );
    }
    write_and_read_back( surface );
    return 0;
}
