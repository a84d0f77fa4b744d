#!/usr/bin/python3
"""Makes the generated inputs of the side-by-side benchmark, as binary PLY
files with double coordinates (the layout every runner reads).

  generate.py uv-sphere TRIANGLES OUT.ply   UV sphere of radius 1 with a vertex
                                            at each pole, twice as many
                                            meridians as rings, as close to
                                            TRIANGLES as that allows
  generate.py loop IN.ply LEVELS OUT.ply    IN Loop-subdivided LEVELS times
                                            (4**LEVELS as many triangles, a
                                            smooth surface), with VTK's filter

Needs the system Python 3 with numpy and VTK (Debian python3-numpy,
python3-vtk9).
"""

import argparse
import math
import os
import sys

import numpy as np


def write_ply(path, points, triangles):
    """Writes the mesh whole or not at all (through a renamed temporary)."""
    points = np.ascontiguousarray(points, dtype="<f8")
    faces = np.empty(len(triangles), dtype=[("n", "u1"), ("i", "<i4", (3,))])
    faces["n"] = 3
    faces["i"] = triangles
    header = (
        "ply\nformat binary_little_endian 1.0\n"
        f"element vertex {len(points)}\n"
        "property double x\nproperty double y\nproperty double z\n"
        f"element face {len(triangles)}\n"
        "property list uchar int vertex_indices\nend_header\n"
    )
    partial = path + ".partial"
    with open(partial, "wb") as out:
        out.write(header.encode("ascii"))
        out.write(points.tobytes())
        out.write(faces.tobytes())
    os.replace(partial, path)


def read_ply(path):
    """Reads the layout that write_ply (and peer_prepare) writes."""
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"end_header\n") + len(b"end_header\n")
    header = data[:end].decode("ascii").split("\n")
    if "format binary_little_endian 1.0" not in header:
        raise ValueError(f"{path}: not a binary little-endian PLY")
    counts = {}
    for line in header:
        words = line.split()
        if words[:1] == ["element"]:
            counts[words[1]] = int(words[2])
    if "property double x" not in header or "property list uchar int vertex_indices" not in header:
        raise ValueError(f"{path}: expected double x y z and uchar/int face lists")
    nv, nf = counts["vertex"], counts["face"]
    points = np.frombuffer(data, dtype="<f8", count=3 * nv, offset=end).reshape(nv, 3)
    faces = np.frombuffer(
        data, dtype=[("n", "u1"), ("i", "<i4", (3,))], count=nf, offset=end + 24 * nv
    )
    if nf and not np.all(faces["n"] == 3):
        raise ValueError(f"{path}: faces must be triangles")
    return points.copy(), faces["i"].copy()


def uv_sphere(triangles):
    """Rings r = 1..R-1 between the poles, 2R meridians: 4R(R-1) triangles."""
    rings = max(2, round((1 + math.sqrt(1 + triangles)) / 2))
    meridians = 2 * rings
    theta = np.pi * np.arange(1, rings) / rings  # from the north pole
    phi = 2 * np.pi * np.arange(meridians) / meridians
    t, p = np.meshgrid(theta, phi, indexing="ij")
    ring_points = np.stack(
        [np.sin(t) * np.cos(p), np.sin(t) * np.sin(p), np.cos(t)], axis=-1
    ).reshape(-1, 3)
    points = np.vstack([[0.0, 0.0, 1.0], ring_points, [0.0, 0.0, -1.0]])
    south = len(points) - 1

    def ring(r):  # vertex indices of ring r (0-based), in meridian order
        return 1 + r * meridians + np.arange(meridians)

    nxt = np.roll(np.arange(meridians), -1)
    faces = []
    first = ring(0)
    faces.append(np.stack([np.zeros(meridians, int), first, first[nxt]], axis=1))
    for r in range(rings - 2):
        a, b = ring(r), ring(r + 1)
        faces.append(np.stack([a, b, b[nxt]], axis=1))
        faces.append(np.stack([a, b[nxt], a[nxt]], axis=1))
    last = ring(rings - 2)
    faces.append(np.stack([np.full(meridians, south), last[nxt], last], axis=1))
    return points, np.vstack(faces)


def loop_subdivide(points, triangles, levels):
    import vtk
    from vtk.util import numpy_support

    polydata = vtk.vtkPolyData()
    vtk_points = vtk.vtkPoints()
    vtk_points.SetData(numpy_support.numpy_to_vtk(points, deep=True))
    polydata.SetPoints(vtk_points)
    cells = vtk.vtkCellArray()
    offsets = numpy_support.numpy_to_vtkIdTypeArray(
        np.arange(0, 3 * len(triangles) + 1, 3, dtype=np.int64), deep=True
    )
    connectivity = numpy_support.numpy_to_vtkIdTypeArray(
        triangles.astype(np.int64).ravel(), deep=True
    )
    cells.SetData(offsets, connectivity)
    polydata.SetPolys(cells)
    subdivide = vtk.vtkLoopSubdivisionFilter()
    subdivide.SetNumberOfSubdivisions(levels)
    subdivide.SetInputData(polydata)
    subdivide.Update()
    out = subdivide.GetOutput()
    out_points = numpy_support.vtk_to_numpy(out.GetPoints().GetData()).astype(np.float64)
    polys = out.GetPolys()
    out_offsets = numpy_support.vtk_to_numpy(polys.GetOffsetsArray())
    if not np.all(np.diff(out_offsets) == 3):
        raise RuntimeError("Loop subdivision returned non-triangles")
    out_triangles = numpy_support.vtk_to_numpy(polys.GetConnectivityArray()).reshape(-1, 3)
    return out_points, out_triangles


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    sphere = sub.add_parser("uv-sphere", help="UV sphere with poles")
    sphere.add_argument("triangles", type=int)
    sphere.add_argument("output")
    loop = sub.add_parser("loop", help="Loop subdivision of a PLY mesh")
    loop.add_argument("input")
    loop.add_argument("levels", type=int)
    loop.add_argument("output")
    args = parser.parse_args()
    if args.command == "uv-sphere":
        if args.triangles < 8:
            parser.error("a UV sphere has at least 8 triangles")
        points, triangles = uv_sphere(args.triangles)
    else:
        if not 1 <= args.levels <= 6:
            parser.error("LEVELS must be between 1 and 6")
        points, triangles = loop_subdivide(*read_ply(args.input), args.levels)
    write_ply(args.output, points, triangles)
    print(f'{{"vertices": {len(points)}, "triangles": {len(triangles)}}}')


if __name__ == "__main__":
    sys.exit(main())
