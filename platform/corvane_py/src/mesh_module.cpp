#include <pybind11/pybind11.h>

#include <corvane/python/mesh_bindings.hpp>

PYBIND11_MODULE( corvane_py_mesh, module )
{
    module.doc() =
        "Corvane mesh types: build them from sequences or buffers, read them "
        "back, load and save triangulated surfaces";
    quarn::python::register_input_errors();
    quarn::python::bind_point_sets_and_curves( module );
    quarn::python::bind_surfaces( module );
    quarn::python::bind_grids_and_images( module );
    quarn::python::bind_solids( module );
#ifdef CORVANE_PYTHON_WITH_IO
    quarn::python::bind_surface_files( module );
#endif
}
