// glTF 2.0 (.gltf text and .glb binary) through Debian's TinyGLTF: the
// library parses and serializes the document; the geometry accessors are
// read and written here, with every offset, stride and count checked
// against the data, since the library leaves that to its users.

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include <sys/stat.h>

#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>
#include <absl/strings/str_replace.h>
#include <absl/strings/str_split.h>
#include <absl/strings/strip.h>

#include <tiny_gltf.h>

#include <corvane/basic/logger.hpp>

#include "file_access.hpp"
#include "file_attributes.hpp"
#include "formats.hpp"
#include "triangle_collector.hpp"

namespace quarn
{
    namespace detail
    {
        namespace
        {
            /// JSON nesting the reader accepts: far beyond real files, well
            /// below what would exhaust the stack of the library's recursive
            /// parsers.
            constexpr int MAX_JSON_DEPTH = 200;
            /// Elements of an accessor without a buffer view (all zeros)
            /// the reader takes.
            constexpr size_t MAX_ZERO_ELEMENTS = size_t{ 1 } << 16;
            // These constants are the four file bytes read as a little-endian number, so 0x67, the
            // letter g, is the first byte. They are compared with what load_u32 returns.
            constexpr std::uint32_t GLB_MAGIC = 0x46546C67;      // "glTF"
            constexpr std::uint32_t GLB_JSON_CHUNK = 0x4E4F534A; // "JSON"
            constexpr std::uint32_t GLB_BIN_CHUNK = 0x004E4942;  // "BIN\0"

            /// Extensions that store the geometry in a form this reader
            /// does not decode.
            constexpr std::array< absl::string_view, 3 > COMPRESSION_EXTENSIONS{
                "KHR_draco_mesh_compression", "EXT_meshopt_compression",
                "KHR_meshopt_compression"
            };

            // Copies the bytes because a position in the content need not be aligned for a 32-bit
            // read. The result has the byte order of the machine, and the caller must have checked
            // that four bytes are there.
            std::uint32_t load_u32( const char* bytes )
            {
                std::uint32_t value;
                std::memcpy( &value, bytes, 4 );
                return value;
            }

            /// The library's messages end lines with '\n': one line.
            std::string one_line( std::string message )
            {
                // The trailing newline goes first, or it would become a dangling separator:
                // "a\nb\n" gives "a; b".
                absl::StripTrailingAsciiWhitespace( &message );
                return absl::StrReplaceAll( message, { { "\n", "; " } } );
            }

            /// What the library may read besides the file itself: files of
            /// the input's folder and below, by relative references only.
            struct ExternalFiles
            {
                /// Empty: no external file at all (content held in memory).
                std::string folder;
                /// Why the last reference was refused, for the message.
                std::string refusal;
            };

            // The closing slash makes a prefix test stop at a folder boundary: "/data/a/" does not
            // match "/data/ab/x", which "/data/a" would. An empty folder stays empty.
            std::string folder_prefix( const std::string& folder )
            {
                return folder.empty() || folder.back() == '/' ? folder
                                                               : folder + "/";
            }

            /// Why a reference (already percent-decoded) may not be read,
            /// or empty.
            std::string reference_problem( absl::string_view reference )
            {
                if( reference.empty() )
                {
                    return "empty reference";
                }
                // Joined to the folder, an absolute path would quietly become a path below it, so
                // it is refused by its own reason.
                if( reference.front() == '/' )
                {
                    return "an absolute path";
                }
                const auto colon = reference.find( ':' );
                if( colon != absl::string_view::npos
                    && reference.substr( 0, colon ).find( '/' )
                           == absl::string_view::npos )
                {
                    return "not a relative file reference (no URL is fetched)";
                }
                // Compared part by part, so a name like "a..b.bin" passes. "x/../y.bin" is refused
                // although it would end up inside the folder again.
                for( const auto part : absl::StrSplit( reference, '/' ) )
                {
                    if( part == ".." )
                    {
                        return "leads out of the file's folder";
                    }
                }
                return {};
            }

            // The library asks this before it reads a file, so the decision on what may be read
            // falls here. `user` is the ExternalFiles of load_document. A refusal leaves its
            // reason there, because the library itself can only report that the file was not
            // found.
            bool external_file_exists( const std::string& path, void* user )
            {
                auto& files = *static_cast< ExternalFiles* >( user );
                // load_document leaves the folder empty when its caller passed none, which is the
                // case for content held in memory.
                if( files.folder.empty() )
                {
                    files.refusal = "external files are not read when the "
                                    "content is given in memory";
                    return false;
                }
                // The path arrives with the base folder already joined to it. With the folder "."
                // the prefix is "./", and what follows it is the reference as the document gave
                // it.
                const auto prefix = folder_prefix( files.folder );
                if( !absl::StartsWith( path, prefix ) )
                {
                    // The library's second try, relative to the working
                    // directory: never.
                    return false;
                }
                const auto reference = absl::string_view{ path }.substr( prefix.size() );
                auto problem = reference_problem( reference );
                // The textual rules come first, so the file system is asked about a path only when
                // its reference has passed them.
                if( problem.empty() )
                {
                    // Symbolic links must not lead out either.
                    char* real_folder = ::realpath( files.folder.c_str(), nullptr );
                    // The file is resolved after the folder, so that errno still belongs to this
                    // call when it fails. A missing file ends here too, as realpath needs the file
                    // to exist.
                    char* real_file = ::realpath( path.c_str(), nullptr );
                    if( real_file == nullptr )
                    {
                        problem = std::strerror( errno );
                    }
                    else if( real_folder == nullptr
                             || !absl::StartsWith( real_file,
                                 folder_prefix( real_folder ) ) )
                    {
                        // Both sides are compared in resolved form, since the folder may itself be
                        // reached through a link.
                        problem = "leads out of the file's folder";
                    }
                    // realpath allocated these because it was given no buffer. Either can be null,
                    // which free accepts.
                    std::free( real_folder );
                    std::free( real_file );
                }
                if( !problem.empty() )
                {
                    // Kept for load_document, which puts it in the final message when the load
                    // fails on a file.
                    files.refusal = absl::StrCat( "'", reference, "': ", problem );
                    return false;
                }
                return true;
            }

            // Returning the path unchanged keeps "~" and "$NAME" in a reference literal, so the
            // path that external_file_exists judged is the one that is opened.
            std::string expand_nothing( const std::string& path, void* )
            {
                return path;
            }

            // Goes through read_file, so external files obey the same rules as the main input: a
            // FIFO, a device or a folder is refused. The context is empty because load_document
            // adds its own.
            bool read_external_file( std::vector< unsigned char >* out,
                std::string* error,
                const std::string& path,
                void* user )
            {
                try
                {
                    const auto content = read_file( path, "" );
                    out->assign( content.begin(), content.end() );
                    return true;
                }
                catch( const CorvaneException& exception )
                {
                    // The failure is turned into a return value and a stored reason, as the
                    // library expects from this callback, and no CorvaneException travels through
                    // its code.
                    auto& files = *static_cast< ExternalFiles* >( user );
                    files.refusal = one_line( exception.what() );
                    if( error != nullptr )
                    {
                        *error = files.refusal;
                    }
                    return false;
                }
            }

            // Completes the set of callbacks with one that declines, so the loader cannot put a
            // file on disk through it.
            bool write_no_file( std::string* error,
                const std::string&,
                const std::vector< unsigned char >&,
                void* )
            {
                if( error != nullptr )
                {
                    *error = "not written";
                }
                return false;
            }

            /// Image loader: undecoded. With `keep` (a bool) true, the bytes
            /// of an image given by a URI are kept as they are, to be
            /// embedded on writing; images of a buffer view stay there.
            bool keep_image_bytes( tinygltf::Image* image,
                const int,
                std::string*,
                std::string*,
                int,
                int,
                const unsigned char* bytes,
                int size,
                void* keep )
            {
                // `keep` points to the keep_images parameter of load_document. An image in a
                // buffer view needs no copy, as keep_document carries the whole view over.
                if( *static_cast< const bool* >( keep ) && image->bufferView < 0
                    && bytes != nullptr && size > 0 )
                {
                    image->image.assign( bytes, bytes + size );
                    // Marks the bytes as still encoded, so that they are not taken for decoded
                    // pixels.
                    image->as_is = true;
                }
                // Success is reported even when nothing was kept: a reader of geometry does not
                // need the images, and a false here would report a failed image.
                return true;
            }

            /// Image writer: never re-encodes; the image keeps its URI.
            bool write_no_image( const std::string*,
                const std::string*,
                const tinygltf::Image*,
                bool,
                std::string*,
                void* )
            {
                // keep_document has moved the image bytes it could identify into the buffer by the
                // time a document is written, so there is no image left to write apart.
                return false;
            }

            /// Refuses JSON nested deeper than MAX_JSON_DEPTH.
            void check_json_depth( absl::string_view json,
                absl::string_view name,
                absl::string_view context )
            {
                // A plain scan that counts open brackets and knows about strings. It does not
                // judge whether the JSON is valid, which is left to the parser that runs after it.
                int depth = 0;
                bool in_string = false;
                for( size_t i = 0; i < json.size(); i++ )
                {
                    const char c = json[i];
                    if( in_string )
                    {
                        // Skipping the character after a backslash keeps an escaped quote from
                        // ending the string. In "\\" the second backslash is skipped, so the quote
                        // behind it does end the string.
                        if( c == '\\' )
                        {
                            i++;
                        }
                        else if( c == '"' )
                        {
                            in_string = false;
                        }
                    }
                    else if( c == '"' )
                    {
                        // Brackets inside strings are text and must not count: a mesh named "[[["
                        // adds no level.
                        in_string = true;
                    }
                    else if( c == '[' || c == '{' )
                    {
                        // The count is raised before the test, so 200 levels pass and the bracket
                        // that opens level 201 is refused.
                        if( ++depth > MAX_JSON_DEPTH )
                        {
                            throw CorvaneException( context, " ", name,
                                ": JSON nested deeper than ", MAX_JSON_DEPTH,
                                " levels at byte ", i );
                        }
                    }
                    else if( c == ']' || c == '}' )
                    {
                        // Matching of bracket kinds is not checked here, only the depth.
                        depth--;
                    }
                }
            }

            /// Checks the binary container (header, JSON chunk, optional
            /// BIN chunk) and returns the JSON chunk.
            absl::string_view check_glb( absl::string_view content,
                absl::string_view name,
                absl::string_view context )
            {
                // Gives each refusal below the same beginning, so the messages differ only in what
                // was found. It throws, so the code after a call can rely on the tested condition.
                const auto refuse = [&]( auto&&... what ) {
                    throw CorvaneException( context, " ", name, ": binary glTF: ",
                        what... );
                };
                // The fixed part is 12 bytes of header (magic, version, length) and 8 bytes of
                // chunk header (length, type). The reads up to byte 19 below depend on this test.
                if( content.size() < 20 )
                {
                    refuse( "only ", content.size(),
                        " bytes, less than a header and a chunk header" );
                }
                const auto version = load_u32( content.data() + 4 );
                const auto length = load_u32( content.data() + 8 );
                if( version != 2 )
                {
                    refuse( "container version ", version, " (2 expected)" );
                }
                // The announced length may be smaller than the content. From here on it is the
                // limit for the chunks, and bytes beyond it are not looked at.
                if( length > content.size() )
                {
                    refuse( "header announces ", length, " bytes, the file has ",
                        content.size() );
                }
                // Held in 64 bits so that the sums below cannot wrap around: a length near 4 GiB
                // plus 20 would come out small in 32 bits and pass the test.
                const std::uint64_t json_length = load_u32( content.data() + 12 );
                if( load_u32( content.data() + 16 ) != GLB_JSON_CHUNK )
                {
                    refuse( "the first chunk (byte 12) is not JSON" );
                }
                // The chunk's data starts at byte 20. A JSON chunk of 100 bytes ends at 120, where
                // the header of the BIN chunk would begin.
                const auto json_end = 20 + json_length;
                if( json_length == 0 || json_end > length )
                {
                    refuse( "JSON chunk of ", json_length, " bytes at byte 20 does not fit in ",
                        length, " bytes" );
                }
                // A container that ends with its JSON is accepted: its buffers are then given some
                // other way, or it has none.
                if( json_end < length )
                {
                    // The eight bytes of the second chunk header must lie within the announced
                    // length before either of its fields is read.
                    if( json_end + 8 > length )
                    {
                        refuse( "truncated chunk header at byte ", json_end );
                    }
                    const std::uint64_t bin_length =
                        load_u32( content.data() + json_end );
                    if( load_u32( content.data() + json_end + 4 ) != GLB_BIN_CHUNK )
                    {
                        refuse( "the chunk at byte ", json_end, " is not BIN" );
                    }
                    // The data follows the chunk header: with json_end = 120 it starts at 128, and
                    // 128 plus its length may at most equal the announced length.
                    if( json_end + 8 + bin_length > length )
                    {
                        refuse( "BIN chunk of ", bin_length, " bytes at byte ",
                            json_end + 8, " runs past the end (", length, ")" );
                    }
                    // The first half refuses an empty chunk, which the second half alone would
                    // accept, as 0 is a multiple of 4.
                    if( bin_length < 4 || bin_length % 4 != 0 )
                    {
                        refuse( "BIN chunk length ", bin_length,
                            " is not a positive multiple of 4" );
                    }
                }
                // The result points into `content` and is usable as long as that is.
                return content.substr( 20, json_length );
            }

            /// Parses the document. `folder`: where external files may be
            /// read from (null: none). `keep_images`: keep the bytes of
            /// images given by URI (for writing them again).
            tinygltf::Model load_document( absl::string_view content,
                absl::string_view name,
                absl::string_view context,
                const std::string* folder,
                bool keep_images )
            {
                // The size is passed to the library as an unsigned int further down. This test
                // keeps that conversion from cutting it.
                if( content.size() >= std::numeric_limits< unsigned int >::max() )
                {
                    throw CorvaneException( context, " ", name,
                        ": larger than 4 GiB, the limit of glTF" );
                }
                // The callbacks get the address of this object, so it has to live until the load
                // is over. It also brings back the reason for a refused file.
                ExternalFiles files;
                if( folder != nullptr )
                {
                    // An empty string would mean that no external file may be read at all, so a
                    // caller's empty folder is replaced by the current one.
                    files.folder = folder->empty() ? "." : *folder;
                }
                tinygltf::TinyGLTF loader;
                // Installed before the load, so that the library's own file functions are not used
                // for it.
                loader.SetFsCallbacks( { external_file_exists, expand_nothing,
                    read_external_file, write_no_file, &files } );
                // The pointer refers to the parameter of this function, which outlives the load.
                loader.SetImageLoader( keep_image_bytes, &keep_images );
                tinygltf::Model model;
                std::string error;
                std::string warning;
                // The content decides, not the file extension. The size test comes first, as
                // load_u32 needs four bytes.
                const bool binary =
                    content.size() >= 4 && load_u32( content.data() ) == GLB_MAGIC;
                bool loaded;
                // The library's base folder: relative references are joined
                // to it; the callbacks above decide what is read.
                const std::string base = files.folder.empty() ? "" : files.folder;
                if( binary )
                {
                    // check_glb runs first and hands on just the JSON chunk. The binary data must
                    // not be scanned, since its bytes may happen to equal brackets or quotes.
                    check_json_depth( check_glb( content, name, context ), name, context );
                }
                else
                {
                    check_json_depth( content, name, context );
                }
                // The library throws standard exceptions on some malformed
                // documents (a BIN chunk beside a buffer of no bytes): they
                // are the file's fault, reported as such.
                try
                {
                    // Both calls get the same base folder. With an empty base,
                    // external_file_exists refuses each external reference, whatever its form.
                    loaded = binary
                                 ? loader.LoadBinaryFromMemory( &model, &error, &warning,
                                     reinterpret_cast< const unsigned char* >( content.data() ),
                                     static_cast< unsigned int >( content.size() ), base )
                                 : loader.LoadASCIIFromString( &model, &error, &warning,
                                     content.data(),
                                     static_cast< unsigned int >( content.size() ), base );
                }
                catch( const CorvaneException& )
                {
                    // This handler stands before the general one so that a message that already
                    // has its context is passed on unchanged.
                    throw;
                }
                catch( const std::exception& failure )
                {
                    throw CorvaneException( context, " ", name, ": malformed glTF (",
                        one_line( failure.what() ), ")" );
                }
                if( !loaded )
                {
                    std::string reason = one_line( error );
                    // Compressed geometry makes the library fail on the
                    // buffers it leaves empty: say why.
                    for( const auto extension : COMPRESSION_EXTENSIONS )
                    {
                        // Searches the raw content for the quoted name because the model may be
                        // incomplete after a failed load. The library's own reason is kept in
                        // parentheses, as the extension may be named without being the cause.
                        if( absl::StrContains( content, absl::StrCat( "\"", extension, "\"" ) ) )
                        {
                            reason = absl::StrCat( "uses extension ", extension,
                                " (compressed geometry), which is not supported (",
                                reason, ")" );
                            break;
                        }
                    }
                    // A stored refusal alone does not explain the failure: it may come from an
                    // image, while the load failed over something else. It is used when the
                    // library's error speaks of a file.
                    if( !files.refusal.empty()
                        && ( absl::StrContains( error, "File not found" )
                             || absl::StrContains( error, "File read error" ) ) )
                    {
                        reason = absl::StrCat(
                            "external file refused: ", files.refusal );
                    }
                    // The library may fail without a message, and an error with no reason would
                    // end in a bare colon.
                    if( reason.empty() )
                    {
                        reason = "not a glTF document";
                    }
                    throw CorvaneException( context, " ", name, ": ", reason );
                }
                // The dot belongs to the test: "2.0" and "2.1" pass, "20.0" does not.
                if( !absl::StartsWith( model.asset.version, "2." ) )
                {
                    throw CorvaneException( context, " ", name, ": asset version '",
                        model.asset.version, "' (2.x expected)" );
                }
                // An extension that is merely used is let through, since the document may hold
                // plain data beside it. A required one means that the document cannot be read
                // without it.
                for( const auto& extension : model.extensionsRequired )
                {
                    if( std::find( COMPRESSION_EXTENSIONS.begin(),
                            COMPRESSION_EXTENSIONS.end(), extension )
                        != COMPRESSION_EXTENSIONS.end() )
                    {
                        throw CorvaneException( context, " ", name,
                            ": requires extension ", extension,
                            " (compressed geometry), which is not supported" );
                    }
                }
                return model;
            }

            /// A triangle primitive of the document, in file order (meshes,
            /// then their primitives): the number the "primitive" polygon
            /// attribute gives.
            struct PrimitiveRef
            {
                // Index into the model's meshes.
                int mesh;
                // Index into the primitives of that mesh, counted from 0 in each mesh.
                int primitive;
            };

            // Names a primitive for messages, for instance "mesh 0 'wheel', primitive 2". The name
            // is left out when the mesh has none, so the numbers are what identifies it.
            std::string where( const tinygltf::Model& model, const PrimitiveRef& ref )
            {
                const auto& mesh = model.meshes[static_cast< size_t >( ref.mesh )];
                return absl::StrCat( "mesh ", ref.mesh,
                    mesh.name.empty() ? "" : absl::StrCat( " '", mesh.name, "'" ),
                    ", primitive ", ref.primitive );
            }

            // A negative mode means that the document gave none, for which glTF prescribes
            // triangles. Callers compare modes through this function so that the unset case is not
            // missed.
            int primitive_mode( const tinygltf::Primitive& primitive )
            {
                return primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
            }

            /// Every primitive; refuses those that are not triangles.
            std::vector< PrimitiveRef > triangle_primitives( const tinygltf::Model& model,
                absl::string_view name,
                absl::string_view context )
            {
                // The position of an entry in the result is the primitive's number. read_document
                // stores that number per triangle and keep_document uses it to find the primitive
                // again, so the order of these two loops must stay the same for both.
                std::vector< PrimitiveRef > result;
                for( size_t m = 0; m < model.meshes.size(); m++ )
                {
                    const auto& primitives = model.meshes[m].primitives;
                    for( size_t p = 0; p < primitives.size(); p++ )
                    {
                        const PrimitiveRef ref{ static_cast< int >( m ),
                            static_cast< int >( p ) };
                        const auto mode = primitive_mode( primitives[p] );
                        if( mode != TINYGLTF_MODE_TRIANGLES
                            && mode != TINYGLTF_MODE_TRIANGLE_STRIP
                            && mode != TINYGLTF_MODE_TRIANGLE_FAN )
                        {
                            // Indexed by mode: 0 to 3 are the modes that draw no triangles. The
                            // range test below keeps other numbers, such as 9, from reaching the
                            // array.
                            static const char* const NAMES[] = { "points", "lines",
                                "line loop", "line strip" };
                            throw CorvaneException( context, " ", name, ": ",
                                where( model, ref ), ": mode ", mode,
                                mode >= 0 && mode < 4
                                    ? absl::StrCat( " (", NAMES[mode], ")" )
                                    : std::string{},
                                " is not triangles; only triangle meshes are read" );
                        }
                        for( const auto& [extension, value] : primitives[p].extensions )
                        {
                            (void) value;
                            // Just the first entry of COMPRESSION_EXTENSIONS is compared, so the
                            // order of that array matters here. The other two are attached to
                            // buffer views, not to primitives.
                            if( extension == COMPRESSION_EXTENSIONS[0]
                                && primitives[p].attributes.count( "POSITION" ) == 0 )
                            {
                                throw CorvaneException( context, " ", name, ": ",
                                    where( model, ref ),
                                    ": compressed geometry (", extension,
                                    ") without an uncompressed fallback" );
                            }
                        }
                        result.push_back( ref );
                    }
                }
                return result;
            }

            /// Reads accessors with every bound checked.
            class AccessorReader
            {
            public:
                // The reader keeps a reference to the model and views of the two texts, so all
                // three must outlive it. Its two reading methods both go through checked_accessor
                // for the description of the data and then through visit for its place in the
                // buffer.
                AccessorReader( const tinygltf::Model& model,
                    absl::string_view name,
                    absl::string_view context )
                    : model_( model ), name_( name ), context_( context )
                {
                }

                /// The accessor `index` of one of `types`, `components` doubles
                /// per element, normalized integers mapped to [0, 1] or
                /// [-1, 1]. Sets `components` to the type's count.
                std::vector< double > values( int index,
                    const std::string& what,
                    std::initializer_list< int > types,
                    int& components ) const
                {
                    // The index comes from the document, so it is checked before anything is read
                    // through it.
                    const auto& accessor = checked_accessor( index, what );
                    // The types a caller accepts are passed in because they differ: a position
                    // must be VEC3, while a colour may be VEC3 or VEC4.
                    if( std::find( types.begin(), types.end(), accessor.type )
                        == types.end() )
                    {
                        refuse( what, ": accessor ", index, " has type ",
                            type_name( accessor.type ), " (expected ",
                            absl::StrJoin( types, " or ",
                                []( std::string* out, int type ) {
                                    out->append( type_name( type ) );
                                } ),
                            ")" );
                    }
                    // Set from the type found, so a caller that accepts several types learns which
                    // one it got.
                    components = tinygltf::GetNumComponentsInType(
                        static_cast< std::uint32_t >( accessor.type ) );
                    std::vector< double > result;
                    const auto n = static_cast< size_t >( components );
                    result.reserve( accessor.count * n );
                    visit( accessor, index, what, [&]( const unsigned char* element ) {
                        for( size_t c = 0; c < n; c++ )
                        {
                            const auto value = component( accessor, element, c );
                            // Of the component types accepted here, float is the one that can hold
                            // an infinity or a NaN.
                            if( !std::isfinite( value ) )
                            {
                                // The number of complete elements so far is the number of the
                                // current one: with 7 values of 3 components stored, the fault
                                // lies in element 2.
                                refuse( what, ": accessor ", index, ", element ",
                                    result.size() / n, ": non-finite value ", value );
                            }
                            result.push_back( value );
                        }
                    } );
                    return result;
                }

                /// An index accessor: unsigned integers, scalar.
                std::vector< index_t > indices( int index, const std::string& what ) const
                {
                    // Does not compare the indices with the number of vertices, which this class
                    // does not know. read_primitive does that.
                    const auto& accessor = checked_accessor( index, what );
                    // Signed and float components are refused here, which leaves three types for
                    // the switch below.
                    if( accessor.type != TINYGLTF_TYPE_SCALAR
                        || ( accessor.componentType
                                   != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE
                               && accessor.componentType
                                      != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT
                               && accessor.componentType
                                      != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT ) )
                    {
                        refuse( what, ": accessor ", index,
                            " is not scalar unsigned integers (type ",
                            type_name( accessor.type ), ", component type ",
                            accessor.componentType, ")" );
                    }
                    std::vector< index_t > result;
                    result.reserve( accessor.count );
                    visit( accessor, index, what, [&]( const unsigned char* element ) {
                        switch( accessor.componentType )
                        {
                        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                            // All three widths are widened to index_t, so the callers see one
                            // type.
                            result.push_back( element[0] );
                            break;
                        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
                        {
                            std::uint16_t value;
                            // Copied rather than read through a cast pointer, as the buffer is an
                            // array of bytes.
                            std::memcpy( &value, element, 2 );
                            result.push_back( value );
                            break;
                        }
                        // Stands for unsigned int, the one type the check above still allows.
                        default:
                        {
                            std::uint32_t value;
                            std::memcpy( &value, element, 4 );
                            result.push_back( value );
                        }
                        }
                    } );
                    return result;
                }

                // The count the document announces, used in messages. It does not show that the
                // buffer holds that many elements, which visit establishes.
                size_t count( int index, const std::string& what ) const
                {
                    return checked_accessor( index, what ).count;
                }

                // Marked noreturn, so a caller needs no return after it and may use what it has
                // just tested. The parts are joined behind the context and the file name.
                template < typename... Args >
                [[noreturn]] void refuse( const Args&... what ) const
                {
                    throw CorvaneException( context_, " ", name_, ": ", what... );
                }

            private:
                // An unknown number is shown as it is, since this is also called for types that
                // were refused.
                static std::string type_name( int type )
                {
                    switch( type )
                    {
                    case TINYGLTF_TYPE_SCALAR:
                        return "SCALAR";
                    case TINYGLTF_TYPE_VEC2:
                        return "VEC2";
                    case TINYGLTF_TYPE_VEC3:
                        return "VEC3";
                    case TINYGLTF_TYPE_VEC4:
                        return "VEC4";
                    case TINYGLTF_TYPE_MAT2:
                        return "MAT2";
                    case TINYGLTF_TYPE_MAT3:
                        return "MAT3";
                    case TINYGLTF_TYPE_MAT4:
                        return "MAT4";
                    default:
                        return absl::StrCat( "unknown (", type, ")" );
                    }
                }

                // Settles what visit and component depend on: the index exists, the component type
                // and the type have a known size above zero, and the values are not sparse. The
                // reference points into the model.
                const tinygltf::Accessor& checked_accessor(
                    int index, const std::string& what ) const
                {
                    if( index < 0 || static_cast< size_t >( index ) >= model_.accessors.size() )
                    {
                        refuse( what, ": accessor ", index, " does not exist (",
                            model_.accessors.size(), " accessors)" );
                    }
                    const auto& accessor = model_.accessors[static_cast< size_t >( index )];
                    // The library returns a negative size for a number it does not know. Double is
                    // excluded by name: the library knows its size, but component would read it as
                    // a float.
                    if( tinygltf::GetComponentSizeInBytes(
                            static_cast< std::uint32_t >( accessor.componentType ) )
                            <= 0
                        || accessor.componentType == TINYGLTF_COMPONENT_TYPE_DOUBLE
                        || tinygltf::GetNumComponentsInType(
                               static_cast< std::uint32_t >( accessor.type ) )
                               <= 0 )
                    {
                        refuse( what, ": accessor ", index,
                            " has an unknown component type (",
                            accessor.componentType, ") or type" );
                    }
                    // Reading just the base values would silently ignore the replacements that a
                    // sparse accessor lists. keep_document, which copies data without reading it,
                    // does take sparse accessors.
                    if( accessor.sparse.isSparse )
                    {
                        refuse( what, ": accessor ", index,
                            " is sparse, which is not supported" );
                    }
                    return accessor;
                }

                // Reads component c of an element whose bytes visit has found to lie in the
                // buffer. The offset is c times the component's size, as the components of an
                // element follow each other without gaps.
                static double component(
                    const tinygltf::Accessor& accessor, const unsigned char* element, size_t c )
                {
                    const bool normalized = accessor.normalized;
                    switch( accessor.componentType )
                    {
                    case TINYGLTF_COMPONENT_TYPE_BYTE:
                    {
                        const auto value = static_cast< std::int8_t >( element[c] );
                        // The signed range has one more negative value than positive ones: -128 /
                        // 127 is about -1.008 and is raised to -1, while -127 gives exactly -1.
                        return normalized ? std::max( value / 127.0, -1.0 ) : value;
                    }
                    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                        // 255 maps to exactly 1, so a full colour channel stays within the range
                        // that read_primitive demands. Without the flag the number is returned as
                        // it is.
                        return normalized ? element[c] / 255.0 : element[c];
                    case TINYGLTF_COMPONENT_TYPE_SHORT:
                    {
                        std::int16_t value;
                        std::memcpy( &value, element + 2 * c, 2 );
                        // Same correction as for bytes: -32768 would fall just below -1.
                        return normalized ? std::max( value / 32767.0, -1.0 ) : value;
                    }
                    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
                    {
                        std::uint16_t value;
                        std::memcpy( &value, element + 2 * c, 2 );
                        // 65535 maps to exactly 1.
                        return normalized ? value / 65535.0 : value;
                    }
                    case TINYGLTF_COMPONENT_TYPE_INT:
                    {
                        std::int32_t value;
                        std::memcpy( &value, element + 4 * c, 4 );
                        // A double holds each 32-bit integer exactly, so nothing is lost before
                        // the division.
                        return normalized ? std::max( value / 2147483647.0, -1.0 )
                                          : value;
                    }
                    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
                    {
                        std::uint32_t value;
                        std::memcpy( &value, element + 4 * c, 4 );
                        return normalized ? value / 4294967295.0 : value;
                    }
                    // Float is what remains after the cases above, given that checked_accessor has
                    // refused double and unknown types. The normalized flag has no meaning for it.
                    default:
                    {
                        float value;
                        std::memcpy( &value, element + 4 * c, 4 );
                        return value;
                    }
                    }
                }

                /// Calls `use` with the bytes of each element, after checking
                /// that all of them lie in the buffer. An accessor without a
                /// buffer view is zeros.
                template < typename Use >
                void visit( const tinygltf::Accessor& accessor,
                    int index,
                    const std::string& what,
                    Use use ) const
                {
                    // Above zero thanks to checked_accessor, so the remainders taken below cannot
                    // divide by zero.
                    const auto component_size = static_cast< size_t >(
                        tinygltf::GetComponentSizeInBytes(
                            static_cast< std::uint32_t >( accessor.componentType ) ) );
                    // The bytes of one element without any gap: a VEC3 of floats has 12.
                    const auto element_size =
                        component_size
                        * static_cast< size_t >( tinygltf::GetNumComponentsInType(
                            static_cast< std::uint32_t >( accessor.type ) ) );
                    const size_t count = accessor.count;
                    // glTF lets an accessor omit its buffer view, in which case its elements are
                    // zeros.
                    if( accessor.bufferView < 0 )
                    {
                        // Zeros cost memory the file does not pay for.
                        if( count > MAX_ZERO_ELEMENTS )
                        {
                            refuse( what, ": accessor ", index, " has ", count,
                                " elements and no data (at most ",
                                MAX_ZERO_ELEMENTS, " taken)" );
                        }
                        // One element of zeros is enough, as the same bytes are handed out for
                        // each element.
                        const std::vector< unsigned char > zeros( element_size, 0 );
                        for( size_t e = 0; e < count; e++ )
                        {
                            use( zeros.data() );
                        }
                        return;
                    }
                    // The view and then its buffer are looked up by numbers from the document, so
                    // each is compared with its list before use.
                    if( static_cast< size_t >( accessor.bufferView )
                        >= model_.bufferViews.size() )
                    {
                        refuse( what, ": accessor ", index, ": buffer view ",
                            accessor.bufferView, " does not exist (",
                            model_.bufferViews.size(), " buffer views)" );
                    }
                    const auto& view =
                        model_.bufferViews[static_cast< size_t >( accessor.bufferView )];
                    if( view.buffer < 0
                        || static_cast< size_t >( view.buffer ) >= model_.buffers.size() )
                    {
                        refuse( what, ": buffer view ", accessor.bufferView,
                            ": buffer ", view.buffer, " does not exist" );
                    }
                    const auto& data = model_.buffers[static_cast< size_t >( view.buffer )].data;
                    // Written as a subtraction, which the first half keeps from going below zero.
                    // The sum of offset and length could wrap around and look small.
                    if( view.byteOffset > data.size()
                        || view.byteLength > data.size() - view.byteOffset )
                    {
                        refuse( what, ": buffer view ", accessor.bufferView, " (",
                            view.byteLength, " bytes at ", view.byteOffset,
                            ") runs past its buffer of ", data.size(), " bytes" );
                    }
                    // No stride means that elements follow each other directly. Interleaved data
                    // has a larger one: positions and normals in one view give 24 bytes for
                    // elements of 12.
                    const size_t stride =
                        view.byteStride == 0 ? element_size : view.byteStride;
                    // With a smaller stride, elements would overlap. The test also makes the
                    // stride positive, which the division below needs.
                    if( stride < element_size )
                    {
                        refuse( what, ": buffer view ", accessor.bufferView,
                            ": stride ", stride, " is smaller than an element (",
                            element_size, " bytes)" );
                    }
                    // glTF requires this alignment. The offset in the view, the view's offset in
                    // the buffer and the step are tested apart, so each element starts on a
                    // multiple of its component size.
                    if( accessor.byteOffset % component_size != 0
                        || view.byteOffset % component_size != 0
                        || stride % component_size != 0 )
                    {
                        refuse( what, ": accessor ", index,
                            ": offset or stride not a multiple of the component size" );
                    }
                    const size_t available = view.byteLength;
                    // Arranged so that no product or sum can overflow. With 40 bytes, offset 4,
                    // elements of 12 and stride 16, there are 24 bytes after the first element and
                    // 24 / 16 = 1 further one fits. Two elements pass (bytes 4 to 15 and 20 to
                    // 31), and a third would end at byte 47.
                    const bool fits =
                        count == 0
                        || ( accessor.byteOffset <= available
                             && element_size <= available - accessor.byteOffset
                             && ( count - 1 )
                                    <= ( available - accessor.byteOffset - element_size )
                                           / stride );
                    if( !fits )
                    {
                        refuse( what, ": accessor ", index, " (", count,
                            " elements at byte ", accessor.byteOffset, ", stride ",
                            stride, ") runs past its buffer view of ", available,
                            " bytes" );
                    }
                    // The two offsets add up: the view starts inside the buffer and the accessor
                    // inside the view.
                    const unsigned char* start =
                        data.data() + view.byteOffset + accessor.byteOffset;
                    for( size_t e = 0; e < count; e++ )
                    {
                        // The pointer covers one element. The gap up to the next one belongs to
                        // other data when the view is interleaved.
                        use( start + e * stride );
                    }
                }

                // Not owned, like the two views below.
                const tinygltf::Model& model_;
                absl::string_view name_;
                absl::string_view context_;
            };

            /// The vertex data of one primitive as read.
            struct PrimitiveData
            {
                // Three per vertex. Where they are not empty, the lists below hold values for the
                // same vertices in the same order.
                std::vector< double > positions;
                std::vector< double > normals;   // empty: none
                std::vector< double > texcoords; // empty: none
                std::vector< double > colors;    // empty: none
                // 3 or 4 when there are colours. It stays 0 without them, so that the largest
                // count over all primitives tells whether there are colours at all.
                int color_components{ 0 };
                // Three indices per triangle, into the vertices of this primitive alone.
                // read_document shifts them when it joins the primitives.
                std::vector< index_t > triangles;
            };

            /// Triangles of a list, strip or fan.
            std::vector< index_t > triangle_list(
                const std::vector< index_t >& indices, int mode )
            {
                std::vector< index_t > result;
                if( mode == TINYGLTF_MODE_TRIANGLES )
                {
                    // A list is already in the wanted form. read_primitive has checked that its
                    // length is a multiple of 3.
                    return indices;
                }
                // Each step takes a window of three indices, so n indices give n - 2 triangles.
                // Fewer than three give none, and writing the sum on the left avoids a subtraction
                // that would wrap around for a short list.
                for( size_t i = 0; i + 2 < indices.size(); i++ )
                {
                    if( mode == TINYGLTF_MODE_TRIANGLE_STRIP )
                    {
                        // Every other triangle turned, to keep the winding.
                        const auto odd = i % 2;
                        // The strip 0 1 2 3 gives (0, 1, 2) and then (1, 3, 2): at i = 1 the last
                        // two are swapped.
                        result.insert( result.end(), { indices[i],
                                                         indices[i + 1 + odd],
                                                         indices[i + 2 - odd] } );
                    }
                    else
                    {
                        // The fan 0 1 2 3 gives (1, 2, 0) and (2, 3, 0): the first index is shared
                        // by all triangles, and the turning direction is the same as with it in
                        // front.
                        result.insert( result.end(),
                            { indices[i + 1], indices[i + 2], indices[0] } );
                    }
                }
                return result;
            }

            /// Keeps only the vertices the triangles use, in their order:
            /// primitives often index subsets of one shared vertex array.
            void drop_unused_vertices( PrimitiveData& data )
            {
                // Works in two passes: the first marks the vertices in use, the second numbers
                // them. Each index in the triangles must be below nb, which read_primitive has
                // checked, since it is used to address the array.
                const auto nb = data.positions.size() / 3;
                std::vector< index_t > kept( nb, NO_ID );
                for( const auto v : data.triangles )
                {
                    // Any value other than NO_ID would do as a mark: the next loop replaces it by
                    // the new number.
                    kept[v] = 0;
                }
                index_t nb_kept = 0;
                for( auto& v : kept )
                {
                    if( v != NO_ID )
                    {
                        // Numbers are given in the order of the old vertices, not of the
                        // triangles. With four vertices and the triangle (0, 2, 3), the entries
                        // become 0, NO_ID, 1, 2.
                        v = nb_kept++;
                    }
                }
                // With each vertex in use, the new numbers equal the old ones. This also covers a
                // primitive without vertices, for which the division by nb below must not be
                // reached.
                if( nb_kept == nb )
                {
                    return;
                }
                const auto compact = [&]( std::vector< double >& values ) {
                    // An attribute that the primitive does not have stays empty, which later steps
                    // read as absent.
                    if( values.empty() )
                    {
                        return;
                    }
                    // Components per vertex, taken from the sizes, so one function serves lists of
                    // 2, 3 and 4.
                    const auto n = values.size() / nb;
                    for( size_t v = 0; v < nb; v++ )
                    {
                        if( kept[v] != NO_ID )
                        {
                            // Compacts in place. A new number is at most the old one, so values
                            // move towards the front and do not overwrite a vertex that is still
                            // to be read.
                            std::copy_n( values.begin() + static_cast< std::ptrdiff_t >( n * v ), n,
                                values.begin() + static_cast< std::ptrdiff_t >( n * kept[v] ) );
                        }
                    }
                    values.resize( n * nb_kept );
                };
                for( auto* values :
                    { &data.positions, &data.normals, &data.texcoords, &data.colors } )
                {
                    compact( *values );
                }
                // Done after the lists are compacted, so that triangles and vertices leave this
                // function in the same numbering.
                for( auto& v : data.triangles )
                {
                    v = kept[v];
                }
            }

            // Collects what the primitive holds in a fixed order: positions, which set the vertex
            // count, then the other attributes, then the indices, and last the triangles made from
            // them. What is not read is noted by name in `dropped`, which is shared by all
            // primitives.
            PrimitiveData read_primitive( const tinygltf::Model& model,
                const PrimitiveRef& ref,
                const AccessorReader& reader,
                std::set< std::string >& dropped )
            {
                const auto& primitive =
                    model.meshes[static_cast< size_t >( ref.mesh )]
                        .primitives[static_cast< size_t >( ref.primitive )];
                const auto place = where( model, ref );
                PrimitiveData data;
                // Looked up ahead of the loop over the attributes, because each of the others is
                // measured against the number of positions. In the map's order COLOR_0 and NORMAL
                // would come before it.
                const auto position = primitive.attributes.find( "POSITION" );
                if( position == primitive.attributes.end() )
                {
                    reader.refuse( place, ": no POSITION attribute" );
                }
                int components = 0;
                data.positions = reader.values( position->second,
                    place + ", POSITION", { TINYGLTF_TYPE_VEC3 }, components );
                const auto nb_vertices = data.positions.size() / 3;
                // NO_ID marks an absent vertex, so no vertex may have it as its number.
                if( nb_vertices >= NO_ID )
                {
                    reader.refuse( place, ": too many vertices" );
                }
                // Names outside the four known ones are not errors: they are recorded and skipped.
                for( const auto& [attribute, accessor] : primitive.attributes )
                {
                    const auto what = absl::StrCat( place, ", ", attribute );
                    // Points to the list that the branch below fills, so that the length can be
                    // checked in one place for all of them.
                    std::vector< double >* target = nullptr;
                    if( attribute == "POSITION" )
                    {
                        continue;
                    }
                    if( attribute == "NORMAL" )
                    {
                        // The call also sets `components`, which the length check after the
                        // branches uses.
                        target = &data.normals;
                        *target = reader.values(
                            accessor, what, { TINYGLTF_TYPE_VEC3 }, components );
                    }
                    else if( attribute == "TEXCOORD_0" )
                    {
                        // Accepts VEC2 alone. Integer coordinates with the normalized flag have
                        // been mapped to [0, 1] by the reader at this point.
                        target = &data.texcoords;
                        *target = reader.values(
                            accessor, what, { TINYGLTF_TYPE_VEC2 }, components );
                        // glTF's v runs down the image, the other formats'
                        // up.
                        for( size_t i = 1; i < target->size(); i += 2 )
                        {
                            ( *target )[i] = 1.0 - ( *target )[i];
                        }
                    }
                    else if( attribute == "COLOR_0" )
                    {
                        // The component count goes straight into the result, since a colour may
                        // have three or four and append_column has to know which.
                        target = &data.colors;
                        *target = reader.values( accessor, what,
                            { TINYGLTF_TYPE_VEC3, TINYGLTF_TYPE_VEC4 },
                            data.color_components );
                        for( size_t i = 0; i < target->size(); i++ )
                        {
                            const auto value = ( *target )[i];
                            // Normalized integers are in range by their mapping. What fails here
                            // is a float outside the range or an integer above 1 without the
                            // normalized flag.
                            if( value < 0 || value > 1 )
                            {
                                reader.refuse( what, ", vertex ",
                                    i / static_cast< size_t >( data.color_components ),
                                    ": colour component ", value, " outside [0, 1]" );
                            }
                        }
                    }
                    else
                    {
                        // A set, so that a name such as TANGENT is reported once even when many
                        // primitives have it.
                        dropped.insert( attribute );
                        continue;
                    }
                    // Compares vertices, not values: 12 normal values and 12 position values are 4
                    // vertices each. A shorter list would shift the attributes of the primitives
                    // joined after this one.
                    if( target->size() / static_cast< size_t >( attribute == "COLOR_0"
                                                                   ? data.color_components
                                                                   : components )
                        != nb_vertices )
                    {
                        reader.refuse( what, ": ",
                            reader.count( accessor, what ), " values for ",
                            nb_vertices, " positions" );
                    }
                }
                // The targets move vertices of the source, and the surface has no place for them.
                if( !primitive.targets.empty() )
                {
                    dropped.insert( "morph targets" );
                }
                std::vector< index_t > indices;
                // An index accessor is optional in glTF. A negative number means that the
                // primitive has none.
                if( primitive.indices >= 0 )
                {
                    indices = reader.indices( primitive.indices, place + ", indices" );
                    for( size_t i = 0; i < indices.size(); i++ )
                    {
                        // Tested before the indices are used: drop_unused_vertices addresses its
                        // array with them.
                        if( indices[i] >= nb_vertices )
                        {
                            reader.refuse( place, ", indices: index ", i, " is ",
                                indices[i], ", beyond the ", nb_vertices,
                                " vertices" );
                        }
                    }
                }
                else
                {
                    // Without indices the vertices are taken in their stored order, so vertices 0,
                    // 1 and 2 form the first triangle of a list.
                    indices.resize( nb_vertices );
                    for( size_t v = 0; v < nb_vertices; v++ )
                    {
                        indices[v] = static_cast< index_t >( v );
                    }
                }
                const auto mode = primitive_mode( primitive );
                // Applies to lists alone, as strips and fans need no particular length.
                if( mode == TINYGLTF_MODE_TRIANGLES && indices.size() % 3 != 0 )
                {
                    reader.refuse( place, ": ", indices.size(),
                        " indices, not a multiple of 3" );
                }
                data.triangles = triangle_list( indices, mode );
                // Comes last because it needs the final triangles, and because it changes the
                // vertex numbers that the checks above compare.
                drop_unused_vertices( data );
                return data;
            }

            /// Appends a primitive's column, or the missing value for each
            /// of its vertices.
            void append_column( AttributeColumn& column,
                const std::vector< double >& values,
                size_t nb_vertices,
                int components = 0 )
            {
                // The primitive lacks this attribute while another one has it. The gap has to be
                // filled, as the columns must keep one entry per vertex of the joined surface: 5
                // vertices without normals add 15 zeros.
                if( values.empty() )
                {
                    column.values.insert( column.values.end(),
                        nb_vertices * column.components,
                        missing_component( column.name ) );
                    return;
                }
                // Primitives may mix colours with and without alpha. The column then has four
                // components, and the ones with three get an alpha of 1, which is opaque.
                if( components == 3 && column.components == 4 )
                {
                    for( size_t v = 0; v < nb_vertices; v++ )
                    {
                        column.values.insert( column.values.end(),
                            values.begin() + static_cast< std::ptrdiff_t >( 3 * v ),
                            values.begin() + static_cast< std::ptrdiff_t >( 3 * v + 3 ) );
                        column.values.push_back( 1.0 );
                    }
                    return;
                }
                // The counts agree here: the colour column has the largest count of all
                // primitives, so four components do not meet a column of three.
                column.values.insert( column.values.end(), values.begin(), values.end() );
            }

            // Runs in two rounds. The first reads each primitive and learns which attributes occur
            // anywhere, the second joins them into one surface. One round would not do: a
            // primitive without normals must still get entries when a later one has normals.
            SurfaceArrays read_document( absl::string_view content,
                absl::string_view name,
                absl::string_view context,
                const std::string* folder )
            {
                // Images play no part in the geometry, so their bytes are not kept.
                const auto model = load_document( content, name, context, folder, false );
                const auto primitives = triangle_primitives( model, name, context );
                if( primitives.empty() )
                {
                    throw CorvaneException( context, " ", name, ": no triangles (no mesh)" );
                }
                // Refers to the model and the two texts above, which live until the end of the
                // function.
                const AccessorReader reader{ model, name, context };
                std::set< std::string > dropped;
                std::vector< PrimitiveData > data;
                bool normals = false;
                bool texcoords = false;
                int color_components = 0;
                size_t nb_vertices = 0;
                for( const auto& ref : primitives )
                {
                    data.push_back( read_primitive( model, ref, reader, dropped ) );
                    // One primitive with normals is enough for the whole surface to have them.
                    normals |= !data.back().normals.empty();
                    texcoords |= !data.back().texcoords.empty();
                    // The widest colour decides: one primitive with RGBA gives the whole column
                    // four components.
                    color_components =
                        std::max( color_components, data.back().color_components );
                    nb_vertices += data.back().positions.size() / 3;
                    // Each primitive was checked for itself, but the joined surface numbers all
                    // their vertices in one range. Checked after each addition, and so before any
                    // number is converted to index_t.
                    if( nb_vertices >= NO_ID )
                    {
                        reader.refuse( "more than ", NO_ID - 1, " vertices" );
                    }
                }
                SurfaceArrays arrays;
                // Puts its triangles into `arrays`, which is why the size of that list tells below
                // whether one was taken.
                TriangleCollector collector{ arrays };
                AttributeColumn normal{ std::string{ file_attribute::NORMAL }, 3, {} };
                AttributeColumn texcoord{ std::string{ file_attribute::TEXCOORD }, 2,
                    {} };
                // Without any colour the count would be 0. The column then gets 3 for form's sake,
                // stays empty and is skipped at the end.
                AttributeColumn color{ std::string{ file_attribute::COLOR },
                    static_cast< index_t >( std::max( color_components, 3 ) ), {} };
                // One entry per triangle in `arrays`, in the same order.
                std::vector< index_t > primitive_of_triangle;
                // The number of vertices joined so far. Added to an index of the primitive, it
                // gives the vertex number in the surface: with 4 vertices before, index 2 becomes
                // 6.
                index_t base = 0;
                for( size_t p = 0; p < data.size(); p++ )
                {
                    const auto& primitive = data[p];
                    const auto count = primitive.positions.size() / 3;
                    arrays.coordinates.insert( arrays.coordinates.end(),
                        primitive.positions.begin(), primitive.positions.end() );
                    // Asks whether any primitive has normals, not whether this one does.
                    // append_column fills in for one that has none.
                    if( normals )
                    {
                        append_column( normal, primitive.normals, count );
                    }
                    if( texcoords )
                    {
                        append_column( texcoord, primitive.texcoords, count );
                    }
                    if( color_components > 0 )
                    {
                        append_column( color, primitive.colors, count,
                            primitive.color_components );
                    }
                    // The indices come in threes, in the order triangle_list made them.
                    for( size_t t = 0; t + 2 < primitive.triangles.size(); t += 3 )
                    {
                        // Taken before the call, so that a triangle the collector leaves out can
                        // be told from one it added.
                        const auto before = arrays.triangles.size();
                        collector.add_triangle( base + primitive.triangles[t],
                            base + primitive.triangles[t + 1],
                            base + primitive.triangles[t + 2] );
                        // A triangle that was left out must not get a number, or the numbers of
                        // all later triangles would be shifted by one.
                        if( arrays.triangles.size() != before )
                        {
                            primitive_of_triangle.push_back( static_cast< index_t >( p ) );
                        }
                    }
                    // Moved on after the triangles, which still needed the old value.
                    base += static_cast< index_t >( count );
                }
                // Comes after the last add_triangle, as it closes the collection.
                collector.finish( name, context );
                for( auto* column : { &normal, &texcoord, &color } )
                {
                    // An empty column means that no primitive had the attribute, so the surface
                    // does not get it either.
                    if( !column->values.empty() )
                    {
                        arrays.vertex_attributes.push_back(
                            to_vertex_attribute( std::move( *column ) ) );
                    }
                }
                // A single primitive needs no numbers: the writers put all triangles of a surface
                // without them into primitive 0, and keep_document accepts that when its source
                // has one primitive.
                if( data.size() > 1 )
                {
                    auto attribute = std::make_shared< VariableAttribute< index_t > >(
                        0, AttributeProperties{} );
                    attribute->resize(
                        static_cast< index_t >( primitive_of_triangle.size() ) );
                    // The value is the primitive's place in file order, the same that
                    // keep_document counts when it puts the geometry back.
                    for( index_t t = 0; t < primitive_of_triangle.size(); t++ )
                    {
                        attribute->set_value( t, primitive_of_triangle[t] );
                    }
                    arrays.polygon_attributes.push_back(
                        { std::string{ file_attribute::PRIMITIVE }, std::move( attribute ) } );
                }
                // Taken from a set, so the names come sorted and without duplicates.
                arrays.dropped_attributes.assign( dropped.begin(), dropped.end() );
                return arrays;
            }

            /// The single buffer of a written document, and its views.
            class BufferBuilder
            {
            public:
                // Collects all binary data of a document in one block. The accessors and views go
                // into the model at once, while the block itself is added by finish, which must
                // therefore be called once, after the last addition. The model must outlive the
                // builder.
                explicit BufferBuilder( tinygltf::Model& model ) : model_( model ) {}

                int add_view( const void* bytes, size_t size, int target )
                {
                    // Starts each view on a multiple of 4, which suits all component types glTF
                    // allows. After 6 bytes of 16-bit indices, two zeros are added and the next
                    // view starts at 8.
                    while( data_.size() % 4 != 0 )
                    {
                        data_.push_back( 0 );
                    }
                    tinygltf::BufferView view;
                    // The number of the buffer that finish will create. Until then no such buffer
                    // exists in the model.
                    view.buffer = 0;
                    view.byteOffset = data_.size();
                    // The padding lies between the views and is not counted in either.
                    view.byteLength = size;
                    // Tells vertex data from index data. Images pass 0, which stands for no
                    // target.
                    view.target = target;
                    const auto* start = static_cast< const unsigned char* >( bytes );
                    // The bytes are copied, so the caller's data may go away after the call. They
                    // must not lie in data_ itself, which can move when it grows.
                    data_.insert( data_.end(), start, start + size );
                    model_.bufferViews.push_back( std::move( view ) );
                    return static_cast< int >( model_.bufferViews.size() - 1 );
                }

                /// A float accessor of `components` per element.
                int add_floats( const std::vector< float >& values, int type, bool bounds )
                {
                    // Taken from the type, so the element count below cannot disagree with it: 12
                    // values of VEC3 are 4 elements.
                    const auto components = static_cast< size_t >(
                        tinygltf::GetNumComponentsInType( static_cast< std::uint32_t >( type ) ) );
                    tinygltf::Accessor accessor;
                    accessor.bufferView = add_view( values.data(),
                        values.size() * sizeof( float ), TINYGLTF_TARGET_ARRAY_BUFFER );
                    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
                    accessor.type = type;
                    accessor.count = values.size() / components;
                    // glTF requires the bounds for positions. For the other attributes the caller
                    // leaves them out.
                    if( bounds )
                    {
                        // Starting from the two infinities lets the first value replace both. The
                        // list must not be empty, or they would remain as the bounds.
                        accessor.minValues.assign( components,
                            std::numeric_limits< double >::infinity() );
                        accessor.maxValues.assign( components,
                            -std::numeric_limits< double >::infinity() );
                        for( size_t i = 0; i < values.size(); i++ )
                        {
                            // The remainder picks the component: value 7 of a VEC3 list belongs to
                            // component 1, the y of element 2.
                            auto& low = accessor.minValues[i % components];
                            auto& high = accessor.maxValues[i % components];
                            // The bounds come from the rounded floats and not from the original
                            // doubles, so they match the stored values exactly.
                            low = std::min( low, static_cast< double >( values[i] ) );
                            high = std::max( high, static_cast< double >( values[i] ) );
                        }
                    }
                    model_.accessors.push_back( std::move( accessor ) );
                    return static_cast< int >( model_.accessors.size() - 1 );
                }

                /// Triangle indices, in the smallest type that holds them
                /// (the largest value of a type is reserved).
                int add_indices( const std::vector< index_t >& indices, size_t nb_vertices )
                {
                    tinygltf::Accessor accessor;
                    accessor.type = TINYGLTF_TYPE_SCALAR;
                    accessor.count = indices.size();
                    // Up to 65534 vertices the highest index is 65533, which stays below the
                    // reserved 65535. The limit looks at the vertex count and not at the indices,
                    // so no scan is needed.
                    if( nb_vertices < 0xFFFF )
                    {
                        // The narrowed copy lives until add_view has taken its bytes. No index is
                        // cut, given that each one is below nb_vertices.
                        std::vector< std::uint16_t > small( indices.begin(), indices.end() );
                        accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
                        accessor.bufferView = add_view( small.data(), small.size() * 2,
                            TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER );
                    }
                    else
                    {
                        accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
                        // Passes the indices on as they lie in memory, which relies on index_t
                        // having 4 bytes.
                        accessor.bufferView = add_view( indices.data(),
                            indices.size() * 4, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER );
                    }
                    model_.accessors.push_back( std::move( accessor ) );
                    return static_cast< int >( model_.accessors.size() - 1 );
                }

                // Ends the building: the collected bytes are moved out, so views added later would
                // refer to data that is not there.
                void finish()
                {
                    while( data_.size() % 4 != 0 )
                    {
                        data_.push_back( 0 );
                    }
                    tinygltf::Buffer buffer;
                    buffer.data = std::move( data_ );
                    // Replaces the whole list by this one buffer, which gives it the number 0 that
                    // the views already carry.
                    model_.buffers.assign( 1, std::move( buffer ) );
                }

            private:
                tinygltf::Model& model_;
                // Grows with each view and becomes the document's buffer in finish.
                std::vector< unsigned char > data_;
            };

            /// Which of the surface's attributes a primitive gets.
            struct PrimitiveAttributes
            {
                // The defaults ask for everything, as a new document does. For a kept document
                // they are set to what the source's primitive had, so that its material does not
                // meet attributes it did not have before.
                bool normal{ true };
                bool texcoord{ true };
                bool color{ true };
            };

            /// The triangles of each primitive number (all in 0 when the
            /// surface has no "primitive" polygon attribute).
            std::vector< std::vector< index_t > > triangles_by_primitive(
                const TriangulatedSurface< 3 >& surface )
            {
                std::vector< std::vector< index_t > > result;
                const auto attribute = surface.polygon_attribute_manager().find_attribute_base(
                    std::string{ file_attribute::PRIMITIVE } );
                // An attribute of that name which cannot be read as a single number is treated as
                // if there were none.
                const bool numbered = attribute && attribute->is_genericable()
                                      && attribute->nb_items() == 1;
                for( index_t t = 0; t < surface.nb_polygons(); t++ )
                {
                    // Without numbers, all triangles end up in one group.
                    size_t primitive = 0;
                    if( numbered )
                    {
                        const auto value = attribute->generic_item_value( t, 0 );
                        // Written as a negation so that NaN is refused as well. The upper limit
                        // also keeps the conversion below within range. A fraction is cut: 2.7
                        // counts as primitive 2.
                        if( !( value >= 0 && value < 1e9 ) )
                        {
                            throw CorvaneException( "[export_triangulated_surface] "
                                                    "triangle ",
                                t, ": primitive number ", value );
                        }
                        primitive = static_cast< size_t >( value );
                    }
                    if( primitive >= result.size() )
                    {
                        // Numbers may have gaps: with just 0 and 3 in use the result has four
                        // groups, and those of 1 and 2 are empty. Callers have to expect empty
                        // groups.
                        result.resize( primitive + 1 );
                    }
                    // The triangles are visited in order, so each group keeps them ascending.
                    result[primitive].push_back( t );
                }
                return result;
            }

            /// Writes one primitive's geometry: its vertices (those its
            /// triangles use, in order of first use) and triangles.
            void write_primitive( const TriangulatedSurface< 3 >& surface,
                const std::vector< index_t >& triangles,
                const PrimitiveAttributes& wanted,
                BufferBuilder& buffer,
                tinygltf::Primitive& primitive,
                absl::string_view path )
            {
                // Maps a vertex of the surface to its number in this primitive, and `vertices`
                // maps back. Each primitive gets its own copy of the vertices it uses, so one that
                // lies on the border between two is written twice.
                std::vector< index_t > local( surface.nb_vertices(), NO_ID );
                std::vector< index_t > vertices;
                std::vector< index_t > indices;
                indices.reserve( 3 * triangles.size() );
                for( const auto t : triangles )
                {
                    for( const auto v : surface.triangle_vertices( t ) )
                    {
                        // The first use gives a vertex its number. The triangles (7, 3, 9) and (9,
                        // 3, 4) give the vertices 7, 3, 9, 4 and the indices 0, 1, 2, 2, 1, 3.
                        if( local[v] == NO_ID )
                        {
                            local[v] = static_cast< index_t >( vertices.size() );
                            vertices.push_back( v );
                        }
                        indices.push_back( local[v] );
                    }
                }
                std::vector< float > positions;
                positions.reserve( 3 * vertices.size() );
                for( const auto v : vertices )
                {
                    for( const auto value : surface.point( v ).values() )
                    {
                        const auto single = static_cast< float >( value );
                        // Tested after the conversion, since a finite double can be too large for
                        // a float: 1e39 becomes infinity. Failing here tells the user which vertex
                        // it is.
                        if( !std::isfinite( single ) )
                        {
                            throw CorvaneException( "[export_triangulated_surface] ",
                                path, ": vertex ", v, ": coordinate ", value,
                                " out of the single-precision range of glTF" );
                        }
                        positions.push_back( single );
                    }
                }
                // A primitive taken from a source still names accessors by their old numbers,
                // which mean nothing in the new list.
                primitive.attributes.clear();
                primitive.attributes["POSITION"] =
                    buffer.add_floats( positions, TINYGLTF_TYPE_VEC3, true );
                // The same list decides in gltf_dropped_attributes what is reported as left out.
                for( const auto& attribute : numeric_vertex_attributes( surface ) )
                {
                    const bool written =
                        ( attribute.kind == AttributeKind::NORMAL && wanted.normal )
                        || ( attribute.kind == AttributeKind::TEXCOORD && wanted.texcoord )
                        || ( attribute.kind == AttributeKind::COLOR && wanted.color );
                    // Covers the kind OTHER too, as none of the three conditions above holds for
                    // it.
                    if( !written )
                    {
                        continue;
                    }
                    std::vector< float > values;
                    const auto items = static_cast< local_index_t >( attribute.items );
                    // Follows the order of `vertices`, the same in which the positions were
                    // written, so that entry i of each accessor belongs to one vertex.
                    for( const auto v : vertices )
                    {
                        // Four places are enough: the kinds that get this far have 2, 3 or 4
                        // items, as numeric_vertex_attributes ties each kind to its size.
                        std::array< double, 4 > value{};
                        for( local_index_t i = 0; i < items; i++ )
                        {
                            value[i] = attribute.attribute->generic_item_value( v, i );
                        }
                        if( attribute.kind == AttributeKind::NORMAL )
                        {
                            // glTF normals are unit vectors.
                            const auto length = std::sqrt( value[0] * value[0]
                                                           + value[1] * value[1]
                                                           + value[2] * value[2] );
                            // The vector (3, 0, 4) becomes (0.6, 0, 0.8). A zero vector has no
                            // direction and is left as it is, which also avoids dividing by zero.
                            for( int i = 0; length > 0 && i < 3; i++ )
                            {
                                value[i] /= length;
                            }
                        }
                        else if( attribute.kind == AttributeKind::TEXCOORD )
                        {
                            // Undoes the turn made on reading, so that v = 0.25 in the surface is
                            // written as 0.75 and comes back as 0.25.
                            value[1] = 1.0 - value[1];
                        }
                        else if( attribute.kind == AttributeKind::COLOR )
                        {
                            // read_primitive refuses colours outside [0, 1], so without the
                            // clamping a written file might not be readable here again.
                            for( local_index_t i = 0; i < items; i++ )
                            {
                                // Clamped as the other writers do; NaN is 0.
                                value[i] = std::isnan( value[i] )
                                               ? 0.0
                                               : std::min( std::max( value[i], 0.0 ), 1.0 );
                            }
                        }
                        for( local_index_t i = 0; i < items; i++ )
                        {
                            // A value past single precision would be written
                            // as infinity, which no reader takes back.
                            const auto single = static_cast< float >( value[i] );
                            // Also catches normals and texture coordinates that were NaN or
                            // infinite from the start. Colours cannot fail here, having been
                            // clamped.
                            if( !std::isfinite( single ) )
                            {
                                throw CorvaneException( "[export_triangulated_surface] ",
                                    path, ": vertex ", v, ": ", attribute.name, " value ",
                                    value[i], " out of the single-precision range of glTF" );
                            }
                            values.push_back( single );
                        }
                    }
                    // Turns the kind into the attribute name that glTF defines. The names are the
                    // same that read_primitive looks for.
                    switch( attribute.kind )
                    {
                    case AttributeKind::NORMAL:
                        if( wanted.normal )
                        {
                            primitive.attributes["NORMAL"] =
                                buffer.add_floats( values, TINYGLTF_TYPE_VEC3, false );
                        }
                        break;
                    case AttributeKind::TEXCOORD:
                        if( wanted.texcoord )
                        {
                            primitive.attributes["TEXCOORD_0"] =
                                buffer.add_floats( values, TINYGLTF_TYPE_VEC2, false );
                        }
                        break;
                    case AttributeKind::COLOR:
                        if( wanted.color )
                        {
                            // The type follows the items, so an alpha channel is written when the
                            // surface has one and is not made up otherwise.
                            primitive.attributes["COLOR_0"] = buffer.add_floats( values,
                                items == 4 ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3,
                                false );
                        }
                        break;
                    // Skipped at the start of the loop, and listed so that the switch names each
                    // kind.
                    case AttributeKind::OTHER:
                        break;
                    }
                }
                // The indices are the local numbers, so their limit is the vertex count of this
                // primitive and not of the surface. A large surface in small parts can thus use 16
                // bits.
                primitive.indices = buffer.add_indices( indices, vertices.size() );
                // The triangles are written as a list, so a strip or fan of the source must not
                // keep its mode.
                primitive.mode = TINYGLTF_MODE_TRIANGLES;
            }

            /// A document of its own: one mesh, one node, one scene.
            tinygltf::Model new_document( const TriangulatedSurface< 3 >& surface,
                absl::string_view path )
            {
                tinygltf::Model model;
                model.asset.version = "2.0";
                model.asset.generator = "Quarn";
                BufferBuilder buffer{ model };
                tinygltf::Mesh mesh;
                // Each group becomes one primitive of the single mesh.
                for( const auto& triangles : triangles_by_primitive( surface ) )
                {
                    // Empty groups are left out, so gaps in the numbers close: the groups 0 and 3
                    // are written as primitives 0 and 1 and get these numbers when read again.
                    if( triangles.empty() )
                    {
                        continue;
                    }
                    tinygltf::Primitive primitive;
                    // The empty braces stand for the defaults, which write all three known
                    // attributes.
                    write_primitive( surface, triangles, {}, buffer, primitive, path );
                    mesh.primitives.push_back( std::move( primitive ) );
                }
                // All primitives have been written, so the buffer can be closed.
                buffer.finish();
                model.meshes.push_back( std::move( mesh ) );
                tinygltf::Node node;
                // The mesh is placed by a node without a transform, so the coordinates stay those
                // of the surface.
                node.mesh = 0;
                model.nodes.push_back( std::move( node ) );
                tinygltf::Scene scene;
                // Refers to the node added just above, the first in the list.
                scene.nodes.push_back( 0 );
                model.scenes.push_back( std::move( scene ) );
                model.defaultScene = 0;
                return model;
            }

            /// The media type of encoded image bytes, or empty.
            std::string image_media_type( const std::vector< unsigned char >& bytes )
            {
                // Compares bytes at a position after making sure that the data is long enough, so
                // short or empty data simply does not match.
                const auto starts = [&]( absl::string_view magic, size_t at = 0 ) {
                    return bytes.size() >= at + magic.size()
                           && std::memcmp( bytes.data() + at, magic.data(), magic.size() ) == 0;
                };
                if( starts( "\x89PNG" ) )
                {
                    return "image/png";
                }
                if( starts( "\xFF\xD8\xFF" ) )
                {
                    return "image/jpeg";
                }
                // RIFF alone is a container that other formats use too. The four bytes between the
                // two marks hold a size and are passed over.
                if( starts( "RIFF" ) && starts( "WEBP", 8 ) )
                {
                    return "image/webp";
                }
                if( starts( "\xABKTX 20\xBB" ) )
                {
                    return "image/ktx2";
                }
                // The caller takes this as a sign not to embed the image, since an image in a
                // buffer view has to state its media type.
                return {};
            }

            /// The source document with the surface's geometry in place of
            /// its meshes' and everything else kept: the data still
            /// referenced (skins, animations, images) copied into one
            /// buffer, images given by URI embedded.
            tinygltf::Model keep_document( const TriangulatedSurface< 3 >& surface,
                const std::string& source,
                absl::string_view path )
            {
                // Works in stages whose order matters: load the source and match it with the
                // surface, copy the data that skins, animations, instancing and images need,
                // replace the geometry, then mend the nodes, animations and extension lists that
                // the change affects. The buffer is closed at the very end.
                constexpr absl::string_view CONTEXT = "[export_triangulated_surface]";
                // The source is read again from disk, so it must still be there and unchanged
                // since the surface was read from it.
                const auto content = read_file( source, CONTEXT );
                const auto slash = source.rfind( '/' );
                // "a/b.gltf" gives "a/" and "b.gltf" gives ".", the folder from which buffers and
                // images are read.
                const std::string folder =
                    slash == std::string::npos ? "." : source.substr( 0, slash + 1 );
                // Used in messages, where it sets errors in the source apart from errors about the
                // file being written.
                const auto name = absl::StrCat( "source ", source );
                // The last argument keeps the bytes of images given by URI, which are embedded
                // further down.
                auto model = load_document( content, name, CONTEXT, &folder, true );
                // Gives the primitives in the order in which read_document numbered them.
                const auto refs = triangle_primitives( model, name, CONTEXT );
                auto groups = triangles_by_primitive( surface );
                // The number of groups is one more than the highest primitive number: a surface
                // with number 4 has 5 groups and needs a source with at least 5 primitives.
                if( groups.size() > refs.size() )
                {
                    throw CorvaneException( CONTEXT, " ", path, ": the surface has primitive ",
                        groups.size() - 1, ", the source ", source, " only ", refs.size(),
                        " primitives: not the surface read from it" );
                }
                // All triangles would land in the first primitive, and the others would be removed
                // as empty. With a single primitive in the source, the missing numbers are no
                // loss.
                if( refs.size() > 1
                    && !surface.polygon_attribute_manager().find_attribute_base(
                        std::string{ file_attribute::PRIMITIVE } ) )
                {
                    throw CorvaneException( CONTEXT, " ", path, ": the source ", source,
                        " has ", refs.size(),
                        " primitives, the surface no primitive numbers: not the "
                        "surface read from it" );
                }
                // Primitives behind the highest number in use have lost all their triangles. They
                // get empty groups, so that each primitive of the source has one.
                groups.resize( refs.size() );

                // The data kept: accessors of skins and animations, views of
                // those and of images.
                std::vector< std::pair< int*, std::string > > accessor_uses;
                // Stores the addresses of the fields to be changed, so the skins and animations
                // must not be moved or resized until they have been rewritten below. The text
                // names the user for messages.
                for( size_t s = 0; s < model.skins.size(); s++ )
                {
                    // The inverse bind matrices are optional, and a negative number means that
                    // there are none.
                    if( model.skins[s].inverseBindMatrices >= 0 )
                    {
                        accessor_uses.push_back( { &model.skins[s].inverseBindMatrices,
                            absl::StrCat( "skin ", s ) } );
                    }
                }
                for( size_t a = 0; a < model.animations.size(); a++ )
                {
                    for( auto& sampler : model.animations[a].samplers )
                    {
                        // Input and output are the key times and the values. Both are accessors
                        // and get new numbers.
                        accessor_uses.push_back( { &sampler.input, absl::StrCat( "animation ", a ) } );
                        accessor_uses.push_back( { &sampler.output, absl::StrCat( "animation ", a ) } );
                    }
                }
                // The old lists are put aside and the model starts with empty ones. Accessors that
                // nothing asks for, above all the old geometry, are thereby left behind.
                const auto old_accessors = std::move( model.accessors );
                const auto old_views = std::move( model.bufferViews );
                const auto old_buffers = std::move( model.buffers );
                // A moved-from list is not guaranteed to be empty, and the new numbers depend on
                // counting from zero.
                model.accessors.clear();
                model.bufferViews.clear();
                model.buffers.clear();
                BufferBuilder buffer{ model };
                // From old to new numbers, so that a view with several users is copied once and
                // stays shared.
                std::map< int, int > new_view;
                const auto copy_view = [&]( int index, const std::string& user ) {
                    // No view stays no view, as for an accessor that consists of zeros.
                    if( index < 0 )
                    {
                        return index;
                    }
                    const auto found = new_view.find( index );
                    if( found != new_view.end() )
                    {
                        return found->second;
                    }
                    if( static_cast< size_t >( index ) >= old_views.size() )
                    {
                        throw CorvaneException( CONTEXT, " ", name, ": ", user,
                            ": buffer view ", index, " does not exist" );
                    }
                    const auto& view = old_views[static_cast< size_t >( index )];
                    // The buffer must exist before its size is used, hence the order of the tests.
                    // The length is compared by subtraction, which the test of the offset keeps
                    // from wrapping around.
                    if( view.buffer < 0 || static_cast< size_t >( view.buffer ) >= old_buffers.size()
                        || view.byteOffset > old_buffers[static_cast< size_t >( view.buffer )].data.size()
                        || view.byteLength > old_buffers[static_cast< size_t >( view.buffer )].data.size()
                                                 - view.byteOffset )
                    {
                        throw CorvaneException( CONTEXT, " ", name, ": ", user,
                            ": buffer view ", index, " runs past its buffer" );
                    }
                    const auto& data = old_buffers[static_cast< size_t >( view.buffer )].data;
                    // Copies the view as a whole, including bytes that belong to accessors no
                    // longer kept. The offsets of its accessors therefore stay valid.
                    const auto copied = buffer.add_view(
                        data.data() + view.byteOffset, view.byteLength, view.target );
                    // Refers to an element of the list of views, so it is used before the next
                    // view is added.
                    auto& added = model.bufferViews[static_cast< size_t >( copied )];
                    // Without the stride, interleaved data would be read as if it were packed.
                    // add_view does not take it as an argument, so it is set afterwards.
                    added.byteStride = view.byteStride;
                    added.name = view.name;
                    added.extras = view.extras;
                    new_view[index] = copied;
                    return copied;
                };
                std::map< int, int > new_accessor;
                // Gives an accessor its place in the new list, together with the views it needs.
                // Repeated calls for one number return the same result, so samplers that share
                // their key times go on sharing them.
                const auto keep_accessor = [&]( int index, const std::string& user ) {
                    // Here a negative number is an error, unlike in copy_view: the callers ask for
                    // accessors that must exist.
                    if( index < 0 || static_cast< size_t >( index ) >= old_accessors.size() )
                    {
                        throw CorvaneException( CONTEXT, " ", name, ": ", user,
                            ": accessor ", index, " does not exist" );
                    }
                    const auto found = new_accessor.find( index );
                    if( found != new_accessor.end() )
                    {
                        return found->second;
                    }
                    // A copy is changed, since the old list is constant. Offset, count and type
                    // carry over, as the data keeps its layout inside the view.
                    auto accessor = old_accessors[static_cast< size_t >( index )];
                    accessor.bufferView = copy_view( accessor.bufferView, user );
                    // A sparse accessor refers to two more views, for the places and for the
                    // values that replace them. Both move like the main one.
                    if( accessor.sparse.isSparse )
                    {
                        accessor.sparse.indices.bufferView =
                            copy_view( accessor.sparse.indices.bufferView, user );
                        accessor.sparse.values.bufferView =
                            copy_view( accessor.sparse.values.bufferView, user );
                    }
                    model.accessors.push_back( std::move( accessor ) );
                    // The accessor was added just above, so its number is the last of the list.
                    return new_accessor[index] = static_cast< int >( model.accessors.size() - 1 );
                };
                // The first data to enter the new buffer, written back through the stored
                // addresses.
                for( auto& [use, user] : accessor_uses )
                {
                    *use = keep_accessor( *use, user );
                }
                // Instancing (EXT_mesh_gpu_instancing): per-instance data of
                // the nodes, referenced from their extension.
                for( size_t n = 0; n < model.nodes.size(); n++ )
                {
                    // The library leaves this extension as plain JSON. Its accessor numbers would
                    // go stale without notice if they were not replaced here.
                    auto found = model.nodes[n].extensions.find( "EXT_mesh_gpu_instancing" );
                    // An extension of an unexpected form is left as it is.
                    if( found == model.nodes[n].extensions.end() || !found->second.IsObject()
                        || !found->second.Has( "attributes" ) )
                    {
                        continue;
                    }
                    // A reference into the node's extension, so the new numbers are stored in
                    // place.
                    auto& attributes =
                        found->second.Get< tinygltf::Value::Object >()["attributes"];
                    if( !attributes.IsObject() )
                    {
                        continue;
                    }
                    for( auto& [attribute, value] : attributes.Get< tinygltf::Value::Object >() )
                    {
                        (void) attribute;
                        // Entries that are not numbers cannot name an accessor and are left alone.
                        if( value.IsNumber() )
                        {
                            value = tinygltf::Value( keep_accessor( value.GetNumberAsInt(),
                                absl::StrCat( "node ", n, " instancing" ) ) );
                        }
                    }
                }
                for( size_t i = 0; i < model.images.size(); i++ )
                {
                    auto& image = model.images[i];
                    const auto user = absl::StrCat( "image ", i );
                    // The image already lies in a buffer, so its view moves over like the other
                    // data.
                    if( image.bufferView >= 0 )
                    {
                        image.bufferView = copy_view( image.bufferView, user );
                    }
                    else if( !image.image.empty() && !image_media_type( image.image ).empty() )
                    {
                        // The bytes go into the buffer as they were encoded, with no loss of
                        // quality. No target is given, since they are neither vertices nor
                        // indices.
                        image.bufferView = buffer.add_view(
                            image.image.data(), image.image.size(), 0 );
                        image.mimeType = image_media_type( image.image );
                        // glTF allows an image either a URI or a buffer view, not both.
                        image.uri.clear();
                    }
                    else if( !absl::StartsWith( image.uri, "data:" ) )
                    {
                        // The export goes on without the image. The kept reference may not resolve
                        // from the folder of the written file, so the user is told.
                        Logger::log_warn( absl::StrCat( CONTEXT, " ", path, ": ", user,
                            " '", image.uri,
                            "' could not be read and embedded: its reference is kept "
                            "as it was" ) );
                    }
                    // Whatever is to be kept lies in the buffer now, and the remaining copy must
                    // not be taken for pixels to write.
                    image.image.clear();
                    image.as_is = false;
                }

                // The geometry: each primitive replaced, or removed when no
                // triangle is left; meshes left without one removed.
                std::vector< int > new_mesh( model.meshes.size(), -1 );
                // Both lists are indexed by the old mesh numbers, as the nodes still use these. An
                // entry is set when any primitive of the mesh had joints or targets, even one that
                // is then removed.
                std::vector< bool > lost_joints( model.meshes.size(), false );
                std::vector< bool > lost_targets( model.meshes.size(), false );
                std::vector< tinygltf::Mesh > meshes;
                // Counts the primitives through all meshes, in the order of triangle_primitives.
                size_t next = 0;
                for( size_t m = 0; m < model.meshes.size(); m++ )
                {
                    auto mesh = std::move( model.meshes[m] );
                    std::vector< tinygltf::Primitive > primitives;
                    for( auto& primitive : mesh.primitives )
                    {
                        // Advances even when the primitive is removed just below, otherwise all
                        // later ones would get the triangles of their neighbour.
                        const auto& triangles = groups[next++];
                        for( const auto& [attribute, accessor] : primitive.attributes )
                        {
                            (void) accessor;
                            // The vertices are written anew without joints and weights, so a skin
                            // would have nothing to act on. Noted here, before write_primitive
                            // clears the attributes.
                            lost_joints[m] = lost_joints[m]
                                             || absl::StartsWith( attribute, "JOINTS_" );
                        }
                        lost_targets[m] = lost_targets[m] || !primitive.targets.empty();
                        // The primitive is left out of the new list: one without triangles would
                        // need empty accessors.
                        if( triangles.empty() )
                        {
                            continue;
                        }
                        // Read off the old attributes before write_primitive clears them. The
                        // surface may have normals that came from another primitive, and this one
                        // shall not gain them.
                        PrimitiveAttributes wanted;
                        wanted.normal = primitive.attributes.count( "NORMAL" ) > 0;
                        wanted.texcoord = primitive.attributes.count( "TEXCOORD_0" ) > 0;
                        wanted.color = primitive.attributes.count( "COLOR_0" ) > 0;
                        // The primitive is changed in place, so its material and its other
                        // extensions are kept.
                        write_primitive( surface, triangles, wanted, buffer, primitive, path );
                        // The targets hold one offset per old vertex, and neither the number nor
                        // the order of the vertices is the same any more.
                        primitive.targets.clear();
                        for( const auto extension : COMPRESSION_EXTENSIONS )
                        {
                            // Such an extension would point to the compressed form of the old
                            // geometry, which the new document does not contain.
                            primitive.extensions.erase( std::string{ extension } );
                        }
                        primitives.push_back( std::move( primitive ) );
                    }
                    // The entry in new_mesh stays at -1, which the loop over the nodes turns into
                    // a node without a mesh.
                    if( primitives.empty() )
                    {
                        continue;
                    }
                    mesh.primitives = std::move( primitives );
                    // These are the default weights of the targets just removed, and their number
                    // would no longer match.
                    if( lost_targets[m] )
                    {
                        mesh.weights.clear();
                    }
                    // Removed meshes make the later ones move up: if the second of three is gone,
                    // the list reads 0, -1, 1.
                    new_mesh[m] = static_cast< int >( meshes.size() );
                    meshes.push_back( std::move( mesh ) );
                }
                model.meshes = std::move( meshes );
                // The nodes whose mesh lost its targets, remembered for the animations below.
                std::set< int > without_targets;
                for( size_t n = 0; n < model.nodes.size(); n++ )
                {
                    auto& node = model.nodes[n];
                    // Nodes such as cameras, lights or joints have no mesh and need no change.
                    if( node.mesh < 0 || static_cast< size_t >( node.mesh ) >= new_mesh.size() )
                    {
                        continue;
                    }
                    // The old number is kept apart, because the lists are indexed by it and the
                    // field is overwritten at the end.
                    const auto old = static_cast< size_t >( node.mesh );
                    // A skin calls for joints in the mesh. The node keeps its other properties.
                    if( lost_joints[old] )
                    {
                        node.skin = -1;
                    }
                    if( lost_targets[old] )
                    {
                        node.weights.clear();
                        without_targets.insert( static_cast< int >( n ) );
                    }
                    // May be -1. The node itself is kept, as its children, its transform and the
                    // numbers of the other nodes depend on it.
                    node.mesh = new_mesh[old];
                }
                // Animations of morph weights that no longer exist go.
                std::vector< tinygltf::Animation > animations;
                for( auto& animation : model.animations )
                {
                    auto& channels = animation.channels;
                    // Channels that move, turn or scale a node are kept. The ones for morph
                    // weights go when their node is in without_targets.
                    channels.erase( std::remove_if( channels.begin(), channels.end(),
                                        [&]( const tinygltf::AnimationChannel& channel ) {
                                            return channel.target_path == "weights"
                                                   && without_targets.count(
                                                       channel.target_node );
                                        } ),
                        channels.end() );
                    // glTF wants at least one channel in an animation, so one that consisted of
                    // weights alone disappears as a whole.
                    if( !channels.empty() )
                    {
                        animations.push_back( std::move( animation ) );
                    }
                }
                model.animations = std::move( animations );
                // The geometry is now plain floats: compression, and the
                // quantized attribute types unless instancing data may use
                // them, are no longer needed.
                const bool instancing =
                    std::find( model.extensionsUsed.begin(), model.extensionsUsed.end(),
                        "EXT_mesh_gpu_instancing" )
                    != model.extensionsUsed.end();
                // The same filter runs over both lists, since a required extension must also be
                // listed as used.
                for( auto* list : { &model.extensionsUsed, &model.extensionsRequired } )
                {
                    list->erase( std::remove_if( list->begin(), list->end(),
                                     [&]( const std::string& extension ) {
                                         // The quantization extension may still be needed by
                                         // instancing data that was copied with its small integer
                                         // types, so it stays when instancing is in use.
                                         return std::find( COMPRESSION_EXTENSIONS.begin(),
                                                    COMPRESSION_EXTENSIONS.end(), extension )
                                                    != COMPRESSION_EXTENSIONS.end()
                                                || ( extension == "KHR_mesh_quantization"
                                                     && !instancing );
                                     } ),
                        list->end() );
                }
                // Skins, animations, images and geometry are all in the buffer by now, and nothing
                // may be added after this.
                buffer.finish();
                return model;
            }

            // Common end of the four glTF writers. An empty source asks for a new document, any
            // other for that file with its geometry replaced.
            void write_document( const TriangulatedSurface< 3 >& surface,
                absl::string_view source,
                AtomicFileWriter& out,
                bool binary )
            {
                const auto model = source.empty()
                                       ? new_document( surface, out.path() )
                                       : keep_document( surface, std::string{ source },
                                           out.path() );
                tinygltf::TinyGLTF writer;
                // Sets the image writer that declines, so that writing the document does not
                // create image files beside it.
                writer.SetImageWriter( write_no_image, nullptr );
                std::ostringstream stream;
                // The model is serialized into memory first, so a failure here is reported before
                // anything of the document has gone to `out`. Text output is indented, binary
                // output is not.
                if( !writer.WriteGltfSceneToStream( &model, stream, !binary, binary ) )
                {
                    throw CorvaneException( out.context(), " cannot write \"", out.path(),
                        "\": the glTF document could not be serialized" );
                }
                out.write( stream.str() );
            }
        } // namespace

        // Here `name` has to be the path and not just a file name, because the folder for external
        // buffers is taken from it.
        SurfaceArrays read_gltf( absl::string_view content,
            absl::string_view name,
            absl::string_view context )
        {
            const auto slash = name.rfind( '/' );
            // The slash stays at the end, so that "/x.gltf" gives "/" and not an empty text.
            const std::string folder =
                slash == absl::string_view::npos ? "." : std::string{ name.substr( 0, slash + 1 ) };
            return read_document( content, name, context, &folder );
        }

        // The null folder makes each reference to an external file fail with a reason. Data inside
        // the document is read as usual.
        SurfaceArrays read_gltf_in_memory( absl::string_view content,
            absl::string_view name,
            absl::string_view context )
        {
            return read_document( content, name, context, nullptr );
        }

        // The options have no effect on glTF output. The parameter is there because all writers in
        // the table of formats share one signature.
        void write_gltf( const TriangulatedSurface< 3 >& surface,
            const SurfaceExportOptions& /*options*/,
            AtomicFileWriter& out )
        {
            write_document( surface, {}, out, false );
        }

        // Differs from write_gltf in the container alone: the document and its buffer are built in
        // the same way.
        void write_glb( const TriangulatedSurface< 3 >& surface,
            const SurfaceExportOptions& /*options*/,
            AtomicFileWriter& out )
        {
            write_document( surface, {}, out, true );
        }

        // The form of the source does not matter, as load_document tells text from binary by
        // content. A binary source can thus be written as text.
        void write_gltf_from( const TriangulatedSurface< 3 >& surface,
            absl::string_view source,
            AtomicFileWriter& out )
        {
            write_document( surface, source, out, false );
        }

        // The counterpart with a binary container, which likewise takes a source of either form.
        void write_glb_from( const TriangulatedSurface< 3 >& surface,
            absl::string_view source,
            AtomicFileWriter& out )
        {
            write_document( surface, source, out, true );
        }

        // Mirrors the choice made in write_primitive for a new document, where each attribute with
        // a known kind is written. The two must change together, or the report would no longer fit
        // the file.
        std::vector< std::string > gltf_dropped_attributes(
            const TriangulatedSurface< 3 >& surface )
        {
            std::vector< std::string > dropped;
            for( const auto& attribute : numeric_vertex_attributes( surface ) )
            {
                // Also reached by a known name with an unexpected size, such as "texcoord" with 3
                // items, for which glTF output has no place here.
                if( attribute.kind == AttributeKind::OTHER )
                {
                    dropped.push_back( attribute.name );
                }
            }
            return dropped;
        }
    } // namespace detail
} // namespace quarn
