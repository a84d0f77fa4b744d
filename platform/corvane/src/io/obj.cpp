#include <vector>

#include "file_access.hpp"
#include "formats.hpp"
#include "text_reader.hpp"
#include "triangle_collector.hpp"

namespace quarn
{
    namespace detail
    {
        SurfaceArrays read_obj( absl::string_view content,
            absl::string_view name,
            absl::string_view context )
        {
            SurfaceArrays arrays;
            TriangleCollector triangles{ arrays };
            TextReader reader{ content, name, context, '#' };
            std::vector< index_t > polygon;
            std::int64_t nb_vertices = 0;
            // Positive indices may refer to vertices defined further down:
            // the largest one is checked at the end, with its line.
            std::int64_t largest_forward = -1;
            index_t largest_forward_line = 0;
            while( !reader.at_end() )
            {
                const auto keyword = reader.next_token_in_line();
                if( keyword == "v" )
                {
                    for( int c = 0; c < 3; c++ )
                    {
                        const auto token = reader.next_token_in_line();
                        if( token.empty() )
                        {
                            reader.fail( "vertex with ", c,
                                " coordinates, expected 3" );
                        }
                        arrays.coordinates.push_back(
                            reader.to_coordinate( token, "vertex" ) );
                    }
                    if( ++nb_vertices == NO_ID )
                    {
                        reader.fail( "too many vertices" );
                    }
                }
                else if( keyword == "f" )
                {
                    polygon.clear();
                    for( auto token = reader.next_token_in_line();
                         !token.empty(); token = reader.next_token_in_line() )
                    {
                        // "v", "v/vt", "v//vn" or "v/vt/vn": the vertex first.
                        const auto index = reader.to_integer(
                            token.substr( 0, token.find( '/' ) ),
                            "face vertex" );
                        std::int64_t vertex = 0;
                        if( index > 0 )
                        {
                            vertex = index - 1;
                            if( vertex >= nb_vertices && vertex > largest_forward )
                            {
                                largest_forward = vertex;
                                largest_forward_line = reader.line();
                            }
                        }
                        else if( index < 0 )
                        {
                            vertex = nb_vertices + index;
                            if( vertex < 0 )
                            {
                                reader.fail( "relative vertex index ", index,
                                    " out of range (", nb_vertices,
                                    " vertices so far)" );
                            }
                        }
                        else
                        {
                            reader.fail( "vertex index 0 (indices start at 1)" );
                        }
                        if( vertex >= NO_ID )
                        {
                            reader.fail( "vertex index ", index, " too large" );
                        }
                        polygon.push_back( static_cast< index_t >( vertex ) );
                    }
                    if( polygon.size() < 3 )
                    {
                        reader.fail(
                            "face with ", polygon.size(), " vertices" );
                    }
                    triangles.add_polygon( polygon.data(), polygon.size() );
                }
                reader.skip_line();
            }
            if( largest_forward >= nb_vertices )
            {
                throw CorvaneException( context, " ", name, ", line ",
                    largest_forward_line, ": vertex index ",
                    largest_forward + 1, " out of range (", nb_vertices,
                    " vertices)" );
            }
            triangles.finish( name, context );
            return arrays;
        }

        void write_obj(
            const TriangulatedSurface< 3 >& surface, AtomicFileWriter& out )
        {
            std::string line;
            for( const auto& point : surface.points() )
            {
                line.assign( "v" );
                for( const auto value : point.values() )
                {
                    line.push_back( ' ' );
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
                    &line, "f ", v[0] + 1, " ", v[1] + 1, " ", v[2] + 1, "\n" );
                out.write( line );
            }
        }
    } // namespace detail
} // namespace quarn
