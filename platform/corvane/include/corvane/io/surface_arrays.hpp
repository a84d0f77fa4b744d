#pragma once

#include <memory>
#include <string>
#include <vector>

#include <absl/strings/string_view.h>

#include <corvane/basic/attribute.hpp>
#include <corvane/basic/common.hpp>
#include <corvane/mesh/surface_mesh.hpp>

namespace quarn
{
    /// Names of the vertex attributes that the file readers fill and the
    /// writers write. Each is a VariableAttribute of std::array< double, n >;
    /// vertices to which the file gives no value hold the default.
    namespace file_attribute
    {
        /// n = 3, default (0, 0, 0); as the file has it (not normalized).
        constexpr absl::string_view NORMAL = "normal";
        /// n = 3 (red, green, blue) or 4 (and alpha), each in [0, 1];
        /// default opaque white.
        constexpr absl::string_view COLOR = "color";
        /// n = 2 (u, v), default (0, 0).
        constexpr absl::string_view TEXCOORD = "texcoord";
        /// Polygon attribute (index_t): the part of the file a triangle
        /// comes from, for formats made of several (glTF primitives, in
        /// file order: meshes, then their primitives). Parts share no
        /// vertex; weld_identical_vertices keeps them apart, and the glTF
        /// writer writes each as a primitive of its own.
        constexpr absl::string_view PRIMITIVE = "primitive";
    } // namespace file_attribute

    /// An attribute with one value per element, and the name it goes under.
    struct NamedAttribute
    {
        std::string name;
        std::shared_ptr< AttributeBase > attribute;
    };

    /// A triangulated surface as flat arrays, as the file readers produce it
    /// before a mesh is built: `dimension` coordinates per vertex and three
    /// vertex indices per triangle. Readers guarantee finite coordinates,
    /// indices below the vertex count, no triangle that repeats a vertex,
    /// attributes of exactly one value per vertex (per triangle) and no two
    /// attributes of one element kind with the same name.
    struct SurfaceArrays
    {
        index_t nb_vertices() const
        {
            return dimension == 0 ? 0
                                  : static_cast< index_t >(
                                      coordinates.size() / dimension );
        }
        index_t nb_triangles() const
        {
            return static_cast< index_t >( triangles.size() / 3 );
        }
        /// The vertex attribute of that name, or null.
        const AttributeBase* vertex_attribute( absl::string_view name ) const
        {
            for( const auto& named : vertex_attributes )
            {
                if( named.name == name )
                {
                    return named.attribute.get();
                }
            }
            return nullptr;
        }

        index_t dimension{ 3 };
        std::vector< double > coordinates;
        std::vector< index_t > triangles;
        std::vector< NamedAttribute > vertex_attributes;
        std::vector< NamedAttribute > polygon_attributes;
        /// What the file holds that the arrays leave out (glTF: vertex
        /// attributes such as "TANGENT" by their name, "morph targets").
        std::vector< std::string > dropped_attributes;
    };

    /// Builds the surface and registers the attributes in its vertex and
    /// polygon attribute managers (the arrays' attribute objects are moved
    /// in, not copied). Throws CorvaneException as make_triangulated_surface
    /// does.
    template < index_t d >
    TriangulatedSurface< d > build_triangulated_surface( SurfaceArrays arrays );
} // namespace quarn
