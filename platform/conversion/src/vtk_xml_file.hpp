#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <absl/strings/string_view.h>

#include <corvane/basic/attribute_manager.hpp>
#include <corvane/geometry/point.hpp>

namespace quarn
{
    // Internal to the conversion library: not exported.
    namespace vtk_xml __attribute__( ( visibility( "hidden" ) ) )
    {
        /// The prefix checked and joined to the extension. Throws
        /// CorvaneException (from caller) when the prefix is empty, holds a
        /// NUL character or ends with a folder separator.
        std::string file_name( const char* caller,
            absl::string_view prefix,
            absl::string_view extension );

        /// Text made safe for an XML attribute value: markup characters
        /// escaped, and what XML 1.0 cannot hold replaced (bytes that are not
        /// UTF-8 by U+FFFD, control characters other than tab and line ends
        /// by '?'). Appends to `out`; returns whether a reader gets the text
        /// back exactly (nothing was replaced).
        bool escape( absl::string_view text, std::string& out );
        std::string escape( absl::string_view text );

        /// Creates the folder unless it exists. Throws CorvaneException
        /// naming the folder and the reason.
        void make_folder( const char* caller, const std::string& path );

        /// A VTK XML file whose data arrays are stored raw in the appended
        /// section, each after its byte count (UInt64), little-endian, in
        /// the reverse order of their tags: a reader that rewrites the
        /// offsets one array at a time while converting raw data (meshio)
        /// then never takes a rewritten offset for another array's. The
        /// arrays are produced piece by piece while the file is written, so
        /// memory stays small whatever the mesh size: every array is given
        /// by a function filling the values of one element at a time, which
        /// must stay callable (and its data alive) until save().
        class VtkXmlFile
        {
        public:
            /// type: "PolyData", "UnstructuredGrid", "ImageData".
            explicit VtkXmlFile( const char* type );

            /// Appends XML text to the body.
            void text( absl::string_view text )
            {
                body_.append( text.data(), text.size() );
            }

            /// Adds a data array of nb_values values of type T (all
            /// components) made of nb_elements elements:
            /// fill( element, T* out ) writes one element's values and
            /// returns how many, at most max_element_values.
            template < typename T, typename Fill >
            void add_array( absl::string_view name,
                index_t components,
                std::uint64_t nb_values,
                index_t nb_elements,
                std::size_t max_element_values,
                Fill fill )
            {
                const auto tag_position = add_tag( name,
                    type_name( static_cast< T* >( nullptr ) ), components );
                const auto size = nb_values * sizeof( T );
                const auto max_values =
                    std::max< std::size_t >( max_element_values, 1 );
                index_t element = 0;
                arrays_.push_back( { std::string( name ), size, tag_position,
                    max_values * sizeof( T ),
                    [fill, element, nb_elements, max_values](
                        char* buffer, std::size_t capacity ) mutable {
                        auto* out = reinterpret_cast< T* >( buffer );
                        auto room = capacity / sizeof( T );
                        while( element < nb_elements
                               && room >= max_values )
                        {
                            const std::size_t written = fill( element++, out );
                            out += written;
                            room -= written;
                        }
                        return static_cast< std::size_t >(
                            reinterpret_cast< char* >( out ) - buffer );
                    } } );
            }

            /// One Float64 array per numeric attribute of the manager
            /// (nb_items components), read for the first nb_elements
            /// elements. The manager must outlive save().
            void add_attributes( const AttributeManager& manager, index_t nb_elements );

            /// A PointData element holding the vertex attributes as
            /// add_attributes writes them, except that a "color" of 3 or 4
            /// items (red, green, blue and alpha in [0, 1], as the file
            /// readers give them) goes out as UInt8 (0-255, values outside
            /// [0, 1] clamped) and becomes the active scalars, and a "normal"
            /// of 3 items the active normals: viewers then draw the colours
            /// and shade with the normals without being told.
            void add_point_data( const AttributeManager& manager, index_t nb_elements );

            /// The positions as a Float64 array of 3 components (z = 0 in
            /// 2D), inside a Points element. The points must outlive save().
            template < index_t d >
            void add_points( const std::vector< Point< d > >& points );

            void save( const char* caller, const std::string& path ) const;

        private:
            /// add_attributes, with `as_bytes` (one of the manager's
            /// attributes, or null) written as UInt8 colour components.
            void add_attributes( const AttributeManager& manager,
                index_t nb_elements,
                const AttributeBase* as_bytes );

            struct Array
            {
                std::string name;
                std::uint64_t size;
                /// Where its offset goes in the body.
                std::size_t tag_position;
                std::size_t max_element_bytes;
                /// Fills the buffer with whole elements; returns the bytes.
                std::function< std::size_t( char*, std::size_t ) > produce;
            };

            static const char* type_name( double* )
            {
                return "Float64";
            }
            static const char* type_name( std::int64_t* )
            {
                return "Int64";
            }
            static const char* type_name( std::uint8_t* )
            {
                return "UInt8";
            }
            /// Appends the tag, returns where its offset goes.
            std::size_t add_tag(
                absl::string_view name, const char* type, index_t components );

            const char* type_;
            std::string body_;
            std::vector< Array > arrays_;
        };
    } // namespace vtk_xml
} // namespace quarn
