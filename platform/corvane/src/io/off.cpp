#include <algorithm>
#include <vector>

#include <absl/strings/match.h>
#include <absl/strings/strip.h>

#include "file_access.hpp"
#include "formats.hpp"
#include "text_reader.hpp"
#include "triangle_collector.hpp"

namespace
{
    /// "OFF" with optional prefixes for per-vertex extras: ST (texture
    /// coordinates), C (colour), N (normal). The extras sit after the three
    /// coordinates on the vertex's line and are skipped.
    /// "4OFF" and "nOFF" (other dimensions) are not surfaces in 3D.
    bool is_off_keyword( absl::string_view keyword )
    {
        if( !absl::ConsumeSuffix( &keyword, "OFF" ) )
        {
            return false;
        }
        absl::ConsumePrefix( &keyword, "ST" );
        absl::ConsumePrefix( &keyword, "C" );
        absl::ConsumePrefix( &keyword, "N" );
        return keyword.empty();
    }
} // namespace

namespace quarn
{
    namespace detail
    {
        SurfaceArrays read_off( absl::string_view content,
            absl::string_view name,
            absl::string_view context )
        {
            SurfaceArrays arrays;
            TriangleCollector triangles{ arrays };
            TextReader reader{ content, name, context, '#' };
            const auto keyword = reader.expect_token( "header" );
            if( !is_off_keyword( keyword ) )
            {
                reader.fail( "expected the keyword 'OFF', got ",
                    quote_token( keyword ) );
            }
            const auto read_count = [&reader]( absl::string_view what ) {
                const auto count =
                    reader.to_integer( reader.expect_token( what ), what );
                if( count < 0 )
                {
                    reader.fail( "negative ", what, " ", count );
                }
                return static_cast< std::uint64_t >( count );
            };
            const auto nb_vertices = read_count( "vertex count" );
            const auto nb_faces = read_count( "face count" );
            // The edge count, unused, is sometimes left out.
            const auto edges = reader.next_token_in_line();
            if( !edges.empty() )
            {
                reader.to_integer( edges, "edge count" );
            }
            reader.skip_line();
            // Each vertex takes at least 3 tokens and each face 1 (its size),
            // each token a character and a separator: this bounds what we
            // allocate by the size of the file.
            if( nb_vertices >= NO_ID || nb_faces >= NO_ID
                || 6 * nb_vertices + 2 * nb_faces > reader.bytes_left() + 1 )
            {
                reader.fail( "header announces ", nb_vertices, " vertices and ",
                    nb_faces, " faces, more than the ", reader.bytes_left(),
                    " bytes left can hold" );
            }
            arrays.coordinates.reserve( 3 * nb_vertices );
            for( std::uint64_t v = 0; v < nb_vertices; v++ )
            {
                for( int c = 0; c < 3; c++ )
                {
                    const auto token = reader.next_token();
                    if( token.empty() )
                    {
                        reader.fail( "unexpected end of file in vertex ", v,
                            " of ", nb_vertices );
                    }
                    arrays.coordinates.push_back(
                        reader.to_coordinate( token, "vertex" ) );
                }
                reader.skip_line();
            }
            // A face of a triangle takes 8 bytes at least.
            arrays.triangles.reserve(
                3 * std::min< std::uint64_t >( nb_faces, reader.bytes_left() / 8 + 1 ) );
            std::vector< index_t > polygon;
            for( std::uint64_t f = 0; f < nb_faces; f++ )
            {
                const auto token = reader.next_token();
                if( token.empty() )
                {
                    reader.fail( "unexpected end of file in face ", f, " of ",
                        nb_faces );
                }
                const auto size = reader.to_integer( token, "face size" );
                if( size < 3 )
                {
                    reader.fail( "face ", f, " has ", size,
                        " vertices, fewer than the 3 of a polygon" );
                }
                if( static_cast< std::uint64_t >( size ) > reader.bytes_left() / 2 )
                {
                    reader.fail( "face ", f, " has ", size, " vertices, more than the ",
                        reader.bytes_left(), " bytes left can hold" );
                }
                polygon.clear();
                for( std::int64_t i = 0; i < size; i++ )
                {
                    const auto index_token = reader.next_token();
                    if( index_token.empty() )
                    {
                        reader.fail( "unexpected end of file in face ", f,
                            " of ", nb_faces );
                    }
                    const auto index =
                        reader.to_integer( index_token, "face vertex" );
                    if( index < 0
                        || static_cast< std::uint64_t >( index )
                               >= nb_vertices )
                    {
                        reader.fail( "face ", f, ": vertex index ", index,
                            " out of range (", nb_vertices, " vertices)" );
                    }
                    polygon.push_back( static_cast< index_t >( index ) );
                }
                triangles.add_polygon( polygon.data(), polygon.size() );
                // A colour may follow the indices.
                reader.skip_line();
            }
            triangles.finish( name, context );
            return arrays;
        }

        void write_off(
            const TriangulatedSurface< 3 >& surface, AtomicFileWriter& out )
        {
            out.write( absl::StrCat( "OFF\n", surface.nb_vertices(), " ",
                surface.nb_polygons(), " 0\n" ) );
            std::string line;
            for( const auto& point : surface.points() )
            {
                line.clear();
                for( const auto value : point.values() )
                {
                    if( !line.empty() )
                    {
                        line.push_back( ' ' );
                    }
                    append_double( line, value );
                }
                line.push_back( '\n' );
                out.write( line );
            }
            for( index_t t = 0; t < surface.nb_polygons(); t++ )
            {
                const auto v = surface.triangle_vertices( t );
                line.clear();
                absl::StrAppend(
                    &line, "3 ", v[0], " ", v[1], " ", v[2], "\n" );
                out.write( line );
            }
        }
    } // namespace detail
} // namespace quarn
