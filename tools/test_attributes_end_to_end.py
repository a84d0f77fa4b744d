"""quarn-simplify on a coloured PLY and on a UV-mapped OBJ: every vertex of
the result has exactly the position and the attribute values of one vertex
of the input, the viewable file carries them as point data, and the written
files open in VTK's own readers with the arrays present."""

import json
import math
import os
import subprocess
import tempfile
import unittest

import vtk

TOOL = os.environ["QUARN_SIMPLIFY"]
# Torus: NU segments around the axis, NV around the tube.
NU, NV = 48, 24


def torus_point(i, j):
    u = 2 * math.pi * (i % NU) / NU
    v = 2 * math.pi * (j % NV) / NV
    return ((1 + 0.3 * math.cos(v)) * math.cos(u),
            (1 + 0.3 * math.cos(v)) * math.sin(u),
            0.3 * math.sin(v))


def torus_normal(i, j):
    u = 2 * math.pi * (i % NU) / NU
    v = 2 * math.pi * (j % NV) / NV
    return (math.cos(v) * math.cos(u), math.cos(v) * math.sin(u), math.sin(v))


def torus_color(i, j):
    return ((7 * i) % 256, (11 * j) % 256, (i * j) % 256)


def quads():
    for i in range(NU):
        for j in range(NV):
            yield (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)


def write_coloured_ply(path):
    """One vertex per torus point, with a normal and a uchar colour."""
    index = lambda i, j: (i % NU) * NV + j % NV
    with open(path, "w") as out:
        out.write("ply\nformat ascii 1.0\n"
                  f"element vertex {NU * NV}\n"
                  "property double x\nproperty double y\nproperty double z\n"
                  "property double nx\nproperty double ny\nproperty double nz\n"
                  "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                  f"element face {2 * NU * NV}\n"
                  "property list uchar int vertex_indices\nend_header\n")
        for i in range(NU):
            for j in range(NV):
                values = torus_point(i, j) + torus_normal(i, j)
                out.write(" ".join(map(repr, values)) + " "
                          + " ".join(map(str, torus_color(i, j))) + "\n")
        for a, b, c, d in quads():
            out.write(f"3 {index(*a)} {index(*b)} {index(*c)}\n")
            out.write(f"3 {index(*a)} {index(*c)} {index(*d)}\n")
    # What each input vertex holds: position, normal, colour in [0, 1].
    return {torus_point(i, j) + torus_normal(i, j)
            + tuple(c / 255 for c in torus_color(i, j))
            for i in range(NU) for j in range(NV)}


def write_uv_mapped_obj(path):
    """Texture coordinates on an (NU + 1) x (NV + 1) grid: the torus is cut
    open along two seams, where one position has two or four values."""
    uv_index = lambda i, j: i * (NV + 1) + j + 1
    index = lambda i, j: (i % NU) * NV + j % NV + 1
    with open(path, "w") as out:
        for i in range(NU):
            for j in range(NV):
                out.write("v " + " ".join(map(repr, torus_point(i, j))) + "\n")
        for i in range(NU + 1):
            for j in range(NV + 1):
                out.write(f"vt {i / NU!r} {j / NV!r}\n")
        for quad in quads():
            corners = [f"{index(i, j)}/{uv_index(i, j)}" for i, j in quad]
            out.write("f " + " ".join(corners) + "\n")
    return {torus_point(i, j) + (i / NU, j / NV)
            for i in range(NU + 1) for j in range(NV + 1)}


def read(reader_class, path):
    reader = reader_class()
    reader.SetFileName(path)
    reader.Update()
    return reader.GetOutput()


def array_tuples(data, name):
    array = data.GetPointData().GetArray(name)
    assert array is not None, f"no point data array {name}"
    return [array.GetTuple(p) for p in range(data.GetNumberOfPoints())]


class AttributesEndToEnd(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def simplify(self, source, output, *options, placement="endpoint"):
        result = subprocess.run(
            [TOOL, source, "-o", self.path(output), "--viewable", self.path("view"),
             "--ratio", "0.25", "--no-diagnostics", "--json", "--placement", placement,
             *options],
            capture_output=True, text=True, check=True)
        summary = json.loads(result.stdout)
        self.assertLess(summary["output_triangles"], summary["input_triangles"] / 2)
        return summary

    def check_viewable(self, expected, names):
        """Each output vertex is one input vertex, attributes included."""
        data = read(vtk.vtkXMLPolyDataReader, self.path("view.vtp"))
        self.assertGreater(data.GetNumberOfPoints(), 0)
        # Colours are bytes in the viewable file, fractions of 255 in the input.
        columns = [[tuple(c / 255 for c in t) for t in array_tuples(data, name)]
                   if name == "color" else array_tuples(data, name) for name in names]
        for p in range(data.GetNumberOfPoints()):
            vertex = data.GetPoint(p) + sum((column[p] for column in columns), ())
            self.assertIn(vertex, expected, f"output vertex {p}")
        return data

    def test_coloured_ply(self):
        expected = write_coloured_ply(self.path("torus.ply"))
        summary = self.simplify(self.path("torus.ply"), "out.ply")
        self.assertEqual(summary["dropped_attributes"], [])
        view = self.check_viewable(expected, ["normal", "color"])
        ply = read(vtk.vtkPLYReader, self.path("out.ply"))
        self.assertEqual(ply.GetNumberOfPoints(), view.GetNumberOfPoints())
        self.assertIsNotNone(ply.GetPointData().GetNormals())
        colors = array_tuples(ply, "RGB")
        self.assertEqual(colors, array_tuples(view, "color"))

        summary = self.simplify(self.path("torus.ply"), "out.stl")
        self.assertEqual(summary["dropped_attributes"], ["normal", "color"])

        # Many files: each line names what its format dropped, and the PLY
        # options reach every output.
        def batch(*options):
            return subprocess.run(
                [TOOL, self.path("torus.ply"), "--output-dir", self.path("batch"),
                 "--ratio", "0.25", "--no-diagnostics", *options],
                capture_output=True, text=True, check=True).stdout
        self.assertIn('dropped by the format: "normal", "color"', batch("--format", "stl"))
        self.assertNotIn("dropped", batch("--ascii"))
        with open(self.path("batch/torus.ply"), "rb") as written:
            self.assertTrue(written.read(80).startswith(b"ply\nformat ascii 1.0\n"))
        ply = read(vtk.vtkPLYReader, self.path("batch/torus.ply"))
        self.assertEqual(ply.GetNumberOfPoints(), view.GetNumberOfPoints())
        self.assertEqual(len(array_tuples(ply, "RGB")), view.GetNumberOfPoints())

    def test_uv_mapped_obj(self):
        expected = write_uv_mapped_obj(self.path("torus.obj"))
        summary = self.simplify(self.path("torus.obj"), "out.obj")
        self.assertEqual(summary["input_vertices"], (NU + 1) * (NV + 1))
        self.assertEqual(summary["dropped_attributes"], [])
        view = self.check_viewable(expected, ["texcoord"])
        obj = read(vtk.vtkOBJReader, self.path("out.obj"))
        self.assertIsNotNone(obj.GetPointData().GetTCoords())
        self.assertEqual(obj.GetNumberOfCells(), view.GetNumberOfCells())

        # Binary single-precision PLY keeps them too, as VTK reads them.
        summary = self.simplify(self.path("torus.obj"), "out.ply", "--float")
        self.assertEqual(summary["dropped_attributes"], [])
        ply = read(vtk.vtkPLYReader, self.path("out.ply"))
        self.assertIsNotNone(ply.GetPointData().GetTCoords())

    def test_optimal_placement_interpolates(self):
        """Moved vertices carry values from along their collapsed edge: unit
        normals, colours in range, and texture seams that stay closed."""
        write_coloured_ply(self.path("torus.ply"))
        self.simplify(self.path("torus.ply"), "out.ply", placement="optimal")
        view = read(vtk.vtkXMLPolyDataReader, self.path("view.vtp"))
        for normal in array_tuples(view, "normal"):
            self.assertAlmostEqual(sum(c * c for c in normal), 1, places=9)
        self.assertEqual(view.GetPointData().GetScalars().GetName(), "color")
        self.assertEqual(view.GetPointData().GetNormals().GetName(), "normal")

        write_uv_mapped_obj(self.path("torus.obj"))
        self.simplify(self.path("torus.obj"), "out.obj", placement="optimal")
        view = read(vtk.vtkXMLPolyDataReader, self.path("view.vtp"))
        welded = {}
        key = [welded.setdefault(view.GetPoint(p), len(welded))
               for p in range(view.GetNumberOfPoints())]
        sides = set()
        for c in range(view.GetNumberOfCells()):
            ids = view.GetCell(c).GetPointIds()
            corners = [key[ids.GetId(k)] for k in range(3)]
            sides.update((corners[k], corners[(k + 1) % 3]) for k in range(3))
        self.assertEqual([s for s in sides if (s[1], s[0]) not in sides], [],
                         "the seams opened")
        for u, v in array_tuples(view, "texcoord"):
            self.assertTrue(0 <= u <= 1 and 0 <= v <= 1, (u, v))


if __name__ == "__main__":
    unittest.main()
