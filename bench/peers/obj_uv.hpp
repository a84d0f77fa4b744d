/*
 * Loads OBJ text into flat arrays and writes interleaved float meshes back out as OBJ. read_obj
 * takes the input line by line, appending numbers to the mesh's lists through read_numbers and
 * resolving face corners through read_index; both helpers move the caller's cursor past what they
 * parsed. Indices are checked against the lists as filled so far, so a face line must come after
 * the elements it names. Malformed lines of the handled kinds throw std::runtime_error, so no
 * partly read mesh is returned. write_obj_float_vertices stands apart: it takes 8 floats per
 * vertex and does not use ObjMesh.
 */
#pragma once

// OBJ files with per-corner texture coordinates and normals, for the UV
// benchmark: "v x y z", "vt u v", "vn x y z" and "f" lines of "v", "v/vt",
// "v//vn" or "v/vt/vn" corners (1-based, or negative for relative), polygons
// cut into fans. Other lines are ignored.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace peers
{
    struct ObjMesh
    {
        // Flat storage: element i of a list with k numbers per entry starts at k * i, so position
        // 2 occupies positions[6] to positions[8].
        std::vector< double > positions; // 3 per "v"
        std::vector< double > texcoords; // 2 per "vt"
        std::vector< double > normals; // 3 per "vn"
        // Three corners per triangle: indices into the lists above, -1 when
        // the corner has none.
        std::vector< std::int64_t > corner_positions;
        // Runs parallel to corner_positions, as does corner_normals: read_obj pushes to all three
        // for each corner, so one corner number addresses them all. Triangle t owns corners 3t to
        // 3t + 2.
        std::vector< std::int64_t > corner_texcoords;
        std::vector< std::int64_t > corner_normals;

        std::size_t nb_triangles() const
        {
            return corner_positions.size() / 3;
        }
        /// Every corner has a texture coordinate.
        bool has_texcoords() const
        {
            for( const auto t : corner_texcoords )
            {
                if( t < 0 )
                {
                    return false;
                }
            }
            // Without corners the loop finds nothing missing, so an empty mesh must be turned down
            // here.
            return !corner_texcoords.empty();
        }
    };

    namespace detail
    {
        // Being [[noreturn]], it lets callers carry on below the call as if the check had passed.
        [[noreturn]] inline void obj_error( const std::string& path,
            std::size_t line,
            const std::string& what )
        {
            throw std::runtime_error(
                path + ":" + std::to_string( line ) + ": " + what );
        }

        /// Reads `count` numbers after the keyword into `values`.
        inline void read_numbers( const char*& p,
            int count,
            std::vector< double >& values,
            const std::string& path,
            std::size_t line )
        {
            for( int i = 0; i < count; ++i )
            {
                char* end = nullptr;
                errno = 0;
                const double value = std::strtod( p, &end );
                // When nothing parses, end stays at p; this also catches a line with too few
                // numbers, as strtod stops at the string's terminator. The isfinite test turns
                // down "nan" and "inf", which strtod accepts, and values that overflow to
                // infinity. Numbers beyond `count` are left unread.
                if( end == p || !std::isfinite( value ) )
                {
                    obj_error( path, line, "expected a finite number" );
                }
                values.push_back( value );
                p = end;
            }
        }

        /// An index of a corner: 1-based, or negative counting back from the
        /// end of its list; -1 (none) when empty.
        inline std::int64_t read_index( const char*& p,
            std::size_t size,
            const char* what,
            const std::string& path,
            std::size_t line )
        {
            // An empty index leaves p where it is, so the caller still sees the slash or blank
            // that ended it.
            if( *p == '/' || *p == ' ' || *p == '\t' || *p == '\0'
                || *p == '\r' )
            {
                return -1;
            }
            char* end = nullptr;
            const long long value = std::strtoll( p, &end, 10 );
            if( end == p )
            {
                obj_error( path, line, std::string( "bad " ) + what + " index" );
            }
            p = end;
            // With size 5, "2" gives 1, "-1" gives 4 and "-5" gives 0, while "-6" gives -1 and is
            // turned down below. Numbers too large for strtoll saturate and fail the same range
            // check.
            const long long index =
                value > 0 ? value - 1
                          : static_cast< long long >( size ) + value;
            if( value == 0 || index < 0
                || index >= static_cast< long long >( size ) )
            {
                obj_error( path, line,
                    std::string( what ) + " index " + std::to_string( value )
                        + " out of range (" + std::to_string( size )
                        + " so far)" );
            }
            return index;
        }
    } // namespace detail

    inline ObjMesh read_obj( const std::string& path )
    {
        std::ifstream in( path, std::ios::binary );
        if( !in )
        {
            throw std::runtime_error( "cannot open " + path );
        }
        ObjMesh mesh;
        std::string text;
        std::size_t number = 0;
        // Corners of the current face: vertex, texture and normal indices in that order. Declared
        // outside the loop so that the lists can reuse their capacity from face to face.
        std::vector< std::int64_t > face[3];
        while( std::getline( in, text ) )
        {
            ++number;
            const char* p = text.c_str();
            while( *p == ' ' || *p == '\t' )
            {
                ++p;
            }
            // The blank after the keyword tells "v" from "vt" and "vn". Each later character is
            // read only if the one before it matched, so a short line is not read past its
            // terminator.
            if( p[0] == 'v' && ( p[1] == ' ' || p[1] == '\t' ) )
            {
                p += 1;
                detail::read_numbers( p, 3, mesh.positions, path, number );
            }
            else if( p[0] == 'v' && p[1] == 't'
                     && ( p[2] == ' ' || p[2] == '\t' ) )
            {
                p += 2;
                detail::read_numbers( p, 2, mesh.texcoords, path, number );
            }
            else if( p[0] == 'v' && p[1] == 'n'
                     && ( p[2] == ' ' || p[2] == '\t' ) )
            {
                p += 2;
                detail::read_numbers( p, 3, mesh.normals, path, number );
            }
            else if( p[0] == 'f' && ( p[1] == ' ' || p[1] == '\t' ) )
            {
                ++p;
                for( auto& list : face )
                {
                    list.clear();
                }
                while( true )
                {
                    while( *p == ' ' || *p == '\t' || *p == '\r' )
                    {
                        ++p;
                    }
                    if( *p == '\0' )
                    {
                        break;
                    }
                    face[0].push_back( detail::read_index( p,
                        mesh.positions.size() / 3, "vertex", path, number ) );
                    // Happens when a corner starts with a slash, as in "/1": read_index returns -1
                    // for the empty vertex part.
                    if( face[0].back() < 0 )
                    {
                        detail::obj_error( path, number, "corner without a vertex" );
                    }
                    std::int64_t t = -1, n = -1;
                    if( *p == '/' )
                    {
                        ++p;
                        t = detail::read_index( p, mesh.texcoords.size() / 2,
                            "texture coordinate", path, number );
                        // For "3//7" the texture read stops at once on this second slash and gives
                        // -1, then 7 is read as the normal.
                        if( *p == '/' )
                        {
                            ++p;
                            n = detail::read_index( p, mesh.normals.size() / 3,
                                "normal", path, number );
                        }
                    }
                    // Catches leftovers such as "1x" or a fourth part in "1/2/3/4", which would
                    // otherwise be taken for the start of another corner.
                    if( *p != ' ' && *p != '\t' && *p != '\r' && *p != '\0' )
                    {
                        detail::obj_error( path, number, "bad face corner" );
                    }
                    face[1].push_back( t );
                    face[2].push_back( n );
                }
                if( face[0].size() < 3 )
                {
                    detail::obj_error( path, number, "a face needs 3 corners" );
                }
                // Corner 0 is shared by the whole fan: corners 0 1 2 3 give triangles (0, 1, 2)
                // and (0, 2, 3), and n corners give n - 2 triangles.
                for( std::size_t i = 1; i + 1 < face[0].size(); ++i )
                {
                    for( const auto c : { std::size_t{ 0 }, i, i + 1 } )
                    {
                        mesh.corner_positions.push_back( face[0][c] );
                        mesh.corner_texcoords.push_back( face[1][c] );
                        mesh.corner_normals.push_back( face[2][c] );
                    }
                }
            }
        }
        if( mesh.corner_positions.empty() )
        {
            throw std::runtime_error( path + ": no faces" );
        }
        return mesh;
    }

    /// Writes an indexed mesh whose vertices each have one position, texture
    /// coordinate and normal (3 + 2 + 3 floats) as OBJ with v/vt/vn corners of
    /// equal indices, through a temporary file renamed at the end (whole or
    /// not at all). Floats are written with 9 significant digits: read back
    /// they are the same floats.
    inline void write_obj_float_vertices( const std::vector< float >& vertices,
        const std::vector< std::uint32_t >& triangles,
        const std::string& path )
    {
        const std::string partial = path + ".partial";
        std::FILE* out = std::fopen( partial.c_str(), "wb" );
        if( !out )
        {
            throw std::runtime_error( "cannot write " + path );
        }
        const std::size_t count = vertices.size() / 8;
        bool ok = true;
        // One pass per keyword, each in vertex order, so vertex v gets the same number among the
        // "v", "vt" and "vn" lines. The first failed write clears ok and ends all the loops.
        for( int part = 0; part < 3 && ok; ++part )
        {
            for( std::size_t v = 0; v < count && ok; ++v )
            {
                const float* x = vertices.data() + 8 * v;
                if( part == 0 )
                {
                    ok = std::fprintf( out, "v %.9g %.9g %.9g\n", x[0], x[1], x[2] ) > 0;
                }
                else if( part == 1 )
                {
                    ok = std::fprintf( out, "vt %.9g %.9g\n", x[3], x[4] ) > 0;
                }
                else
                {
                    ok = std::fprintf( out, "vn %.9g %.9g %.9g\n", x[5], x[6], x[7] ) > 0;
                }
            }
        }
        for( std::size_t c = 0; c + 2 < triangles.size() && ok; c += 3 )
        {
            // OBJ counts from 1, so the triangle 0 1 2 is written as "f 1/1/1 2/2/2 3/3/3".
            const auto a = triangles[c] + 1, b = triangles[c + 1] + 1,
                       d = triangles[c + 2] + 1;
            ok = std::fprintf( out, "f %u/%u/%u %u/%u/%u %u/%u/%u\n", a, a, a,
                     b, b, b, d, d, d )
                 > 0;
        }
        // fclose stands first so that the file is closed even after a failed write. Its result
        // counts because buffered data may only reach the disk, and fail, at this point.
        ok = std::fclose( out ) == 0 && ok;
        // The rename is tried only after a complete write, so a failed write leaves a file already
        // at `path` untouched.
        if( !ok || std::rename( partial.c_str(), path.c_str() ) != 0 )
        {
            std::remove( partial.c_str() );
            throw std::runtime_error( "cannot write " + path );
        }
    }
} // namespace peers
