"""Arrays out of the Python classes and simplification from Python threads:
the read-back of a 1M-vertex surface (points and triangles, as NumPy arrays),
beside the per-vertex point(i) calls it replaces; one simplification alone
beside two on two threads."""

import threading
import time
import timeit

import numpy as np

import corvane_py_mesh as mesh
import quarn_zentrim_py_qem_proxy as qem


def grid(n):
    """(n + 1)^2 vertices on a gentle wave, 2 n^2 triangles."""
    y, x = np.mgrid[0:n + 1, 0:n + 1]
    points = np.column_stack([x.ravel(), y.ravel(), 0.05 * np.sin(x.ravel() * 0.3 + y.ravel() * 0.2)])
    v = (np.arange(n)[:, None] * (n + 1) + np.arange(n)[None, :]).ravel()
    triangles = np.concatenate([np.column_stack([v, v + 1, v + n + 2]),
                                np.column_stack([v, v + n + 2, v + n + 1])]).astype(np.uint32)
    return mesh.TriangulatedSurface3D(points.astype(np.float64), triangles)


def read_back():
    surface = grid(999)  # 1,000,000 vertices, 1,996,002 triangles
    def arrays():
        points = np.asarray(surface.points())
        triangles = np.asarray(surface.triangles())
        return points, triangles
    per_call = min(timeit.repeat(arrays, number=1000, repeat=5)) / 1000
    points, triangles = arrays()
    assert points.shape == (1_000_000, 3) and triangles.shape == (1_996_002, 3)
    del points, triangles
    loop = min(timeit.repeat(lambda: [surface.point(v) for v in range(100_000)], number=1, repeat=3))
    print(f"read-back of {surface.nb_vertices():,} points and {surface.nb_polygons():,} triangles "
          f"as NumPy arrays: {per_call * 1e6:.1f} us (best of 5 x 1000)")
    print(f"  the same points through point(i): {loop * 10:.2f} s (100,000 calls x 10)")


def simplify_seconds(surfaces):
    threads = [threading.Thread(target=qem.simplify, args=(s,), kwargs={"diagnostics": False})
               for s in surfaces]
    start, cpu = time.perf_counter(), time.process_time()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return time.perf_counter() - start, time.process_time() - cpu


def two_threads(n=300, repeat=3):
    one, _ = min(simplify_seconds([grid(n)]) for _ in range(repeat))
    two, cpu = min(simplify_seconds([grid(n), grid(n)]) for _ in range(repeat))
    print(f"simplify {2 * n * n:,} triangles: one surface {one:.3f} s, two surfaces on two threads "
          f"{two:.3f} s (ratio {two / one:.2f}; 1.00 is fully parallel, 2.00 serial; best of {repeat})")
    print(f"  the two threads used {cpu:.3f} s of processor time in {two:.3f} s "
          f"({cpu / two:.2f} processors busy on average)")


if __name__ == "__main__":
    read_back()
    two_threads()
