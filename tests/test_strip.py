#!/usr/bin/env python3
"""Checks that a strip that fails stops the installation and the package:
a scratch build of the source tree, configured with a strip that prints an
error and fails, is installed without --strip, then with it, then packed
by cpack.

Usage: test_strip.py [unittest arguments] -- CMAKE CPACK

CMAKE and CPACK are the build's own cmake and cpack.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import split_arguments, unittest_main

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CMAKE = CPACK = None
MESSAGE = "strip: a deliberate failure"


class FailingStrip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp()
        strip = os.path.join(cls.scratch, "strip")
        with open(strip, "w") as file:
            file.write("#!/bin/sh\necho '%s' >&2\nexit 3\n" % MESSAGE)
        os.chmod(strip, 0o755)
        cls.build = os.path.join(cls.scratch, "build")
        for command in (
                [CMAKE, "-S", SOURCE, "-B", cls.build, "-DBUILD_TESTING=OFF",
                 "-DCYFRY_NOTICES=OFF", "-DCMAKE_STRIP=" + strip],
                [CMAKE, "--build", cls.build]):
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def run_in_build(self, *command):
        return subprocess.run(command, cwd=self.build, capture_output=True,
                              text=True)

    def install(self, *options):
        prefix = os.path.join(self.scratch, "prefix")
        shutil.rmtree(prefix, ignore_errors=True)
        return self.run_in_build(CMAKE, "--install", ".", "--prefix", prefix,
                                 *options)

    def test_install_without_strip_passes(self):
        result = self.install()
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_install_with_strip_fails_and_says_so(self):
        result = self.install("--strip")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(MESSAGE, result.stderr)
        self.assertRegex(result.stderr, r"strip failed \(3\) on .*/cyfry")

    def test_cpack_fails_and_makes_no_package(self):
        result = self.run_in_build(CPACK)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn(MESSAGE, result.stderr)
        made = [name for name in os.listdir(self.build)
                if name.endswith((".tar.gz", ".zip"))]
        self.assertEqual(made, [])


if __name__ == "__main__":
    argv, (CMAKE, CPACK) = split_arguments(["CMAKE", "CPACK"])
    unittest_main(argv)
