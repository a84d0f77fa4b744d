"""The Python modules as a user installs them: a wheel made by
`python3 -m build --no-isolation --wheel` goes into a fresh venv, and
`pip install --no-build-isolation` of the repository into a venv that sees
the system's packages (setuptools, wheel). Each venv then imports the four
modules from a folder outside the repository, with no PYTHONPATH, from its
own site folder, and uses them.

Run by the system Python with the repository as argument; WORK (a folder it
may empty) and CMAKE_BUILD_PARALLEL_LEVEL come from the environment. Exits 77
(skipped) when the system lacks venv, setuptools, wheel or build."""

import glob
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
WORK = os.path.abspath(os.environ.get("WORK", "packaging-test"))

# Imports the modules, checks where they come from, uses them, and checks
# that help() shows types: no pybind11 'handle' in the three modules whose
# signatures are ours (the conversion module's are fixed: arg0, arg1).
CHECK = r"""
import os, pydoc, sys, sysconfig
import corvane_py_mesh as mesh
import corvane_py_model
import quarn_zentrim_py_qem_proxy as qem
import quarn_zentrim_py_conversion as conversion
site = os.path.realpath(sysconfig.get_paths()["platlib"])
for module in (mesh, corvane_py_model, qem, conversion):
    folder = os.path.realpath(os.path.dirname(module.__file__))
    assert folder == site, (module.__name__, folder, site)
# A 4 x 4 grid of squares, two triangles each.
points = [(x, y, 0.1 * x * y) for y in range(5) for x in range(5)]
triangles = []
for y in range(4):
    for x in range(4):
        v = 5 * y + x
        triangles += [(v, v + 1, v + 6), (v, v + 6, v + 5)]
surface = mesh.TriangulatedSurface3D(points, triangles)
result = qem.simplify(surface, target_triangles=16, diagnostics=False)
assert (result.triangles_before, result.triangles_after) == (32, 16), result
written = conversion.save_viewable_triangulated_surface3D(surface, "grid")
assert written == "grid.vtp" and os.path.getsize(written) > 0, written
for module in (mesh, corvane_py_model, qem):
    text = pydoc.render_doc(module, renderer=pydoc.plaintext)
    assert "handle" not in text, (module.__name__,
        [line for line in text.splitlines() if "handle" in line][:5])
print("ok", sys.executable)
"""


def missing_tools():
    for name in ("venv", "ensurepip", "setuptools", "wheel", "build"):
        if importlib.util.find_spec(name) is None:
            return name
    return None


class Packaging(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        cls.environment = {k: v for k, v in os.environ.items()
                           if k not in ("PYTHONPATH", "PYTHONHOME", "PYTHONSTARTUP")}
        # One CMake build for both ways, so that the second is incremental.
        cls.environment["QUARN_PIP_BUILD_DIR"] = os.path.join(WORK, "pip-build")
        cls.environment.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "2")

    def run_checked(self, *command, cwd=None):
        result = subprocess.run(command, cwd=cwd, env=self.environment,
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0,
                         f"{' '.join(command)}\n{result.stdout[-4000:]}\n{result.stderr[-4000:]}")
        return result.stdout

    def venv(self, name, *options):
        folder = os.path.join(WORK, name)
        self.run_checked(sys.executable, "-m", "venv", *options, folder)
        return os.path.join(folder, "bin", "python")

    def check_modules(self, python):
        with tempfile.TemporaryDirectory() as elsewhere:
            out = self.run_checked(python, "-c", CHECK, cwd=elsewhere)
        self.assertIn("ok", out)

    def test_1_wheel_installs_into_a_fresh_venv(self):
        dist = os.path.join(WORK, "dist")
        self.run_checked(sys.executable, "-m", "build", "--no-isolation", "--wheel",
                         "--outdir", dist, SOURCE)
        wheels = glob.glob(os.path.join(dist, "quarn-*.whl"))
        self.assertEqual(len(wheels), 1, wheels)
        python = self.venv("wheel-venv")
        self.run_checked(python, "-m", "pip", "install", "--no-index", wheels[0])
        self.check_modules(python)

    def test_2_pip_installs_the_repository(self):
        python = self.venv("pip-venv", "--system-site-packages")
        self.run_checked(python, "-m", "pip", "install", "--no-index",
                         "--no-build-isolation", SOURCE)
        self.check_modules(python)


if __name__ == "__main__":
    missing = missing_tools()
    if missing:
        print(f"skipped: the system Python has no {missing}")
        sys.exit(77)
    unittest.main(verbosity=2)
