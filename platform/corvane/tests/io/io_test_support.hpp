/*
 * Shared helpers for the tests of file readers and writers: a fixture with its own temporary
 * folder, raw byte reading and writing, attribute extraction, a check that a parser refuses bad
 * content, and a small closed surface. A test typically builds content in memory, either hands it
 * to a parser or writes it under the fixture's folder, then compares what comes back.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <corvane/basic/logger.hpp>
#include <corvane/io/surface_import.hpp>
#include <corvane/testing/log_capture.hpp>
#include <corvane/testing/temporary_folder.hpp>
#include <corvane/mesh/surface_mesh_builder.hpp>

namespace quarn
{
    namespace test
    {
        /// Gives each test a fresh temporary folder, removed afterwards.
        class TemporaryFolderTest : public ::testing::Test
        {
        protected:
            std::string path( const std::string& name ) const
            {
                return ( folder_ / name ).string();
            }

            /// Names of the entries of the folder, to catch leftovers.
            std::vector< std::string > entries() const
            {
                std::vector< std::string > names;
                for( const auto& entry :
                    std::filesystem::directory_iterator( folder_ ) )
                {
                    names.push_back( entry.path().filename().string() );
                }
                return names;
            }

            // Must stay declared before folder_, whose initializer reads it: members are
            // initialized in the order of declaration.
            TemporaryFolder temporary_;
            std::filesystem::path folder_{ temporary_.path() };
        };

        inline void write_file( const std::string& path, const std::string& content )
        {
            // Binary mode keeps line ends and raw bytes as given. The stream closes on return, so
            // the file can be read straight away.
            std::ofstream out( path, std::ios::binary );
            out << content;
        }

        /// Appends the bytes of a value, in either byte order.
        template < typename T >
        void append_raw( std::string& bytes, T value, bool big_endian = false )
        {
            char raw[sizeof( T )];
            // Copies the value as the host stores it, so T must be trivially copyable.
            std::memcpy( raw, &value, sizeof( T ) );
            if( big_endian )
            {
                // Gives big-endian bytes on a little-endian host: the 16-bit value 0x0102 is
                // stored as 02 01 and reversed to 01 02.
                std::reverse( raw, raw + sizeof( T ) );
            }
            bytes.append( raw, sizeof( T ) );
        }

        /// Every numeric reading of a vertex attribute (items of vertex 0,
        /// then of vertex 1...); empty when there is no such attribute.
        inline std::vector< double > attribute_values(
            const AttributeBase* attribute, index_t nb_elements )
        {
            std::vector< double > values;
            if( attribute == nullptr )
            {
                return values;
            }
            for( index_t e = 0; e < nb_elements; e++ )
            {
                for( index_t i = 0; i < attribute->nb_items(); i++ )
                {
                    // Item i of element e ends up at position e * nb_items + i.
                    values.push_back( attribute->generic_item_value(
                        e, static_cast< local_index_t >( i ) ) );
                }
            }
            return values;
        }

        // A file that cannot be opened reads as an empty string, not as an error.
        inline std::string read_file( const std::string& path )
        {
            std::ifstream in( path, std::ios::binary );
            return { std::istreambuf_iterator< char >( in ),
                std::istreambuf_iterator< char >() };
        }

        using Parser = SurfaceArrays ( * )( absl::string_view, absl::string_view );

        /// A file a reader must refuse, and a part of the message it gives.
        struct BrokenCase
        {
            const char* name;
            Parser parse;
            // A std::string, not a C string, so that binary content can hold zero bytes.
            std::string content;
            const char* expected;
        };

        /// The reader refuses the file with one line naming the file and
        /// the problem.
        inline void expect_refused( const BrokenCase& file )
        {
            SCOPED_TRACE( file.name );
            // The name follows the parser so that its extension fits the format; a parser other
            // than the first three gets the PLY name.
            const std::string name = file.parse == parse_obj   ? "bad.obj"
                                     : file.parse == parse_off ? "bad.off"
                                     : file.parse == parse_stl ? "bad.stl"
                                                               : "bad.ply";
            try
            {
                file.parse( file.content, name );
                // Reached only if the parser accepted the content. The failure is not fatal, so
                // the calling test goes on to its next case.
                ADD_FAILURE() << "no exception";
            }
            catch( const CorvaneException& error )
            {
                const std::string message = error.what();
                EXPECT_NE( message.find( name ), std::string::npos ) << message;
                EXPECT_NE( message.find( file.expected ), std::string::npos ) << message;
                EXPECT_EQ( message.find( '\n' ), std::string::npos ) << message;
            }
        }

        /// A unit cube, 8 vertices and 12 outward triangles.
        ///
        ///       7-------6
        ///      /|      /|
        ///     4-------5 |      z
        ///     | 3-----|-2      |  y
        ///     |/      |/       | /
        ///     0-------1        |/___ x
        inline TriangulatedSurface< 3 > make_cube()
        {
            const std::vector< double > coordinates{ 0, 0, 0, 1, 0, 0, 1, 1,
                0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1 };
            // Two triangles per face, ordered so that their normals point out: 0, 2, 1 lies on the
            // bottom and faces down. The 36 sides pair up in opposite directions into 18 edges, so
            // the surface has no border.
            const std::vector< index_t > triangles{ 0, 2, 1, 0, 3, 2, 4, 5,
                6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7,
                6, 3, 0, 4, 3, 4, 7 };
            return make_triangulated_surface< 3 >( coordinates, triangles );
        }
    } // namespace test
} // namespace quarn
