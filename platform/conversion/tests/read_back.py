"""Reads every viewable file back with VTK's own XML readers, and every .vtu
also with meshio (both from Debian), and compares it with the manifest written
beside the files by conversion_write_samples."""

import json
import math
import os
import subprocess
import tempfile
import unittest

try:
    import meshio
    import vtk
    MISSING = None
except ImportError as error:  # a Python without python3-vtk9 or python3-meshio
    MISSING = f"VTK or meshio is missing: {error}"


def flat_points(data):
    points = data.GetPoints()
    if points is None:
        return []
    return [c for i in range(points.GetNumberOfPoints()) for c in points.GetPoint(i)]


def array_values(array):
    return [array.GetComponent(t, c)
            for t in range(array.GetNumberOfTuples())
            for c in range(array.GetNumberOfComponents())]


@unittest.skipIf(MISSING, MISSING)
class ReadBack(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        subprocess.run([os.environ["QUARN_WRITE_SAMPLES"], cls.folder.name], check=True)
        with open(os.path.join(cls.folder.name, "manifest.json")) as manifest:
            cls.entries = json.load(manifest)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def read(self, reader_class, path):
        self.assertTrue(os.path.isfile(path), path)
        reader = reader_class()
        reader.SetFileName(path)
        errors = vtk.vtkFileOutputWindow()  # keeps reader errors off stderr
        errors.SetFileName(os.devnull)
        vtk.vtkOutputWindow.SetInstance(errors)
        observer = _ErrorObserver()
        reader.AddObserver("ErrorEvent", observer)
        reader.GetExecutive().AddObserver("ErrorEvent", observer)
        reader.Update()
        self.assertIsNone(observer.message, f"{path}: {observer.message}")
        return reader.GetOutput()

    def assert_close(self, actual, expected, what):
        self.assertEqual(len(actual), len(expected), what)
        for i, (a, e) in enumerate(zip(actual, expected)):
            self.assertTrue(math.isclose(a, e, rel_tol=1e-12, abs_tol=1e-12),
                            f"{what}[{i}]: {a} != {e}")

    def assert_arrays(self, attributes, expected, what):
        self.assertEqual(attributes.GetNumberOfArrays(), len(expected), what)
        for name, values in expected.items():
            array = attributes.GetArray(name)
            self.assertIsNotNone(array, f"{what}: no array {name}")
            self.assert_close(array_values(array), values, f"{what} {name}")

    def assert_active(self, point_data, expected, what):
        """A "color" is the active scalars, as bytes (viewers then draw
        the colours as they are), and a "normal" the active normals."""
        scalars = point_data.GetScalars()
        if "color" in expected:
            self.assertIsNotNone(scalars, f"{what}: no active scalars")
            self.assertEqual(scalars.GetName(), "color", what)
            self.assertEqual(scalars.GetDataType(), vtk.VTK_UNSIGNED_CHAR, what)
        else:
            self.assertIsNone(scalars, what)
        normals = point_data.GetNormals()
        if "normal" in expected:
            self.assertIsNotNone(normals, f"{what}: no active normals")
            self.assertEqual(normals.GetName(), "normal", what)
        else:
            self.assertIsNone(normals, what)

    def assert_cells(self, data, content, what):
        cells = content["cells"]
        self.assertEqual(data.GetNumberOfCells(), len(cells), what)
        faces = iter(content.get("faces", []))
        for i, (cell_type, vertices) in enumerate(cells):
            cell = data.GetCell(i)
            self.assertEqual(cell.GetCellType(), cell_type, f"{what} cell {i}")
            ids = cell.GetPointIds()
            self.assertEqual([ids.GetId(k) for k in range(ids.GetNumberOfIds())],
                             vertices, f"{what} cell {i}")
            if cell_type == vtk.VTK_POLYHEDRON:
                expected_faces = next(faces)
                self.assertEqual(cell.GetNumberOfFaces(), len(expected_faces))
                for f, face_vertices in enumerate(expected_faces):
                    face_ids = cell.GetFace(f).GetPointIds()
                    self.assertEqual(
                        [face_ids.GetId(k) for k in range(face_ids.GetNumberOfIds())],
                        face_vertices, f"{what} cell {i} face {f}")

    def check(self, data, content, what):
        kind = content["kind"]
        if kind in ("vtp", "vtu"):
            self.assert_close(flat_points(data), content["points"], f"{what} points")
            self.assert_cells(data, content, what)
        else:
            self.assertEqual(list(data.GetExtent()), content["extent"], what)
            self.assert_close(data.GetOrigin(), content["origin"], f"{what} origin")
            self.assert_close(data.GetSpacing(), content["spacing"], f"{what} spacing")
        self.assert_arrays(data.GetPointData(), content["point_data"], f"{what} point data")
        self.assert_active(data.GetPointData(), content["point_data"], f"{what} point data")
        self.assert_arrays(data.GetCellData(), content["cell_data"], f"{what} cell data")

    def test_every_function_wrote_its_file(self):
        functions = {entry["function"] for entry in self.entries}
        self.assertEqual(len(functions), 19)
        for entry in self.entries:
            with self.subTest(entry["function"]):
                content = entry["content"]
                self.assertEqual(entry["returned"], content["file"])
                self.assertTrue(entry["returned"].endswith("." + content["kind"]))
                self.assertTrue(os.path.isfile(entry["returned"]))
                leftovers = [name for name in os.listdir(self.folder.name) if ".tmp" in name]
                self.assertEqual(leftovers, [])

    def test_meshes_and_images_read_back_the_same(self):
        readers = {"vtp": vtk.vtkXMLPolyDataReader,
                   "vtu": vtk.vtkXMLUnstructuredGridReader,
                   "vti": vtk.vtkXMLImageDataReader}
        for entry in self.entries:
            content = entry["content"]
            if content["kind"] == "vtm":
                continue
            with self.subTest(entry["function"]):
                data = self.read(readers[content["kind"]], content["file"])
                self.check(data, content, entry["function"])

    def solids(self):
        """(what, path, content) of every .vtu, models' blocks included."""
        for entry in self.entries:
            content = entry["content"]
            if content["kind"] == "vtu":
                yield entry["function"], content["file"], content
            elif content["kind"] == "vtm":
                for group in content["blocks"]:
                    for dataset in group["datasets"]:
                        if dataset["dataset"]["kind"] == "vtu":
                            yield (f"{entry['function']} {dataset['dataset']['file']}",
                                   os.path.join(self.folder.name, dataset["dataset"]["file"]),
                                   dataset["dataset"])

    def test_solids_read_back_the_same_in_meshio(self):
        solids = list(self.solids())
        self.assertEqual(len(solids), 9)
        for what, path, content in solids:
            with self.subTest(what):
                mesh = meshio.read(path)
                self.assert_close(mesh.points.ravel().tolist(), content["points"],
                                  f"{what} points")
                polyhedral = any(cell_type == vtk.VTK_POLYHEDRON
                                 for cell_type, _ in content["cells"])
                if polyhedral:
                    # meshio groups polyhedra by vertex count, and pairs the
                    # groups with their cell data in another order: compare
                    # the faces and the values as collections.
                    faces = sorted(sorted([face.tolist() for face in cell])
                                   for block in mesh.cells for cell in block.data)
                    self.assertEqual(faces, sorted(sorted(cell) for cell in content["faces"]),
                                     what)
                else:
                    cells = [[block.type, row.tolist()]
                             for block in mesh.cells for row in block.data]
                    self.assertEqual(cells, [[MESHIO_TYPES[cell_type], meshio_order(cell_type, vertices)]
                                             for cell_type, vertices in content["cells"]],
                                     what)
                self.assertEqual(sorted(mesh.point_data), sorted(content["point_data"]), what)
                for name, values in content["point_data"].items():
                    self.assert_close(mesh.point_data[name].ravel().tolist(), values,
                                      f"{what} point data {name}")
                self.assertEqual(sorted(mesh.cell_data), sorted(content["cell_data"]), what)
                for name, values in content["cell_data"].items():
                    read = [v for block in mesh.cell_data[name] for v in block.ravel().tolist()]
                    if polyhedral:
                        read, values = sorted(read), sorted(values)
                    self.assert_close(read, values, f"{what} cell data {name}")

    def test_models_open_with_all_their_blocks(self):
        models = [e for e in self.entries if e["content"]["kind"] == "vtm"]
        self.assertEqual(len(models), 4)
        for entry in models:
            with self.subTest(entry["function"]):
                content = entry["content"]
                data = self.read(vtk.vtkXMLMultiBlockDataReader, content["file"])
                self.assertEqual(data.GetNumberOfBlocks(), len(content["blocks"]))
                for b, group in enumerate(content["blocks"]):
                    name = data.GetMetaData(b).Get(vtk.vtkCompositeDataSet.NAME())
                    self.assertEqual(name, group["name"])
                    block = data.GetBlock(b)
                    self.assertEqual(block.GetNumberOfBlocks(), len(group["datasets"]))
                    for d, expected in enumerate(group["datasets"]):
                        what = f"{entry['function']} {group['name']} {d}"
                        self.assertEqual(
                            block.GetMetaData(d).Get(vtk.vtkCompositeDataSet.NAME()),
                            expected["name"], what)
                        dataset = block.GetBlock(d)
                        self.assertIsNotNone(dataset, what)
                        self.check(dataset, expected["dataset"], what)


MESHIO_TYPES = {} if MISSING else {vtk.VTK_TETRA: "tetra", vtk.VTK_HEXAHEDRON: "hexahedron",
                                   vtk.VTK_WEDGE: "wedge", vtk.VTK_PYRAMID: "pyramid"}


def meshio_order(cell_type, vertices):
    """meshio numbers a wedge's corners the other way round each triangle."""
    if cell_type == vtk.VTK_WEDGE:
        return [vertices[i] for i in (0, 2, 1, 3, 5, 4)]
    return vertices


class _ErrorObserver:
    def __init__(self):
        self.message = None

    def __call__(self, caller, event, *args):
        self.message = f"{caller.GetClassName()} reported {event}"


if __name__ == "__main__":
    unittest.main()
