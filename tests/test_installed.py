#!/usr/bin/env python3
"""Checks the Debian package as installed: its files, its texts, and that
the program and its manual page are where users look for them.

Usage: test_installed.py [unittest arguments]

Run where the package cyfry is installed, from the source tree it was built
from (autopkgtest does both; see debian/tests/control). The program itself
is tested by the end-to-end suite, test_cyfry.py and test_screen.py.
"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import unittest

from harness import unittest_main

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = "/usr/bin/cyfry"
DOC = "/usr/share/doc/cyfry/"

# The texts in the package and the source files they are made from.
# debhelper decides which to compress; either form is read.
TEXTS = {
    DOC + "NEWS": "NEWS",
    DOC + "README.md": "README.md",
    DOC + "README.pl.md": "README.pl.md",
    DOC + "changelog": "debian/changelog",
    DOC + "copyright": "debian/copyright",
}
# Where man finds the page for each language; neither needs its locale.
PAGES = {"/usr/share/man/man1/cyfry.1": "en",
         "/usr/share/man/pl/man1/cyfry.1": "pl"}


def output(*command):
    return subprocess.run(command, capture_output=True, text=True,
                          check=True).stdout


def installed_files():
    """The package's files, not its folders."""
    return [path for path in output("dpkg-query", "-L", "cyfry").split("\n")
            if path and not os.path.isdir(path)]


def read_text(path):
    """The installed text at `path`, compressed or not."""
    if os.path.exists(path + ".gz"):
        with gzip.open(path + ".gz") as file:
            return file.read()
    with open(path, "rb") as file:
        return file.read()


class InstalledPackage(unittest.TestCase):
    def test_file_list(self):
        names = sorted(re.sub(r"\.gz$", "", path)
                       for path in installed_files())
        self.assertEqual(names, sorted([PROGRAM, *TEXTS, *PAGES]))

    def test_texts_are_the_project_texts(self):
        for path, source in TEXTS.items():
            with self.subTest(path=path):
                with open(os.path.join(SOURCE, source), "rb") as file:
                    self.assertEqual(read_text(path), file.read())

    def test_program_is_the_one_on_path(self):
        self.assertEqual(shutil.which("cyfry"), PROGRAM)

    def test_man_finds_each_page(self):
        for page, language in PAGES.items():
            with self.subTest(language=language):
                self.assertEqual(
                    output("man", "-L", language, "-w", "cyfry").strip(),
                    page + ".gz")

    def test_program_is_position_independent_and_bound_at_start(self):
        # Debian's hardening=+all, which debian/rules asks for.
        header = output("readelf", "-W", "--file-header", PROGRAM)
        self.assertRegex(header, r"Type:\s+DYN ")
        dynamic = output("readelf", "-W", "--dynamic", PROGRAM)
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags:.* PIE\b")
        self.assertTrue(re.search(r"\(FLAGS\)\s+.*\bBIND_NOW\b", dynamic) or
                        re.search(r"\(FLAGS_1\)\s+Flags:.* NOW\b", dynamic),
                        "not linked with -z now")


if __name__ == "__main__":
    unittest_main(sys.argv)
