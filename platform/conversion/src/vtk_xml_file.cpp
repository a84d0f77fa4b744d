/*
 * Builds a VTK XML file in two stages: the XML is first collected as text, then save() writes it
 * with the raw values behind it. Adding an array appends a tag with a blank offset to the body and
 * stores a function that can produce the values. save() computes the offsets, fills the blanks and
 * runs those functions to stream the bytes. The body only grows, so callers must add elements in
 * document order and supply enclosing ones through text(). Values are read during save(), so the
 * source data must keep its size until then. Free helpers check file names, escape text and create
 * folders.
 */
#include "vtk_xml_file.hpp"

#include <corvane/basic/utf8.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

#include <absl/strings/str_cat.h>

#include <corvane/basic/atomic_file_writer.hpp>

static_assert( __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
    "The files declare little-endian data written as in memory" );

namespace quarn
{
    namespace vtk_xml
    {
        namespace
        {
            // Takes the error number as an argument, because calls made after the failing one may
            // have changed errno.
            [[noreturn]] void fail( const char* caller,
                absl::string_view what,
                const std::string& path,
                int error )
            {
                throw CorvaneException( "[", caller, "] cannot ", what, " \"",
                    path, "\": ", std::strerror( error ) );
            }

            constexpr const char* REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";
        } // namespace

        std::string file_name( const char* caller,
            absl::string_view prefix,
            absl::string_view extension )
        {
            if( prefix.empty() )
            {
                throw CorvaneException(
                    "[", caller, "] the prefix is empty: no file name to write" );
            }
            // A C path ends at its first NUL, so such a prefix could silently name another file.
            // The message shows just the part before the NUL.
            if( prefix.find( '\0' ) != absl::string_view::npos )
            {
                throw CorvaneException( "[", caller, "] the prefix \"",
                    std::string( prefix.data(), prefix.find( '\0' ) ),
                    "\" holds a NUL character" );
            }
            // back() needs a non-empty prefix, which the first check guarantees; keep that check
            // ahead of this one.
            if( prefix.back() == '/' )
            {
                throw CorvaneException( "[", caller, "] the prefix \"", prefix,
                    "\" names a folder, not a file" );
            }
            return absl::StrCat( prefix, extension );
        }

        // Walks the text by bytes: ASCII goes through the switch, anything from 0x80 up is taken
        // as a whole UTF-8 sequence. The reserve is a lower bound, since escapes lengthen the
        // text.
        bool escape( absl::string_view text, std::string& out )
        {
            bool exact = true;
            out.reserve( out.size() + text.size() );
            for( std::size_t i = 0; i < text.size(); )
            {
                const auto c = static_cast< unsigned char >( text[i] );
                if( c >= 0x80 )
                {
                    // A length of 0 stands for an invalid sequence. Testing length == 3 first
                    // ensures that the two following bytes exist before they are read.
                    const auto length = utf8_sequence_length( text.substr( i ) );
                    // U+FFFE and U+FFFF are not XML characters either.
                    const bool excluded = length == 3 && text[i + 1] == '\xBF'
                                          && c == 0xEF
                                          && ( text[i + 2] == '\xBE'
                                               || text[i + 2] == '\xBF' );
                    if( length == 0 || excluded )
                    {
                        out += REPLACEMENT_CHARACTER;
                        exact = false;
                        // An excluded character is skipped whole and gives one replacement. After
                        // an invalid byte the scan resumes at the very next byte, so 0xFF followed
                        // by "a" gives U+FFFD and then "a".
                        i += excluded ? 3 : 1;
                    }
                    else
                    {
                        out.append( text.data() + i, length );
                        i += length;
                    }
                    continue;
                }
                switch( c )
                {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                // XML parsers turn literal line ends and tabs in attribute values into spaces;
                // character references keep them, so these cases still count as exact.
                case '\n':
                    out += "&#10;";
                    break;
                case '\r':
                    out += "&#13;";
                    break;
                case '\t':
                    out += "&#9;";
                    break;
                default:
                    // Other control characters are not allowed in XML 1.0.
                    if( c < 0x20 )
                    {
                        out += '?';
                        exact = false;
                    }
                    else
                    {
                        out += static_cast< char >( c );
                    }
                }
                i++;
            }
            return exact;
        }

        // Drops the exactness flag, for callers that accept replacements without reporting them.
        std::string escape( absl::string_view text )
        {
            std::string result;
            escape( text, result );
            return result;
        }

        // Tries to create first and looks at the existing entry afterwards, so a folder made
        // meanwhile by another process is accepted. One level is created: the parent must exist.
        void make_folder( const char* caller, const std::string& path )
        {
            if( ::mkdir( path.c_str(), 0777 ) == 0 )
            {
                return;
            }
            // Saved before stat(), which may overwrite errno. If a regular file has this name, the
            // exception thus reports mkdir's "exists" error.
            const auto error = errno;
            struct stat status;
            if( error == EEXIST && ::stat( path.c_str(), &status ) == 0
                && S_ISDIR( status.st_mode ) )
            {
                return;
            }
            fail( caller, "create the folder", path, error );
        }

        // Keeps the pointer, not a copy: the string must live until save(), as a literal does.
        VtkXmlFile::VtkXmlFile( const char* type ) : type_( type ) {}

        std::size_t VtkXmlFile::add_tag(
            absl::string_view name, const char* type, index_t components )
        {
            // NumberOfComponents only when above 1, as VTK writes it: some
            // readers (meshio) then read the cell arrays as flat lists.
            absl::StrAppend( &body_, "<DataArray type=\"", type, "\" Name=\"",
                escape( name ), "\"" );
            if( components > 1 )
            {
                absl::StrAppend(
                    &body_, " NumberOfComponents=\"", components, "\"" );
            }
            body_ += " format=\"appended\" offset=\"";
            // Index of the closing quote of the empty offset attribute, where save() inserts the
            // number. It stays valid because later calls only append to the body.
            const auto position = body_.size();
            body_ += "\"/>\n";
            return position;
        }

        namespace
        {
            constexpr absl::string_view COLOR = "color";
            constexpr absl::string_view NORMAL = "normal";

            // Returns the named attribute if it can be read as numbers and its item count lies
            // within the inclusive range, otherwise null. The pointer is not owned.
            const AttributeBase* numeric_attribute( const AttributeManager& manager,
                absl::string_view name,
                index_t min_items,
                index_t max_items )
            {
                if( !manager.attribute_exists( name ) )
                {
                    return nullptr;
                }
                const auto* attribute = manager.find_attribute_base( name ).get();
                return attribute && attribute->is_genericable()
                               && attribute->nb_items() >= min_items
                               && attribute->nb_items() <= max_items
                           ? attribute
                           : nullptr;
            }

            std::uint8_t color_byte( double value )
            {
                // NaN fails both tests and gives 0.
                const double clamped = value > 1 ? 1 : value > 0 ? value : 0;
                // lround rounds halves away from zero: 0.5 gives 127.5, hence 128. The clamp keeps
                // the result within 0 to 255, so the cast loses nothing.
                return static_cast< std::uint8_t >( std::lround( 255 * clamped ) );
            }
        } // namespace

        void VtkXmlFile::add_point_data(
            const AttributeManager& manager, index_t nb_elements )
        {
            // Both are looked up before the opening tag is written, because that tag names the
            // active arrays. The color pointer also tells add_attributes which array to write as
            // bytes; the normals stay Float64.
            const auto* color = numeric_attribute( manager, COLOR, 3, 4 );
            const auto* normal = numeric_attribute( manager, NORMAL, 3, 3 );
            text( "<PointData" );
            if( color )
            {
                absl::StrAppend( &body_, " Scalars=\"", COLOR, "\"" );
            }
            if( normal )
            {
                absl::StrAppend( &body_, " Normals=\"", NORMAL, "\"" );
            }
            text( ">\n" );
            add_attributes( manager, nb_elements, color );
            text( "</PointData>\n" );
        }

        void VtkXmlFile::add_attributes(
            const AttributeManager& manager, index_t nb_elements )
        {
            add_attributes( manager, nb_elements, nullptr );
        }

        void VtkXmlFile::add_attributes( const AttributeManager& manager,
            index_t nb_elements,
            const AttributeBase* as_bytes )
        {
            for( const auto& name : manager.attribute_names() )
            {
                const auto& attribute = manager.find_attribute_base( name );
                if( !attribute || !attribute->is_genericable() )
                {
                    continue;
                }
                const auto items = attribute->nb_items();
                const auto* values = attribute.get();
                // Compares identity, not names. With a null as_bytes this never matches, since
                // null attributes were skipped above.
                if( values == as_bytes )
                {
                    // The count is widened to 64 bits before multiplying, so the product is not
                    // limited by the width of index_t. The lambda captures the attribute pointer
                    // and item count by value, because it runs in save(), long after this loop.
                    add_array< std::uint8_t >( name, items,
                        static_cast< std::uint64_t >( nb_elements ) * items,
                        nb_elements, items,
                        [values, items]( index_t e, std::uint8_t* out ) {
                            for( index_t i = 0; i < items; i++ )
                            {
                                out[i] = color_byte( values->generic_item_value(
                                    e, static_cast< local_index_t >( i ) ) );
                            }
                            return items;
                        } );
                    continue;
                }
                add_array< double >( name, items,
                    static_cast< std::uint64_t >( nb_elements ) * items,
                    nb_elements, items, [values, items]( index_t e, double* out ) {
                        for( index_t i = 0; i < items; i++ )
                        {
                            out[i] = values->generic_item_value(
                                e, static_cast< local_index_t >( i ) );
                        }
                        return items;
                    } );
            }
        }

        // Writes three components whatever the dimension: the 2D point (4, 5) becomes 4, 5, 0. The
        // lambda holds the vector's data pointer, so growing the vector before save() could leave
        // it dangling.
        template < index_t d >
        void VtkXmlFile::add_points( const std::vector< Point< d > >& points )
        {
            text( "<Points>\n" );
            const auto* data = points.data();
            add_array< double >( "Points", 3, 3 * points.size(),
                static_cast< index_t >( points.size() ), 3,
                [data]( index_t v, double* out ) {
                    for( index_t c = 0; c < 3; c++ )
                    {
                        out[c] = c < d ? data[v].value( c ) : 0.0;
                    }
                    return 3;
                } );
            text( "</Points>\n" );
        }

        void VtkXmlFile::save( const char* caller, const std::string& path ) const
        {
            AtomicFileWriter file{ path, absl::StrCat( "[", caller, "]" ) };
            // Offsets are assigned from the last array to the first, each array taking 8 bytes for
            // its count plus its data. With sizes 24 and 16, the second array gets offset 0 and
            // the first gets 8 + 16 = 24.
            std::vector< std::uint64_t > offsets( arrays_.size() );
            std::uint64_t offset = 0;
            for( auto a = arrays_.size(); a-- > 0; )
            {
                offsets[a] = offset;
                offset += sizeof( std::uint64_t ) + arrays_[a].size;
            }
            std::string header = absl::StrCat( "<?xml version=\"1.0\"?>\n",
                "<VTKFile type=\"", type_,
                "\" version=\"1.0\" byte_order=\"LittleEndian\" "
                "header_type=\"UInt64\">\n" );
            // Copies the body in slices, putting each offset between its quotes. Tag positions
            // increase with the array index, so position - copied cannot go below zero.
            std::size_t copied = 0;
            for( std::size_t a = 0; a < arrays_.size(); a++ )
            {
                const auto position = arrays_[a].tag_position;
                absl::StrAppend( &header,
                    absl::string_view{ body_ }.substr( copied, position - copied ),
                    offsets[a] );
                copied = position;
            }
            // Adds the rest of the body, or all of it when there are no arrays. The underscore
            // marks the start of the raw data: offset 0 is the byte right after it, so nothing may
            // be written in between.
            absl::StrAppend( &header, absl::string_view{ body_ }.substr( copied ),
                "<AppendedData encoding=\"raw\">\n_" );
            file.write( header );
            std::vector< char > buffer;
            // Must follow the same reverse order as the offset loop, or the tags would point at
            // the wrong data.
            for( auto a = arrays_.size(); a-- > 0; )
            {
                const auto& array = arrays_[a];
                file.write( &array.size, sizeof( array.size ) );
                // Up to 1 MB at a time, small for small arrays.
                const auto wanted = std::max< std::size_t >(
                    static_cast< std::size_t >(
                        std::min< std::uint64_t >( 1 << 20, array.size ) ),
                    array.max_element_bytes );
                if( buffer.size() < wanted )
                {
                    buffer.resize( wanted );
                }
                // The function carries its own element counter. Running a copy leaves the stored
                // one at element 0, so save() can be const and be called again.
                auto produce = array.produce;
                std::uint64_t done = 0;
                while( done < array.size )
                {
                    // Zero bytes means the elements ran out early: with 96 bytes announced and
                    // three elements of 24, the second call returns 0 after 72. Either mismatch
                    // would shift the arrays that follow away from their offsets, so it throws
                    // before commit().
                    const auto bytes = produce( buffer.data(), buffer.size() );
                    if( bytes == 0 || done + bytes > array.size )
                    {
                        throw CorvaneException( "[", caller, "] the array \"",
                            array.name, "\" of \"", path,
                            "\" does not have the size announced" );
                    }
                    file.write( buffer.data(), bytes );
                    done += bytes;
                }
            }
            file.write( "\n</AppendedData>\n</VTKFile>\n" );
            file.commit();
        }

        // The template body is defined in this source file, so other sources can link only against
        // the dimensions instantiated here.
        template void VtkXmlFile::add_points< 2 >(
            const std::vector< Point< 2 > >& );
        template void VtkXmlFile::add_points< 3 >(
            const std::vector< Point< 3 > >& );
    } // namespace vtk_xml
} // namespace quarn
