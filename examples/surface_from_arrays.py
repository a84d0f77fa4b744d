"""Builds a triangulated surface from flat arrays of coordinates and vertex
indices, simplifies it to a fifth of its triangles and writes it as a
viewable VTK file (open it in ParaView), with its heights as a vertex
attribute to colour by.

    PYTHONPATH=build/python/3.10 python3.10 examples/surface_from_arrays.py [PREFIX]
"""

import array
import math
import sys

import corvane_py_mesh as mesh
import quarn_zentrim_py_conversion as conversion
import quarn_zentrim_py_qem_proxy as qem


def terrain(n):
    """A height field over the unit square: (n + 1)^2 points, 2 n^2 triangles."""
    points = array.array("d")
    for j in range(n + 1):
        for i in range(n + 1):
            x, y = i / n, j / n
            points.extend((x, y, 0.1 * math.sin(6 * x) * math.cos(4 * y)))
    triangles = array.array("I")
    for j in range(n):
        for i in range(n):
            v = j * (n + 1) + i
            triangles.extend((v, v + 1, v + n + 2, v, v + n + 2, v + n + 1))
    return points, triangles


def main():
    prefix = sys.argv[1] if len(sys.argv) > 1 else "terrain"
    points, triangles = terrain(40)
    # Any buffer of numbers works (array.array, NumPy arrays, memoryviews),
    # flat or one row per point and per triangle.
    surface = mesh.TriangulatedSurface3D(points, triangles)
    # Vertex attributes follow the vertices that remain.
    surface.set_vertex_attribute("height", points[2::3])
    # In place; no cost trace or snapshot files.
    print(qem.simplify(surface, ratio=0.2, diagnostics=False))
    print(conversion.save_viewable_triangulated_surface3D(surface, prefix))


if __name__ == "__main__":
    main()
