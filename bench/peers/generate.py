#!/usr/bin/python3
"""Makes the generated inputs of the side-by-side benchmark: binary PLY
files with double coordinates (the layout every runner reads), and OBJ files
with per-corner texture coordinates and normals for the UV benchmark.

  generate.py uv-sphere TRIANGLES OUT.ply   UV sphere of radius 1 with a vertex
                                            at each pole, twice as many
                                            meridians as rings, as close to
                                            TRIANGLES as that allows
  generate.py loop IN.ply LEVELS OUT.ply    IN Loop-subdivided LEVELS times
                                            (4**LEVELS as many triangles, a
                                            smooth surface), with VTK's filter
  generate.py uv-sphere-obj MERIDIANS RINGS OUT.obj [--pole-uv corner|single]
                                            UV-mapped sphere (v/vt/vn corners):
                                            u around, v from south (0) to north
                                            (1), the seam along the meridian
                                            u = 0 = 1; each pole triangle has
                                            its own pole UV (corner, default:
                                            MERIDIANS copies of each pole
                                            vertex) or each pole one (single)
  generate.py uv-cylinder IN.ply OUT.obj [--axis x|y|z]
                                            IN with a cylindrical UV map around
                                            an axis through its centroid (by
                                            default along the longest side of
                                            its bounding box; the seam runs
                                            along it) and area-weighted vertex
                                            normals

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


def sphere_points(meridians, rings):
    """The north pole, rings 1..RINGS-1 of MERIDIANS points (ring by ring,
    in meridian order), the south pole, on the unit sphere."""
    theta = np.pi * np.arange(1, rings) / rings  # from the north pole
    phi = 2 * np.pi * np.arange(meridians) / meridians
    t, p = np.meshgrid(theta, phi, indexing="ij")
    ring_points = np.stack(
        [np.sin(t) * np.cos(p), np.sin(t) * np.sin(p), np.cos(t)], axis=-1
    ).reshape(-1, 3)
    return np.vstack([[0.0, 0.0, 1.0], ring_points, [0.0, 0.0, -1.0]])


def uv_sphere(triangles):
    """Rings r = 1..R-1 between the poles, 2R meridians: 4R(R-1) triangles."""
    rings = max(2, round((1 + math.sqrt(1 + triangles)) / 2))
    meridians = 2 * rings
    points = sphere_points(meridians, rings)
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


def write_obj(path, points, uvs, normals, corners):
    """Writes v, vt, vn and triangles of v/vt/vn corners (corners: (m, 3, 3),
    0-based indices into points, uvs, normals), whole or not at all.
    Coordinates are written with 17 significant digits, so that equal
    positions stay equal."""
    corners = np.asarray(corners, dtype=np.int64) + 1
    partial = path + ".partial"
    with open(partial, "w") as out:
        out.write("# generated by bench/peers/generate.py\n")
        out.write("".join("v %.17g %.17g %.17g\n" % tuple(p) for p in points.tolist()))
        out.write("".join("vt %.17g %.17g\n" % tuple(t) for t in uvs.tolist()))
        out.write("".join("vn %.17g %.17g %.17g\n" % tuple(n) for n in normals.tolist()))
        out.write("".join("f %d/%d/%d %d/%d/%d %d/%d/%d\n" % tuple(c)
                          for c in corners.reshape(-1, 9).tolist()))
    os.replace(partial, path)


def uv_sphere_obj(meridians, rings, pole_uv):
    """A sphere of radius 1: a vertex at each pole, rings 1..RINGS-1 of
    MERIDIANS vertices between them. Texture coordinates u = meridian /
    MERIDIANS (the seam meridian has u = 0 on one side and 1 on the other)
    and v = 1 - ring / RINGS; normals are the positions. Returns points, uvs,
    normals and the (m, 3, 3) v/vt/vn corners, triangles facing outwards."""
    points = sphere_points(meridians, rings)
    north, south = 0, len(points) - 1
    # Texture coordinates of the rings: MERIDIANS + 1 columns per ring.
    columns = meridians + 1
    u, v = np.meshgrid(np.arange(columns) / meridians, 1 - np.arange(1, rings) / rings)
    uvs = [np.stack([u.ravel(), v.ravel()], axis=1)]
    pole_base = len(uvs[0])
    if pole_uv == "corner":
        centres = (np.arange(meridians) + 0.5) / meridians
        uvs.append(np.stack([centres, np.ones(meridians)], axis=1))
        uvs.append(np.stack([centres, np.zeros(meridians)], axis=1))
        north_uv = pole_base + np.arange(meridians)
        south_uv = pole_base + meridians + np.arange(meridians)
    else:
        uvs.append([[0.5, 1.0], [0.5, 0.0]])
        north_uv = np.full(meridians, pole_base)
        south_uv = np.full(meridians, pole_base + 1)
    uvs = np.vstack(uvs)

    j = np.arange(meridians)
    nxt = (j + 1) % meridians

    def vertex(r, m):  # ring r (0-based), meridian m
        return 1 + r * meridians + m

    def uv(r, column):
        return r * columns + column

    def corner(vertices, texcoords):
        return np.stack([vertices, texcoords, vertices], axis=-1)

    faces = []
    faces.append(np.stack([corner(np.full(meridians, north), north_uv),
                           corner(vertex(0, j), uv(0, j)),
                           corner(vertex(0, nxt), uv(0, j + 1))], axis=1))
    for r in range(rings - 2):
        a, b = vertex(r, j), vertex(r + 1, j)
        an, bn = vertex(r, nxt), vertex(r + 1, nxt)
        ta, tb, tan, tbn = uv(r, j), uv(r + 1, j), uv(r, j + 1), uv(r + 1, j + 1)
        faces.append(np.stack([corner(a, ta), corner(b, tb), corner(bn, tbn)], axis=1))
        faces.append(np.stack([corner(a, ta), corner(bn, tbn), corner(an, tan)], axis=1))
    last = rings - 2
    faces.append(np.stack([corner(np.full(meridians, south), south_uv),
                           corner(vertex(last, nxt), uv(last, j + 1)),
                           corner(vertex(last, j), uv(last, j))], axis=1))
    return points, uvs, points.copy(), np.vstack(faces)


def uv_cylinder(points, triangles, axis=None):
    """A cylindrical UV map around the coordinate axis AXIS (0, 1, 2; by
    default the longest side of the bounding box) through the centroid: u the
    angle around it in [0, 1), from the direction of the next coordinate axis
    (the seam on the opposite side), v the position along it in [0, 1]. A
    triangle across the seam (its u spanning more than a half turn)
    has 1 added to the u of its corners below 0.5, so its texture runs on
    continuously past u = 1 (repeated texture); those corners' vertices get a
    second UV there. Normals are the area-weighted vertex normals. Returns
    points, uvs, normals and the (m, 3, 3) v/vt/vn corners."""
    if axis is None:
        axis = int(np.argmax(np.ptp(points, axis=0)))
    centred = points - points.mean(axis=0)
    a, b = centred[:, (axis + 1) % 3], centred[:, (axis + 2) % 3]
    u = (np.arctan2(b, a) + np.pi) / (2 * np.pi) % 1.0
    along = centred[:, axis]
    v = (along - along.min()) / (along.max() - along.min())
    corner_u = u[triangles]
    across = corner_u.max(axis=1) - corner_u.min(axis=1) > 0.5
    shifted = across[:, None] & (corner_u < 0.5)
    # One texture coordinate per (vertex, shifted or not).
    keys = triangles.astype(np.int64) * 2 + shifted
    unique, texcoord = np.unique(keys.ravel(), return_inverse=True)
    vertices, shift = unique // 2, unique % 2
    uvs = np.stack([u[vertices] + shift, v[vertices]], axis=1)

    p0, p1, p2 = (points[triangles[:, i]] for i in range(3))
    face_normals = np.cross(p1 - p0, p2 - p0)  # twice the area, outwards
    normals = np.zeros_like(points)
    for i in range(3):
        np.add.at(normals, triangles[:, i], face_normals)
    lengths = np.linalg.norm(normals, axis=1, keepdims=True)
    normals = np.divide(normals, lengths, out=np.zeros_like(normals), where=lengths > 0)
    corners = np.stack([triangles, texcoord.reshape(-1, 3), triangles], axis=-1)
    return points, uvs, normals, corners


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
    sphere_obj = sub.add_parser("uv-sphere-obj", help="UV-mapped sphere as OBJ")
    sphere_obj.add_argument("meridians", type=int)
    sphere_obj.add_argument("rings", type=int)
    sphere_obj.add_argument("output")
    sphere_obj.add_argument("--pole-uv", choices=("corner", "single"), default="corner",
                            help="a pole UV per pole triangle (default) or one per pole")
    cylinder = sub.add_parser("uv-cylinder", help="cylindrical UV map of a PLY mesh, as OBJ")
    cylinder.add_argument("input")
    cylinder.add_argument("output")
    cylinder.add_argument("--axis", choices=("x", "y", "z"),
                          help="the cylinder's axis (default: the longest side of the bounding box)")
    args = parser.parse_args()
    if args.command in ("uv-sphere-obj", "uv-cylinder"):
        if args.command == "uv-sphere-obj":
            if args.meridians < 3 or args.rings < 2:
                parser.error("a UV sphere has at least 3 meridians and 2 rings")
            mesh = uv_sphere_obj(args.meridians, args.rings, args.pole_uv)
        else:
            try:
                axis = None if args.axis is None else "xyz".index(args.axis)
                mesh = uv_cylinder(*read_ply(args.input), axis)
            except (OSError, ValueError) as e:
                parser.exit(1, f"generate.py: error: {e}\n")
        write_obj(args.output, *mesh)
        print(f'{{"vertices": {len(mesh[0])}, "texcoords": {len(mesh[1])}, '
              f'"triangles": {len(mesh[3])}}}')
        return 0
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
