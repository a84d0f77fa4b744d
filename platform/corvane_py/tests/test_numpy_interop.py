"""NumPy and VTK with the Python classes: arrays in without a copy where the
layout allows it, converted otherwise; arrays out sharing the mesh's memory;
the README's hand-over to VTK."""

import gc
import unittest

import numpy as np

import corvane_py_mesh as mesh
import strange_buffers

try:
    import vtk
    from vtk.util.numpy_support import numpy_to_vtk, numpy_to_vtkIdTypeArray, vtk_to_numpy
except ImportError:
    vtk = None

POINTS = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], dtype=np.float64)
TRIANGLES = np.array([[0, 1, 2], [0, 3, 1], [1, 3, 2], [0, 2, 3]], dtype=np.uint32)


class ArraysInTest(unittest.TestCase):
    def test_exact_layouts_are_read_in_place_others_converted(self):
        many = np.random.default_rng(1).random((10, 3))
        cases = [
            ("float64 C-contiguous", many, False, True),
            ("uint32 C-contiguous", TRIANGLES, True, True),
            ("flat float64", many.ravel(), False, True),
            ("float32", many.astype(np.float32), False, False),
            ("Fortran order", np.asfortranarray(many), False, False),
            ("every other row", many[::2], False, False),
            ("reversed columns", many[:, ::-1], False, False),
            ("big-endian float64", many.astype(">f8"), False, False),
            ("int64 indices", TRIANGLES.astype(np.int64), True, False),
            ("uint16 indices", TRIANGLES.astype(np.uint16), True, False),
            ("broadcast row", np.broadcast_to(many[0], (4, 3)), False, False),
        ]
        for label, values, indices, in_place in cases:
            with self.subTest(label):
                viewed, rows, width, read = strange_buffers.read_rows(values, indices, 3)
                self.assertEqual(viewed, in_place)
                self.assertEqual((rows, width), (values.size // 3, 3))
                self.assertEqual(read, np.ascontiguousarray(values).ravel().tolist())

    def test_surfaces_from_arrays(self):
        surface = mesh.TriangulatedSurface3D(POINTS, TRIANGLES)
        np.testing.assert_array_equal(np.asarray(surface.points()), POINTS)
        np.testing.assert_array_equal(np.asarray(surface.triangles()), TRIANGLES)
        # NumPy scalars inside lists are numbers too.
        scalars = mesh.TriangulatedSurface3D([[np.float32(0.5), np.int64(0), 0], [1, 0, 0], [0, 1, 0]],
                                             [[np.uint8(0), np.int32(1), 2]])
        self.assertEqual(scalars.point(0), (0.5, 0.0, 0.0))
        for bad, error in [(POINTS.astype(np.float16), TypeError),
                           (TRIANGLES.astype(np.float64), TypeError),
                           (TRIANGLES.astype(np.int64) - 1, ValueError),
                           (np.zeros((2, 2, 3)), ValueError)]:
            with self.subTest(bad.dtype), self.assertRaises(error):
                if bad.ndim == 3:
                    mesh.TriangulatedSurface3D(bad, TRIANGLES)
                elif bad.dtype == np.float16:
                    mesh.TriangulatedSurface3D(bad, TRIANGLES)
                else:
                    mesh.TriangulatedSurface3D(POINTS, bad)


class ArraysOutTest(unittest.TestCase):
    def test_asarray_shares_the_surfaces_memory(self):
        surface = mesh.TriangulatedSurface3D(POINTS, TRIANGLES)
        surface.set_vertex_attribute("height", POINTS[:, 2])
        cases = [("points", surface.points, np.float64, (4, 3)),
                 ("triangles", surface.triangles, np.uint32, (4, 3)),
                 ("attribute", lambda: surface.vertex_attribute("height"), np.float64, (4,))]
        for label, method, dtype, shape in cases:
            with self.subTest(label):
                first, second = np.asarray(method()), np.asarray(method())
                self.assertEqual((first.dtype, first.shape), (dtype, shape))
                self.assertEqual(first.ctypes.data, second.ctypes.data)  # no copy
                self.assertFalse(first.flags.writeable)
                self.assertTrue(first.flags.c_contiguous)
                with self.assertRaises(ValueError):
                    first[0] = 0
        # A copy is ordinary memory, apart from the surface's.
        copy = np.array(surface.points())
        self.assertFalse(np.shares_memory(copy, np.asarray(surface.points())))

    def test_arrays_keep_the_surface_and_freeze_it(self):
        points = np.asarray(mesh.TriangulatedSurface3D(POINTS, TRIANGLES).points())
        gc.collect()
        np.testing.assert_array_equal(points, POINTS)

        surface = mesh.TriangulatedSurface3D(POINTS, TRIANGLES)
        triangles = np.asarray(surface.triangles())[1:]  # a slice still holds the view
        with self.assertRaises(BufferError):
            surface.set_cell_attribute("c", range(4))
        del triangles
        surface.set_cell_attribute("c", range(4))


@unittest.skipIf(vtk is None, "VTK's Python package is not installed")
class VtkTest(unittest.TestCase):
    def test_readme_hand_over_to_vtk(self):
        surface = mesh.TriangulatedSurface3D(POINTS, TRIANGLES)
        # As in the README:
        points = vtk.vtkPoints()
        points.SetData(numpy_to_vtk(np.asarray(surface.points()), deep=True))
        triangles = np.asarray(surface.triangles())
        cells = np.hstack([np.full((len(triangles), 1), 3), triangles]).astype(np.int64)
        polygons = vtk.vtkCellArray()
        polygons.SetCells(len(triangles), numpy_to_vtkIdTypeArray(cells.ravel(), deep=True))
        polydata = vtk.vtkPolyData()
        polydata.SetPoints(points)
        polydata.SetPolys(polygons)

        self.assertEqual((polydata.GetNumberOfPoints(), polydata.GetNumberOfCells()), (4, 4))
        np.testing.assert_array_equal(vtk_to_numpy(polydata.GetPoints().GetData()), POINTS)
        ids = vtk.vtkIdList()
        polydata.GetCellPoints(1, ids)
        self.assertEqual([ids.GetId(i) for i in range(3)], [0, 3, 1])
        area = vtk.vtkMassProperties()
        area.SetInputData(polydata)
        self.assertAlmostEqual(area.GetSurfaceArea(), 1.5 + 3 ** 0.5 / 2)


if __name__ == "__main__":
    unittest.main()
