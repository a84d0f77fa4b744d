/*
 * Hands mesh arrays to Python as read-only memoryviews over the mesh's own memory, without copying
 * values. index_view and attribute_view describe an array as an ArrayLayout and pass it to
 * array_view, which wraps it in an ArrayView, gives that object to Python and builds a memoryview
 * on it. While an ArrayView exists it counts as one view of its mesh in the shared mesh_guard().
 * bind_array_views has to run before the first view is made, because the cast to Python needs the
 * registered type.
 */
#include <corvane/python/array_views.hpp>

#include <array>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>

#include <corvane/geometry/vector.hpp>
#include <corvane/python/mesh_guard.hpp>

namespace py = pybind11;

namespace
{
    using namespace quarn;
    using namespace quarn::python;

    /// The exporter behind a view's memoryview.
    class ArrayView
    {
    public:
        // Takes its own reference to owner and raises the view count of mesh by one; keep can hold
        // a further owner of the data, such as an attribute.
        ArrayView( py::handle owner,
            const void* mesh,
            ArrayLayout layout,
            std::shared_ptr< const void > keep )
            : owner_( py::reinterpret_borrow< py::object >( owner ) ),
              mesh_( mesh ),
              layout_( std::move( layout ) ),
              keep_( std::move( keep ) )
        {
            mesh_guard().count_view( mesh_, 1 );
        }
        ~ArrayView()
        {
            // Members are destroyed after this body, so owner_ still holds its object while the
            // count goes down.
            mesh_guard().count_view( mesh_, -1 );
        }
        // A copy would lower the count on destruction without ever having raised it.
        ArrayView( const ArrayView& ) = delete;
        ArrayView& operator=( const ArrayView& ) = delete;

        py::buffer_info buffer() const
        {
            // An empty array may come with a null pointer. This static's address stands in for it,
            // and a zero in the shape means that no value is read there.
            static const double empty{ 0 };
            std::vector< py::ssize_t > strides( layout_.shape.size() );
            py::ssize_t step = layout_.itemsize;
            // Row-major strides, built from the last dimension back: shape (5, 3) of 8-byte items
            // gives 8, then 24, so strides (24, 8).
            for( auto i = strides.size(); i-- > 0; )
            {
                strides[i] = step;
                step *= layout_.shape[i];
            }
            // buffer_info takes a mutable pointer, hence the const_cast; the final true marks the
            // buffer read-only.
            return py::buffer_info(
                const_cast< void* >( layout_.data ? layout_.data : &empty ),
                layout_.itemsize, layout_.format,
                static_cast< py::ssize_t >( layout_.shape.size() ),
                layout_.shape, strides, true );
        }

        std::string repr() const
        {
            return absl::StrCat( "<read-only view of ",
                py::repr( owner_ ).cast< std::string >(), ": format '",
                layout_.format, "', shape (",
                absl::StrJoin( layout_.shape, ", " ), ")>" );
        }

    private:
        py::object owner_;
        const void* mesh_;
        ArrayLayout layout_;
        std::shared_ptr< const void > keep_;
    };

    // Fills layout and returns true only when the attribute is a VariableAttribute of exactly T;
    // otherwise layout stays untouched, so calls can be chained. width is the number of items in
    // one T: a Vector< 3 > of 24 bytes has 8-byte items and shape (n, 3), while width 1 gives
    // shape (n). The data pointer leads into the attribute, which the caller must keep alive.
    template < typename T >
    bool add_layout( const std::shared_ptr< AttributeBase >& attribute,
        const char* format,
        py::ssize_t width,
        ArrayLayout& layout )
    {
        const auto typed =
            std::dynamic_pointer_cast< VariableAttribute< T > >( attribute );
        if( !typed )
        {
            return false;
        }
        const auto& values = typed->values();
        layout = { values.data(), format,
            static_cast< py::ssize_t >( sizeof( T ) / width ),
            { static_cast< py::ssize_t >( values.size() ) } };
        if( width > 1 )
        {
            layout.shape.push_back( width );
        }
        return true;
    }
} // namespace

namespace quarn
{
    namespace python
    {
        py::memoryview array_view( py::handle owner,
            const void* mesh,
            ArrayLayout layout,
            std::shared_ptr< const void > keep )
        {
            auto view = std::make_unique< ArrayView >(
                owner, mesh, std::move( layout ), std::move( keep ) );
            // The cast moves ownership of the view to Python, and the memoryview then holds the
            // reference that keeps it alive.
            return py::memoryview( py::cast( std::move( view ) ) );
        }

        // Width 0 gives a flat array, any other width a table: 12 values with width 3 have shape
        // (4, 3). The division drops a remainder, so values must consist of whole rows.
        py::memoryview index_view( py::handle owner,
            const void* mesh,
            absl::Span< const index_t > values,
            index_t width )
        {
            ArrayLayout layout{ values.data(), "I", sizeof( index_t ), {} };
            if( width == 0 )
            {
                layout.shape = { static_cast< py::ssize_t >( values.size() ) };
            }
            else
            {
                layout.shape = {
                    static_cast< py::ssize_t >( values.size() / width ), width };
            }
            return array_view( owner, mesh, std::move( layout ) );
        }

        py::memoryview attribute_view( py::handle owner,
            const void* mesh,
            const AttributeManager& manager,
            const std::string& name )
        {
            const auto& attribute = manager.find_attribute_base( name );
            if( !attribute )
            {
                throw py::key_error( name );
            }
            // add_layout divides sizeof( T ) by the width, so padding would give a wrong item
            // size.
            static_assert( sizeof( Vector< 3 > ) == 3 * sizeof( double )
                               && sizeof( std::array< double, 3 > ) == 3 * sizeof( double ),
                "vectors and arrays are packed doubles" );
            ArrayLayout layout;
            // The chain stops at the first type that fits.
            if( add_layout< double >( attribute, "d", 1, layout )
                || add_layout< Vector< 2 > >( attribute, "d", 2, layout )
                || add_layout< Vector< 3 > >( attribute, "d", 3, layout )
                || add_layout< std::array< double, 2 > >( attribute, "d", 2, layout )
                || add_layout< std::array< double, 3 > >( attribute, "d", 3, layout )
                || add_layout< std::array< double, 4 > >( attribute, "d", 4, layout )
                || add_layout< index_t >( attribute, "I", 1, layout )
                || add_layout< int >( attribute, "i", 1, layout )
                || add_layout< float >( attribute, "f", 1, layout ) )
            {
                // The attribute goes along as keep, so its values outlive a removal from the
                // manager.
                return array_view( owner, mesh, std::move( layout ), attribute );
            }
            throw py::type_error( absl::StrCat( "attribute '", name,
                "' holds values of C++ type ", attribute->type(),
                ", which have no array form" ) );
        }

        void bind_array_views( py::module_& module )
        {
            py::class_< ArrayView >( module, "ArrayView", py::buffer_protocol(),
                "Read-only memory of a mesh, behind the memoryviews that\n"
                "points(), triangles(), vertex_attribute() and the like return.\n"
                "It keeps the mesh alive; while it is, the mesh refuses to\n"
                "change (BufferError)." )
                .def_buffer( &ArrayView::buffer )
                .def( "__repr__", &ArrayView::repr );
        }
    } // namespace python
} // namespace quarn
