#pragma once

#include <string>
#include <vector>

#include <absl/strings/string_view.h>

#include <corvane/io/surface_arrays.hpp>

namespace quarn
{
    namespace detail
    {
        /// Values of one vertex attribute while a file is read: `components`
        /// doubles per vertex, vertex after vertex.
        struct AttributeColumn
        {
            std::string name;
            index_t components{ 1 };
            std::vector< double > values;
        };

        /// Value of component c for a vertex the file gives no value
        /// (see file_attribute): 1 for colours, else 0.
        double missing_component( absl::string_view name );

        /// The column as a VariableAttribute: double for one component,
        /// std::array< double, n > for 2 to 4, whose default is the missing
        /// value. The column must hold nb_vertices * components values.
        NamedAttribute to_vertex_attribute( AttributeColumn column );

        /// What a writer makes of a numeric vertex attribute.
        enum class AttributeKind
        {
            NORMAL,   // "normal", 3 items
            COLOR,    // "color", 3 or 4 items
            TEXCOORD, // "texcoord", 2 items
            OTHER
        };

        struct ExportedAttribute
        {
            std::string name;
            const AttributeBase* attribute;
            AttributeKind kind;
            index_t items;
        };

        /// The surface's vertex attributes that have numeric readings, in
        /// the manager's order, with the kind their name and size give.
        std::vector< ExportedAttribute > numeric_vertex_attributes(
            const SurfaceMesh< 3 >& surface );

        /// Names of the polygon attributes that have numeric readings.
        std::vector< std::string > numeric_polygon_attributes(
            const SurfaceMesh< 3 >& surface );

        /// Appends the shortest text that reads back as exactly `value`,
        /// with a decimal point when it would otherwise read as an integer
        /// (colours, where integers mean 0 to 255 to some readers).
        void append_real( std::string& text, double value );

        /// A colour component in [0, 1] as 0 to 255 (clamped; NaN is 0).
        unsigned char color_byte( double value );
    } // namespace detail
} // namespace quarn
