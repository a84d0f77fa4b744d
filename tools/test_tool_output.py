"""What quarn-simplify prints. Every line it prints with --json parses in
Python's strict parser, a single run's and the batch's (summaries and
errors), with file names that are not UTF-8 given back byte for byte by
os.fsencode; the text summaries never show a number that is not finite.
Its progress rewrites one line on a terminal (and writes plain lines
elsewhere: see the script test)."""

import json
import os
import pty
import subprocess
import tempfile
import unittest

TOOL = os.environ["QUARN_SIMPLIFY"]
TETRAHEDRON = b"v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 1 4 3\n"


def flat_grid(n):
    """A flat square of n x n vertices: no collapse is ever refused for its
    error."""
    lines = [f"OFF\n{n * n} {2 * (n - 1) ** 2} 0\n"]
    lines += [f"{i} {j} 0\n" for j in range(n) for i in range(n)]
    for j in range(n - 1):
        for i in range(n - 1):
            a = j * n + i
            lines += [f"3 {a} {a + 1} {a + n + 1}\n", f"3 {a} {a + n + 1} {a + n}\n"]
    return "".join(lines).encode()


class JsonLines(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.work = os.fsencode(self.folder.name)
        self.files = {}
        for name, content in [(b"grid \xff\xfe.off", flat_grid(12)),
                              (b"caf\xc3\xa9 \"q\".obj", TETRAHEDRON),
                              (b"bad \xe9.off", b"OFF\n3 1 0\n0 0 0\n1 0\n"),
                              (b"ctl\x01.obj", TETRAHEDRON)]:
            path = os.path.join(self.work, name)
            with open(path, "wb") as out:
                out.write(content)
            self.files[name] = path

    def tearDown(self):
        self.folder.cleanup()

    def run_tool(self, *arguments, status=0):
        result = subprocess.run([TOOL, *arguments], cwd=self.work,
                                capture_output=True, timeout=300)
        self.assertEqual(result.returncode, status, result.stderr)
        return result

    def parsed_lines(self, stdout):
        lines = stdout.decode("utf-8").splitlines()  # strict: valid UTF-8
        return [json.loads(line, strict=True) for line in lines]

    def test_single_runs(self):
        cases = [("ratio on a flat grid", b"grid \xff\xfe.off", ["--ratio", "0.2"]),
                 ("target", b"grid \xff\xfe.off", ["--target", "10"]),
                 ("default bound", b"caf\xc3\xa9 \"q\".obj", []),
                 ("control character", b"ctl\x01.obj", ["--ratio", "1"])]
        for name, file, options in cases:
            with self.subTest(name):
                output = os.path.join(self.work, b"out " + file)
                result = self.run_tool(self.files[file], "-o", output, "--json",
                                       "--no-diagnostics", *options)
                [summary] = self.parsed_lines(result.stdout)
                self.assertEqual(os.fsencode(summary["input"]), self.files[file])
                self.assertEqual(os.fsencode(summary["output"]), output)
                self.assertIsInstance(summary["max_error"], float)
                text = self.run_tool(self.files[file], "--no-diagnostics", *options)
                self.assertNotIn(b"inf", text.stdout)
                self.assertNotIn(b"nan", text.stdout)

    def test_batch(self):
        inputs = list(self.files.values())
        result = self.run_tool(*inputs, "--output-dir", b"out \xfa", "-j", "2",
                               "--ratio", "0.5", "--json", "--diagnostics", status=1)
        lines = self.parsed_lines(result.stdout)
        by_input = {os.fsencode(line["input"]): line for line in lines}
        self.assertEqual(sorted(by_input), sorted(inputs))
        failed = by_input[self.files[b"bad \xe9.off"]]
        self.assertEqual(sorted(failed), ["error", "input"])
        for name in [b"grid \xff\xfe.off", b"ctl\x01.obj"]:
            summary = by_input[self.files[name]]
            self.assertEqual(os.fsencode(summary["output"]),
                             os.path.join(self.work, b"out \xfa", name))
            self.assertTrue(os.path.exists(os.fsencode(summary["trace"])))


class Progress(unittest.TestCase):
    def test_one_line_rewritten_on_a_terminal(self):
        with tempfile.TemporaryDirectory() as folder:
            mesh = os.path.join(folder, "grid.off")
            with open(mesh, "wb") as out:
                out.write(flat_grid(80))  # 12482 triangles: one report
            controller, terminal = pty.openpty()
            try:
                result = subprocess.run([TOOL, mesh, "--target", "1000", "-v"],
                                        stdout=subprocess.DEVNULL, stderr=terminal, timeout=300)
                os.close(terminal)
                terminal = None
                shown = b""
                while True:
                    try:
                        chunk = os.read(controller, 4096)
                    except OSError:  # the terminal's other side is closed
                        break
                    if not chunk:
                        break
                    shown += chunk
            finally:
                if terminal is not None:
                    os.close(terminal)
                os.close(controller)
        self.assertEqual(result.returncode, 0)
        self.assertRegex(shown, rb"\rsimplifying: \d+% of the way to 1000 triangles, ")
        self.assertRegex(shown, rb"\rsimplified: 1000 triangles in [0-9.]+ s\x1b\[K\r?\n")


if __name__ == "__main__":
    unittest.main()
