"""What reaches the conversion library: this runs the module built against a
recording stand-in of the library (conversion_recorder reads its records)."""

import unittest

import conversion_recorder as recorder
import mesh_fixtures
import quarn_zentrim_py_conversion as conversion


class CallTest(unittest.TestCase):
    def setUp(self):
        recorder.reset()
        self.surface = mesh_fixtures.triangulated_surface(3)
        self.save = conversion.save_viewable_triangulated_surface3D

    def received(self):
        return [prefix for _, prefix in recorder.calls()]

    def test_each_function_reaches_its_library_function(self):
        for name, bound, make in mesh_fixtures.FUNCTIONS:
            with self.subTest(name):
                recorder.reset()
                result = getattr(conversion, name)(make(), name)
                self.assertEqual(recorder.calls(), [(bound, name.encode())])
                self.assertEqual(result, name + ".recorded")
                self.assertIs(type(result), str)

    def test_text_reaches_the_library_as_the_same_bytes(self):
        cases = [
            ("str", "abc", b"abc"),
            ("bytes", b"abc", b"abc"),
            ("bytearray", bytearray(b"abc"), b"abc"),
            ("empty str", "", b""),
            ("empty bytearray", bytearray(), b""),
            ("embedded NUL", "a\0b", b"a\0b"),
            ("non-ASCII str as UTF-8", "d\u00e9j\u00e0/\u6587", "d\u00e9j\u00e0/\u6587".encode()),
            ("bytes not UTF-8", b"\xff\xfe", b"\xff\xfe"),
            ("str subclass", type("Text", (str,), {})("xyz"), b"xyz"),
            ("bytes subclass", type("Raw", (bytes,), {})(b"xyz"), b"xyz"),
        ]
        for label, argument, expected in cases:
            with self.subTest(label):
                recorder.reset()
                recorder.set_result(b"ok")
                self.assertEqual(self.save(self.surface, argument), "ok")
                self.assertEqual(self.received(), [expected])

    def test_rejected_calls_give_type_error_and_call_nothing(self):
        cases = [
            ("lone surrogate", lambda: self.save(self.surface, "a\ud800")),
            ("int", lambda: self.save(self.surface, 12)),
            ("None as text", lambda: self.save(self.surface, None)),
            ("memoryview", lambda: self.save(self.surface, memoryview(b"abc"))),
            ("keyword argument", lambda: self.save(self.surface, arg1="abc")),
            ("keyword for both", lambda: self.save(arg0=self.surface, arg1="abc")),
            ("one argument", lambda: self.save(self.surface)),
            ("three arguments", lambda: self.save(self.surface, "a", "b")),
            ("3D surface to a 2D function",
             lambda: conversion.save_viewable_triangulated_surface2D(self.surface, "a")),
            ("triangulated to polygonal",
             lambda: conversion.save_viewable_polygonal_surface3D(self.surface, "a")),
            ("plain object", lambda: self.save(object(), "a")),
        ]
        for label, call in cases:
            with self.subTest(label):
                recorder.reset()
                with self.assertRaises(TypeError) as caught:
                    call()
                self.assertIn("incompatible function arguments", str(caught.exception))
                self.assertIn("save_viewable_", str(caught.exception))
                self.assertEqual(recorder.calls(), [])

    def test_none_object_gives_empty_runtime_error_without_call(self):
        with self.assertRaises(RuntimeError) as caught:
            self.save(None, "abc")
        self.assertIs(type(caught.exception), RuntimeError)
        self.assertEqual(str(caught.exception), "")
        self.assertEqual(recorder.calls(), [])

    def test_python_subclass_of_a_mesh_class_is_accepted(self):
        class MySurface(type(self.surface)):
            pass

        surface = MySurface([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 1, 2]])
        self.assertEqual(self.save(surface, "sub"), "sub.recorded")
        # A derived native class (CrossSection is a Section) is accepted too.
        self.assertEqual(
            conversion.save_viewable_section(mesh_fixtures.cross_section(), "x"),
            "x.recorded")
        self.assertEqual(recorder.calls()[-1], ("save_viewable_section", b"x"))

    def test_result_is_returned_unchanged_or_fails_to_decode(self):
        recorder.set_result("r\u00e9sultat\0!".encode())
        self.assertEqual(self.save(self.surface, "p"), "r\u00e9sultat\0!")
        recorder.set_result(b"dir/\xff")
        with self.assertRaises(UnicodeDecodeError):
            self.save(self.surface, "p")

    def test_library_exception_becomes_runtime_error(self):
        recorder.set_error("[Test::save] cannot write 'p'")
        with self.assertRaises(RuntimeError) as caught:
            self.save(self.surface, "p")
        self.assertEqual(str(caught.exception), "[Test::save] cannot write 'p'")

    def test_initialize_calls_the_library_each_time(self):
        # Importing the module did not initialise the library.
        before = recorder.initialize_count()
        self.assertIsNone(conversion.ZentrimConversion.initialize())
        self.assertIsNone(conversion.ZentrimConversion.initialize())
        self.assertEqual(recorder.initialize_count(), before + 2)


class ImportTest(unittest.TestCase):
    def test_import_does_not_initialize_the_library(self):
        # Runs in a fresh interpreter so that no test has called initialize.
        import subprocess
        import sys

        output = subprocess.run(
            [sys.executable, "-c",
             "import quarn_zentrim_py_conversion, conversion_recorder as r;"
             "print(r.initialize_count(), r.calls())"],
            capture_output=True, text=True, check=True).stdout
        self.assertEqual(output.strip(), "0 []")


if __name__ == "__main__":
    unittest.main()
