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
            template < typename T >
            struct VtkType;
            template <>
            struct VtkType< double >
            {
                static constexpr const char* name = "Float64";
            };
            template <>
            struct VtkType< std::int64_t >
            {
                static constexpr const char* name = "Int64";
            };
            template <>
            struct VtkType< std::uint8_t >
            {
                static constexpr const char* name = "UInt8";
            };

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

        void write_atomically( const char* caller,
            const std::string& path,
            const std::vector< absl::string_view >& pieces )
        {
            static std::atomic< unsigned > counter{ 0 };
            const auto temporary = absl::StrCat(
                path, ".tmp-", ::getpid(), "-", counter.fetch_add( 1 ) );
            const auto fd = ::open( temporary.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_TRUNC, 0666 );
            if( fd < 0 )
            {
                fail( caller, "write", path, errno );
            }
            for( const auto& piece : pieces )
            {
                if( !write_all( fd, piece ) )
                {
                    const auto error = errno;
                    ::close( fd );
                    ::unlink( temporary.c_str() );
                    fail( caller, "write", path, error );
                }
            }
            if( ::close( fd ) != 0 )
            {
                const auto error = errno;
                ::unlink( temporary.c_str() );
                fail( caller, "write", path, error );
            }
            if( ::rename( temporary.c_str(), path.c_str() ) != 0 )
            {
                const auto error = errno;
                ::unlink( temporary.c_str() );
                fail( caller, "write", path, error );
            }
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

        template < typename T >
        T* VtkXmlFile::add_array(
            absl::string_view name, index_t components, std::size_t nb_values )
        {
            const auto size = static_cast< std::uint64_t >( nb_values ) * sizeof( T );
            absl::StrAppend( &body_, "<DataArray type=\"", VtkType< T >::name,
                "\"", name.empty() ? "" : " Name=\"", escape( name ),
                name.empty() ? "" : "\"", " NumberOfComponents=\"", components,
                "\" format=\"appended\" offset=\"", offset_, "\"/>\n" );
            offset_ += sizeof( std::uint64_t ) + size;
            blocks_.push_back(
                { std::unique_ptr< char[] >( new char[size == 0 ? 1 : size] ),
                    size } );
            return reinterpret_cast< T* >( blocks_.back().data.get() );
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
                auto* values = add_array< double >(
                    name, items, static_cast< std::size_t >( nb_elements ) * items );
                for( index_t e = 0; e < nb_elements; e++ )
                {
                    for( index_t i = 0; i < items; i++ )
                    {
                        *values++ = attribute->generic_item_value(
                            e, static_cast< local_index_t >( i ) );
                    }
                }
            }
        }

        template < index_t d >
        void VtkXmlFile::add_points( const std::vector< Point< d > >& points )
        {
            text( "<Points>\n" );
            auto* values = add_array< double >( "Points", 3, 3 * points.size() );
            for( const auto& point : points )
            {
                for( index_t c = 0; c < 3; c++ )
                {
                    *values++ = c < d ? point.value( c ) : 0.0;
                }
            }
            text( "</Points>\n" );
        }

        void VtkXmlFile::save( const char* caller, const std::string& path ) const
        {
            const auto head = absl::StrCat( "<?xml version=\"1.0\"?>\n",
                "<VTKFile type=\"", type_,
                "\" version=\"1.0\" byte_order=\"LittleEndian\" "
                "header_type=\"UInt64\">\n",
                body_, "<AppendedData encoding=\"raw\">\n_" );
            static constexpr absl::string_view tail =
                "\n</AppendedData>\n</VTKFile>\n";
            std::vector< absl::string_view > pieces;
            pieces.reserve( 2 * blocks_.size() + 2 );
            pieces.emplace_back( head );
            for( const auto& block : blocks_ )
            {
                pieces.emplace_back(
                    reinterpret_cast< const char* >( &block.size ),
                    sizeof( block.size ) );
                pieces.emplace_back(
                    block.data.get(), static_cast< std::size_t >( block.size ) );
            }
            pieces.emplace_back( tail );
            write_atomically( caller, path, pieces );
        }

        template double* VtkXmlFile::add_array< double >(
            absl::string_view, index_t, std::size_t );
        template std::int64_t* VtkXmlFile::add_array< std::int64_t >(
            absl::string_view, index_t, std::size_t );
        template std::uint8_t* VtkXmlFile::add_array< std::uint8_t >(
            absl::string_view, index_t, std::size_t );
        template void VtkXmlFile::add_points< 2 >(
            const std::vector< Point< 2 > >& );
        template void VtkXmlFile::add_points< 3 >(
            const std::vector< Point< 3 > >& );
    } // namespace vtk_xml
} // namespace quarn
