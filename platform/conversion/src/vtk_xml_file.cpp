#include "vtk_xml_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <absl/strings/str_cat.h>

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

            bool write_all( int fd, absl::string_view data )
            {
                while( !data.empty() )
                {
                    const auto written = ::write( fd, data.data(), data.size() );
                    if( written < 0 )
                    {
                        if( errno == EINTR )
                        {
                            continue;
                        }
                        return false;
                    }
                    data.remove_prefix( static_cast< std::size_t >( written ) );
                }
                return true;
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

        std::string format_double( double value )
        {
            char text[32];
            std::snprintf( text, sizeof( text ), "%.17g", value );
            return text;
        }

        AtomicFile::AtomicFile( const char* caller, std::string path )
            : caller_( caller ), path_( std::move( path ) )
        {
            static std::atomic< unsigned > counter{ 0 };
            temporary_ = absl::StrCat(
                path_, ".tmp-", ::getpid(), "-", counter.fetch_add( 1 ) );
            fd_ = ::open( temporary_.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666 );
            if( fd_ < 0 )
            {
                vtk_xml::fail( caller_, "write", path_, errno );
            }
        }

        AtomicFile::~AtomicFile()
        {
            if( fd_ >= 0 )
            {
                ::close( fd_ );
            }
            if( !temporary_.empty() )
            {
                ::unlink( temporary_.c_str() );
            }
        }

        void AtomicFile::fail( int error )
        {
            vtk_xml::fail( caller_, "write", path_, error );
        }

        void AtomicFile::write( absl::string_view data )
        {
            if( !write_all( fd_, data ) )
            {
                fail( errno );
            }
        }

        void AtomicFile::commit()
        {
            const auto fd = fd_;
            fd_ = -1;
            if( ::close( fd ) != 0 )
            {
                fail( errno );
            }
            if( ::rename( temporary_.c_str(), path_.c_str() ) != 0 )
            {
                fail( errno );
            }
            temporary_.clear();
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

        void VtkXmlFile::add_tag(
            absl::string_view name, const char* type, index_t components )
        {
            absl::StrAppend( &body_, "<DataArray type=\"", type, "\" Name=\"",
                escape( name ), "\" NumberOfComponents=\"", components,
                "\" format=\"appended\" offset=\"", offset_, "\"/>\n" );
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
            AtomicFile file{ caller, path };
            file.write( absl::StrCat( "<?xml version=\"1.0\"?>\n",
                "<VTKFile type=\"", type_,
                "\" version=\"1.0\" byte_order=\"LittleEndian\" "
                "header_type=\"UInt64\">\n",
                body_, "<AppendedData encoding=\"raw\">\n_" ) );
            std::vector< char > buffer;
            for( const auto& array : arrays_ )
            {
                file.write( { reinterpret_cast< const char* >( &array.size ),
                    sizeof( array.size ) } );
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
                    file.write( { buffer.data(), bytes } );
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
