#include "vtk_xml_file.hpp"

#include <cerrno>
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
            [[noreturn]] void fail( const char* caller,
                absl::string_view what,
                const std::string& path,
                int error )
            {
                throw CorvaneException( "[", caller, "] cannot ", what, " \"",
                    path, "\": ", std::strerror( error ) );
            }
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
            if( prefix.find( '\0' ) != absl::string_view::npos )
            {
                throw CorvaneException( "[", caller, "] the prefix \"",
                    std::string( prefix.data(), prefix.find( '\0' ) ),
                    "\" holds a NUL character" );
            }
            if( prefix.back() == '/' )
            {
                throw CorvaneException( "[", caller, "] the prefix \"", prefix,
                    "\" names a folder, not a file" );
            }
            return absl::StrCat( prefix, extension );
        }

        std::string escape( absl::string_view text )
        {
            std::string result;
            result.reserve( text.size() );
            for( const char c : text )
            {
                switch( c )
                {
                case '&':
                    result += "&amp;";
                    break;
                case '<':
                    result += "&lt;";
                    break;
                case '>':
                    result += "&gt;";
                    break;
                case '"':
                    result += "&quot;";
                    break;
                case '\n':
                    result += "&#10;";
                    break;
                case '\r':
                    result += "&#13;";
                    break;
                case '\t':
                    result += "&#9;";
                    break;
                default:
                    // Other control characters are not allowed in XML 1.0.
                    if( static_cast< unsigned char >( c ) < 0x20 )
                    {
                        result += '?';
                    }
                    else
                    {
                        result += c;
                    }
                }
            }
            return result;
        }

        void make_folder( const char* caller, const std::string& path )
        {
            if( ::mkdir( path.c_str(), 0777 ) == 0 )
            {
                return;
            }
            const auto error = errno;
            struct stat status;
            if( error == EEXIST && ::stat( path.c_str(), &status ) == 0
                && S_ISDIR( status.st_mode ) )
            {
                return;
            }
            fail( caller, "create the folder", path, error );
        }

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
            const auto position = body_.size();
            body_ += "\"/>\n";
            return position;
        }

        void VtkXmlFile::add_attributes(
            const AttributeManager& manager, index_t nb_elements )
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
            std::size_t copied = 0;
            for( std::size_t a = 0; a < arrays_.size(); a++ )
            {
                const auto position = arrays_[a].tag_position;
                absl::StrAppend( &header,
                    absl::string_view{ body_ }.substr( copied, position - copied ),
                    offsets[a] );
                copied = position;
            }
            absl::StrAppend( &header, absl::string_view{ body_ }.substr( copied ),
                "<AppendedData encoding=\"raw\">\n_" );
            file.write( header );
            std::vector< char > buffer;
            for( auto a = arrays_.size(); a-- > 0; )
            {
                const auto& array = arrays_[a];
                file.write( &array.size, sizeof( array.size ) );
                buffer.resize(
                    std::max< std::size_t >( 1 << 20, array.max_element_bytes ) );
                auto produce = array.produce;
                std::uint64_t done = 0;
                while( done < array.size )
                {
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

        template void VtkXmlFile::add_points< 2 >(
            const std::vector< Point< 2 > >& );
        template void VtkXmlFile::add_points< 3 >(
            const std::vector< Point< 3 > >& );
    } // namespace vtk_xml
} // namespace quarn
