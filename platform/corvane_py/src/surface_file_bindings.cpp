#include <string>

#include <corvane/io/surface_import.hpp>
#include <corvane/io/triangulated_surface_file.hpp>
#include <corvane/python/mesh_bindings.hpp>

namespace py = pybind11;

namespace quarn
{
    namespace python
    {
        void bind_surface_files( py::module_& module )
        {
            // Reading may run long on big files: other Python threads go on
            // meanwhile (the new surface is not visible to them yet). Saving
            // keeps the lock, since another thread could change the surface.
            // Errors become ValueError with the library's message, which
            // names the file and the problem.
            module.def(
                "load_triangulated_surface3D",
                []( const std::string& path ) {
                    return build( [&] {
                        py::gil_scoped_release unlocked;
                        return std::make_unique< TriangulatedSurface< 3 > >(
                            load_triangulated_surface< 3 >( path ) );
                    } );
                },
                py::arg( "path" ),
                "Reads a native .cv_tsf3d file." );
            module.def(
                "save_triangulated_surface3D",
                []( const TriangulatedSurface< 3 >& surface,
                    const std::string& path ) {
                    build( [&] {
                        save_triangulated_surface< 3 >( surface, path );
                        return 0;
                    } );
                },
                py::arg( "surface" ), py::arg( "path" ),
                "Writes a native .cv_tsf3d file: whole, or not at all." );
            module.def(
                "import_triangulated_surface3D",
                []( const std::string& path ) {
                    return build( [&] {
                        py::gil_scoped_release unlocked;
                        return std::make_unique< TriangulatedSurface< 3 > >(
                            import_triangulated_surface( path ) );
                    } );
                },
                py::arg( "path" ),
                "Reads an OBJ, OFF, STL or PLY file (by extension)." );
        }
    } // namespace python
} // namespace quarn
