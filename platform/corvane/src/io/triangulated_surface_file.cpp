#include <corvane/io/triangulated_surface_file.hpp>

#include <cmath>
#include <cstring>

#include <zlib.h>

#include <corvane/mesh/surface_mesh_builder.hpp>

#include "byte_order.hpp"
#include "file_access.hpp"
#include "formats.hpp"

namespace
{
    constexpr char MAGIC[8] = { 'C', 'V', 'T', 'S', 'F', '\r', '\n', '\x1a' };
    constexpr std::uint32_t VERSION = 1;
    constexpr size_t HEADER_SIZE = 24;
    constexpr size_t CHECKSUM_SIZE = 4;

    /// Passes the bytes on and keeps their CRC-32.
    class ChecksummedWriter
    {
    public:
        explicit ChecksummedWriter( quarn::AtomicFileWriter& out )
            : out_( out ), crc_( crc32( 0L, Z_NULL, 0 ) )
        {
        }
        void write( const char* data, size_t size )
        {
            crc_ = crc32_z( crc_, reinterpret_cast< const Bytef* >( data ), size );
            out_.write( data, size );
        }
        std::uint32_t checksum() const
        {
            return static_cast< std::uint32_t >( crc_ );
        }

    private:
        quarn::AtomicFileWriter& out_;
        uLong crc_;
    };
} // namespace

namespace quarn
{
    namespace detail
    {
        SurfaceArrays read_native( absl::string_view bytes,
            absl::string_view name,
            absl::string_view context,
            index_t dimension )
        {
            const auto fail = [&]( const auto&... problem ) {
                throw CorvaneException( context, " ", name, ": ", problem... );
            };
            if( bytes.size() < HEADER_SIZE + CHECKSUM_SIZE
                || std::memcmp( bytes.data(), MAGIC, sizeof( MAGIC ) ) != 0 )
            {
                if( bytes.size() >= sizeof( MAGIC )
                    && std::memcmp( bytes.data(), MAGIC, sizeof( MAGIC ) ) == 0 )
                {
                    fail( "truncated header (", bytes.size(), " bytes)" );
                }
                fail( "not a native surface file (bad magic)" );
            }
            const char* data = bytes.data();
            const auto version = load_le< std::uint32_t >( data + 8 );
            const auto file_dimension = load_le< std::uint32_t >( data + 12 );
            const auto nb_vertices = load_le< std::uint32_t >( data + 16 );
            const auto nb_triangles = load_le< std::uint32_t >( data + 20 );
            if( version != VERSION )
            {
                fail( "format version ", version, " not supported (this "
                      "library reads version ", VERSION, ")" );
            }
            if( file_dimension != dimension )
            {
                fail( "surface of dimension ", file_dimension,
                    ", expected dimension ", dimension );
            }
            const std::uint64_t expected =
                HEADER_SIZE + std::uint64_t{ 8 } * dimension * nb_vertices
                + std::uint64_t{ 12 } * nb_triangles + CHECKSUM_SIZE;
            if( expected != bytes.size() )
            {
                fail( nb_vertices, " vertices and ", nb_triangles,
                    " triangles take ", expected, " bytes, the file has ",
                    bytes.size(), expected > bytes.size() ? " (truncated)" : "" );
            }
            const auto stored = load_le< std::uint32_t >(
                data + bytes.size() - CHECKSUM_SIZE );
            const auto computed = static_cast< std::uint32_t >(
                crc32_z( crc32( 0L, Z_NULL, 0 ),
                    reinterpret_cast< const Bytef* >( data ),
                    bytes.size() - CHECKSUM_SIZE ) );
            if( stored != computed )
            {
                fail( "checksum mismatch, the file is corrupted" );
            }

            SurfaceArrays arrays;
            arrays.dimension = dimension;
            arrays.coordinates.resize(
                static_cast< size_t >( dimension ) * nb_vertices );
            const char* cursor = data + HEADER_SIZE;
            for( size_t i = 0; i < arrays.coordinates.size(); i++, cursor += 8 )
            {
                const auto value = load_le< double >( cursor );
                if( !std::isfinite( value ) )
                {
                    fail( "vertex ", i / dimension, ": non-finite coordinate" );
                }
                arrays.coordinates[i] = value;
            }
            arrays.triangles.resize( 3 * static_cast< size_t >( nb_triangles ) );
            for( index_t t = 0; t < nb_triangles; t++ )
            {
                for( int c = 0; c < 3; c++, cursor += 4 )
                {
                    const auto vertex = load_le< std::uint32_t >( cursor );
                    if( vertex >= nb_vertices )
                    {
                        fail( "triangle ", t, ": vertex index ", vertex,
                            " out of range (", nb_vertices, " vertices)" );
                    }
                    arrays.triangles[3 * t + c] = vertex;
                }
                const auto* v = &arrays.triangles[3 * t];
                if( v[0] == v[1] || v[1] == v[2] || v[2] == v[0] )
                {
                    fail( "triangle ", t, " repeats a vertex" );
                }
            }
            return arrays;
        }

        template < index_t d >
        void write_native(
            const TriangulatedSurface< d >& surface, AtomicFileWriter& out )
        {
            ChecksummedWriter writer{ out };
            char header[HEADER_SIZE];
            std::memcpy( header, MAGIC, sizeof( MAGIC ) );
            store_le< std::uint32_t >( header + 8, VERSION );
            store_le< std::uint32_t >( header + 12, d );
            store_le< std::uint32_t >( header + 16, surface.nb_vertices() );
            store_le< std::uint32_t >( header + 20, surface.nb_polygons() );
            writer.write( header, sizeof( header ) );
            // Blocks keep the writes and the checksum fast.
            constexpr size_t BLOCK = 4096;
            char block[BLOCK * 8];
            size_t used = 0;
            const auto put32 = [&]( std::uint32_t value ) {
                if( used + 4 > sizeof( block ) )
                {
                    writer.write( block, used );
                    used = 0;
                }
                store_le< std::uint32_t >( block + used, value );
                used += 4;
            };
            for( const auto& point : surface.points() )
            {
                for( const auto value : point.values() )
                {
                    if( used + 8 > sizeof( block ) )
                    {
                        writer.write( block, used );
                        used = 0;
                    }
                    store_le< double >( block + used, value );
                    used += 8;
                }
            }
            for( index_t t = 0; t < surface.nb_polygons(); t++ )
            {
                for( const auto vertex : surface.triangle_vertices( t ) )
                {
                    put32( vertex );
                }
            }
            writer.write( block, used );
            char checksum[CHECKSUM_SIZE];
            store_le< std::uint32_t >( checksum, writer.checksum() );
            out.write( checksum, sizeof( checksum ) );
        }

        template void write_native( const TriangulatedSurface< 2 >&, AtomicFileWriter& );
        template void write_native( const TriangulatedSurface< 3 >&, AtomicFileWriter& );
    } // namespace detail

    template < index_t d >
    void save_triangulated_surface(
        const TriangulatedSurface< d >& surface, absl::string_view filename )
    {
        constexpr absl::string_view CONTEXT = "[save_triangulated_surface]";
        AtomicFileWriter out{ filename, CONTEXT };
        detail::write_native( surface, out );
        out.commit();
    }

    template < index_t d >
    SurfaceArrays parse_triangulated_surface(
        absl::string_view bytes, absl::string_view name )
    {
        return detail::read_native(
            bytes, name, "[parse_triangulated_surface]", d );
    }

    template < index_t d >
    TriangulatedSurface< d > load_triangulated_surface( absl::string_view filename )
    {
        constexpr absl::string_view CONTEXT = "[load_triangulated_surface]";
        const auto bytes = detail::read_file( filename, CONTEXT );
        const auto arrays = detail::read_native( bytes, filename, CONTEXT, d );
        return make_triangulated_surface< d >(
            arrays.coordinates, arrays.triangles );
    }

    template void save_triangulated_surface(
        const TriangulatedSurface< 2 >&, absl::string_view );
    template void save_triangulated_surface(
        const TriangulatedSurface< 3 >&, absl::string_view );
    template SurfaceArrays parse_triangulated_surface< 2 >(
        absl::string_view, absl::string_view );
    template SurfaceArrays parse_triangulated_surface< 3 >(
        absl::string_view, absl::string_view );
    template TriangulatedSurface< 2 > load_triangulated_surface< 2 >(
        absl::string_view );
    template TriangulatedSurface< 3 > load_triangulated_surface< 3 >(
        absl::string_view );
} // namespace quarn
