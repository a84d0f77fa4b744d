"""Reads the exported mesh files back with VTK's own readers, independent of
ours, and compares each triangle's corners with the manifest written by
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

    def test_obj(self):
        self.check(vtk.vtkOBJReader, "octahedron.obj")

    def test_binary_stl(self):
        self.check(vtk.vtkSTLReader, "octahedron.stl")

    def test_binary_ply(self):
        self.check(vtk.vtkPLYReader, "octahedron.ply")


if __name__ == "__main__":
    unittest.main()
