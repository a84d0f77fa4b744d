/*
 * Creates the corvane_py_mesh extension module: it publishes the guard table, then runs the bind
 * functions that add the mesh classes. The capsule carries the bare address of a static object and
 * has no destructor, so other modules may keep the pointer for as long as this module stays
 * loaded.
 */
#include <pybind11/pybind11.h>

#include <corvane/python/mesh_bindings.hpp>

PYBIND11_MODULE( corvane_py_mesh, module )
{
    namespace py = pybind11;
    module.doc() =
        "Corvane mesh types: build them from sequences or buffers (NumPy "
        "arrays of\nfloat64 coordinates and uint32 indices are read in "
        "place), read them back\nas read-only memoryviews of their own "
        "memory, load and save triangulated\nsurfaces.";
    module.attr( "__version__" ) = QUARN_VERSION;
    // The table of busy and viewed meshes, for every module of the project.
    module.attr( "_mesh_guard" ) = py::capsule(
        &quarn::python::mesh_guard(), "corvane_py_mesh._mesh_guard" );
    quarn::python::register_input_errors();
    quarn::python::bind_array_views( module );
    quarn::python::bind_point_sets_and_curves( module );
    quarn::python::bind_surfaces( module );
    quarn::python::bind_grids_and_images( module );
    quarn::python::bind_solids( module );
#ifdef CORVANE_PYTHON_WITH_IO
    quarn::python::bind_surface_files( module );
#endif
}
