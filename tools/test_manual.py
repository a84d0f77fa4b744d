"""The manual page and the bash completion of quarn-simplify name exactly
the options its --help lists, the page reads without groff warnings, and the
completion offers the values each option takes."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

TOOL = os.environ["QUARN_SIMPLIFY"]
MAN_PAGE = os.environ["QUARN_SIMPLIFY_MAN_PAGE"]
COMPLETION = os.environ["QUARN_SIMPLIFY_COMPLETION"]


def help_flags():
    """Every flag of --help's option lines: "-o,--output FILE ..." gives -o
    and --output."""
    text = subprocess.run([TOOL, "--help"], capture_output=True, text=True, check=True).stdout
    flags = set()
    for line in text.splitlines():
        if re.match(r"^  -", line):
            for flag in line.split()[0].split(","):
                flags.add(re.sub(r"\[=.*", "", flag))
    return flags


def complete(*words, folder=None):
    """What the completion offers for the command line `words`, the last one
    being completed."""
    script = (f'source "{COMPLETION}"; COMP_WORDS=(quarn-simplify "$@"); '
              'COMP_CWORD=$#; _quarn_simplify; printf "%s\\n" "${COMPREPLY[@]}"')
    result = subprocess.run(["bash", "-c", script, "complete", *words], cwd=folder,
                            capture_output=True, text=True, check=True)
    return set(result.stdout.split())


class Manual(unittest.TestCase):
    def test_page_names_every_option_of_help_and_no_other(self):
        with open(MAN_PAGE) as page:
            source = page.read()
        # The option headings: the line after each .TP, as the reader sees it.
        headings = re.findall(r"^\.TP\n(.*)$", source, re.M)
        plain = [re.sub(r"\\f[BIRP]", "", h).replace("\\-", "-") for h in headings]
        named = {re.sub(r"\[=.*", "", flag.split()[0])
                 for heading in plain for flag in heading.split(", ") if flag.startswith("-")}
        self.assertEqual(named, help_flags())
        self.assertIn(subprocess.run([TOOL, "--version"], capture_output=True, text=True)
                      .stdout.strip().replace("-", "\\-"), source.splitlines()[0])

    @unittest.skipUnless(shutil.which("groff"), "groff is not installed")
    def test_page_reads_without_warnings(self):
        result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", MAN_PAGE],
                                capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))


class Completion(unittest.TestCase):
    def test_options_and_their_values(self):
        self.assertEqual(complete("-"), help_flags())
        self.assertEqual(complete("--pla"), {"--placement"})
        self.assertEqual(complete("--placement", ""), {"optimal", "endpoint"})
        self.assertEqual(complete("a.off", "--format", "p"), {"ply"})
        self.assertEqual(complete("a.off", "--target", ""), set())
        with tempfile.TemporaryDirectory() as folder:
            for name in ["a.off", "B.PLY", "notes.txt"]:
                open(os.path.join(folder, name), "w").close()
            os.mkdir(os.path.join(folder, "meshes"))
            self.assertEqual(complete("", folder=folder), {"a.off", "B.PLY", "meshes"})
            self.assertEqual(complete("a.off", "-o", "", folder=folder),
                             {"a.off", "B.PLY", "meshes"})
            self.assertEqual(complete("a.off", "--output-dir", "", folder=folder), {"meshes"})
            # '=' splits the word: --diagnostics=DIR completes folders.
            self.assertEqual(complete("a.off", "--diagnostics", "=", folder=folder), {"meshes"})
            self.assertEqual(complete("a.off", "--diagnostics", "=", "m", folder=folder),
                             {"meshes"})


if __name__ == "__main__":
    unittest.main()
