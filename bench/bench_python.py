"""Cost of one call of the conversion module beside bare pybind11 functions
with the same arguments, and the memory taken by a 100 MB text argument."""

import os
import resource
import subprocess
import sys
import tempfile
import timeit

import bench_python_baseline as baseline
import corvane_py_mesh
import quarn_zentrim_py_conversion as conversion


def current_rss_mb():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def peak_rss_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def per_call_us(statement, number):
    best = min(timeit.repeat(statement, number=number, repeat=5))
    return best / number * 1e6


def call_costs():
    tiny = corvane_py_mesh.PointSet3D([[0, 0, 0]])
    with tempfile.TemporaryDirectory() as directory:
        previous = os.getcwd()
        os.chdir(directory)
        try:
            print("one call, tiny object (best of 5, per call):")
            print(f"  bare pybind11 function        {per_call_us(lambda: baseline.bare(tiny, 'p'), 200000):8.3f} us")
            print(f"  same with std::string copy    {per_call_us(lambda: baseline.copying(tiny, 'p'), 200000):8.3f} us")
            print(f"  save_viewable_point_set3D     {per_call_us(lambda: conversion.save_viewable_point_set3D(tiny, 'p'), 2000):8.3f} us"
                  "  (writes a file each call)")
        finally:
            os.chdir(previous)
    # The module's test copy, linked against a recording stand-in of the
    # library, gives the binding's own cost; it replaces the real module, so
    # it runs in another interpreter.
    recording = os.environ.get("QUARN_RECORDING_MODULE_DIR")
    if recording and os.path.isdir(recording):
        script = (
            "import timeit, corvane_py_mesh, quarn_zentrim_py_conversion as c\n"
            "tiny = corvane_py_mesh.PointSet3D([[0, 0, 0]])\n"
            "n = 200000\n"
            "best = min(timeit.repeat(lambda: c.save_viewable_point_set3D(tiny, 'p'), number=n, repeat=5))\n"
            "print(f'{best / n * 1e6:8.3f}')\n")
        env = {**os.environ, "PYTHONPATH": recording + os.pathsep + os.environ.get("PYTHONPATH", "")}
        cost = subprocess.run([sys.executable, "-c", script], env=env, check=True,
                              capture_output=True, text=True).stdout.strip()
        print(f"  same, recording stand-in      {cost} us  (binding and an empty library call)")


def text_memory():
    tiny = corvane_py_mesh.PointSet3D([[0, 0, 0]])
    size = 100 * 2**20
    print(f"100 MB text argument ({size} bytes), resident set in MB:")
    cases = [
        ("str (ASCII), string_view", lambda text: baseline.bare(tiny, text), lambda: "x" * size),
        ("bytes, string_view", lambda text: baseline.bare(tiny, text), lambda: b"x" * size),
        ("str, std::string (copies)", lambda text: baseline.copying(tiny, text), lambda: "x" * size),
    ]
    for label, call, make in cases:
        text = make()
        before_peak, before = peak_rss_mb(), current_rss_mb()
        for _ in range(3):
            assert call(text) == str(size + 1)
        after_peak, after = peak_rss_mb(), current_rss_mb()
        print(f"  {label:28s} current {before:7.1f} -> {after:7.1f}   "
              f"peak {before_peak:7.1f} -> {after_peak:7.1f}")
        del text


def grid_surface(n):
    """A flat n x n grid of vertices cut into 2 (n - 1)^2 triangles."""
    import array
    points = array.array("d", [0.0]) * (3 * n * n)
    for j in range(n):
        for i in range(n):
            points[3 * (j * n + i)] = i
            points[3 * (j * n + i) + 1] = j
    triangles = array.array("I")
    for j in range(n - 1):
        for i in range(n - 1):
            v = j * n + i
            triangles.extend((v, v + 1, v + n + 1, v, v + n + 1, v + n))
    return points, triangles


def construction():
    import time
    n = 708  # about a million triangles
    points, triangles = grid_surface(n)
    nb_triangles = len(triangles) // 3
    print(f"TriangulatedSurface3D of {nb_triangles} triangles, {n * n} vertices:")
    for label, make in [
        ("float64/uint32 buffers", lambda: (points, triangles)),
        ("memoryviews (n, 3)", lambda: (memoryview(points).cast("B").cast("d", [n * n, 3]),
                                        memoryview(triangles).cast("B").cast("I", [nb_triangles, 3]))),
        ("flat lists", lambda: (points.tolist(), triangles.tolist())),
    ]:
        arguments = make()
        before = current_rss_mb()
        start = time.perf_counter()
        surface = corvane_py_mesh.TriangulatedSurface3D(*arguments)
        seconds = time.perf_counter() - start
        print(f"  from {label:24s} {seconds:6.3f} s  {nb_triangles / seconds / 1e6:5.2f} M triangles/s"
              f"  resident +{current_rss_mb() - before:6.1f} MB")
        assert surface.nb_polygons() == nb_triangles
        del surface, arguments


if __name__ == "__main__":
    call_costs()
    text_memory()
    construction()
