#pragma once

#include <corvane/basic/attribute_manager.hpp>

namespace quarn
{
    /// A set of vertices with their attributes; base of every mesh.
    class VertexSet
    {
    public:
        VertexSet() = default;
        virtual ~VertexSet() = default;
        VertexSet( VertexSet&& ) noexcept = default;
        VertexSet& operator=( VertexSet&& ) noexcept = default;

        index_t nb_vertices() const
        {
            return vertex_attribute_manager_.nb_elements();
        }

        /// Attributes of the vertices. The mesh is logically const while its
        /// attributes change, as in every mesh of the library.
        AttributeManager& vertex_attribute_manager() const
        {
            return vertex_attribute_manager_;
        }

    protected:
        mutable AttributeManager vertex_attribute_manager_;
    };
} // namespace quarn
