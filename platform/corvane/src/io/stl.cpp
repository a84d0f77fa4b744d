/*
 * Turns STL content, binary or text, into indexed surface arrays, and writes a surface as binary
 * STL. Reading first picks the form from the byte count, then both readers follow the same path:
 * each corner goes through a Welder, which yields a vertex index, and each index triple goes to a
 * TriangleCollector, whose finish() comes after the last triangle. Welder and collector work on
 * the same SurfaceArrays. Writing computes a normal per triangle, narrows everything to single
 * precision and refuses surfaces that could not be read back.
 */
#include <array>
#include <cmath>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/ascii.h>
#include <absl/strings/match.h>

#include "byte_order.hpp"
#include "file_access.hpp"
#include "formats.hpp"
#include "text_reader.hpp"
#include "triangle_collector.hpp"

namespace
{
    // A binary file is this header, a 4-byte little-endian triangle count, then fixed-size
    // records. A record holds twelve 4-byte floats (normal, then three corners), which is 48
    // bytes, plus 2 more bytes.
    constexpr size_t HEADER_SIZE = 80;
    constexpr size_t TRIANGLE_SIZE = 50;

    /// Merges corners whose coordinates are exactly equal (STL stores each
    /// triangle's corners separately).
    class Welder
    {
    public:
        // Keeps a reference, so the arrays must outlive the welder. Their coordinates must be
        // empty at this point, because indices are counted from the welder's own table.
        explicit Welder( quarn::SurfaceArrays& arrays ) : arrays_( arrays ) {}

        /// A closed surface has about one vertex per six corners; a soup
        /// with nothing to weld grows the table as it goes.
        void reserve( size_t nb_corners )
        {
            // 12 triangles give 36 corners and so room for 6 positions. This is a hint for speed,
            // not a limit.
            vertices_.reserve( nb_corners / 6 );
        }

        // Returns the index of the position, adding its coordinates on first sight. Table and
        // coordinate array grow together, so index n matches the three values starting at 3 * n.
        quarn::index_t vertex( std::array< double, 3 > position )
        {
            for( auto& value : position )
            {
                value += 0.0; // -0.0 and 0.0 are the same position
            }
            const auto next = static_cast< quarn::index_t >( vertices_.size() );
            // For a known position emplace() keeps the stored entry, so `next` is dropped and the
            // first index is returned.
            const auto inserted = vertices_.emplace( position, next );
            if( inserted.second )
            {
                arrays_.coordinates.insert( arrays_.coordinates.end(),
                    position.begin(), position.end() );
            }
            return inserted.first->second;
        }

    private:
        quarn::SurfaceArrays& arrays_;
        // Keys compare by exact value. A NaN differs even from itself and could not be found
        // again, so both readers reject non-finite coordinates before calling vertex().
        absl::flat_hash_map< std::array< double, 3 >, quarn::index_t >
            vertices_;
    };

    bool is_keyword( absl::string_view token, absl::string_view keyword )
    {
        return absl::EqualsIgnoreCase( token, keyword );
    }

    // Does no bounds checks of its own: the caller must have verified that the content is exactly
    // as long as its triangle count requires.
    void read_binary( absl::string_view content,
        absl::string_view name,
        absl::string_view context,
        quarn::SurfaceArrays& arrays )
    {
        quarn::detail::TriangleCollector triangles{ arrays };
        Welder welder{ arrays };
        const auto nb =
            quarn::detail::load_le< std::uint32_t >( content.data() + HEADER_SIZE );
        // The count is widened before the multiplication, since three times a large 32-bit count
        // would wrap around in 32 bits.
        welder.reserve( 3 * static_cast< size_t >( nb ) );
        arrays.triangles.reserve( 3 * static_cast< size_t >( nb ) );
        const char* record = content.data() + HEADER_SIZE + 4;
        for( std::uint32_t t = 0; t < nb; t++, record += TRIANGLE_SIZE )
        {
            std::array< quarn::index_t, 3 > corners;
            for( int c = 0; c < 3; c++ )
            {
                std::array< double, 3 > position;
                for( int i = 0; i < 3; i++ )
                {
                    // The first 12 bytes are the normal, which is ignored. Corner c = 2,
                    // coordinate i = 2 sits at 12 * 3 + 4 * 2 = 44, the last float of the record;
                    // bytes 48 and 49 are stepped over.
                    position[i] = quarn::detail::load_le< float >(
                        record + 12 * ( c + 1 ) + 4 * i );
                    if( !std::isfinite( position[i] ) )
                    {
                        throw quarn::CorvaneException( context, " ", name,
                            ", triangle ", t, ": non-finite coordinate" );
                    }
                }
                corners[c] = welder.vertex( position );
            }
            triangles.add_triangle( corners[0], corners[1], corners[2] );
        }
        triangles.finish( name, context );
    }

    void read_ascii( absl::string_view content,
        absl::string_view name,
        absl::string_view context,
        quarn::SurfaceArrays& arrays )
    {
        quarn::detail::TriangleCollector triangles{ arrays };
        Welder welder{ arrays };
        quarn::detail::TextReader reader{ content, name, context };
        // Consumes one token and compares it without regard to case, so "FACET" and "facet" are
        // equal.
        const auto expect = [&reader]( absl::string_view keyword ) {
            const auto token = reader.expect_token( keyword );
            if( !is_keyword( token, keyword ) )
            {
                reader.fail( "expected '", keyword, "', got ",
                    quarn::detail::quote_token( token ) );
            }
        };
        expect( "solid" );
        // The rest of the "solid" line is a free-form name that may hold spaces or keywords, so it
        // is skipped rather than cut into tokens.
        reader.skip_line();
        // Each turn starts between facets. An empty token means the end of the text, which also
        // ends the loop when no "endsolid" came before.
        for( auto token = reader.next_token(); !token.empty();
             token = reader.next_token() )
        {
            if( is_keyword( token, "endsolid" ) )
            {
                // Several solids may follow one another.
                reader.skip_line();
                // at_end() passes over blank lines, so trailing ones do not call for another
                // "solid".
                if( !reader.at_end() )
                {
                    expect( "solid" );
                    reader.skip_line();
                }
                continue;
            }
            if( !is_keyword( token, "facet" ) )
            {
                reader.fail( "expected 'facet' or 'endsolid', got ",
                    quarn::detail::quote_token( token ) );
            }
            expect( "normal" );
            for( int i = 0; i < 3; i++ )
            {
                // The normal must be three numbers, but the values are discarded. to_double() lets
                // a non-finite normal through, while corners use the stricter to_coordinate().
                reader.to_double( reader.expect_token( "normal" ), "normal" );
            }
            expect( "outer" );
            expect( "loop" );
            std::array< quarn::index_t, 3 > corners;
            for( int c = 0; c < 3; c++ )
            {
                expect( "vertex" );
                std::array< double, 3 > position;
                for( auto& value : position )
                {
                    value = reader.to_coordinate(
                        reader.expect_token( "vertex" ), "vertex" );
                }
                corners[c] = welder.vertex( position );
            }
            expect( "endloop" );
            expect( "endfacet" );
            triangles.add_triangle( corners[0], corners[1], corners[2] );
        }
        triangles.finish( name, context );
    }
} // namespace

namespace quarn
{
    namespace detail
    {
        // Binary is tried first, by exact size. On a mismatch, content starting with "solid" is
        // read as text and other content is an error; anything too short to hold a count goes
        // straight to the text reader.
        SurfaceArrays read_stl( absl::string_view content,
            absl::string_view name,
            absl::string_view context )
        {
            SurfaceArrays arrays;
            // Binary files may start with "solid" too: the size decides.
            if( content.size() >= HEADER_SIZE + 4 )
            {
                // In a text file these four bytes are just characters. Four spaces, for example,
                // read as 538976288 triangles, or nearly 27 GB, so the size test fails and the
                // text path is taken.
                const auto nb = load_le< std::uint32_t >(
                    content.data() + HEADER_SIZE );
                // Computed in 64 bits because the largest count needs over 214 GB. Two triangles
                // give 80 + 4 + 50 * 2 = 184 bytes.
                const auto expected = HEADER_SIZE + 4
                                      + TRIANGLE_SIZE * static_cast< std::uint64_t >( nb );
                if( expected == content.size() )
                {
                    read_binary( content, name, context, arrays );
                    return arrays;
                }
                if( !absl::StartsWithIgnoreCase(
                        absl::StripLeadingAsciiWhitespace( content ), "solid" ) )
                {
                    throw CorvaneException( context, " ", name,
                        ": binary STL header announces ", nb,
                        " triangles, which take ", expected,
                        " bytes, but the file has ", content.size() );
                }
            }
            read_ascii( content, name, context, arrays );
            return arrays;
        }

        void write_stl( const TriangulatedSurface< 3 >& surface,
            const SurfaceExportOptions& /*options*/,
            AtomicFileWriter& out )
        {
            char header[HEADER_SIZE + 4] = {};
            // The title does not begin with "solid", so programs that go by the first word do not
            // take the file for text. The rest of the header stays zero.
            constexpr absl::string_view TITLE = "binary STL";
            std::memcpy( header, TITLE.data(), TITLE.size() );
            store_le< std::uint32_t >( header + HEADER_SIZE, surface.nb_polygons() );
            out.write( header, sizeof( header ) );
            // One buffer serves all the triangles. Its last two bytes are not assigned in the loop
            // and stay zero.
            char record[TRIANGLE_SIZE] = {};
            // The reader joins corners of equal coordinates: a surface whose
            // every triangle loses a corner in single precision would read
            // back as nothing.
            bool any_kept = surface.nb_polygons() == 0;
            for( index_t t = 0; t < surface.nb_polygons(); t++ )
            {
                const auto v = surface.triangle_vertices( t );
                const auto& p0 = surface.point( v[0] );
                const auto& p1 = surface.point( v[1] );
                const auto& p2 = surface.point( v[2] );
                const Vector< 3 > e1{ p0, p1 };
                const Vector< 3 > e2{ p0, p2 };
                // Cross product of the two edges leaving p0, so the corner order sets the
                // direction: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1).
                std::array< double, 3 > normal{
                    e1.value( 1 ) * e2.value( 2 ) - e1.value( 2 ) * e2.value( 1 ),
                    e1.value( 2 ) * e2.value( 0 ) - e1.value( 0 ) * e2.value( 2 ),
                    e1.value( 0 ) * e2.value( 1 ) - e1.value( 1 ) * e2.value( 0 )
                };
                const double length = std::sqrt( normal[0] * normal[0]
                                                 + normal[1] * normal[1]
                                                 + normal[2] * normal[2] );
                for( auto& value : normal )
                {
                    // A triangle without area has length 0 and gets a zero normal instead of a
                    // division by zero.
                    value = length > 0 ? value / length : 0.0;
                }
                // A finite double such as 1e39 exceeds the float range and would become infinite,
                // which read_binary() refuses. The check therefore looks at the narrowed value,
                // before the record is written.
                for( const auto* point : { &p0, &p1, &p2 } )
                {
                    for( const auto value : point->values() )
                    {
                        if( !std::isfinite( static_cast< float >( value ) ) )
                        {
                            throw CorvaneException(
                                "[export_triangulated_surface] triangle ", t,
                                ": coordinate ", value,
                                " out of the single-precision range of STL" );
                        }
                    }
                }
                // Corners start at bytes 12, 24 and 36, the same layout that read_binary()
                // decodes.
                for( int i = 0; i < 3; i++ )
                {
                    store_le< float >( record + 4 * i,
                        static_cast< float >( normal[i] ) );
                    store_le< float >( record + 12 + 4 * i,
                        static_cast< float >( p0.value( i ) ) );
                    store_le< float >( record + 24 + 4 * i,
                        static_cast< float >( p1.value( i ) ) );
                    store_le< float >( record + 36 + 4 * i,
                        static_cast< float >( p2.value( i ) ) );
                }
                const auto corner = [&]( const Point< 3 >& p ) {
                    return std::array< float, 3 >{ static_cast< float >( p.value( 0 ) ),
                        static_cast< float >( p.value( 1 ) ),
                        static_cast< float >( p.value( 2 ) ) };
                };
                const auto c0 = corner( p0 );
                const auto c1 = corner( p1 );
                const auto c2 = corner( p2 );
                // Compares the narrowed corners, as the welder will see them. 16777216 and
                // 16777217 are distinct doubles but the same float, so two corners differing only
                // by that would merge. One intact triangle is enough to accept the surface.
                any_kept = any_kept || ( c0 != c1 && c1 != c2 && c0 != c2 );
                out.write( record, sizeof( record ) );
            }
            // Known only after the last record has gone to the writer. The exception keeps the
            // exporting caller from reaching commit().
            if( !any_kept )
            {
                throw CorvaneException( "[export_triangulated_surface] every "
                                        "triangle loses a corner in the single "
                                        "precision of STL (the surface is too "
                                        "small for its position): write PLY, "
                                        "OBJ or OFF" );
            }
        }
    } // namespace detail
} // namespace quarn
