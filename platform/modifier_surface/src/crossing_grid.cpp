/*
 * Lists the bounding boxes of a surface's remaining triangles in hashed buckets and uses them to
 * tell whether triangles without a common vertex meet, either on the surface as it stands or after
 * an edge collapse that is only proposed. build fits the cell size to the live triangles and hands
 * each to insert; both queries then go through for_each_entry, which may name a triangle several
 * times or by an outdated box. Callers therefore check the removal flags and read the corners
 * again before the exact test. The surface and the flags are shared by reference with the owner,
 * who updates both before calling collapsed.
 */
#include "crossing_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "local_intersections.hpp"

namespace quarn
{
    namespace detail
    {
        namespace
        {
            /// A cell's side over the mean largest extent of a triangle: a
            /// triangle then meets 1 to 8 cells.
            constexpr double CELL_OVER_EXTENT = 1.5;
            /// A triangle whose box meets more cells than this is listed
            /// apart, and a query box that does scans every bucket (long
            /// slivers, a fan moved far).
            constexpr std::size_t MAX_BOX_CELLS = 4096;
            /// Cell coordinates are clamped here: far from any int64 limit
            /// and far beyond any coordinate over a cell of a finite
            /// surface.
            constexpr double MAX_CELL = 1e15;
            /// Old entries make lookups slower: past this many per
            /// remaining triangle, the grid is rebuilt.
            constexpr std::size_t MAX_ENTRIES_PER_TRIANGLE = 8;

            // Axis-aligned bounds of three points, in the surface's own double precision; the
            // grid's entries keep a coarser float copy.
            struct Box
            {
                std::array< double, 3 > min;
                std::array< double, 3 > max;

                explicit Box( const std::array< Point< 3 >, 3 >& points )
                {
                    for( index_t i = 0; i < 3; i++ )
                    {
                        min[i] = std::min( { points[0].value( i ), points[1].value( i ),
                            points[2].value( i ) } );
                        max[i] = std::max( { points[0].value( i ), points[1].value( i ),
                            points[2].value( i ) } );
                    }
                }
                // The comparisons are strict, so boxes that only touch do meet: [0, 1] and [1, 2]
                // on an axis are not apart. This keeps touching triangles for the exact test.
                bool meets( const Box& other ) const
                {
                    for( index_t i = 0; i < 3; i++ )
                    {
                        if( other.max[i] < min[i] || max[i] < other.min[i] )
                        {
                            return false;
                        }
                    }
                    return true;
                }
                double extent() const
                {
                    return std::max(
                        { max[0] - min[0], max[1] - min[1], max[2] - min[2] } );
                }
            };

            // Reads corners 0 to 2 only, so each polygon of the surface has to be a triangle.
            std::array< index_t, 3 > corners_of(
                const SurfaceMesh< 3 >& surface, index_t polygon )
            {
                return { { surface.polygon_vertex( { polygon, 0 } ),
                    surface.polygon_vertex( { polygon, 1 } ),
                    surface.polygon_vertex( { polygon, 2 } ) } };
            }

            // Takes the corners rather than the polygon, so that collapse_crosses can pass a list
            // in which a vertex has been replaced.
            std::array< Point< 3 >, 3 > points_of(
                const SurfaceMesh< 3 >& surface, const std::array< index_t, 3 >& corners )
            {
                return { { surface.point( corners[0] ), surface.point( corners[1] ),
                    surface.point( corners[2] ) } };
            }

            // Compares vertex indices, not positions: two distinct vertices at one place are not
            // shared.
            bool share_vertex(
                const std::array< index_t, 3 >& a, const std::array< index_t, 3 >& b )
            {
                for( const auto u : a )
                {
                    for( const auto v : b )
                    {
                        if( u == v )
                        {
                            return true;
                        }
                    }
                }
                return false;
            }

            /// A triangle the collapse moves: its corners and points after
            /// and before, and its box after.
            struct Moved
            {
                index_t polygon;
                // The corners after the collapse, with the vertex that goes already replaced by
                // the one that stays; the corners before are read from the surface when needed.
                std::array< index_t, 3 > corners;
                std::array< Point< 3 >, 3 > after;
                std::array< Point< 3 >, 3 > before;
                Box box{ after };
            };

            // Number of cells in an inclusive range: lo (0, 0, 0) and hi (1, 0, 2) give 2 * 1 * 3
            // = 6. The product is a double because clamped ranges can span about 2e15 cells on an
            // axis, whose cube overflows 64 bits.
            double nb_cells( const std::array< std::int64_t, 3 >& lo,
                const std::array< std::int64_t, 3 >& hi )
            {
                double result = 1;
                for( index_t i = 0; i < 3; i++ )
                {
                    result *= static_cast< double >( hi[i] - lo[i] + 1 );
                }
                return result;
            }
        } // namespace

        // Keeps references to both arguments, so they must outlive the grid, and later changes to
        // them are seen by the queries at once. The members are bound before build reads them.
        CrossingGrid::CrossingGrid(
            const SurfaceMesh< 3 >& surface, const std::vector< bool >& polygon_removed )
            : surface_( surface ), removed_( polygon_removed )
        {
            build();
        }

        // Finds entries by cell, then filters them by their stored box. cell never decreases as a
        // coordinate grows, so two boxes that meet have a cell in common and the walk cannot miss
        // an entry. Different cells can share a bucket, hence the box test on each entry and the
        // possible repeats.
        template < typename Visit >
        void CrossingGrid::for_each_entry( const std::array< double, 3 >& min,
            const std::array< double, 3 >& max,
            const Visit& visit ) const
        {
            const auto visit_meeting = [&min, &max, &visit]( const Entry& entry ) {
                for( index_t i = 0; i < 3; i++ )
                {
                    if( entry.min[i] > max[i] || min[i] > entry.max[i] )
                    {
                        return;
                    }
                }
                visit( entry.polygon );
            };
            // These entries are in no bucket, so every query has to look at them.
            for( const auto& entry : large_ )
            {
                visit_meeting( entry );
            }
            const auto lo = cell( min );
            const auto hi = cell( max );
            // Walking more cells than there are buckets would visit buckets repeatedly, so a full
            // scan is cheaper. With 64 buckets, a box of 4 * 4 * 4 = 64 cells is walked and one of
            // 5 * 5 * 5 = 125 scans them all. The limit also bounds the loops below.
            if( nb_cells( lo, hi )
                > static_cast< double >( std::min( MAX_BOX_CELLS, buckets_.size() ) ) )
            {
                for( const auto& entries : buckets_ )
                {
                    for( const auto& entry : entries )
                    {
                        visit_meeting( entry );
                    }
                }
                return;
            }
            // Both ends are included, as insert does; leaving out the last cell would lose
            // triangles that lie only there.
            for( auto x = lo[0]; x <= hi[0]; x++ )
            {
                for( auto y = lo[1]; y <= hi[1]; y++ )
                {
                    for( auto z = lo[2]; z <= hi[2]; z++ )
                    {
                        for( const auto& entry : buckets_[bucket( x, y, z )] )
                        {
                            visit_meeting( entry );
                        }
                    }
                }
            }
        }

        // Looks up each remaining triangle's present box in the grid and stops at the first pair
        // that meets. The answer relies on the entries covering the present positions, which build
        // and collapsed provide.
        bool CrossingGrid::crosses_itself() const
        {
            for( index_t p = 0; p < surface_.nb_polygons(); p++ )
            {
                if( removed_[p] )
                {
                    continue;
                }
                const auto corners = corners_of( surface_, p );
                const auto points = points_of( surface_, corners );
                const Box box{ points };
                bool found = false;
                for_each_entry( box.min, box.max, [&]( index_t other ) {
                    // The visit cannot be broken off, so once a pair is found the rest return
                    // here. Requiring other > p tests a pair from one side only and leaves out the
                    // triangle itself; the flags drop entries of removed triangles.
                    if( found || other <= p || removed_[other] )
                    {
                        return;
                    }
                    const auto other_corners = corners_of( surface_, other );
                    const auto other_points = points_of( surface_, other_corners );
                    // From cheapest to dearest. The box is taken again from the surface because
                    // the entry's may date from before a move.
                    found = !share_vertex( corners, other_corners )
                            && box.meets( Box{ other_points } )
                            && triangles_meet( points, corners, other_points, other_corners );
                } );
                if( found )
                {
                    return true;
                }
            }
            return false;
        }

        // Starts afresh in two passes: the first counts the live triangles and sums their extents
        // to choose the cell size and the number of buckets, the second inserts them. Insertion
        // needs inverse_cell_ and mask_ to be final, since both decide where an entry goes.
        void CrossingGrid::build()
        {
            live_ = 0;
            entries_ = 0;
            large_.clear();
            double extents = 0;
            for( index_t p = 0; p < surface_.nb_polygons(); p++ )
            {
                if( removed_[p] )
                {
                    continue;
                }
                live_++;
                extents += Box{ points_of( surface_, corners_of( surface_, p ) ) }.extent();
            }
            // collapsed compares the live count with this one to decide when to rebuild.
            built_for_ = live_;
            // A mean extent of 2 gives cells of side 3. With no live triangle the division is
            // avoided.
            const auto cell = live_ > 0 ? CELL_OVER_EXTENT * extents / live_ : 0.;
            // Without triangles, or with all of them shrunk to points, the cell is 0; a tiny one
            // can have an infinite inverse. Cells of side 1 are used then, so that cell never
            // multiplies by infinity.
            inverse_cell_ = cell > 0 && std::isfinite( 1 / cell ) ? 1 / cell : 1;
            // The count stays a power of two so that bucket can mask instead of dividing, and is
            // at least twice the live triangles: 100 of them need 200, which gives 256.
            std::size_t nb_buckets = 64;
            while( nb_buckets < 2 * static_cast< std::size_t >( live_ ) )
            {
                nb_buckets *= 2;
            }
            mask_ = nb_buckets - 1;
            buckets_.resize( nb_buckets );
            // Buckets that survive the resize still hold the old entries, placed with another cell
            // size.
            for( auto& entries : buckets_ )
            {
                entries.clear();
            }
            for( index_t p = 0; p < surface_.nb_polygons(); p++ )
            {
                if( !removed_[p] )
                {
                    insert( p );
                }
            }
        }

        // Floor rather than truncation: -0.2 goes to cell -1, where truncation would put it in
        // cell 0 along with 0.2 and make that cell twice as wide.
        std::array< std::int64_t, 3 > CrossingGrid::cell(
            const std::array< double, 3 >& point ) const
        {
            std::array< std::int64_t, 3 > result;
            for( index_t i = 0; i < 3; i++ )
            {
                const auto x = std::floor( point[i] * inverse_cell_ );
                // The clamp comes before the cast, as converting a double outside the range of
                // int64 is undefined.
                result[i] = static_cast< std::int64_t >(
                    std::max( -MAX_CELL, std::min( MAX_CELL, x ) ) );
            }
            return result;
        }

        // Collisions are harmless to the result, since for_each_entry checks the box of what it
        // finds; they only cost time.
        std::size_t CrossingGrid::bucket(
            std::int64_t x, std::int64_t y, std::int64_t z ) const
        {
            // Negative cells wrap to large unsigned values, and the products wrap as well, both
            // well defined for unsigned integers.
            const auto h = static_cast< std::uint64_t >( x ) * 73856093u
                           ^ static_cast< std::uint64_t >( y ) * 19349663u
                           ^ static_cast< std::uint64_t >( z ) * 83492791u;
            // Shifting by 29 brings higher bits into the low ones, the only ones the mask keeps.
            // The result is below the number of buckets.
            return static_cast< std::size_t >( ( h ^ ( h >> 29 ) ) & mask_ );
        }


        // Lists the triangle at its present position and leaves any earlier entry of it in place,
        // so the surface must be up to date beforehand.
        void CrossingGrid::insert( index_t polygon )
        {
            const Box box{ points_of( surface_, corners_of( surface_, polygon ) ) };
            Entry entry;
            entry.polygon = polygon;
            for( index_t i = 0; i < 3; i++ )
            {
                // The cast to float may round inward: 0.1 becomes slightly more than 0.1, which as
                // a minimum would cut off part of the triangle. One step outward makes the stored
                // box contain the exact one.
                entry.min[i] = std::nextafter( static_cast< float >( box.min[i] ),
                    -std::numeric_limits< float >::infinity() );
                entry.max[i] = std::nextafter( static_cast< float >( box.max[i] ),
                    std::numeric_limits< float >::infinity() );
            }
            const auto lo = cell( box.min );
            const auto hi = cell( box.max );
            // 16 * 16 * 16 = 4096 cells are still listed one by one; 17 * 17 * 17 = 4913 go to the
            // list apart, as one entry.
            if( nb_cells( lo, hi ) > static_cast< double >( MAX_BOX_CELLS ) )
            {
                large_.push_back( entry );
                entries_++;
                return;
            }
            for( auto x = lo[0]; x <= hi[0]; x++ )
            {
                for( auto y = lo[1]; y <= hi[1]; y++ )
                {
                    for( auto z = lo[2]; z <= hi[2]; z++ )
                    {
                        buckets_[bucket( x, y, z )].push_back( entry );
                        // Counts copies, not triangles: one that meets 8 cells adds 8. collapsed
                        // weighs this total against the live count.
                        entries_++;
                    }
                }
            }
        }

        // Works on the surface before the collapse and changes nothing in it. It places the moved
        // triangles at the new point, gathers the candidates near their common box in one query,
        // then tests each candidate against each moved triangle.
        bool CrossingGrid::collapse_crosses( const EdgeStar& star,
            const std::array< std::vector< PolygonVertex >, 2 >& fans,
            local_index_t kept_end,
            const Point< 3 >& point,
            bool new_only ) const
        {
            const auto keep = star.vertices[kept_end];
            const auto gone = star.vertices[1 - kept_end];
            // Each thread keeps its own buffers from call to call, which saves allocations; what
            // the last call left has to be cleared.
            thread_local std::vector< Moved > moved;
            thread_local std::vector< index_t > near;
            moved.clear();
            near.clear();
            for_each_moved_triangle( surface_, star, fans, kept_end, point,
                [this, keep, gone, &point]( index_t polygon ) {
                    Moved m;
                    m.polygon = polygon;
                    m.corners = corners_of( surface_, polygon );
                    m.before = points_of( surface_, m.corners );
                    m.after = m.before;
                    for( index_t v = 0; v < 3; v++ )
                    {
                        // Both ends become one vertex at the new point. The index is changed along
                        // with the position, so that share_vertex sees the corners as they will
                        // be.
                        if( m.corners[v] == gone || m.corners[v] == keep )
                        {
                            m.corners[v] = keep;
                            m.after[v] = point;
                        }
                    }
                    // The box made with the object predates these points, so it is computed again.
                    m.box = Box{ m.after };
                    moved.push_back( m );
                } );
            if( moved.empty() )
            {
                return false;
            }
            // The triangles whose box meets the moved triangles' box, but
            // those around the vertex that stays.
            Box all = moved.front().box;
            // One box around all the moved triangles costs a single grid query; the box test for
            // each pair below removes the excess.
            for( const auto& m : moved )
            {
                for( index_t i = 0; i < 3; i++ )
                {
                    all.min[i] = std::min( all.min[i], m.box.min[i] );
                    all.max[i] = std::max( all.max[i], m.box.max[i] );
                }
            }
            for_each_entry( all.min, all.max, [this]( index_t other ) {
                if( !removed_[other] )
                {
                    near.push_back( other );
                }
            } );
            // A triangle listed in several cells comes back once for each; sorting first puts the
            // copies side by side for unique.
            std::sort( near.begin(), near.end() );
            near.erase( std::unique( near.begin(), near.end() ), near.end() );
            for( const auto other : near )
            {
                // A triangle that disappears with the collapsed edge cannot be crossed afterwards.
                if( vanishes_with( star, other ) )
                {
                    continue;
                }
                auto corners = corners_of( surface_, other );
                bool around_keep = false;
                for( auto& v : corners )
                {
                    // A triangle around the vertex that goes will be around the one that stays, so
                    // it is skipped like the others there. Those left have neither end as a corner
                    // and do not move, which is why their points can be read from the surface.
                    v = v == gone ? keep : v;
                    around_keep = around_keep || v == keep;
                }
                if( around_keep )
                {
                    continue;
                }
                const auto points = points_of( surface_, corners );
                const Box box{ points };
                for( const auto& m : moved )
                {
                    // A moved triangle may still share one of its outer vertices with the
                    // candidate; such pairs are left to the local test.
                    if( !box.meets( m.box ) || share_vertex( m.corners, corners )
                        || !triangles_meet( m.after, m.corners, points, corners ) )
                    {
                        continue;
                    }
                    // The test of the positions before runs only for a pair that meets afterwards
                    // and only with new_only. The original corners are read again, because
                    // m.corners already has the replacement.
                    if( !( new_only
                            && triangles_meet(
                                m.before, corners_of( surface_, m.polygon ), points, corners ) ) )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        // Call it once the surface and the removal flags show the collapse: both insert and build
        // read them, and would otherwise list old positions or triangles that are gone.
        void CrossingGrid::collapsed(
            const std::array< std::vector< PolygonVertex >, 2 >& fans,
            local_index_t kept_end,
            bool kept_moved,
            index_t nb_removed_triangles )
        {
            // The minimum keeps the count from passing below zero.
            live_ -= std::min( live_, nb_removed_triangles );
            // A grid built for 1000 triangles is rebuilt once fewer than 500 remain, or, with 600
            // left, once it holds more than 4800 entries. build reads every live triangle afresh,
            // so nothing is left to insert after it.
            if( 2 * live_ < built_for_ || entries_ > MAX_ENTRIES_PER_TRIANGLE * live_ )
            {
                build();
                return;
            }
            for( const local_index_t i : { 0, 1 } )
            {
                // If the vertex that stays did not move, the triangles around it alone kept their
                // place and their entries still hold.
                if( i == kept_end && !kept_moved )
                {
                    continue;
                }
                for( const auto& corner : fans[i] )
                {
                    // The fans date from before the collapse and can still name the triangles it
                    // removed.
                    if( !removed_[corner.polygon] )
                    {
                        insert( corner.polygon );
                    }
                }
            }
        }
    } // namespace detail
} // namespace quarn
