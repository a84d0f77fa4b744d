#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "collapse_rules.hpp"

namespace quarn
{
    namespace detail
    {
        /// The remaining triangles of a surface in a hashed uniform grid of
        /// cubes, to find the triangles that a collapse's moved fan would
        /// cross anywhere on the surface, not only around it.
        ///
        /// A triangle is listed in every cell its bounding box meets when
        /// it is inserted; entries are never removed (a removed or moved
        /// triangle's old entries only cost a look at query time), and the
        /// grid is rebuilt, with cells fitted to the triangles' size, once
        /// half of the triangles it was built for are gone or the old
        /// entries pile up.
        class CrossingGrid
        {
        public:
            /// Lists the triangles that are not removed.
            CrossingGrid( const SurfaceMesh< 3 >& surface,
                const std::vector< bool >& polygon_removed );

            /// Whether a triangle that the collapse moves would meet
            /// (triangles_meet) a remaining triangle with which it shares no
            /// vertex (those are the local test's). The arguments are those
            /// of collapse_folds_onto_neighbours; with `new_only`, a pair
            /// that meets already before the collapse does not count.
            bool collapse_crosses( const EdgeStar& star,
                const std::array< std::vector< PolygonVertex >, 2 >& fans,
                local_index_t kept_end,
                const Point< 3 >& point,
                bool new_only ) const;

            /// Whether two of the listed triangles sharing no vertex meet.
            /// O(triangles near each).
            bool crosses_itself() const;

            /// After a collapse, given the fans of the validity test: lists
            /// the triangles that moved where they are now (those of the
            /// end that went, and of the end `kept_end` when it moved).
            void collapsed( const std::array< std::vector< PolygonVertex >, 2 >& fans,
                local_index_t kept_end,
                bool kept_moved,
                index_t nb_removed_triangles );

        private:
            void build();
            /// Calls visit with every listed triangle whose box, when
            /// listed, met the given one (some more than once).
            template < typename Visit >
            void for_each_entry( const std::array< double, 3 >& min,
                const std::array< double, 3 >& max,
                const Visit& visit ) const;
            void insert( index_t polygon );
            std::array< std::int64_t, 3 > cell( const std::array< double, 3 >& point ) const;
            std::size_t bucket( std::int64_t x, std::int64_t y, std::int64_t z ) const;

            const SurfaceMesh< 3 >& surface_;
            const std::vector< bool >& removed_;
            double inverse_cell_{ 1 };
            std::size_t mask_{ 0 };
            /// A triangle and its bounding box when it was listed, rounded
            /// outward.
            struct Entry
            {
                std::array< float, 3 > min;
                std::array< float, 3 > max;
                index_t polygon;
            };
            std::vector< std::vector< Entry > > buckets_;
            /// Triangles too large to list cell by cell.
            std::vector< Entry > large_;
            index_t live_{ 0 };
            index_t built_for_{ 0 };
            std::size_t entries_{ 0 };
        };
    } // namespace detail
} // namespace quarn
