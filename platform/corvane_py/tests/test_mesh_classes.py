"""The Python classes of the mesh and model types: construction from
sequences and buffers, read-back, bad input, attributes, models, files."""

import array
import gc
import math
import os
import pathlib
import tempfile
import unittest

import corvane_py_mesh as mesh
import corvane_py_model as model
import strange_buffers

TRIANGLE_POINTS = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
TRIANGLES = [[0, 1, 2], [0, 3, 1], [1, 3, 2], [0, 2, 3]]  # a closed tetrahedron


def flat(rows):
    return [value for row in rows for value in row]


class ConstructionTest(unittest.TestCase):
    def check_surface(self, surface):
        self.assertEqual(surface.nb_vertices(), 4)
        self.assertEqual(surface.nb_polygons(), 4)
        self.assertEqual(surface.point(3), (0.0, 0.0, 1.0))
        self.assertEqual(surface.polygon_vertices(1), (0, 3, 1))

    def test_points_and_indices_in_every_accepted_form(self):
        double_buffer = array.array("d", flat(TRIANGLE_POINTS))
        index_buffer = array.array("I", flat(TRIANGLES))
        cases = [
            ("nested lists", TRIANGLE_POINTS, TRIANGLES),
            ("nested tuples", tuple(map(tuple, TRIANGLE_POINTS)), tuple(map(tuple, TRIANGLES))),
            ("flat lists", flat(TRIANGLE_POINTS), flat(TRIANGLES)),
            ("rows as buffers, indices as ranges",
             [array.array("d", p) for p in TRIANGLE_POINTS], [range(0, 3), (0, 3, 1), [1, 3, 2], [0, 2, 3]]),
            ("float64 and uint32 buffers, viewed in place", double_buffer, index_buffer),
            ("2D memoryviews", memoryview(double_buffer).cast("B").cast("d", [4, 3]),
             memoryview(index_buffer).cast("B").cast("I", [4, 3])),
            ("float32 and int64 buffers, converted",
             array.array("f", flat(TRIANGLE_POINTS)), array.array("q", flat(TRIANGLES))),
            ("uint8 indices, int coordinates", array.array("i", [0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1]),
             bytes(flat(TRIANGLES))),
            ("strided memoryview, converted",
             memoryview(array.array("d", [v for x in flat(TRIANGLE_POINTS) for v in (x, -7.0)]))[::2],
             index_buffer),
        ]
        for label, points, triangles in cases:
            with self.subTest(label):
                self.check_surface(mesh.TriangulatedSurface3D(points, triangles))
                self.check_surface(mesh.TriangulatedSurface3D(points=points, triangles=triangles))

    def test_every_class_reads_back(self):
        square = [[0, 0], [1, 0], [1, 1], [0, 1]]
        cube = [[x, y, z] for z in (0, 1) for y in (0, 1) for x in (0, 1)]
        cases = [
            (mesh.PointSet2D(square), 4, None, None),
            (mesh.PointSet3D(cube), 8, None, None),
            (mesh.EdgedCurve2D(square, [[0, 1], [1, 2]]), 4, "nb_edges", 2),
            (mesh.EdgedCurve3D(cube, [[0, 7]]), 8, "nb_edges", 1),
            (mesh.PolygonalSurface2D(square, [[0, 1, 2, 3]]), 4, "nb_polygons", 1),
            (mesh.PolygonalSurface3D(cube, [[0, 1, 3, 2], [4, 6, 7, 5], [0, 4, 5]]), 8, "nb_polygons", 3),
            (mesh.TriangulatedSurface2D(square, [[0, 1, 2], [0, 2, 3]]), 4, "nb_polygons", 2),
            (mesh.TetrahedralSolid3D(cube, [[0, 1, 2, 4], [1, 2, 4, 7]]), 8, "nb_cells", 2),
            (mesh.HybridSolid3D(cube + [[0.5, 0.5, 2]],
                                [[0, 1, 3, 2, 4, 5, 7, 6], [4, 5, 7, 6, 8], [0, 1, 2, 4]]), 9, "nb_cells", 3),
            (mesh.PolyhedralSolid3D(TRIANGLE_POINTS, [TRIANGLES]), 4, "nb_cells", 1),
            (mesh.RegularGrid2D([1, 2], [3, 4], [0.5, 0.25]), 20, "nb_cells", 12),
            (mesh.RegularGrid3D([0, 0, 0], [2, 3, 4], [1, 1, 1]), 60, "nb_cells", 24),
        ]
        for item, vertices, count, expected in cases:
            with self.subTest(type(item).__name__):
                self.assertEqual(item.nb_vertices(), vertices)
                if count:
                    self.assertEqual(getattr(item, count)(), expected)
        grid = mesh.RegularGrid2D([1, 2], [3, 4], [0.5, 0.25])
        self.assertEqual(grid.point(5), (1.5, 2.25))  # i = 1, j = 1
        self.assertEqual(grid.cells_number(), (3, 4))
        hybrid = cases[8][0]
        self.assertEqual(hybrid.cell_vertices(1), (4, 5, 7, 6, 8))
        self.assertEqual(cases[9][0].nb_cell_faces(0), 4)

    def test_raster_images_and_colours(self):
        image = mesh.RasterImage2D([2, 3])
        self.assertEqual((image.nb_cells(), image.cells_number()), (6, (2, 3)))
        self.assertEqual(image.color(5), (0, 0, 0))
        image.set_colors(bytes(range(18)))
        self.assertEqual(image.color(5), (15, 16, 17))
        image3 = mesh.RasterImage3D([1, 1, 2], [[255, 0, 1], (2, 3, 4)])
        self.assertEqual(image3.color(1), (2, 3, 4))

    def test_python_subclass(self):
        class Named(mesh.TriangulatedSurface3D):
            label = "mine"

        surface = Named(TRIANGLE_POINTS, TRIANGLES)
        self.check_surface(surface)
        self.assertEqual(surface.label, "mine")


class BadInputTest(unittest.TestCase):
    def test_index_out_of_range_names_its_value_and_position(self):
        cases = [
            ([[0, 1, 2], [0, -1, 2]], "value at position 4 is -1,"),
            ([[0, 1, 2**40]], "value at position 2 is 1099511627776,"),
            ([[0, 1, 2**70]], "value at position 2 is 1180591620717411303424,"),
            (array.array("q", [0, 1, 2, -5, 1, 2]), "value at position 3 is -5,"),
            (array.array("Q", [0, 2**32 - 1, 2]), "value at position 1 is 4294967295,"),
        ]
        for triangles, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(ValueError) as raised:
                    mesh.TriangulatedSurface3D(TRIANGLE_POINTS, triangles)
                self.assertIn(message + " not between 0 and 4294967294", str(raised.exception))

    def test_errors_name_the_argument(self):
        points = TRIANGLE_POINTS
        cases = [
            (ValueError, "'triangles'", lambda: mesh.TriangulatedSurface3D(points, [[0, 1, 4]])),
            (ValueError, "'triangles'", lambda: mesh.TriangulatedSurface3D(points, [[0, 1, -1]])),
            (ValueError, "'triangles'", lambda: mesh.TriangulatedSurface3D(points, [[0, 1]])),
            (ValueError, "'triangles'", lambda: mesh.TriangulatedSurface3D(points, [0, 1, 2, 3])),
            (ValueError, "'triangles'", lambda: mesh.TriangulatedSurface3D(points, array.array("I", [0, 1, 9]))),
            (ValueError, "'triangles'", lambda: mesh.TriangulatedSurface3D(points, [[0, 1, 2**40]])),
            (TypeError, "'triangles'", lambda: mesh.TriangulatedSurface3D(points, [[0, 1, 2.0]])),
            (TypeError, "'triangles'", lambda: mesh.TriangulatedSurface3D(points, array.array("d", [0, 1, 2]))),
            (TypeError, "'triangles'", lambda: mesh.TriangulatedSurface3D(points, [[0, 1, "2"]])),
            (TypeError, "'triangles'", lambda: mesh.TriangulatedSurface3D(points, None)),
            (TypeError, "'points'", lambda: mesh.TriangulatedSurface3D([[0, 0, "x"]], [])),
            (TypeError, "'points'", lambda: mesh.TriangulatedSurface3D("0 0 0", [])),
            (TypeError, "'points'", lambda: mesh.TriangulatedSurface3D(3.5, [])),
            (TypeError, "'points'", lambda: mesh.TriangulatedSurface3D([[0, 0, 0], 1, 2, 3], [])),
            (ValueError, "'points'", lambda: mesh.TriangulatedSurface3D([[0, 0]], [])),
            (ValueError, "'points'", lambda: mesh.TriangulatedSurface3D([[0, 0, 0], [0, 0]], [])),
            (ValueError, "'points'", lambda: mesh.TriangulatedSurface3D([0, 0, 0, 1], [])),
            (ValueError, "'points'", lambda: mesh.TriangulatedSurface3D([[0, math.nan, 0]], [])),
            (ValueError, "'points'", lambda: mesh.TriangulatedSurface3D(array.array("d", [0, 0, math.inf]), [])),
            (ValueError, "'points'", lambda: mesh.TriangulatedSurface3D(
                memoryview(array.array("d", [0.0] * 12)).cast("B").cast("d", [2, 2, 3]), [])),
            (TypeError, "'points'", lambda: mesh.TriangulatedSurface3D(array.array("u", "abc"), [])),
            (ValueError, "'edges'", lambda: mesh.EdgedCurve2D([[0, 0], [1, 1]], [[0, 2]])),
            (ValueError, "'polygons'", lambda: mesh.PolygonalSurface2D([[0, 0], [1, 1]], [[0, 1]])),
            (TypeError, "'polygons'", lambda: mesh.PolygonalSurface2D([[0, 0], [1, 1], [1, 0]], [0, 1, 2])),
            (ValueError, "'cells'", lambda: mesh.HybridSolid3D(points * 2, [[0, 1, 2, 3, 4, 5, 6]])),
            (ValueError, "'cells'", lambda: mesh.HybridSolid3D(points, [[0, 1, 2]])),
            (ValueError, "'tetrahedra'", lambda: mesh.TetrahedralSolid3D(points, [[0, 1, 2, 4]])),
            (ValueError, "'polyhedra'", lambda: mesh.PolyhedralSolid3D(points, [[[0, 1, 7]]])),
            (ValueError, "'cells_number'", lambda: mesh.RegularGrid2D([0, 0], [1, 2, 3], [1, 1])),
            (ValueError, "'colors'", lambda: mesh.RasterImage2D([2, 1], [[0, 0, 256], [0, 0, 0]])),
            (ValueError, "'colors'", lambda: mesh.RasterImage2D([2, 1], [[0, 0, 0]])),
        ]
        for error, argument, call in cases:
            with self.subTest(argument=argument, error=error.__name__):
                with self.assertRaises(error) as caught:
                    call()
                self.assertIn(argument, str(caught.exception))

    def test_library_refusals_become_value_error(self):
        cases = [
            ("repeated vertex", lambda: mesh.TriangulatedSurface3D(TRIANGLE_POINTS, [[0, 1, 1]])),
            ("zero cells", lambda: mesh.RegularGrid2D([0, 0], [0, 2], [1, 1])),
            ("negative length", lambda: mesh.RegularGrid3D([0, 0, 0], [1, 1, 1], [1, -1, 1])),
            ("empty image", lambda: mesh.RasterImage3D([0, 1, 1])),
            ("polyhedron of 3 faces", lambda: mesh.PolyhedralSolid3D(TRIANGLE_POINTS, [TRIANGLES[:3]])),
        ]
        for label, call in cases:
            with self.subTest(label):
                with self.assertRaises(ValueError) as caught:
                    call()
                self.assertTrue(str(caught.exception).startswith("["), str(caught.exception))

    def test_a_conversion_that_empties_the_list_is_harmless(self):
        class Shrinking:
            def __init__(self, values):
                self.values = values

            def __float__(self):
                self.values.clear()
                return 0.0

        points = [0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
        points[0] = Shrinking(points)
        surface = mesh.TriangulatedSurface3D(points, [[0, 1, 2]])
        self.assertEqual(surface.point(2), (0.0, 1.0, 0.0))
        self.assertEqual(points, [])

    def test_a_conversion_that_writes_into_a_checked_buffer_is_caught(self):
        # The coordinates are viewed in place; an index read after them
        # writes NaN into them. What is built must be what was checked.
        points = array.array("d", flat(TRIANGLE_POINTS))

        class Sneaky:
            def __index__(self):
                points[4] = math.nan
                return 0

        with self.assertRaises(ValueError) as caught:
            mesh.TriangulatedSurface3D(points, [[Sneaky(), 1, 2]])
        self.assertIn("'points': row 1 has a value that is not finite", str(caught.exception))
        points[4] = 0.0

        class Redirect:
            def __float__(self):
                indices[2] = 99
                return 0.0

        indices = array.array("I", [0, 1, 2])
        with self.assertRaises(ValueError) as caught:
            mesh.TriangulatedSurface3D([Redirect(), 0, 0, 1, 0, 0, 0, 1, 0], indices)
        self.assertIn("'triangles': row 0 refers to vertex 99", str(caught.exception))

    def test_buffers_of_any_shape_and_strides(self):
        doubles = array.array("d", range(6)).tobytes()
        huge = 2**62
        cases = [
            # (format, itemsize, shape, strides, offset, expected error or points)
            ("d", 8, [huge, 4], [0, 0], 0, (ValueError, "does not give a number of values")),
            ("d", 8, [2**40, 3], [0, 8], 0, (ValueError, "too many rows")),
            ("h", 8, [2, 3], [24, 8], 0, (TypeError, "unsupported buffer format 'h'")),
            ("d", 8, [2, 3], [24, -8], 16, [(2.0, 1.0, 0.0), (5.0, 4.0, 3.0)]),
            ("d", 8, [2, 3], [0, 8], 0, [(0.0, 1.0, 2.0)] * 2),
            ("<d", 8, [2, 3], [24, 8], 0, [(0.0, 1.0, 2.0), (3.0, 4.0, 5.0)]),
        ]
        for format, itemsize, shape, strides, offset, expected in cases:
            with self.subTest(format=format, shape=shape, strides=strides):
                points = strange_buffers.Buffer(doubles, format, itemsize, shape, strides, offset)
                if isinstance(expected, tuple):
                    with self.assertRaises(expected[0]) as caught:
                        mesh.PointSet3D(points)
                    self.assertIn("PointSet3D() 'points': ", str(caught.exception))
                    self.assertIn(expected[1], str(caught.exception))
                else:
                    cloud = mesh.PointSet3D(points)
                    self.assertEqual([cloud.point(v) for v in range(cloud.nb_vertices())], expected)
        # Any width is taken for attributes: the overflowing shape must still
        # be refused before anything is read.
        surface = mesh.TriangulatedSurface3D(TRIANGLE_POINTS, TRIANGLES)
        with self.assertRaisesRegex(ValueError, "does not give a number of values"):
            surface.set_vertex_attribute("a", strange_buffers.Buffer(doubles, "f", 4, [huge, 4], [0, 0]))

    def test_accessors_check_their_index(self):
        surface = mesh.TriangulatedSurface3D(TRIANGLE_POINTS, TRIANGLES)
        for call in (lambda: surface.point(4), lambda: surface.polygon_vertices(4),
                     lambda: mesh.RasterImage2D([1, 1]).color(1)):
            with self.assertRaises(IndexError):
                call()
        with self.assertRaises(TypeError):
            surface.point(-1)


class AttributeTest(unittest.TestCase):
    def test_vertex_and_cell_attributes(self):
        surface = mesh.TriangulatedSurface3D(TRIANGLE_POINTS, TRIANGLES)
        surface.set_vertex_attribute("height", array.array("d", [0, 1, 2, 3]))
        surface.set_vertex_attribute("normal", [[0, 0, 1]] * 4)
        surface.set_cell_attribute("id", range(4))
        surface.set_vertex_attribute("height", [5, 6, 7, 8])  # replaced
        self.assertEqual(sorted(surface.vertex_attribute_names()), ["height", "normal"])
        self.assertEqual(surface.cell_attribute_names(), ["id"])
        grid = mesh.RegularGrid2D([0, 0], [2, 2], [1, 1])
        grid.set_cell_attribute("velocity", [[1, 0]] * 4)
        self.assertEqual(grid.cell_attribute_names(), ["velocity"])

    def test_names_must_be_utf8_text(self):
        surface = mesh.TriangulatedSurface3D(TRIANGLE_POINTS, TRIANGLES)
        surface.set_vertex_attribute("h\u00e9ight", range(4))
        surface.set_vertex_attribute("d\u00e9j\u00e0".encode(), range(4))
        self.assertEqual(sorted(surface.vertex_attribute_names()), ["d\u00e9j\u00e0", "h\u00e9ight"])
        brep = model.BRep()
        for call in (lambda: surface.set_vertex_attribute(b"\xff\xfe", range(4)),
                     lambda: surface.set_cell_attribute(b"a\xc3", range(4)),
                     lambda: brep.add_surface(b"\xe9t\xe9", surface)):
            with self.assertRaises(ValueError) as caught:
                call()
            self.assertIn("is not UTF-8 text", str(caught.exception))
        with self.assertRaises(TypeError):
            surface.set_vertex_attribute("a\ud800", range(4))
        self.assertEqual(brep.nb_surfaces(), 0)
        self.assertEqual(surface.nb_polygons(), 4)

    def test_bad_attributes(self):
        surface = mesh.TriangulatedSurface3D(TRIANGLE_POINTS, TRIANGLES)
        for error, call in [
            (ValueError, lambda: surface.set_vertex_attribute("a", [1, 2, 3])),
            (ValueError, lambda: surface.set_cell_attribute("a", [[1, 2, 3, 4]] * 4)),
            (ValueError, lambda: surface.set_vertex_attribute("", [1, 2, 3, 4])),
            (TypeError, lambda: surface.set_vertex_attribute("a", [1, 2, None, 4])),
            # No file format keeps them: refused before they are saved.
            (ValueError, lambda: surface.set_vertex_attribute("a", [1, 2, float("nan"), 4])),
            (ValueError, lambda: surface.set_cell_attribute("a", [[0, 0, 1]] * 3 + [[0, float("-inf"), 1]])),
        ]:
            with self.assertRaises(error) as caught:
                call()
            self.assertIn("'values'", str(caught.exception))
        with self.assertRaises(ValueError) as caught:
            surface.set_vertex_attribute("a", [1, 2, float("inf"), 4])
        self.assertIn("'values': element 2 has a value that is not finite (inf)", str(caught.exception))
        self.assertEqual(surface.vertex_attribute_names(), [])


class ArrayOutTest(unittest.TestCase):
    def test_arrays_share_the_meshes_memory(self):
        cube = [[x, y, z] for z in (0, 1) for y in (0, 1) for x in (0, 1)]
        surface = mesh.TriangulatedSurface3D(TRIANGLE_POINTS, TRIANGLES)
        polygonal = mesh.PolygonalSurface3D(cube, [[0, 1, 3, 2], [4, 5, 7]])
        hybrid = mesh.HybridSolid3D(cube + [[0.5, 0.5, 2]], [[0, 1, 3, 2, 4, 5, 7, 6], [4, 5, 7, 6, 8]])
        cases = [
            ("points", surface.points(), "d", (4, 3), TRIANGLE_POINTS),
            ("triangles", surface.triangles(), "I", (4, 3), TRIANGLES),
            ("polygons of a triangulated surface", surface.polygons(), "I", (4, 3), TRIANGLES),
            ("2D points", mesh.PointSet2D([[1, 2], [3, 4]]).points(), "d", (2, 2), [[1, 2], [3, 4]]),
            ("edges", mesh.EdgedCurve3D(cube, [[0, 7], [7, 1]]).edges(), "I", (2, 2), [[0, 7], [7, 1]]),
            ("tetrahedra", mesh.TetrahedralSolid3D(cube, [[0, 1, 2, 4]]).tetrahedra(), "I", (1, 4), [[0, 1, 2, 4]]),
            ("polygon offsets", polygonal.polygons()[0], "I", (3,), [0, 4, 7]),
            ("polygon vertices", polygonal.polygons()[1], "I", (7,), [0, 1, 3, 2, 4, 5, 7]),
            ("cell offsets", hybrid.cells()[0], "I", (3,), [0, 8, 13]),
            ("empty", mesh.TriangulatedSurface3D([], []).points(), "d", (0, 3), []),
        ]
        for label, view, format, shape, values in cases:
            with self.subTest(label):
                self.assertIsInstance(view, memoryview)
                self.assertTrue(view.readonly)
                self.assertEqual((view.format, view.shape), (format, shape))
                self.assertEqual(view.tolist(), [list(map(float, v)) for v in values]
                                 if format == "d" else values)
                self.assertTrue(view.c_contiguous)
                if values:
                    first = (0,) * view.ndim
                    with self.assertRaises(TypeError):
                        view[first] = view[first]

    def test_attributes_out(self):
        surface = mesh.TriangulatedSurface3D(TRIANGLE_POINTS, TRIANGLES)
        surface.set_vertex_attribute("height", [0.5, 1, 2, 3])
        surface.set_vertex_attribute("normal", [[0, 0, 1]] * 4)
        surface.set_cell_attribute("id", range(4))
        self.assertEqual(surface.vertex_attribute("height").tolist(), [0.5, 1, 2, 3])
        self.assertEqual(surface.vertex_attribute("normal").shape, (4, 3))
        self.assertEqual(surface.cell_attribute("id").tolist(), [0, 1, 2, 3])
        grid = mesh.RegularGrid2D([0, 0], [2, 1], [1, 1])
        grid.set_cell_attribute("v", [[1, 2], [3, 4]])
        self.assertEqual(grid.cell_attribute("v").tolist(), [[1, 2], [3, 4]])
        with self.assertRaises(KeyError):
            surface.vertex_attribute("none")

    def test_views_keep_the_mesh_alive_and_freeze_it(self):
        points = mesh.TriangulatedSurface3D(TRIANGLE_POINTS, TRIANGLES).points()
        gc.collect()
        self.assertEqual(points.tolist()[3], [0.0, 0.0, 1.0])  # the surface lives on

        surface = mesh.TriangulatedSurface3D(TRIANGLE_POINTS, TRIANGLES)
        surface.set_vertex_attribute("h", range(4))
        views = [surface.points(), surface.triangles(), surface.vertex_attribute("h")]
        brep = model.BRep()
        changes = [lambda: surface.set_vertex_attribute("h", range(4)),
                   lambda: surface.set_cell_attribute("c", range(4)),
                   lambda: brep.add_surface("s", surface)]
        for change in changes:
            with self.assertRaisesRegex(BufferError, "3 array view"):
                change()
        self.assertEqual((surface.nb_polygons(), brep.nb_surfaces()), (4, 0))
        surface.point(0)  # reading is always allowed
        views[0].release()  # a released memoryview no longer counts
        del views[1:]
        for change in changes:
            change()
        self.assertEqual((surface.nb_polygons(), brep.nb_surfaces()), (0, 1))


    def test_hostile_arguments_to_the_array_methods(self):
        surface = mesh.TriangulatedSurface3D(TRIANGLE_POINTS, TRIANGLES)
        surface.set_vertex_attribute("h", range(4))
        cases = [
            (KeyError, lambda: surface.vertex_attribute("")),
            (KeyError, lambda: surface.cell_attribute("h")),
            (TypeError, lambda: surface.vertex_attribute(None)),
            (TypeError, lambda: surface.vertex_attribute(7)),
            (TypeError, lambda: surface.vertex_attribute("a\ud800")),
            (ValueError, lambda: surface.vertex_attribute(b"\xff")),
            (TypeError, lambda: surface.points(0)),
            (TypeError, lambda: surface.triangles(axis=1)),
            (TypeError, lambda: mesh.TriangulatedSurface3D.points(None)),
            (TypeError, lambda: mesh.TriangulatedSurface3D.points(mesh.PointSet3D([]))),
            (TypeError, lambda: mesh.ArrayView()),
            (IndexError, lambda: surface.point(2**32 - 1)),
            (TypeError, lambda: surface.point(2**40)),
            (TypeError, lambda: surface.point("0")),
        ]
        for error, call in cases:
            with self.subTest(error=error.__name__), self.assertRaises(error):
                call()
        self.assertEqual(surface.vertex_attribute("h").tolist(), [0, 1, 2, 3])


class PythonHabitsTest(unittest.TestCase):
    def test_docstrings_everywhere(self):
        for module in (mesh, model):
            self.assertTrue(module.__doc__)
            self.assertRegex(module.__version__, r"^\d+\.\d+\.\d+$")
            for name, item in vars(module).items():
                if name.startswith("_"):
                    continue
                with self.subTest(f"{module.__name__}.{name}"):
                    self.assertTrue(item.__doc__)
                    if isinstance(item, type):
                        for attribute, member in vars(item).items():
                            if not attribute.startswith("_") and callable(member):
                                with self.subTest(attribute):
                                    # pybind11 puts the signature first; a
                                    # description must follow it.
                                    self.assertGreater(len(member.__doc__.strip().splitlines()), 2)

    def test_repr_gives_type_and_counts(self):
        cases = [
            (mesh.TriangulatedSurface3D(TRIANGLE_POINTS, TRIANGLES),
             "<corvane_py_mesh.TriangulatedSurface3D with 4 vertices and 4 triangles>"),
            (mesh.PolygonalSurface2D([[0, 0], [1, 0], [0, 1]], [[0, 1, 2]]),
             "<corvane_py_mesh.PolygonalSurface2D with 3 vertices and 1 polygon>"),
            (mesh.PointSet3D([[0, 0, 0]]), "<corvane_py_mesh.PointSet3D with 1 point>"),
            (mesh.EdgedCurve2D([[0, 0], [1, 0]], [[0, 1]]),
             "<corvane_py_mesh.EdgedCurve2D with 2 vertices and 1 edge>"),
            (mesh.TetrahedralSolid3D(TRIANGLE_POINTS, [[0, 1, 2, 3]]),
             "<corvane_py_mesh.TetrahedralSolid3D with 4 vertices and 1 cell>"),
            (mesh.RegularGrid2D([0, 0], [2, 1], [1, 1]), "<corvane_py_mesh.RegularGrid2D with 6 points and 2 cells>"),
            (mesh.RasterImage3D([1, 2, 3]), "<corvane_py_mesh.RasterImage3D with 6 cells>"),
            (model.CrossSection(), "<corvane_py_model.CrossSection with 0 corners, 0 lines and 0 surfaces>"),
            (model.StructuralModel(),
             "<corvane_py_model.StructuralModel with 0 corners, 0 lines, 0 surfaces and 0 blocks>"),
        ]
        for item, text in cases:
            with self.subTest(text):
                self.assertEqual(repr(item), text)


class ModelTest(unittest.TestCase):
    def test_components_are_moved_in(self):
        brep = model.StructuralModel()
        self.assertIsInstance(brep, model.BRep)
        surface = mesh.TriangulatedSurface3D(TRIANGLE_POINTS, TRIANGLES)
        self.assertEqual(brep.add_surface("skin", surface), 0)
        self.assertEqual(brep.add_surface("flat", mesh.PolygonalSurface3D(
            TRIANGLE_POINTS, [[0, 1, 2, 3]])), 1)
        brep.add_corner("c", mesh.PointSet3D([[0, 0, 0]]))
        brep.add_line("l", mesh.EdgedCurve3D([[0, 0, 0], [1, 0, 0]], [[0, 1]]))
        brep.add_block("b", mesh.PolyhedralSolid3D(TRIANGLE_POINTS, [TRIANGLES]))
        brep.add_block("t", mesh.TetrahedralSolid3D(TRIANGLE_POINTS, [[0, 1, 2, 3]]))
        self.assertEqual((brep.nb_corners(), brep.nb_lines(), brep.nb_surfaces(), brep.nb_blocks()),
                         (1, 1, 2, 2))
        self.assertEqual(brep.surface_names(), ["skin", "flat"])
        self.assertEqual(brep.block_names(), ["b", "t"])
        # The Python object stays usable, holding an empty mesh.
        self.assertEqual((surface.nb_vertices(), surface.nb_polygons()), (0, 0))
        with self.assertRaises(IndexError):
            surface.point(0)

    def test_section_takes_2d_meshes_only(self):
        section = model.CrossSection()
        self.assertIsInstance(section, model.Section)
        section.add_surface("s", mesh.TriangulatedSurface2D([[0, 0], [1, 0], [0, 1]], [[0, 1, 2]]))
        self.assertEqual(section.nb_surfaces(), 1)
        with self.assertRaises(TypeError):
            section.add_surface("s3", mesh.TriangulatedSurface3D(TRIANGLE_POINTS, TRIANGLES))
        with self.assertRaises(TypeError):
            model.BRep().add_block("b", mesh.PointSet3D([[0, 0, 0]]))


class FileTest(unittest.TestCase):
    def setUp(self):
        self.previous = os.getcwd()
        self.directory = tempfile.TemporaryDirectory()
        os.chdir(self.directory.name)

    def tearDown(self):
        os.chdir(self.previous)
        self.directory.cleanup()

    def test_native_round_trip(self):
        surface = mesh.TriangulatedSurface3D(TRIANGLE_POINTS, TRIANGLES)
        surface.set_vertex_attribute("height", [0.5, 1, 2, 3])
        surface.set_vertex_attribute("normal", [[0, 0, 1]] * 4)
        surface.set_cell_attribute("id", range(4))
        mesh.save_triangulated_surface3D(surface, "tetra.cv_tsf3d")
        loaded = mesh.load_triangulated_surface3D("tetra.cv_tsf3d")
        self.assertEqual(loaded.nb_polygons(), 4)
        self.assertEqual([loaded.point(v) for v in range(4)], [tuple(p) for p in TRIANGLE_POINTS])
        self.assertEqual(loaded.vertex_attribute("height").tolist(), [0.5, 1, 2, 3])
        self.assertEqual(loaded.vertex_attribute("normal").tolist(), [[0, 0, 1]] * 4)
        self.assertEqual(loaded.cell_attribute("id").tolist(), [0, 1, 2, 3])

    def test_import_obj(self):
        with open("quad.obj", "w") as obj:
            obj.write("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n")
        surface = mesh.import_triangulated_surface3D("quad.obj")
        self.assertEqual((surface.nb_vertices(), surface.nb_polygons()), (4, 2))
        self.assertEqual(surface.vertex_attribute_names(), [])

    def test_import_attributes(self):
        with open("quad.obj", "w") as obj:
            obj.write("v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 1 1 0 0 0 1\nv 0 1 0 1 1 1\n"
                      "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n")
        surface = mesh.import_triangulated_surface3D("quad.obj")
        self.assertEqual(surface.vertex_attribute("color").tolist(),
                         [[1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 1, 1]])
        self.assertEqual(surface.vertex_attribute("texcoord").tolist(),
                         [[0, 0], [1, 0], [1, 1], [0, 1]])
        with open("quad.ply", "w") as ply:
            ply.write("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                      "property float y\nproperty float z\nproperty uchar red\n"
                      "property uchar green\nproperty uchar blue\nproperty uchar alpha\n"
                      "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
                      "0 0 0 255 0 0 255\n1 0 0 0 255 0 0\n0 1 0 0 0 0 255\n3 0 1 2\n")
        surface = mesh.import_triangulated_surface3D("quad.ply")
        self.assertEqual(surface.vertex_attribute("color").shape, (3, 4))
        self.assertEqual(surface.vertex_attribute("color").tolist()[1], [0, 1, 0, 0])

    def test_paths_as_str_bytes_and_path_like(self):
        surface = mesh.TriangulatedSurface3D(TRIANGLE_POINTS, TRIANGLES)
        for path in ("s.cv_tsf3d", b"b.cv_tsf3d", pathlib.Path("p.cv_tsf3d"),
                     pathlib.Path("d\u00e9j\u00e0.cv_tsf3d")):
            with self.subTest(path=path):
                mesh.save_triangulated_surface3D(surface, path)
                self.assertEqual(mesh.load_triangulated_surface3D(path).nb_polygons(), 4)
                self.assertTrue(os.path.exists(os.fsdecode(path)))

    def test_file_errors(self):
        with open("broken.cv_tsf3d", "wb") as native:
            native.write(b"CVTSF\r\n\x1a" + b"\0" * 10)
        with open("bad.obj", "w") as obj:
            obj.write("v 0 0 0\nf 1 2 3\n")
        os.mkdir("folder.obj")
        os.mkfifo("pipe.obj")
        surface = mesh.TriangulatedSurface3D(TRIANGLE_POINTS, TRIANGLES)
        cases = [
            ("missing", FileNotFoundError, "none.cv_tsf3d",
             lambda: mesh.load_triangulated_surface3D("none.cv_tsf3d")),
            ("missing, as Path", FileNotFoundError, "none.obj",
             lambda: mesh.import_triangulated_surface3D(pathlib.Path("none.obj"))),
            ("a folder", IsADirectoryError, "folder.obj",
             lambda: mesh.import_triangulated_surface3D("folder.obj")),
            ("no folder to write in", FileNotFoundError, "no/dir.cv_tsf3d",
             lambda: mesh.save_triangulated_surface3D(surface, "no/dir.cv_tsf3d")),
            ("writing over a folder", IsADirectoryError, "folder.obj",
             lambda: mesh.save_triangulated_surface3D(surface, "folder.obj")),
            ("truncated", ValueError, "broken.cv_tsf3d",
             lambda: mesh.load_triangulated_surface3D("broken.cv_tsf3d")),
            ("bad index", ValueError, "bad.obj", lambda: mesh.import_triangulated_surface3D("bad.obj")),
            ("a pipe", ValueError, "pipe.obj", lambda: mesh.import_triangulated_surface3D("pipe.obj")),
            ("NUL in a path to read", ValueError, "null",
             lambda: mesh.load_triangulated_surface3D("broken.cv_tsf3d\0.txt")),
            ("NUL in a path to write", ValueError, "null",
             lambda: mesh.save_triangulated_surface3D(surface, b"out.cv_tsf3d\0x")),
            ("NUL in a path to import", ValueError, "null",
             lambda: mesh.import_triangulated_surface3D("bad.obj\0.off")),
            ("not a path", TypeError, "os.PathLike", lambda: mesh.load_triangulated_surface3D(3)),
        ]
        for label, error, text, call in cases:
            with self.subTest(label):
                with self.assertRaises(error) as caught:
                    call()
                self.assertIs(type(caught.exception), error)
                self.assertIn(text, str(caught.exception))
        self.assertEqual(sorted(os.listdir(".")), ["bad.obj", "broken.cv_tsf3d", "folder.obj", "pipe.obj"])


if __name__ == "__main__":
    unittest.main()
