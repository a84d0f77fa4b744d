#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <absl/strings/string_view.h>

#include <corvane/basic/attribute_manager.hpp>
#include <corvane/geometry/point.hpp>

namespace quarn
{
    // Internal to the conversion library: not exported.
    namespace __attribute__( ( visibility( "hidden" ) ) ) vtk_xml
    {
        /// The prefix checked and joined to the extension. Throws
        /// CorvaneException (from caller) when the prefix is empty, holds a
        /// NUL character or ends with a folder separator.
        std::string file_name( const char* caller,
            absl::string_view prefix,
            absl::string_view extension );

        /// Text made safe for an XML attribute value.
        std::string escape( absl::string_view text );

        /// Shortest text that reads back as the same double.
        std::string format_double( double value );

        /// Writes the data to a temporary file beside the path, then renames
        /// it to the path, so the path holds either its former content or
        /// the whole new file. Throws CorvaneException (from caller) naming
        /// the path and the system's reason.
        void write_atomically( const char* caller,
            const std::string& path,
            const std::vector< absl::string_view >& pieces );

        /// Creates the folder unless it exists. Throws CorvaneException
        /// naming the folder and the reason.
        void make_folder( const char* caller, const std::string& path );

        /// A VTK XML file whose data arrays are stored raw in the appended
        /// section, each after its byte count (UInt64), little-endian.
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

            /// Adds the tag of a data array of nb_values values (all
            /// components) and returns the storage to fill, which stays
            /// valid until save.
            template < typename T >
            T* add_array(
                absl::string_view name, index_t components, std::size_t nb_values );

            /// One Float64 array per numeric attribute of the manager
            /// (nb_items components), read for the first nb_elements elements.
            void add_attributes( const AttributeManager& manager, index_t nb_elements );

            /// The positions as a Float64 array of 3 components (z = 0 in 2D).
            template < index_t d >
            void add_points( const std::vector< Point< d > >& points );

            void save( const char* caller, const std::string& path ) const;

        private:
            struct Block
            {
                std::unique_ptr< char[] > data;
                std::uint64_t size;
            };

            const char* type_;
            std::string body_;
            std::vector< Block > blocks_;
            std::uint64_t offset_{ 0 };
        };
    } // namespace vtk_xml
} // namespace quarn
