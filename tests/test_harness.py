#!/usr/bin/env python3
"""How a test script's run ends and what it reports (tests/harness.py):
each case starts a small script on the harness as a separate process and
checks its exit status, its standard error and its JUnit XML file.

Usage: test_harness.py [unittest arguments]
"""

import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from harness import TIMEOUT, unittest_main

HERE = os.path.dirname(os.path.abspath(__file__))

# A script of one class: a case that passes and one that skips, for the
# reason in its first argument; "--whole" skips the whole script instead.
SCRIPT = """import sys, unittest
sys.path.insert(0, %r)
import harness

class Cases(unittest.TestCase):
    def test_passes(self):
        self.assertTrue(True)

    def test_skips(self):
        self.skipTest(sys.argv.pop(1))

if sys.argv[1] == "--whole":
    harness.skip(sys.argv[2])
harness.unittest_main(sys.argv[:1] + sys.argv[2:])
""" % HERE

REASON = "Wine's console drops the key"


class Harness(unittest.TestCase):
    def run_script(self, arguments, skips=None):
        """Runs the script; returns its status, standard error and
        JUnit <testsuite>, or None for no file."""
        folder = tempfile.mkdtemp()
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        script = os.path.join(folder, "test_sample.py")
        with open(script, "w") as file:
            file.write(SCRIPT)
        environment = {key: value for key, value in os.environ.items()
                       if not key.startswith(("CYFRY_", "AUTOPKGTEST_"))}
        environment["CYFRY_RESULTS"] = os.path.join(folder, "results")
        if skips is not None:
            environment["CYFRY_SKIPS"] = skips
        run = subprocess.run([sys.executable, script] + arguments,
                             env=environment, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True,
                             timeout=TIMEOUT)
        path = os.path.join(folder, "results", "test_sample.xml")
        suite = (ElementTree.parse(path).getroot()
                 if os.path.exists(path) else None)
        return run.returncode, run.stderr, suite

    def test_endings(self):
        # arguments, CYFRY_SKIPS, status, words on standard error or None
        # for none of the harness's, outcomes of the file's cases
        no_test = "test_sample.py ran no test"
        unexpected = "which this build does not expect"
        for arguments, skips, status, said, outcomes in [
            ([REASON], None, 0, None, ["passed", "skipped"]),
            ([REASON], "", 1, unexpected, ["passed", "skipped"]),
            ([REASON], "other\nconsole drops", 0, None,
             ["passed", "skipped"]),
            ([REASON], "console eats", 1, unexpected, ["passed", "skipped"]),
            ([REASON, "Cases.test_passes"], "", 0, None, ["passed"]),
            ([REASON, "-k", "nothing"], None, 1, no_test, ["error"]),
            (["--whole", REASON], None, 77, None, ["skipped"]),
            (["--whole", REASON], "console drops", 77, None, ["skipped"]),
            (["--whole", REASON], "", 1, unexpected, ["skipped"]),
        ]:
            with self.subTest(arguments=arguments, skips=skips):
                code, stderr, suite = self.run_script(arguments, skips)
                self.assertEqual(code, status, stderr)
                if said is None:
                    self.assertNotIn(no_test, stderr)
                    self.assertNotIn(unexpected, stderr)
                else:
                    self.assertIn(said, stderr)
                self.assertIsNotNone(suite, "no JUnit file")
                cases = suite.findall("testcase")
                found = [next((child.tag for child in case
                               if child.tag in ("failure", "error",
                                                "skipped")), "passed")
                         for case in cases]
                self.assertEqual(found, outcomes)
                self.assertEqual(suite.get("tests"), str(len(cases)))
                for case in cases:
                    skipped = case.find("skipped")
                    if skipped is not None:
                        self.assertEqual(skipped.get("message"), REASON)

    def test_a_failed_case_is_in_the_file_with_its_message(self):
        code, _, suite = self.run_script(
            [REASON, "Cases.test_passes", "Cases.test_missing"], "")
        self.assertEqual(code, 1)
        errors = [case.find("error") for case in suite.iter("testcase")]
        self.assertIn("test_missing", " ".join(
            error.get("message") for error in errors if error is not None))
        self.assertEqual(suite.get("errors"), "1")


if __name__ == "__main__":
    unittest_main(sys.argv)
