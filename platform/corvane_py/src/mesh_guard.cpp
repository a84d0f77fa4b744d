// The guard table itself, kept by the mesh module.

#include <corvane/python/mesh_guard.hpp>

#include <unordered_map>

#include <absl/strings/str_cat.h>

namespace py = pybind11;

namespace
{
    // Records, by native mesh address, whether a mesh is being simplified and how many array views
    // share its memory, and turns conflicting access into Python errors. Callers reach the
    // functions through the table that mesh_guard() returns: they ask before reading or changing a
    // mesh, and report when its busy flag or view count changes. The map has no lock of its own,
    // so calls must not overlap.
    struct MeshState
    {
        bool busy{ false };
        int views{ 0 };
    };

    /// Only meshes that are busy or viewed have an entry; both keep the
    /// Python object, hence the native mesh, alive.
    std::unordered_map< const void*, MeshState >& states()
    {
        // Allocated once and never deleted, so a view released late in process shutdown still
        // finds a live map.
        static auto* table = new std::unordered_map< const void*, MeshState >;
        return *table;
    }

    void forget_if_idle( const void* mesh, const MeshState& state )
    {
        if( !state.busy && state.views == 0 )
        {
            // The state argument refers into the erased entry, so callers must not read it after
            // this returns.
            states().erase( mesh );
        }
    }

    void use_mesh( const void* mesh )
    {
        const auto found = states().find( mesh );
        if( found != states().end() && found->second.busy )
        {
            throw std::runtime_error(
                "this mesh is being simplified by another thread; call again "
                "once that has finished" );
        }
    }

    void change_mesh( const void* mesh )
    {
        // Refuses a busy mesh first; what follows then only has to weigh the views.
        use_mesh( mesh );
        const auto found = states().find( mesh );
        if( found != states().end() && found->second.views > 0 )
        {
            PyErr_SetString( PyExc_BufferError,
                absl::StrCat( "this mesh cannot change while ",
                    found->second.views,
                    " array view(s) of it are alive (from points(), "
                    "triangles(), vertex_attribute(), ...): delete them, or "
                    "keep copies (numpy.array(view)) instead" )
                    .c_str() );
            throw py::error_already_set();
        }
    }

    void set_busy( const void* mesh, bool busy )
    {
        auto& state = states()[mesh];
        state.busy = busy;
        forget_if_idle( mesh, state );
    }

    void count_view( const void* mesh, int delta )
    {
        // The lookup adds an entry for a first view. With one view left, delta -1 brings the count
        // to 0 and an idle mesh loses its entry again.
        auto& state = states()[mesh];
        state.views += delta;
        forget_if_idle( mesh, state );
    }

    constexpr quarn::python::MeshGuardApi guard{ &use_mesh, &change_mesh,
        &set_busy, &count_view };
} // namespace

namespace quarn
{
    namespace python
    {
        const MeshGuardApi& mesh_guard()
        {
            return guard;
        }
    } // namespace python
} // namespace quarn
