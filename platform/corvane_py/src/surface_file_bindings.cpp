/*
 * Gives Python three functions that load, save and import triangulated surfaces by path. Both ways
 * of reading share read_surface, which tests the path, then builds the new surface with the
 * interpreter lock released; only the reader passed in differs. Saving tests the destination, then
 * writes with the lock held. The path test comes first in each case, so that a problem the system
 * can name is raised with its errno and file name before the mesh library touches the file.
 */
#include <corvane/io/surface_import.hpp>
#include <corvane/io/triangulated_surface_file.hpp>
#include <corvane/python/mesh_bindings.hpp>
#include <corvane/python/text_arguments.hpp>

namespace py = pybind11;

namespace
{
    using namespace quarn;
    using namespace quarn::python;

    /// Reads a surface with the interpreter lock released (the new surface
    /// is not visible to other threads yet). A file that cannot be opened
    /// raises its OSError; a malformed one ValueError with the reader's
    /// message, which names the file and the problem.
    template < typename Reader >
    std::unique_ptr< TriangulatedSurface< 3 > > read_surface(
        const FilePath& path, Reader reader )
    {
        // Stays outside the unlocked part: on failure it creates a Python exception, which needs
        // the interpreter lock.
        check_readable( path );
        return build( [&] {
            // Being local to the lambda, the guard takes the lock back when the reader returns or
            // throws, before any code outside the lambda runs. The reader must therefore not touch
            // Python objects.
            py::gil_scoped_release unlocked;
            return std::make_unique< TriangulatedSurface< 3 > >(
                reader( path.bytes ) );
        } );
    }
} // namespace

namespace quarn
{
    namespace python
    {
        void bind_surface_files( py::module_& module )
        {
            module.def(
                "load_triangulated_surface3D",
                []( const FilePath& path ) {
                    return read_surface( path, []( const std::string& file ) {
                        return load_triangulated_surface< 3 >( file );
                    } );
                },
                py::arg( "path" ),
                "Reads a native .cv_tsf3d file into a new TriangulatedSurface3D.\n\n"
                "OSError (FileNotFoundError, PermissionError, ...) when the file\n"
                "cannot be opened, ValueError naming the problem when it is not\n"
                "a valid native file." );
            // Saving keeps the lock: another thread could change the surface.
            module.def(
                "save_triangulated_surface3D",
                []( const TriangulatedSurface< 3 >& surface, const FilePath& path ) {
                    use( &surface );
                    check_writable( path );
                    try
                    {
                        save_triangulated_surface< 3 >( surface, path.bytes );
                    }
                    catch( const CorvaneException& error )
                    {
                        // Built from a message alone, this OSError has its errno and filename
                        // attributes set to None, unlike those raised by check_writable.
                        PyErr_SetString( PyExc_OSError, error.what() );
                        // Takes over the Python error set just above and carries it through the
                        // C++ frames to pybind11, which hands it back to the interpreter.
                        throw py::error_already_set();
                    }
                },
                py::arg( "surface" ), py::arg( "path" ),
                "Writes a native .cv_tsf3d file, whole or not at all.\n\n"
                "OSError (FileNotFoundError for a missing folder, PermissionError,\n"
                "...) when it cannot be written." );
            module.def(
                "import_triangulated_surface3D",
                []( const FilePath& path ) {
                    return read_surface( path, []( const std::string& file ) {
                        return import_triangulated_surface( file );
                    } );
                },
                py::arg( "path" ),
                "Reads an OBJ, OFF, STL (ASCII or binary), PLY (ASCII or binary)\n"
                "or glTF (.gltf, .glb) file, chosen by extension, into a new\n"
                "TriangulatedSurface3D:\n"
                "identical STL positions welded, convex polygons triangulated.\n\n"
                "OSError (FileNotFoundError, PermissionError, ...) when the file\n"
                "cannot be opened, ValueError naming the line or element that is\n"
                "wrong when it is malformed." );
        }
    } // namespace python
} // namespace quarn
