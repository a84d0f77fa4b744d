// The guard table as other modules reach it: through the mesh module's
// capsule, looked up once (the mesh module stays loaded for the process).

#include <corvane/python/mesh_guard.hpp>

namespace py = pybind11;

namespace quarn
{
    namespace python
    {
        const MeshGuardApi& mesh_guard()
        {
            static const auto* api = [] {
                const auto capsule = py::module_::import( "corvane_py_mesh" )
                                         .attr( "_mesh_guard" )
                                         .cast< py::capsule >();
                return static_cast< const MeshGuardApi* >(
                    capsule.get_pointer() );
            }();
            return *api;
        }
    } // namespace python
} // namespace quarn
