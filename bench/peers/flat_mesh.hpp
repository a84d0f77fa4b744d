#pragma once

// Flat triangle arrays, the binary PLY files the benchmark hands to every
// simplifier, and the figures each runner prints.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace peers
{
    struct FlatMesh
    {
        std::vector< double > xyz;
        std::vector< std::uint32_t > triangles; // three corners each

        std::size_t nb_vertices() const
        {
            return xyz.size() / 3;
        }
        std::size_t nb_triangles() const
        {
            return triangles.size() / 3;
        }
    };

    /// Reads a little-endian binary PLY whose vertex element starts with x, y,
    /// z (float or double) and whose face element is one list of indices
    /// (uchar/uint8 count; int/int32/uint/uint32 indices), the layout that
    /// peer_prepare writes. Faces that are not triangles are an error.
    inline FlatMesh read_ply( const std::string& path )
    {
        std::ifstream in( path, std::ios::binary );
        if( !in )
        {
            throw std::runtime_error( "cannot open " + path );
        }
        std::string line;
        std::getline( in, line );
        if( line != "ply" )
        {
            throw std::runtime_error( path + ": not a PLY file" );
        }
        std::size_t nb_vertices = 0, nb_faces = 0;
        std::vector< std::string > vertex_types;
        std::string element;
        std::string count_type, index_type;
        bool little = false;
        while( std::getline( in, line ) )
        {
            if( !line.empty() && line.back() == '\r' )
            {
                line.pop_back();
            }
            std::istringstream words( line );
            std::string word;
            words >> word;
            if( word == "format" )
            {
                std::string format;
                words >> format;
                little = format == "binary_little_endian";
            }
            else if( word == "element" )
            {
                std::size_t count = 0;
                words >> element >> count;
                if( element == "vertex" )
                {
                    nb_vertices = count;
                }
                else if( element == "face" )
                {
                    nb_faces = count;
                }
                else if( count > 0 )
                {
                    throw std::runtime_error(
                        path + ": unexpected element " + element );
                }
            }
            else if( word == "property" )
            {
                std::string type;
                words >> type;
                if( element == "vertex" )
                {
                    vertex_types.push_back( type );
                }
                else if( element == "face" && type == "list" )
                {
                    words >> count_type >> index_type;
                }
            }
            else if( word == "end_header" )
            {
                break;
            }
        }
        if( !little || vertex_types.size() < 3 || count_type.empty() )
        {
            throw std::runtime_error( path
                                      + ": expected a binary little-endian PLY "
                                        "with x y z and a face list" );
        }
        auto size_of = [&path]( const std::string& type ) -> std::size_t {
            if( type == "float" || type == "float32" || type == "int"
                || type == "int32" || type == "uint" || type == "uint32" )
            {
                return 4;
            }
            if( type == "double" || type == "float64" )
            {
                return 8;
            }
            if( type == "uchar" || type == "uint8" || type == "char"
                || type == "int8" )
            {
                return 1;
            }
            if( type == "short" || type == "ushort" || type == "int16"
                || type == "uint16" )
            {
                return 2;
            }
            throw std::runtime_error( path + ": unsupported type " + type );
        };
        std::size_t stride = 0;
        for( const auto& type : vertex_types )
        {
            stride += size_of( type );
        }
        const bool coordinates_double = size_of( vertex_types[0] ) == 8;
        if( size_of( count_type ) != 1 || size_of( index_type ) != 4 )
        {
            throw std::runtime_error(
                path + ": face lists must be uchar counts and 32-bit indices" );
        }

        FlatMesh mesh;
        mesh.xyz.resize( 3 * nb_vertices );
        std::vector< char > record( stride );
        for( std::size_t v = 0; v < nb_vertices; ++v )
        {
            if( !in.read( record.data(), static_cast< std::streamsize >( stride ) ) )
            {
                throw std::runtime_error( path + ": truncated vertices" );
            }
            for( int i = 0; i < 3; ++i )
            {
                if( coordinates_double )
                {
                    double value;
                    std::memcpy( &value, record.data() + 8 * i, 8 );
                    mesh.xyz[3 * v + i] = value;
                }
                else
                {
                    float value;
                    std::memcpy( &value, record.data() + 4 * i, 4 );
                    mesh.xyz[3 * v + i] = value;
                }
            }
        }
        mesh.triangles.resize( 3 * nb_faces );
        for( std::size_t f = 0; f < nb_faces; ++f )
        {
            char face[13];
            if( !in.read( face, 13 ) || face[0] != 3 )
            {
                throw std::runtime_error( path + ": face "
                                          + std::to_string( f )
                                          + " is truncated or not a triangle" );
            }
            std::memcpy( &mesh.triangles[3 * f], face + 1, 12 );
            for( int i = 0; i < 3; ++i )
            {
                if( mesh.triangles[3 * f + i] >= nb_vertices )
                {
                    throw std::runtime_error( path + ": face "
                                              + std::to_string( f )
                                              + " has an index out of range" );
                }
            }
        }
        return mesh;
    }

    /// Writes the mesh as a binary little-endian PLY with double coordinates,
    /// through a temporary file renamed at the end (whole or not at all).
    inline void write_ply( const FlatMesh& mesh, const std::string& path )
    {
        const std::string partial = path + ".partial";
        {
            std::ofstream out( partial, std::ios::binary );
            out << "ply\nformat binary_little_endian 1.0\nelement vertex "
                << mesh.nb_vertices()
                << "\nproperty double x\nproperty double y\nproperty double "
                   "z\nelement face "
                << mesh.nb_triangles()
                << "\nproperty list uchar int vertex_indices\nend_header\n";
            out.write( reinterpret_cast< const char* >( mesh.xyz.data() ),
                static_cast< std::streamsize >(
                    mesh.xyz.size() * sizeof( double ) ) );
            for( std::size_t f = 0; f < mesh.nb_triangles(); ++f )
            {
                char face[13];
                face[0] = 3;
                std::memcpy( face + 1, &mesh.triangles[3 * f], 12 );
                out.write( face, 13 );
            }
            if( !out )
            {
                std::remove( partial.c_str() );
                throw std::runtime_error( "cannot write " + path );
            }
        }
        if( std::rename( partial.c_str(), path.c_str() ) != 0 )
        {
            std::remove( partial.c_str() );
            throw std::runtime_error( "cannot write " + path );
        }
    }

    /// Keeps the vertices that triangles use, in their order of first use.
    inline FlatMesh compact( const std::vector< double >& xyz,
        const std::uint32_t* triangles,
        std::size_t nb_corners )
    {
        FlatMesh mesh;
        std::vector< std::uint32_t > new_index(
            xyz.size() / 3, UINT32_MAX );
        mesh.triangles.resize( nb_corners );
        for( std::size_t c = 0; c < nb_corners; ++c )
        {
            auto& slot = new_index[triangles[c]];
            if( slot == UINT32_MAX )
            {
                slot = static_cast< std::uint32_t >( mesh.xyz.size() / 3 );
                mesh.xyz.insert( mesh.xyz.end(),
                    xyz.begin() + 3 * triangles[c],
                    xyz.begin() + 3 * triangles[c] + 3 );
            }
            mesh.triangles[c] = slot;
        }
        return mesh;
    }

    using Clock = std::chrono::steady_clock;

    inline double seconds_since( Clock::time_point start )
    {
        return std::chrono::duration< double >( Clock::now() - start ).count();
    }

    inline long peak_rss_bytes()
    {
        rusage usage{};
        getrusage( RUSAGE_SELF, &usage );
        return usage.ru_maxrss * 1024L;
    }

    /// Reads one "Vm...:  N kB" line of /proc/self/status, in bytes; -1 when
    /// absent.
    inline long status_bytes( const char* key )
    {
        std::ifstream status( "/proc/self/status" );
        std::string line;
        const std::string prefix = std::string( key ) + ":";
        while( std::getline( status, line ) )
        {
            if( line.compare( 0, prefix.size(), prefix ) == 0 )
            {
                return std::stol( line.substr( prefix.size() ) ) * 1024L;
            }
        }
        return -1;
    }

    /// Sets the process's peak resident size back to its current size
    /// (Linux 4.0 and later), so that the peak read after the simplification
    /// belongs to it. False when the kernel refuses.
    inline bool reset_peak_rss()
    {
        std::ofstream clear( "/proc/self/clear_refs" );
        clear << "5";
        clear.flush();
        return static_cast< bool >( clear );
    }

    /// What every runner prints on standard output: one JSON object.
    /// peak_rss_bytes is the whole process's peak (the peak reset in
    /// begin_simplify also resets getrusage's).
    struct Report
    {
        std::string peer;
        std::size_t triangles_in{ 0 };
        std::size_t target{ 0 };
        std::size_t triangles_out{ 0 };
        double read_seconds{ 0 };
        double simplify_seconds{ 0 };
        long rss_before_simplify_bytes{ -1 };
        long read_peak_rss_bytes{ -1 };
        long simplify_peak_rss_bytes{ -1 };
        std::string note;

        /// Call just before the simplification: notes the resident size and
        /// the peak so far, then resets the peak so that the one read after
        /// the simplification (end_simplify) is its own.
        void begin_simplify()
        {
            rss_before_simplify_bytes = status_bytes( "VmRSS" );
            read_peak_rss_bytes = status_bytes( "VmHWM" );
            peak_reset_ = reset_peak_rss();
        }
        void end_simplify()
        {
            if( peak_reset_ )
            {
                simplify_peak_rss_bytes = status_bytes( "VmHWM" );
            }
        }

        void print() const
        {
            std::cout << "{\"peer\": \"" << peer
                      << "\", \"triangles_in\": " << triangles_in
                      << ", \"target\": " << target
                      << ", \"triangles_out\": " << triangles_out
                      << ", \"read_seconds\": " << read_seconds
                      << ", \"simplify_seconds\": " << simplify_seconds
                      << ", \"rss_before_simplify_bytes\": "
                      << rss_before_simplify_bytes
                      << ", \"read_peak_rss_bytes\": " << read_peak_rss_bytes
                      << ", \"simplify_peak_rss_bytes\": "
                      << simplify_peak_rss_bytes << ", \"peak_rss_bytes\": "
                      << std::max( { read_peak_rss_bytes,
                             simplify_peak_rss_bytes,
                             peak_rss_bytes() } )
                      << ", \"note\": \"" << note << "\"}" << std::endl;
        }

    private:
        bool peak_reset_{ false };
    };

    /// Parses "RUNNER METHOD INPUT.ply OUTPUT.ply TARGET"; prints usage and
    /// exits 2 on anything else.
    struct Arguments
    {
        std::string method;
        std::string input;
        std::string output;
        std::size_t target{ 0 };
    };

    inline Arguments parse_arguments( int argc,
        char** argv,
        const char* methods,
        const char* help )
    {
        const std::string usage = std::string( "usage: " ) + argv[0] + " "
                                  + methods
                                  + " INPUT.ply OUTPUT.ply TARGET_TRIANGLES\n"
                                  + help;
        if( argc == 2
            && ( std::string( argv[1] ) == "--help"
                 || std::string( argv[1] ) == "-h" ) )
        {
            std::cout << usage;
            std::exit( 0 );
        }
        if( argc != 5 )
        {
            std::cerr << usage;
            std::exit( 2 );
        }
        Arguments arguments;
        arguments.method = argv[1];
        arguments.input = argv[2];
        arguments.output = argv[3];
        char* end = nullptr;
        const auto target = std::strtoull( argv[4], &end, 10 );
        if( end == argv[4] || *end != '\0' )
        {
            std::cerr << argv[0] << ": TARGET_TRIANGLES must be a count, not '"
                      << argv[4] << "'\n";
            std::exit( 2 );
        }
        arguments.target = static_cast< std::size_t >( target );
        return arguments;
    }
} // namespace peers
