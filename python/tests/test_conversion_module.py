"""The shipped module quarn_zentrim_py_conversion, linked against the real
conversion library: its content, its import and one conversion per function."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import corvane_py_mesh  # registers the classes before the module binds them
import corvane_py_model
import mesh_fixtures
import quarn_zentrim_py_conversion as conversion

# The interpreter running the tests imported the module: its version is the
# one the module was compiled for.
COMPILED_FOR = "%d.%d" % sys.version_info[:2]

EXTENSIONS = {"point_set": ".vtp", "edged_curve": ".vtp", "surface": ".vtp",
              "solid": ".vtu", "grid": ".vti", "image": ".vti"}


def extension(name):
    if not name[-1] == "D":
        return ".vtm"
    return next(ext for key, ext in EXTENSIONS.items() if key in name)


def class_name(name):
    """The qualified Python class that a function's first parameter takes."""
    stem = name[len("save_viewable_"):]
    if stem[-1] != "D":
        module = corvane_py_model
        cls = {"section": "Section", "brep": "BRep", "cross_section": "CrossSection",
               "structural_model": "StructuralModel"}[stem]
    else:
        module = corvane_py_mesh
        cls = "".join(part.capitalize() for part in stem[:-2].split("_")) + stem[-2:]
    getattr(module, cls)  # the class exists
    return f"{module.__name__}.{cls}"


class InWorkingDirectory(unittest.TestCase):
    def setUp(self):
        self.previous = os.getcwd()
        self.directory = tempfile.TemporaryDirectory()
        os.chdir(self.directory.name)

    def tearDown(self):
        os.chdir(self.previous)
        self.directory.cleanup()


class ContentTest(unittest.TestCase):
    def test_documentation(self):
        self.assertEqual(conversion.__doc__,
                         "Quarn-Zentrim Python binding for conversion")

    def test_nineteen_functions_in_order_with_generated_signatures(self):
        names = [name for name in vars(conversion) if name.startswith("save_viewable_")]
        self.assertEqual(names, [row[0] for row in mesh_fixtures.FUNCTIONS])
        for name in names:
            with self.subTest(name):
                function = getattr(conversion, name)
                self.assertEqual(function.__name__, name)
                self.assertEqual(
                    function.__doc__,
                    f"{name}(arg0: {class_name(name)}, arg1: str) -> str\n")

    def test_registration_class(self):
        cls = conversion.ZentrimConversion
        self.assertEqual(cls.__module__, "quarn_zentrim_py_conversion")
        self.assertEqual(cls.__qualname__, "ZentrimConversion")
        self.assertIsNone(cls.__doc__)
        self.assertEqual(cls.initialize.__doc__, "initialize() -> None\n")
        with self.assertRaises(TypeError) as caught:
            cls()
        self.assertEqual(str(caught.exception),
                         "quarn_zentrim_py_conversion.ZentrimConversion: "
                         "No constructor defined!")

    def test_initialize_may_be_called_again(self):
        self.assertIsNone(conversion.ZentrimConversion.initialize())
        self.assertIsNone(conversion.ZentrimConversion.initialize())


class ConversionTest(InWorkingDirectory):
    def test_each_function_writes_its_file(self):
        for name, _, make in mesh_fixtures.FUNCTIONS:
            with self.subTest(name):
                result = getattr(conversion, name)(make(), name)
                self.assertEqual(result, name + extension(name))
                self.assertTrue(os.path.isfile(result))
                self.assertGreater(os.path.getsize(result), 100)

    def test_prefix_as_bytes_into_a_folder(self):
        os.mkdir("out")
        surface = mesh_fixtures.triangulated_surface(3)
        result = conversion.save_viewable_triangulated_surface3D(surface, b"out/s")
        self.assertEqual(result, "out/s.vtp")
        self.assertTrue(os.path.isfile(result))

    def test_result_not_utf8_gives_unicode_decode_error(self):
        os.mkdir("dir")
        surface = mesh_fixtures.triangulated_surface(3)
        with self.assertRaises(UnicodeDecodeError):
            conversion.save_viewable_triangulated_surface3D(surface, b"dir/\xff")
        self.assertTrue(os.path.isfile(b"dir/\xff.vtp"))

    def test_failures(self):
        surface = mesh_fixtures.triangulated_surface(3)
        with self.assertRaises(RuntimeError) as caught:
            conversion.save_viewable_triangulated_surface3D(None, "x")
        self.assertEqual(str(caught.exception), "")
        with self.assertRaises(TypeError):
            conversion.save_viewable_triangulated_surface2D(surface, "x")
        # The library's own error (no such folder) comes back as RuntimeError.
        with self.assertRaises(RuntimeError) as caught:
            conversion.save_viewable_triangulated_surface3D(surface, "missing/x")
        self.assertIn("missing/x", str(caught.exception))
        self.assertEqual(os.listdir("."), [])


class ImportTest(InWorkingDirectory):
    def test_other_python_version_is_refused(self):
        other = os.environ.get("QUARN_OTHER_PYTHON")
        if not other or not os.path.exists(other):
            self.skipTest("no interpreter of another version here")
        shutil.copy(conversion.__file__, "quarn_zentrim_py_conversion.so")
        run = subprocess.run(
            [other, "-c",
             "import sys\n"
             "try:\n"
             "    import quarn_zentrim_py_conversion\n"
             "except ImportError as error:\n"
             "    print(error)\n"
             "print('quarn_zentrim_py_conversion' in sys.modules)\n"],
            capture_output=True, text=True,
            env={**os.environ, "PYTHONPATH": os.getcwd()})
        self.assertEqual(run.returncode, 0, run.stderr)
        message, present = run.stdout.splitlines()
        version = subprocess.run([other, "-c", "import sys; print(sys.version)"],
                                 capture_output=True, text=True).stdout.strip()
        self.assertEqual(
            message,
            "Python version mismatch: module was compiled for Python "
            f"{COMPILED_FOR}, but the interpreter version is incompatible: {version}.")
        self.assertEqual(present, "False")

    def test_imported_first_the_module_names_native_types(self):
        run = subprocess.run(
            [sys.executable, "-c",
             "import quarn_zentrim_py_conversion as c\n"
             "print(c.save_viewable_point_set2D.__doc__.strip())\n"],
            capture_output=True, text=True, check=True)
        self.assertEqual(
            run.stdout.strip(),
            "save_viewable_point_set2D(arg0: quarn::PointSet<2u>, arg1: str) -> str")


if __name__ == "__main__":
    unittest.main()
