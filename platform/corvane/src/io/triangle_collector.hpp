#pragma once

#include <absl/strings/string_view.h>

#include <corvane/io/surface_arrays.hpp>

namespace quarn
{
    namespace detail
    {
        /// Gathers the triangles of a file being read: cuts polygons into
        /// fans and drops triangles that repeat a vertex.
        class TriangleCollector
        {
        public:
            explicit TriangleCollector( SurfaceArrays& arrays )
                : arrays_( arrays )
            {
            }

            /// False, and counted as dropped, when a vertex repeats.
            bool keep( index_t v0, index_t v1, index_t v2 )
            {
                if( v0 == v1 || v1 == v2 || v2 == v0 )
                {
                    nb_dropped_++;
                    return false;
                }
                return true;
            }

            void add_triangle( index_t v0, index_t v1, index_t v2 )
            {
                if( !keep( v0, v1, v2 ) )
                {
                    return;
                }
                arrays_.triangles.push_back( v0 );
                arrays_.triangles.push_back( v1 );
                arrays_.triangles.push_back( v2 );
            }

            /// Fan from the first corner; right for convex polygons.
            void add_polygon( const index_t* vertices, size_t nb )
            {
                for( size_t i = 1; i + 1 < nb; i++ )
                {
                    add_triangle( vertices[0], vertices[i], vertices[i + 1] );
                }
            }

            /// Throws "no triangles" when none was kept; logs a warning with
            /// the number of dropped triangles.
            void finish( absl::string_view name, absl::string_view context );

        private:
            SurfaceArrays& arrays_;
            size_t nb_dropped_{ 0 };
        };
    } // namespace detail
} // namespace quarn
