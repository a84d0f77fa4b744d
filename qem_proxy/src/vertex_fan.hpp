#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    /// The unit normal of the triangle (a, b, c), computed step for step as
    /// Triangle::normal() does, so that the value is the same to the bit;
    /// false where that gives none (degenerate or not finite).
    inline bool triangle_normal( const Point< 3 >& a,
        const Point< 3 >& b,
        const Point< 3 >& c,
        std::array< double, 3 >& normal )
    {
        const auto& pa = a.values();
        const auto& pb = b.values();
        const auto& pc = c.values();
        const double ab[3] = { pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2] };
        const double ac[3] = { pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2] };
        const double cross[3] = { ab[1] * ac[2] - ab[2] * ac[1],
            ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0] };
        double length2 = 0;
        length2 += cross[0] * cross[0];
        length2 += cross[1] * cross[1];
        length2 += cross[2] * cross[2];
        const double length = std::sqrt( length2 );
        if( !( length > 1e-30 ) || !std::isfinite( length ) )
        {
            return false;
        }
        normal = { cross[0] / length, cross[1] / length, cross[2] / length };
        return true;
    }

    /// The unit normal of a triangle given from one corner: the point at
    /// its place `local`, then the points after and before it; computed
    /// from the corners in the triangle's own order, so that every corner
    /// gives the same value, to the bit.
    inline bool corner_triangle_normal( const Point< 3 >& at,
        const Point< 3 >& next,
        const Point< 3 >& previous,
        local_index_t local,
        std::array< double, 3 >& normal )
    {
        return local == 0   ? triangle_normal( at, next, previous, normal )
               : local == 1 ? triangle_normal( previous, at, next, normal )
                            : triangle_normal( next, previous, at, normal );
    }

    /// A triangle around a vertex, as the collapse evaluation reads it.
    struct FanCorner
    {
        index_t triangle;
        /// The vertices after and before the fan's vertex in the triangle.
        index_t next;
        index_t previous;
        /// The fan's vertex's place in the triangle.
        local_index_t local;
        bool has_normal;
        /// The triangle's unit normal as it is, when it has one.
        std::array< double, 3 > normal;

        bool has_vertex( index_t vertex ) const
        {
            return next == vertex || previous == vertex;
        }
    };

    /// The triangles around a vertex, in the order of polygons_around_vertex.
    struct VertexFan
    {
        index_t vertex{ NO_ID };
        std::vector< FanCorner > corners;
        /// The walk stopped after `cap` corners: only the first are here.
        bool truncated{ false };
    };

    /// Fills the fan of the vertex, stopping after `cap` corners. Throws
    /// CorvaneException, as polygons_around_vertex does, when the adjacency
    /// is broken.
    void walk_fan( const TriangulatedSurface< 3 >& mesh,
        index_t vertex,
        VertexFan& fan,
        std::size_t cap = std::numeric_limits< std::size_t >::max() );

    /// Vertices with more triangles than this are hubs: the evaluation of
    /// their edges does not walk their fans (see HubNormals).
    constexpr std::size_t HUB_VALENCE = 64;

    /// Fills the normals of the corners from `first` on.
    void compute_normals( const TriangulatedSurface< 3 >& mesh,
        index_t vertex,
        std::vector< FanCorner >& corners,
        std::size_t first );

    /// Walks the fans of at most MAX_FANS_SIDE_BY_SIDE vertices at once
    /// (their vertex fields say which), each stopped after `cap` corners.
    /// A fan whose adjacency is broken is left with vertex NO_ID.
    constexpr std::size_t MAX_FANS_SIDE_BY_SIDE = 64;
    void walk_fans_side_by_side( const TriangulatedSurface< 3 >& mesh,
        VertexFan* const* fans,
        std::size_t nb,
        std::size_t cap );

    /// Fans walked since the surface last changed, those of hubs stopped
    /// after HUB_VALENCE corners; valid until clear().
    class FanCache
    {
    public:
        FanCache();

        /// The fan of the vertex; the one returned by the previous call
        /// stays valid.
        const VertexFan& fan( const TriangulatedSurface< 3 >& mesh, index_t vertex );
        /// Walks the fans of the vertices side by side, ahead of the
        /// evaluations that need them (their cache misses then overlap).
        /// References returned before are not valid any more.
        void prepare( const TriangulatedSurface< 3 >& mesh,
            const index_t* vertices,
            std::size_t nb );
        void clear();
        /// Corners walked so far.
        std::uint64_t nb_corners_walked() const
        {
            return nb_corners_walked_;
        }

        /// Most vertices prepared at once.
        static constexpr std::size_t MAX_FANS = MAX_FANS_SIDE_BY_SIDE;
        static_assert( MAX_FANS < 256, "slots are remembered in bytes" );

    private:
        /// The slot of the vertex's fan, or MAX_FANS. Each bucket remembers
        /// the last fan put there: a vertex whose bucket another one took
        /// is walked again (the same fan, in another slot).
        std::size_t lookup( index_t vertex ) const
        {
            const std::size_t slot = slot_of_[vertex % BUCKETS];
            return slot < used_ && fans_[slot].vertex == vertex ? slot : MAX_FANS;
        }
        void remember( std::size_t slot )
        {
            slot_of_[fans_[slot].vertex % BUCKETS] = static_cast< std::uint8_t >( slot );
        }

        static constexpr std::size_t BUCKETS = 1024;
        std::vector< VertexFan > fans_;
        std::array< std::uint8_t, BUCKETS > slot_of_{};
        std::size_t used_{ 0 };
        std::size_t last_{ 0 };
        std::uint64_t nb_corners_walked_{ 0 };
    };

    /// For each hub, the sum of the unit normals of its triangles, added in
    /// fan order, kept until a collapse changes its fan (forget()). The
    /// evaluation of an edge at a hub takes the triangles that stay from it
    /// (the sum less the one or two on the edge) instead of walking the
    /// whole fan, so each evaluation costs the valence of the other end and
    /// a hub's n edges cost O(n), not O(n^2). Only hubs take this way: the
    /// sums of the others keep their exact order, to the bit.
    class HubNormals
    {
    public:
        const std::array< double, 3 >& sum(
            const TriangulatedSurface< 3 >& mesh, index_t vertex );
        void forget( index_t vertex )
        {
            if( !sums_.empty() )
            {
                sums_.erase( vertex );
            }
        }
        void clear()
        {
            sums_.clear();
        }

    private:
        std::unordered_map< index_t, std::array< double, 3 > > sums_;
        VertexFan scratch_;
    };
} // namespace quarn
