"""quarn_zentrim_py_qem_proxy: simplify() with and without options, its
arguments, the busy surface, the progress callable and the diagnostics."""

import os
import signal
import tempfile
import threading
import time
import unittest

import corvane_py_mesh as mesh
import quarn_zentrim_py_qem_proxy as qem


def wavy_grid(n):
    """An n x n grid of squares, two triangles each, on a gentle wave."""
    points = [[x, y, 0.05 * ((x * 7 + y * 3) % 5)] for y in range(n + 1) for x in range(n + 1)]
    triangles = []
    for y in range(n):
        for x in range(n):
            v = y * (n + 1) + x
            triangles += [[v, v + 1, v + n + 2], [v, v + n + 2, v + n + 1]]
    return mesh.TriangulatedSurface3D(points, triangles)


def is_valid(surface):
    triangles = surface.triangles().tolist()
    return all(max(t) < surface.nb_vertices() and len(set(t)) == 3 for t in triangles)


class InFolder(unittest.TestCase):
    def setUp(self):
        self.previous = os.getcwd()
        self.folder = tempfile.TemporaryDirectory()
        os.chdir(self.folder.name)

    def tearDown(self):
        os.chdir(self.previous)
        self.folder.cleanup()


class SimplifyTest(InFolder):
    def test_plain_call_writes_no_diagnostics(self):
        surface = wavy_grid(30)
        result = qem.simplify(surface)
        self.assertEqual(result.triangles_before, 1800)
        self.assertEqual(result.triangles_after, surface.nb_polygons())
        self.assertLess(result.triangles_after, 1800)
        self.assertIn(result.stopped_by, ("nothing_left", "bound_reached"))
        self.assertGreaterEqual(result.seconds, 0)
        self.assertRegex(repr(result), r"^<SimplifyResult: 1800 -> \d+ triangles in .* s, error .*, "
                                       r"stopped by \w+>$")
        self.assertTrue(is_valid(surface))
        self.assertEqual(os.listdir("."), [])

    def test_diagnostics_when_asked_and_a_warning_when_they_cannot_be_written(self):
        qem.simplify(wavy_grid(30), diagnostics=True)
        self.assertEqual(sorted(os.listdir(".")), sorted([qem.trace_file_name, qem.snapshot_file_name]))
        # Folders where the two files would go: the result stands, a
        # warning says why.
        os.mkdir("taken")
        os.chdir("taken")
        os.mkdir(qem.trace_file_name)
        os.mkdir(qem.snapshot_file_name)
        surface = wavy_grid(30)
        with self.assertWarnsRegex(RuntimeWarning, "diagnostics not written: .*min_costs.csv"
                                                   ".*modified_iter1.cv_tsf3d"):
            result = qem.simplify(surface, ratio=0.5, diagnostics=True)
        self.assertEqual(result.triangles_after, surface.nb_polygons())
        self.assertLessEqual(result.triangles_after, 900)
        self.assertTrue(is_valid(surface))

    def test_callers_vertex_normal_attribute_survives(self):
        # A name the simplifier once used for its own normals is the
        # caller's like any other: kept, with the values of the vertices
        # that remain, and saved with the surface.
        surface = wavy_grid(20)
        surface.set_vertex_attribute("vertex normal", surface.points().tolist())
        qem.simplify(surface, diagnostics=False)
        self.assertLess(surface.nb_polygons(), 800)
        self.assertEqual(surface.vertex_attribute_names(), ["vertex normal"])
        self.assertEqual(surface.vertex_attribute("vertex normal").tolist(), surface.points().tolist())
        mesh.save_triangulated_surface3D(surface, "kept.cv_tsf3d")
        loaded = mesh.load_triangulated_surface3D("kept.cv_tsf3d")
        self.assertEqual(loaded.vertex_attribute_names(), ["vertex normal"])

    def test_options(self):
        cases = [
            ({"target_triangles": 300}, lambda r: r.triangles_after <= 300 and r.stopped_by == "target_reached"
             and r.fewest_triangles == 0),
            ({"ratio": 0.25}, lambda r: r.triangles_after <= 450 and r.stopped_by == "target_reached"),
            ({"ratio": 1}, lambda r: r.triangles_after == 1800),
            ({"max_error": 1e-6}, lambda r: 0 <= r.max_error <= 1e-6),
            ({"target_triangles": 1, "max_error": 0.01}, lambda r: 0 < r.max_error <= 0.01),
            ({"ratio": 0.1, "placement": "endpoint"}, lambda r: r.triangles_after == 180),
            ({"ratio": 0.02, "lock_borders": True}, lambda r: r.triangles_after > 100),
            ({"ratio": 0.02}, lambda r: r.triangles_after <= 36),
        ]
        for options, check in cases:
            with self.subTest(**options):
                surface = wavy_grid(30)
                result = qem.simplify(surface, diagnostics=False, **options)
                self.assertTrue(check(result), repr(result))
                self.assertTrue(is_valid(surface))
        self.assertEqual(os.listdir("."), [])

    def test_numbers_of_other_types(self):
        """Anything with __index__ counts, anything with __float__ is a real,
        as NumPy's integers and floats are."""
        class Count:
            def __index__(self):
                return 300

        class Real:
            def __float__(self):
                return 0.25

        result = qem.simplify(wavy_grid(30), target_triangles=Count(), diagnostics=False)
        self.assertLessEqual(result.triangles_after, 300)
        result = qem.simplify(wavy_grid(30), ratio=Real(), diagnostics=False)
        self.assertLessEqual(result.triangles_after, 450)
        result = qem.simplify(wavy_grid(30), max_error=Count(), diagnostics=False)
        self.assertEqual(result.stopped_by, "nothing_left")

    def test_bad_arguments(self):
        surface = wavy_grid(2)
        cases = [
            (TypeError, lambda: qem.simplify(mesh.PolygonalSurface3D([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 1, 2]]))),
            (TypeError, lambda: qem.simplify(None)),
            (TypeError, lambda: qem.simplify(surface, 10)),
            (TypeError, lambda: qem.simplify(surface, target_triangles=10.0)),
            (TypeError, lambda: qem.simplify(surface, target_triangles=True)),
            (TypeError, lambda: qem.simplify(surface, target_triangles="10")),
            (ValueError, lambda: qem.simplify(surface, target_triangles=-1)),
            (ValueError, lambda: qem.simplify(surface, target_triangles=0)),
            (ValueError, lambda: qem.simplify(surface, ratio=0.5, placement="middle")),
            (TypeError, lambda: qem.simplify(surface, ratio=0.5, placement=1)),
            (TypeError, lambda: qem.simplify(surface, ratio=0.5, lock_borders=1)),
            (ValueError, lambda: qem.simplify(surface, target_triangles=2**32)),
            (ValueError, lambda: qem.simplify(surface, target_triangles=5, ratio=0.5)),
            (ValueError, lambda: qem.simplify(surface, ratio=0)),
            (ValueError, lambda: qem.simplify(surface, ratio=1.5)),
            (ValueError, lambda: qem.simplify(surface, ratio=float("nan"))),
            (TypeError, lambda: qem.simplify(surface, ratio="half")),
            (ValueError, lambda: qem.simplify(surface, max_error=0)),
            (ValueError, lambda: qem.simplify(surface, max_error=-1e-3)),
            (ValueError, lambda: qem.simplify(surface, max_error=float("inf"))),
            (ValueError, lambda: qem.simplify(surface, max_error=10**400)),
            (TypeError, lambda: qem.simplify(surface, max_error="0.1")),
            (TypeError, lambda: qem.simplify(surface, ratio=True)),
            (TypeError, lambda: qem.simplify(surface, diagnostics=1)),
            (TypeError, lambda: qem.simplify(surface, progress=3)),
            (TypeError, lambda: qem.simplify(surface, unknown=3)),
        ]
        for error, call in cases:
            with self.subTest(error=error.__name__), self.assertRaises(error):
                call()
        self.assertEqual(surface.nb_polygons(), 8)
        self.assertEqual(os.listdir("."), [])

    def test_option_errors_are_the_librarys(self):
        surface = wavy_grid(2)
        cases = [
            ({"ratio": 1.5}, "simplify(): ratio must be above 0 and at most 1 (got 1.5)"),
            ({"ratio": 10**400}, "simplify(): ratio must be above 0 and at most 1 (got inf)"),
            ({"target_triangles": 0}, "simplify(): target_triangles must be at least 1 triangle (got 0)"),
            ({"max_error": -0.5}, "simplify(): max_error must be finite and above 0 (got -0.5)"),
            ({"target_triangles": 5, "ratio": 0.5},
             "simplify(): ratio cannot be given with target_triangles"),
        ]
        for arguments, message in cases:
            with self.subTest(**arguments), self.assertRaises(ValueError) as raised:
                qem.simplify(surface, diagnostics=False, **arguments)
            self.assertEqual(str(raised.exception), message)
        self.assertEqual(surface.nb_polygons(), 8)

    def test_array_views_freeze_the_surface(self):
        surface = wavy_grid(4)
        points = surface.points()
        with self.assertRaises(BufferError):
            qem.simplify(surface)
        self.assertEqual(surface.nb_polygons(), 32)
        del points
        qem.simplify(surface, diagnostics=False)


class ProgressTest(InFolder):
    def test_progress_calls_and_stop(self):
        counts = []
        result = qem.simplify(wavy_grid(80), diagnostics=False, progress=counts.append)
        self.assertEqual(result.triangles_before, 12800)
        self.assertTrue(counts)
        self.assertTrue(all(c < 12800 for c in counts))
        self.assertEqual(counts, sorted(counts, reverse=True))

        surface = wavy_grid(80)
        result = qem.simplify(surface, diagnostics=False, progress=lambda count: False)
        self.assertEqual(result.stopped_by, "cancelled")
        self.assertTrue(is_valid(surface))

    def test_exception_in_progress_stops_cleanly_and_is_raised(self):
        surface = wavy_grid(80)

        def fail(count):
            raise KeyError(f"stop at {count}")

        with self.assertRaisesRegex(KeyError, "stop at"):
            qem.simplify(surface, progress=fail)
        self.assertTrue(is_valid(surface))
        self.assertLess(surface.nb_polygons(), 12800)
        self.assertEqual(os.listdir("."), [])  # no diagnostics after a failure
        qem.simplify(surface, diagnostics=False)  # no longer busy

    def test_ctrl_c_interrupts_without_a_progress_callable(self):
        # SIGINT sent as soon as the surface is busy: the call stops at its
        # next progress point, long before the end, and raises
        # KeyboardInterrupt with the surface valid.
        surface = wavy_grid(400)  # about 1 s of work without the signal
        busy = threading.Event()

        def interrupt():
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                try:
                    surface.nb_vertices()
                except RuntimeError:
                    busy.set()
                    os.kill(os.getpid(), signal.SIGINT)
                    return
                time.sleep(0.0005)

        interrupter = threading.Thread(target=interrupt)
        interrupter.start()
        try:
            with self.assertRaises(KeyboardInterrupt):
                qem.simplify(surface, target_triangles=100)
        finally:
            interrupter.join()
        self.assertTrue(busy.is_set())
        self.assertTrue(is_valid(surface))
        self.assertGreater(surface.nb_polygons(), 100)  # interrupted, not finished
        self.assertEqual(os.listdir("."), [])  # no diagnostics after a failure
        qem.simplify(surface, diagnostics=False, ratio=0.5)  # no longer busy

    def test_other_calls_on_a_busy_surface_raise_runtime_error(self):
        surface = wavy_grid(80)
        reached, resume = threading.Event(), threading.Event()
        seen = []

        def pause(count):
            # On the simplifying thread, with the lock held: the surface is
            # busy here too.
            if not reached.is_set():
                try:
                    surface.nb_vertices()
                except RuntimeError as error:
                    seen.append(str(error))
                reached.set()
                resume.wait(30)

        worker = threading.Thread(target=qem.simplify, args=(surface,),
                                  kwargs={"diagnostics": False, "progress": pause})
        worker.start()
        try:
            self.assertTrue(reached.wait(30))
            for call in (surface.nb_vertices, surface.points, lambda: surface.point(0), lambda: repr(surface),
                         lambda: qem.simplify(surface), lambda: surface.set_vertex_attribute("a", [])):
                with self.subTest(call), self.assertRaisesRegex(RuntimeError, "being simplified"):
                    call()
            other = wavy_grid(3)
            qem.simplify(other, diagnostics=False)  # other surfaces go on
        finally:
            resume.set()
            worker.join()
        self.assertEqual(len(seen), 1)
        self.assertTrue(is_valid(surface))


class ModuleTest(unittest.TestCase):
    def test_documentation_and_version(self):
        self.assertTrue(qem.__doc__)
        self.assertRegex(qem.__version__, r"^\d+\.\d+\.\d+$")
        self.assertIn("target_triangles", qem.simplify.__doc__)
        self.assertTrue(qem.SimplifyResult.__doc__)
        for name in ("triangles_before", "triangles_after", "seconds", "max_error", "stopped_by"):
            self.assertTrue(getattr(qem.SimplifyResult, name).__doc__)


if __name__ == "__main__":
    unittest.main()
