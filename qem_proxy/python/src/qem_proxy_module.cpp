// The Python module quarn_zentrim_py_qem_proxy: simplify() on the mesh
// classes' TriangulatedSurface3D, with the interpreter lock released while
// it works.

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>

#include <pybind11/pybind11.h>

#include <corvane/mesh/surface_mesh.hpp>
#include <corvane/python/mesh_guard.hpp>
#include <corvane/python/type_hints.hpp>
#include <quarn/qem_proxy/simplify.hpp>

namespace py = pybind11;

namespace
{
    using namespace quarn;

    // Plain C++ copy of the numbers a caller gets back, so building it needs no Python object.
    // simplify_surface fills it by position in a braced return, so the order of the members is
    // part of its contract: a member added or moved here must be added or moved there as well.
    struct PythonResult
    {
        index_t triangles_before{ 0 };
        index_t triangles_after{ 0 };
        double seconds{ 0 };
        // Relative to the bounding-box diagonal, not in surface units: 0.002 on a surface whose
        // diagonal is 50 stands for 0.1.
        double max_error{ 0 };
        // Holds the word to_string gives for a SimplifyStop, so Python code compares plain strings
        // instead of needing the enum bound.
        std::string stopped_by;
        /// The topology's lower bound when the target lay below it, else 0.
        index_t fewest_triangles{ 0 };

        std::string repr() const
        {
            // Reads, for example, "<SimplifyResult: 20000 -> 5000 triangles in 0.123 s, error
            // 0.0012 of the diagonal, stopped by target_reached>".
            return absl::StrFormat(
                "<SimplifyResult: %d -> %d triangles in %.3f s, error %g of "
                "the diagonal, stopped by %s>",
                triangles_before, triangles_after, seconds, max_error,
                stopped_by );
        }
    };

    /// Thrown through the simplifier when the progress callable raised; the
    /// Python error waits in `pending` (no Python object crosses the
    /// unlocked code).
    struct ProgressRaised
    {
    };

    /// The Python error raised by the progress callable, kept with the
    /// lock held until it is raised again.
    struct PendingError
    {
        // Owned references taken over from PyErr_Fetch. A null type means no error is waiting;
        // value and trace may be null even when type is set.
        PyObject* type{ nullptr };
        PyObject* value{ nullptr };
        PyObject* trace{ nullptr };
        void raise_if_set()
        {
            // Does nothing when no error waits; otherwise it leaves by exception, so the caller's
            // next statement is not reached.
            if( type != nullptr )
            {
                PyErr_Restore( type, value, trace );
                // PyErr_Restore has taken over the three references, so the pointers are cleared
                // to keep them from being handed over a second time.
                type = value = trace = nullptr;
                // The constructor picks up the error just restored, and pybind11 raises it in
                // Python with its original type and traceback.
                throw py::error_already_set();
            }
        }
    };

    // Python's bool is a subclass of int and has __index__, so without this test True would pass
    // as the number 1. NumPy's boolean is no subclass of bool and is matched by its type name,
    // which spares the module a dependency on NumPy.
    bool is_bool( py::handle value )
    {
        return py::isinstance< py::bool_ >( value )
               || std::string( Py_TYPE( value.ptr() )->tp_name ) == "numpy.bool_";
    }

    /// An integer argument as an index_t: any object with __index__ (a
    /// NumPy integer too), but not a bool.
    index_t count_argument( py::handle value, const char* name )
    {
        // Floats and strings have no __index__, so 100.0 is refused with a TypeError rather than
        // cut down to an integer.
        if( !PyIndex_Check( value.ptr() ) || is_bool( value ) )
        {
            throw py::type_error( absl::StrCat( "simplify(): ", name,
                " must be an integer, not ", Py_TYPE( value.ptr() )->tp_name ) );
        }
        // PyNumber_Index returns a new reference, which reinterpret_steal takes over without
        // counting it again. It is null when the object's own __index__ raised, and that error is
        // then passed on as it is.
        const auto number =
            py::reinterpret_steal< py::int_ >( PyNumber_Index( value.ptr() ) );
        if( !number )
        {
            throw py::error_already_set();
        }
        // The comparison is made between Python integers, before the cast, so -1 or 2**100 gets
        // this message instead of a conversion failure. NO_ID itself is excluded because it marks
        // a missing index. Zero passes here and is refused later by check_simplify_options, which
        // wants a target of at least 1.
        if( number < py::int_( 0 ) || number >= py::int_( NO_ID ) )
        {
            throw py::value_error( absl::StrCat( "simplify(): ", name,
                " must be between 0 and ", NO_ID - 1, ", not ",
                py::repr( value ).cast< std::string >() ) );
        }
        return number.cast< index_t >();
    }

    /// A real argument as a double: any object with __float__ or __index__
    /// (NumPy numbers too), but not a bool or a string. Its range is the
    /// library's to check.
    double real_argument( py::handle value, const char* name )
    {
        const auto* type = Py_TYPE( value.ptr() );
        // Looks at the type's conversion slots instead of trying the conversion, so an unsuitable
        // object gives a TypeError that names the argument.
        const bool numeric = type->tp_as_number != nullptr
                             && ( type->tp_as_number->nb_float != nullptr
                                  || type->tp_as_number->nb_index != nullptr );
        if( !numeric || is_bool( value ) || py::isinstance< py::str >( value ) )
        {
            throw py::type_error( absl::StrCat( "simplify(): ", name,
                " must be a number, not ", type->tp_name ) );
        }
        double number = PyFloat_AsDouble( value.ptr() );
        // -1.0 is both a legitimate value and the error return of PyFloat_AsDouble; only a pending
        // Python error tells them apart.
        if( number == -1.0 && PyErr_Occurred() )
        {
            // Too large for a double (10**400): as out of range.
            PyErr_Clear();
            // Infinity is outside the range of both ratio and max_error, so check_simplify_options
            // refuses it and the caller sees a ValueError like that for other values out of range.
            number = HUGE_VAL;
        }
        return number;
    }

    /// The options from the Python arguments, validated.
    SimplifyOptions options_from( py::handle target_triangles,
        py::handle ratio,
        py::handle max_error,
        py::handle diagnostics,
        py::handle placement,
        py::handle lock_borders )
    {
        // An argument left as None keeps its optional empty, which the library reads as no target
        // or no bound. The other options are always overwritten from the arguments.
        SimplifyOptions options;
        if( !target_triangles.is_none() )
        {
            options.target_triangles =
                count_argument( target_triangles, "target_triangles" );
        }
        if( !ratio.is_none() )
        {
            // The library checks and rounds it, as for the command-line
            // tool's --ratio.
            options.ratio = real_argument( ratio, "ratio" );
        }
        // Tested before the cast because pybind11 would also turn a bytes object into a
        // std::string, and would report other types with a less helpful error.
        if( !py::isinstance< py::str >( placement ) )
        {
            throw py::type_error( absl::StrCat(
                "simplify(): placement must be 'optimal' or 'endpoint', not ",
                Py_TYPE( placement.ptr() )->tp_name ) );
        }
        const auto how = placement.cast< std::string >();
        if( how != "optimal" && how != "endpoint" )
        {
            throw py::value_error( absl::StrCat(
                "simplify(): placement must be 'optimal' or 'endpoint', not '",
                how, "'" ) );
        }
        options.placement = how == "optimal" ? Placement::optimal : Placement::endpoint;
        // Only a real True or False passes: 1, None and NumPy booleans are refused, where a plain
        // pybind11 conversion could accept them by truth value.
        if( !py::isinstance< py::bool_ >( lock_borders ) )
        {
            throw py::type_error( absl::StrCat(
                "simplify(): lock_borders must be True or False, not ",
                Py_TYPE( lock_borders.ptr() )->tp_name ) );
        }
        options.lock_borders = lock_borders.cast< bool >();
        if( !max_error.is_none() )
        {
            options.max_error = real_argument( max_error, "max_error" );
        }
        if( !py::isinstance< py::bool_ >( diagnostics ) )
        {
            throw py::type_error( absl::StrCat(
                "simplify(): diagnostics must be True or False, not ",
                Py_TYPE( diagnostics.ptr() )->tp_name ) );
        }
        options.diagnostics = diagnostics.cast< bool >();
        try
        {
            // Run here, before the surface is touched, so that the message can use the Python
            // argument's name: ratio=2 gives "simplify(): ratio must be above 0 and at most 1 (got
            // 2)" as a ValueError.
            check_simplify_options( options );
        }
        catch( const InvalidSimplifyOption& error )
        {
            throw py::value_error( absl::StrCat(
                "simplify(): ", error.option(), " ", error.problem() ) );
        }
        return options;
    }

    /// The progress hook, called with the lock held every 10,000 triangles
    /// at most: first the interpreter's pending signals (so that Ctrl-C
    /// interrupts a long call, as KeyboardInterrupt, with or without a
    /// progress callable; only the main thread sees them), then the
    /// callable if any. False from it stops; an exception from either stops
    /// and is raised again once the surface is clean.
    void set_progress(
        SimplifyOptions& options, py::handle progress, PendingError& pending )
    {
        // Checked before the simplification starts, so a wrong argument leaves the surface
        // unchanged instead of failing at the first progress call.
        if( !progress.is_none() && !PyCallable_Check( progress.ptr() ) )
        {
            throw py::type_error( absl::StrCat(
                "simplify(): progress must be callable or None, not ",
                Py_TYPE( progress.ptr() )->tp_name ) );
        }
        // The callable is captured as a bare handle: copying the std::function then touches no
        // reference count, which matters because the library may do so without the lock. The
        // caller's argument keeps the callable alive for the whole call. `pending` is captured by
        // reference and must outlive the simplification.
        options.progress = [progress, &pending]( index_t triangles ) {
            // The simplifier runs unlocked, so the lock is taken back for each call and dropped on
            // every way out, including the throws below.
            py::gil_scoped_acquire locked;
            if( PyErr_CheckSignals() != 0 )
            {
                // Moves the error out of the interpreter's thread state into `pending`, since the
                // lock is given up as the exception leaves this function.
                PyErr_Fetch( &pending.type, &pending.value, &pending.trace );
                throw ProgressRaised{};
            }
            if( progress.is_none() )
            {
                return true;
            }
            PyObject* answer = PyObject_CallFunction(
                progress.ptr(), "I", static_cast< unsigned int >( triangles ) );
            if( answer == nullptr )
            {
                PyErr_Fetch( &pending.type, &pending.value, &pending.trace );
                throw ProgressRaised{};
            }
            // Compared by identity, so only the False object stops: a callable without a return
            // statement gives None and the work goes on, as it does for 0.
            const bool stop = answer == Py_False;
            Py_DECREF( answer );
            return !stop;
        };
    }

    // The options come as they are, converted by options_from and checked
    // by the library; their types show in the signature.
    PythonResult simplify_surface( TriangulatedSurface< 3 >& surface,
        python::Hinted< python::hint::OptionalInt > target_triangles,
        python::Hinted< python::hint::OptionalFloat > ratio,
        python::Hinted< python::hint::OptionalFloat > max_error,
        python::Hinted< python::hint::Bool > diagnostics,
        python::Hinted< python::hint::Progress > progress,
        python::Hinted< python::hint::Text > placement,
        python::Hinted< python::hint::Bool > lock_borders )
    {
        // Conversion and checks come first, with the lock held, so a bad argument is reported
        // before the surface is marked busy.
        auto options = options_from(
            target_triangles, ratio, max_error, diagnostics, placement, lock_borders );
        PendingError pending;
        set_progress( options, progress, pending );
        // Declared outside the try block so that it lasts beyond the unlocked section: the surface
        // stays marked as in use until this function ends, and the mark is set and removed with
        // the lock held.
        const python::BusyMesh busy( &surface );
        SimplifyResult result;
        const auto start = std::chrono::steady_clock::now();
        try
        {
            // Its scope is the try block. When simplify returns or throws, the destructor takes
            // the lock back before a handler runs, so the handlers may use the Python API. Nothing
            // between here and the end of the block may touch a Python object, except through the
            // progress hook.
            py::gil_scoped_release unlocked;
            result = simplify( surface, options );
        }
        catch( const ProgressRaised& )
        {
            // The simplifier has cleaned the surface by the time the exception arrives here, so
            // the caller's error surfaces on a valid mesh. No result is returned.
            pending.raise_if_set();
        }
        catch( const CorvaneException& error )
        {
            // Gives mesh library failures as RuntimeError with their message. Other standard
            // exceptions are left to pybind11's own translation, such as std::bad_alloc to
            // MemoryError.
            throw std::runtime_error( error.what() );
        }
        // Measured after the lock is held again, so it includes the writing of diagnostic files,
        // time spent in the callable and any wait for other threads to give up the lock.
        const std::chrono::duration< double > elapsed =
            std::chrono::steady_clock::now() - start;
        // The surface is simplified whatever happened to the diagnostic
        // files: a warning, which a warnings filter may raise.
        if( !result.diagnostics_error.empty()
            && PyErr_WarnEx( PyExc_RuntimeWarning,
                   ( "simplify(): diagnostics not written: " + result.diagnostics_error )
                       .c_str(),
                   1 )
                   < 0 )
        {
            // Reached when a warnings filter turns the warning into an error. The result is then
            // lost to the caller, though the surface remains simplified.
            throw py::error_already_set();
        }
        // Reached for a normal end, including a callable that returned False, which shows as
        // 'cancelled'. A callable that raised never gets this far.
        return { result.triangles_before, result.triangles_after,
            elapsed.count(), result.max_error, to_string( result.stopped_by ),
            result.fewest_triangles };
    }
} // namespace

PYBIND11_MODULE( quarn_zentrim_py_qem_proxy, module )
{
    module.doc() =
        "Surface simplification by edge collapse for the TriangulatedSurface3D "
        "of\ncorvane_py_mesh. simplify() works in place with the interpreter "
        "lock\nreleased, so threads simplifying different surfaces run in "
        "parallel.";
    module.attr( "__version__" ) = QUARN_VERSION;
    module.attr( "trace_file_name" ) = trace_file_name;
    module.attr( "snapshot_file_name" ) = snapshot_file_name;
    // The surface class must be registered before simplify is bound.
    py::module_::import( "corvane_py_mesh" );

    // Registered before simplify is bound, so that the generated signature shows the Python class
    // name. No constructor is bound and the fields are read-only: instances come only from
    // simplify().
    py::class_< PythonResult >( module, "SimplifyResult",
        "What one simplify() call did: triangles before and after, the time it "
        "took,\nthe error it reached (how far the input's vertices are from "
        "the result,\nrelative to the bounding-box diagonal) and why it stopped: 'target_reached', "
        "'bound_reached', 'nothing_left' or\n'cancelled'." )
        .def_readonly( "triangles_before", &PythonResult::triangles_before,
            "Triangles of the input." )
        .def_readonly( "triangles_after", &PythonResult::triangles_after,
            "Triangles of the result." )
        .def_readonly( "seconds", &PythonResult::seconds,
            "Wall-clock time of the simplification." )
        .def_readonly( "max_error", &PythonResult::max_error,
            "How far the input's vertices are from the result, relative to the "
            "diagonal." )
        .def_readonly( "stopped_by", &PythonResult::stopped_by,
            "Why it stopped." )
        .def_readonly( "fewest_triangles", &PythonResult::fewest_triangles,
            "When the target lay below the fewest triangles the surface's "
            "topology\nallows (a tetrahedron per closed piece, a triangle per "
            "piece with a\nborder, more for border loops and genus): that number; 0 "
            "otherwise." )
        .def( "__repr__", &PythonResult::repr );

    // Everything after the surface is keyword-only, so options can be added or reordered without
    // breaking callers. Diagnostics default to False here, unlike in SimplifyOptions, so a plain
    // Python call writes no files.
    module.def( "simplify", &simplify_surface, py::arg( "surface" ),
        py::kw_only(), py::arg( "target_triangles" ) = py::none(),
        py::arg( "ratio" ) = py::none(), py::arg( "max_error" ) = py::none(),
        py::arg( "diagnostics" ) = false, py::arg( "progress" ) = py::none(),
        py::arg( "placement" ) = "optimal", py::arg( "lock_borders" ) = false,
        R"(Simplifies the surface in place by edge collapse and returns a SimplifyResult.

target_triangles: stop once at most this many triangles remain.
ratio: the same as a fraction of the input's triangles (0 < ratio <= 1;
    target = round(ratio * triangles)); not with target_triangles.
max_error: bound on how far the surface may move, relative to the
    bounding-box diagonal (> 0): a hard cap. Without options: the library's
    own stopping rule (no collapse left, error within 0.5% of the diagonal).
placement: with a target or max_error, where a merged vertex goes:
    'optimal' (where the quadric error is smallest; collapses in order of
    that error; vertex attributes interpolated along the collapsed edge) or
    'endpoint' (on one of the edge's vertices, shortest edge first under a
    growing bound: every vertex of the result is an input vertex, its
    attributes exact).
lock_borders: keep every border vertex in place (with 'optimal', borders
    otherwise slide along themselves; vertices on two borders at one
    position, such as texture seams, never move).
diagnostics: with True (default False), the call appends its cost trace
    to "min_costs.csv" and writes the result to "modified_iter1.cv_tsf3d" in
    the current working directory. Threads simplifying at once in one folder
    share the two files safely: each call's trace block is appended in one
    locked write (rows never interleave), and the snapshot is written to a
    temporary file and renamed (always whole; the last call to finish wins).
    A file that cannot be written gives a RuntimeWarning; the surface is
    simplified and the result returned all the same.
progress: a callable given the current triangle count, called with the
    interpreter lock held at most once every 10,000 triangles. Returning
    False stops the simplification (stopped_by 'cancelled'); an exception
    raised in it stops it too, and is raised again once the surface is
    cleaned and valid.

Ctrl-C (SIGINT, or any other signal Python turns into an exception) in the main
thread interrupts a long call within 10,000 triangles, progress or not:
KeyboardInterrupt is raised with the surface cleaned and valid, holding the
collapses made so far (neither its own attributes lost nor the scratch ones
left; no diagnostic file written by this call).

The interpreter lock is released while it works. Meanwhile any other call
on this surface (from another thread, or from the progress callable) raises
RuntimeError; a surface with array views alive (points(), triangles(), ...)
is refused with BufferError. ValueError or TypeError for bad arguments.)" );
}
