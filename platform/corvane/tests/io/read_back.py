"""Reads the exported mesh files back with VTK's own readers, independent of
ours, and compares each triangle's corners, and the normals, colours and
texture coordinates where written, with the manifest written by
corvane_io_write_samples."""

import json
import os
import subprocess
import tempfile
import unittest

import vtk


class ReadBack(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        subprocess.run([os.environ["CORVANE_IO_WRITE_SAMPLES"], cls.folder.name],
                       check=True)
        with open(os.path.join(cls.folder.name, "manifest.json")) as manifest:
            cls.manifest = json.load(manifest)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def check(self, reader_class, name):
        reader = reader_class()
        reader.SetFileName(os.path.join(self.folder.name, name))
        reader.Update()
        data = reader.GetOutput()
        expected = self.manifest["triangles"]
        self.assertEqual(data.GetNumberOfCells(), len(expected))
        self.assertEqual(data.GetNumberOfPoints(), 6)
        for t, corners in enumerate(expected):
            cell = data.GetCell(t)
            self.assertEqual(cell.GetNumberOfPoints(), 3, f"{name}, triangle {t}")
            for c, position in enumerate(corners):
                actual = data.GetPoint(cell.GetPointId(c))
                for a, e in zip(actual, position):
                    # VTK keeps single precision points.
                    self.assertAlmostEqual(a, e, delta=1e-6,
                                           msg=f"{name}, triangle {t}, corner {c}")

    def check_attributes(self, reader_class, name, has_colors):
        """Each corner's normal, colour and texture coordinates, whatever
        the reader does with the vertex order."""
        reader = reader_class()
        reader.SetFileName(os.path.join(self.folder.name, name))
        reader.Update()
        data = reader.GetOutput()
        point_data = data.GetPointData()
        normals = point_data.GetNormals()
        tcoords = point_data.GetTCoords()
        self.assertIsNotNone(normals, name)
        self.assertIsNotNone(tcoords, name)
        colors = point_data.GetArray("RGBA") if has_colors else None
        if has_colors:
            self.assertIsNotNone(colors, name)
        expected = self.manifest["attributes"]
        triangles = [[0, 2, 4], [2, 1, 4], [1, 3, 4], [3, 0, 4], [2, 0, 5],
                     [1, 2, 5], [3, 1, 5], [0, 3, 5]]
        self.assertEqual(data.GetNumberOfCells(), len(triangles))
        for t, vertices in enumerate(triangles):
            cell = data.GetCell(t)
            for c, v in enumerate(vertices):
                point = cell.GetPointId(c)
                where = f"{name}, triangle {t}, corner {c}"
                for a, e in zip(normals.GetTuple(point), expected["normal"][v]):
                    self.assertAlmostEqual(a, e, delta=1e-6, msg=where)
                for a, e in zip(tcoords.GetTuple(point), expected["texcoord"][v]):
                    self.assertAlmostEqual(a, e, delta=1e-6, msg=where)
                if colors is not None:
                    self.assertEqual(list(colors.GetTuple(point)),
                                     [round(e * 255) for e in expected["color"][v]],
                                     where)

    def test_ply_attributes(self):
        self.check_attributes(vtk.vtkPLYReader, "attributes.ply", True)
        self.check_attributes(vtk.vtkPLYReader, "attributes_ascii.ply", True)

    def test_obj_attributes(self):
        self.check_attributes(vtk.vtkOBJReader, "attributes.obj", False)

    def test_obj(self):
        self.check(vtk.vtkOBJReader, "octahedron.obj")

    def test_binary_stl(self):
        self.check(vtk.vtkSTLReader, "octahedron.stl")

    def test_binary_ply(self):
        self.check(vtk.vtkPLYReader, "octahedron.ply")


if __name__ == "__main__":
    unittest.main()
