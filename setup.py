"""Builds the four Python modules with CMake, for the interpreter that runs
this, and packs them with the project's shared libraries.

A wheel holds the modules at its top (corvane_py_mesh, corvane_py_model,
quarn_zentrim_py_qem_proxy, quarn_zentrim_py_conversion) and the libraries
they load in quarn_libs/, found through the modules' relative run path.
Abseil comes from the system (Debian's libabsl-dev); the build needs CMake,
a C++17 compiler and pybind11's CMake package (Debian's pybind11-dev).

QUARN_PIP_BUILD_DIR sets where the CMake build and setuptools' own files go
(default: build-pip/ in the repository), so that a second build is
incremental; CMAKE_BUILD_PARALLEL_LEVEL sets the compiler jobs (default:
every core)."""

import os
import re
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent
BUILD = Path(os.environ.get("QUARN_PIP_BUILD_DIR") or SOURCE / "build-pip").resolve()
MODULES = ["corvane_py_mesh", "corvane_py_model",
           "quarn_zentrim_py_qem_proxy", "quarn_zentrim_py_conversion"]


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(Quarn VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """Configures, builds and installs the modules and libraries into the
    folder setuptools packs, in place of compiling each extension."""

    def run(self):
        build = BUILD / f"cmake-{sys.version_info[0]}.{sys.version_info[1]}"
        stage = Path(self.build_lib).resolve()
        # Only the libraries and the modules; Python sees plain libX.so files
        # (a wheel cannot hold the links of versioned sonames).
        self.step("configure", ["cmake", "-S", str(SOURCE), "-B", str(build),
                                "-DCMAKE_BUILD_TYPE=Release",
                                f"-DQUARN_PYTHON_INTERPRETERS={sys.executable}",
                                "-DQUARN_BUILD_PYTHON=ON", "-DQUARN_BUILD_TESTS=OFF",
                                "-DQUARN_BUILD_BENCH=OFF", "-DQUARN_BUILD_TOOLS=OFF",
                                "-DQUARN_BUILD_EXAMPLES=OFF", "-DQUARN_VERSIONED_SONAMES=OFF",
                                "-DQUARN_PYTHON_SITE=.", "-DCMAKE_INSTALL_LIBDIR=quarn_libs"])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        self.step("build", ["cmake", "--build", str(build), "-j", jobs])
        for component in ("libraries", "python"):
            self.step(f"install {component}", ["cmake", "--install", str(build),
                                               "--prefix", str(stage), "--component", component])

    @staticmethod
    def step(what, command):
        print(f"quarn: {what}: {' '.join(command)}", file=sys.stderr, flush=True)
        subprocess.run(command, check=True)


BUILD.mkdir(parents=True, exist_ok=True)
setup(
    version=project_version(),
    # Named here so that setuptools makes a wheel for this interpreter and
    # platform; CMakeBuild builds them.
    ext_modules=[Extension(name, sources=[]) for name in MODULES],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": str(BUILD / "setuptools")},
             "egg_info": {"egg_base": str(BUILD)}},
    zip_safe=False,
)
