// Names and paths through the viewable writers: attribute names, model
// component names and the prefix are any bytes (XML markup, bytes that are
// not UTF-8, control characters, NUL, very long names). Each call must either
// throw CorvaneException or write files that are well-formed XML (checked by
// expat) whose arrays and datasets carry every name that XML can hold as it
// is, and whose multiblock references name existing files.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <expat.h>
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.hpp"

#include <corvane/basic/logger.hpp>
#include <corvane/geometry/point.hpp>
#include <corvane/mesh/edged_curve.hpp>
#include <corvane/mesh/point_set.hpp>
#include <corvane/mesh/regular_grid.hpp>
#include <corvane/mesh/surface_mesh_builder.hpp>
#include <corvane/mesh/tetrahedral_solid.hpp>
#include <corvane/model/brep.hpp>
#include <corvane/model/section.hpp>
#include <quarn/conversion/save_viewable.hpp>

namespace
{
    namespace fs = std::filesystem;
    using namespace quarn;

    // Upper bound for each fuzzed string, names and the prefix alike. A string can also come out
    // shorter or empty, for example once the input bytes run out.
    constexpr std::size_t MAX_NAME = 4096;

    using fuzz::finding;

    /// A folder of this process for the files of one input at a time; on
    /// a memory file system where there is one, for speed.
    const fs::path& work_folder()
    {
        // The lambda runs once, on the first call, so logging goes silent before the first mesh or
        // file is made and later calls just return the same path.
        static const fs::path folder = [] {
            Logger::set_level( Logger::Level::OFF );
            return fuzz::make_work_folder( "quarn-fuzz-names" );
        }();
        return folder;
    }

    // Removes the contents but keeps the folder itself, because work_folder() creates it only once
    // per process. Both return paths of the entry point call this; otherwise names left by one
    // input could satisfy the check of the next.
    void empty_work_folder()
    {
        std::error_code error;
        for( const auto& entry : fs::directory_iterator( work_folder(), error ) )
        {
            fs::remove_all( entry.path(), error );
        }
    }

    /// The fuzzed prefix kept inside the work folder: ".." components are
    /// renamed.
    std::string confined( const std::string& prefix )
    {
        // The work folder and a slash come first, so an absolute prefix such as "/a" still lands
        // inside it. "a/../b" becomes "a/__/b" below the folder, and an empty prefix leaves a path
        // that ends in '/', which the writers reject by throwing.
        std::string result = work_folder().string() + "/";
        std::size_t start = 0;
        while( true )
        {
            const auto slash = prefix.find( '/', start );
            // For the last part find() gives npos, and the huge count npos - start is cut by
            // substr to the end of the text. After a trailing slash start equals the size, which
            // substr accepts and answers with an empty part.
            auto part = prefix.substr( start, slash - start );
            // Only a part that is exactly ".." can climb out of the folder, so "." and "..." stay
            // as they are.
            result += part == ".." ? "__" : part;
            if( slash == std::string::npos )
            {
                return result;
            }
            result += '/';
            start = slash + 1;
        }
    }

    /// Whether XML can hold the text as it is: expat reads it back from an
    /// attribute value where only markup and white space are escaped.
    bool holds_as_is( const std::string& text )
    {
        // The text becomes the single attribute of a one-element document, so expat itself decides
        // which bytes are allowed and no second copy of the XML character rules is kept here.
        std::string document = "<a n=\"";
        for( const char c : text )
        {
            switch( c )
            {
            case '&':
                document += "&amp;";
                break;
            case '<':
                document += "&lt;";
                break;
            case '"':
                document += "&quot;";
                break;
            // A literal tab, line feed or carriage return in an attribute value is turned into a
            // space by XML parsers, so these three go in as character references to survive
            // reading.
            case '\t':
                document += "&#9;";
                break;
            case '\n':
                document += "&#10;";
                break;
            case '\r':
                document += "&#13;";
                break;
            // All other bytes go in raw, including NUL, control characters and broken UTF-8. Those
            // make the parse fail, which is the answer sought: such a name need not appear in the
            // files.
            default:
                document += c;
            }
        }
        document += "\"/>";
        XML_Parser parser = XML_ParserCreate( "UTF-8" );
        // The last argument marks this as the final chunk, so an unfinished document is an error
        // too. The cast to int cannot overflow for names: 4096 characters of at most 6 bytes each,
        // plus 9 bytes of markup, is 24585.
        const bool good = XML_Parse( parser, document.data(),
                              static_cast< int >( document.size() ), 1 )
                          == XML_STATUS_OK;
        XML_ParserFree( parser );
        return good;
    }

    // What the parser callback collects. The names pile up over all files of one input, while the
    // folder and the references belong to the file being checked and are reset for each one.
    struct Parsed
    {
        fs::path folder;
        std::set< std::string > names;
        std::vector< std::string > references;
    };

    // Expat calls this for each opening tag. The attributes arrive as a null-terminated list of
    // alternating keys and values, hence the step of two, and the values are already unescaped, so
    // they compare directly with the fuzzed names.
    void XMLCALL start_element(
        void* data, const XML_Char* element, const XML_Char** attributes )
    {
        auto& parsed = *static_cast< Parsed* >( data );
        const std::string tag = element;
        for( auto a = attributes; *a != nullptr; a += 2 )
        {
            const std::string key = a[0];
            // The case differs on purpose: data arrays carry "Name" and multiblock entries carry
            // "name", and XML keys are case-sensitive.
            if( ( tag == "DataArray" && key == "Name" )
                || ( tag == "DataSet" && key == "name" ) )
            {
                parsed.names.insert( a[1] );
            }
            if( tag == "DataSet" && key == "file" )
            {
                parsed.references.push_back( a[1] );
            }
        }
    }

    /// Parses the XML of a written file (a VTK file without its raw data).
    void check_file( const fs::path& file, Parsed& parsed )
    {
        std::ifstream in( file, std::ios::binary );
        std::string content{ std::istreambuf_iterator< char >( in ),
            std::istreambuf_iterator< char >() };
        // A .vtm holds markup only. The other files end in a block of raw bytes that is not XML,
        // so it has to be cut out before expat sees the content.
        if( file.extension() != ".vtm" )
        {
            const std::string appended = "<AppendedData encoding=\"raw\">";
            const std::string end = "\n</AppendedData>\n</VTKFile>\n";
            // The first match is the real tag, as the raw bytes come after it. The size test has
            // to precede the compare, since content.size() - end.size() would wrap round for a
            // shorter file.
            const auto position = content.find( appended );
            if( position == std::string::npos || content.size() < end.size()
                || content.compare( content.size() - end.size(), end.size(), end ) != 0 )
            {
                finding( "no appended data section in " + file.string() );
            }
            // Keeps everything up to and including the opening tag and closes both elements by
            // hand, so the markup is parsed in full and the raw bytes are not.
            content = content.substr( 0, position + appended.size() )
                      + "</AppendedData></VTKFile>";
        }
        parsed.folder = file.parent_path();
        // References are checked per file against that file's own folder, so those of the previous
        // file must go. The names stay.
        parsed.references.clear();
        XML_Parser parser = XML_ParserCreate( nullptr );
        XML_SetUserData( parser, &parsed );
        XML_SetStartElementHandler( parser, start_element );
        if( XML_Parse( parser, content.data(), static_cast< int >( content.size() ), 1 )
            != XML_STATUS_OK )
        {
            // The error code is read from the parser, so the message has to be built before the
            // parser is freed.
            finding( file.string() + " is not well-formed: "
                     + XML_ErrorString( XML_GetErrorCode( parser ) ) );
        }
        XML_ParserFree( parser );
        for( const auto& reference : parsed.references )
        {
            // Resolved against the folder of the referring file, as a viewer would do, and not
            // against the current directory.
            if( !fs::is_regular_file( parsed.folder / reference ) )
            {
                finding( file.string() + " refers to a missing " + reference );
            }
        }
    }

    // Builds one object from the fuzzer's bytes and saves it. Every draw comes from the same input
    // in sequence, so adding or moving a draw changes what existing corpus files mean.
    class Case
    {
    public:
        explicit Case( FuzzedDataProvider& input ) : input_( input ) {}

        // Each name is recorded as it is handed out, so a new kind of object only has to take its
        // names from here to be covered by the final check.
        std::string name()
        {
            auto text = input_.ConsumeRandomLengthString( MAX_NAME );
            expected_.push_back( text );
            return text;
        }

        /// A few attributes of fuzzed names, of one or three items.
        void add_attributes( AttributeManager& manager )
        {
            const auto count = input_.ConsumeIntegralInRange< int >( 0, 3 );
            for( int a = 0; a < count; a++ )
            {
                const auto attribute = name();
                // One bit picks a plain double or a three-item point, so both one-component and
                // three-component arrays are written under fuzzed names.
                if( input_.ConsumeBool() )
                {
                    manager.find_or_create_attribute< VariableAttribute, double >(
                        attribute, 1.5 );
                }
                else
                {
                    manager.find_or_create_attribute< VariableAttribute, Point< 3 > >(
                        attribute, Point< 3 >{ { 1, 2, 3 } } );
                }
            }
        }

        // Sets x and y only, which lets the same code serve 2D and 3D; in 3D the third coordinate
        // keeps the default of Point.
        template < index_t d >
        static Point< d > point( double x, double y )
        {
            Point< d > result;
            result.set_value( 0, x );
            result.set_value( 1, y );
            return result;
        }

        template < index_t d >
        PointSet< d > point_set()
        {
            PointSet< d > points;
            auto builder = PointSetBuilder< d >::create( points );
            builder->create_point( point< d >( 0, 0 ) );
            builder->create_point( point< d >( 1, 0 ) );
            add_attributes( points.vertex_attribute_manager() );
            return points;
        }

        // One edge between two points is the smallest curve with both vertex and edge attributes,
        // so names reach both the point data and the cell data.
        template < index_t d >
        EdgedCurve< d > curve()
        {
            EdgedCurve< d > curve;
            auto builder = EdgedCurveBuilder< d >::create( curve );
            builder->create_point( point< d >( 0, 0 ) );
            builder->create_point( point< d >( 1, 0 ) );
            builder->create_edge( 0, 1 );
            add_attributes( curve.vertex_attribute_manager() );
            add_attributes( curve.edge_attribute_manager() );
            return curve;
        }

        template < index_t d >
        TriangulatedSurface< d > surface()
        {
            // Coordinates are packed d per vertex. Index d is the x of vertex 1 and index 2 * d +
            // 1 the y of vertex 2 (3 and 7 in 3D, 2 and 5 in 2D), which gives the triangle (0, 0),
            // (1, 0), (0, 1).
            std::vector< double > coordinates( 3 * d, 0. );
            coordinates[d] = 1;
            coordinates[2 * d + 1] = 1;
            auto surface = make_triangulated_surface< d >( coordinates,
                std::vector< index_t >{ 0, 1, 2 } );
            add_attributes( surface.vertex_attribute_manager() );
            add_attributes( surface.polygon_attribute_manager() );
            return surface;
        }

        TetrahedralSolid< 3 > solid()
        {
            TetrahedralSolid< 3 > solid;
            auto builder = TetrahedralSolidBuilder< 3 >::create( solid );
            builder->create_point( Point< 3 >{ { 0, 0, 0 } } );
            builder->create_point( Point< 3 >{ { 1, 0, 0 } } );
            builder->create_point( Point< 3 >{ { 0, 1, 0 } } );
            builder->create_point( Point< 3 >{ { 0, 0, 1 } } );
            builder->create_tetrahedron( { 0, 1, 2, 3 } );
            add_attributes( solid.vertex_attribute_manager() );
            add_attributes( solid.polyhedron_attribute_manager() );
            return solid;
        }

        RegularGrid< 2 > grid()
        {
            RegularGrid< 2 > grid;
            RegularGridBuilder< 2 >::create( grid )->initialize_grid(
                Point< 2 >{ { 0, 0 } }, { 1, 2 }, { 1., 0.5 } );
            add_attributes( grid.vertex_attribute_manager() );
            add_attributes( grid.cell_attribute_manager() );
            return grid;
        }

        // Adds one to three components, so a model is not left empty. The caller picks d to suit
        // the model: 2 for a Section, 3 for a BRep. Component names are drawn through name() too
        // and must turn up in the .vtm.
        template < index_t d, typename Model >
        void add_components( Model& model )
        {
            const auto count = input_.ConsumeIntegralInRange< int >( 1, 3 );
            for( int c = 0; c < count; c++ )
            {
                switch( input_.ConsumeIntegralInRange< int >( 0, 2 ) )
                {
                case 0:
                    model.add_corner( name(), point_set< d >() );
                    break;
                case 1:
                    model.add_line( name(), curve< d >() );
                    break;
                default:
                    model.add_surface( name(), surface< d >() );
                }
            }
        }

        /// Writes the fuzzed object; returns the file name or throws.
        std::string save()
        {
            const auto kind = input_.ConsumeIntegralInRange< int >( 0, 5 );
            // Drawn before the object's own contents, and confined at once so that no raw prefix
            // reaches a writer.
            const auto prefix =
                confined( input_.ConsumeRandomLengthString( MAX_NAME ) );
            switch( kind )
            {
            case 0:
                return save_viewable_point_set( point_set< 3 >(), prefix );
            case 1:
                return save_viewable_triangulated_surface( surface< 3 >(), prefix );
            case 2:
                return save_viewable_tetrahedral_solid( solid(), prefix );
            case 3:
                return save_viewable_regular_grid( grid(), prefix );
            case 4:
            {
                Section section;
                add_components< 2 >( section );
                return save_viewable_section( section, prefix );
            }
            default:
            {
                BRep brep;
                add_components< 3 >( brep );
                // A BRep gets a block on top of its random components, so the .vtu files inside a
                // multiblock are exercised each time this case runs.
                brep.add_block( name(), solid() );
                return save_viewable_brep( brep, prefix );
            }
            }
        }

        const std::vector< std::string >& expected() const
        {
            return expected_;
        }

    private:
        FuzzedDataProvider& input_;
        std::vector< std::string > expected_;
    };
} // namespace

extern "C" int LLVMFuzzerTestOneInput( const std::uint8_t* data, std::size_t size )
{
    // Called ahead of everything else so that logging is off and the folder exists before the try
    // block.
    work_folder();
    FuzzedDataProvider input( data, size );
    Case fuzz_case( input );
    std::string written;
    try
    {
        // Only CorvaneException counts as a proper refusal. Any other exception leaves this
        // function and is reported by the fuzzer as a crash.
        written = fuzz_case.save();
    }
    catch( const CorvaneException& )
    {
        // A refused model may already have written some component files, so the folder is emptied
        // without checking them.
        empty_work_folder();
        return 0;
    }
    if( !fs::is_regular_file( written ) )
    {
        finding( "the returned file " + written + " does not exist" );
    }
    // One Parsed for all files, because the names of a model are spread over the .vtm and its
    // component files.
    Parsed parsed;
    // Recursive, since component files sit in a subfolder next to the .vtm.
    for( const auto& entry : fs::recursive_directory_iterator( work_folder() ) )
    {
        if( entry.is_regular_file() )
        {
            check_file( entry.path(), parsed );
        }
    }
    for( const auto& name : fuzz_case.expected() )
    {
        // The cheap lookup comes first, so expat runs only for names that were not found. A
        // missing name is a finding only if XML could have held it.
        if( parsed.names.count( name ) == 0 && holds_as_is( name ) )
        {
            finding( "the name \"" + name + "\" is not in the files" );
        }
    }
    empty_work_folder();
    return 0;
}
