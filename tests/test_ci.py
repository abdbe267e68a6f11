#!/usr/bin/env python3
"""CI's driver, .ci/run, with .ci/stage.cmake and .ci/report.py as they
are, on checkouts of its own: a table of stages that each case writes,
stage scripts that note that they ran, and two workflow presets.

Usage: test_ci.py [unittest arguments]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness import TIMEOUT, unittest_main

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COPIED = [".ci/run", ".ci/stage.cmake", ".ci/report.py"]

# A workflow that packs and one that does not.
PRESETS = """{"version": 6, "workflowPresets": [
 {"name": "pc", "steps": [{"type": "configure", "name": "pc"},
  {"type": "test", "name": "pc"}, {"type": "package", "name": "pc"}]},
 {"name": "check", "steps": [{"type": "configure", "name": "check"},
  {"type": "test", "name": "check"}]}]}
"""

# Each stage notes that it ran, with its environment, and fails if its
# name starts with "bad".
STAGE = """#!/bin/sh
mkdir -p "$CI_OUT/ran"
env >"$CI_OUT/ran/$CI_STAGE"
case $CI_STAGE in bad*) exit 1 ;; esac
"""

# What every table declares: the stages that all others need, and the
# two workflows.
BASE = """cmake_minimum_required(VERSION 3.25)
project(toy NONE)
enable_testing()
cmake_path(GET CMAKE_CURRENT_SOURCE_DIR PARENT_PATH CI_TOP)
include(stage.cmake)
stage(install 1 RUN .ci/stages/any)
stage(install-quick 1 LABELS quick RUN .ci/stages/any)
stage(root-workflows 1 RUN .ci/stages/any)
workflow(pc 1)
workflow(check 1 LABELS quick)
"""


class Checkout:
    """A git checkout with CI's driver and a table of stages."""

    def __init__(self, table, base=BASE):
        self.top = tempfile.mkdtemp()
        for path in COPIED:
            os.makedirs(os.path.dirname(os.path.join(self.top, path)),
                        exist_ok=True)
            shutil.copy(os.path.join(TOP, path), os.path.join(self.top, path))
        self.write(".ci/CMakeLists.txt", base + table + "stage_check()\n")
        self.write("CMakePresets.json", PRESETS)
        self.write(".gitignore", "/build/\n")
        self.write(".ci/stages/any", STAGE)
        os.chmod(os.path.join(self.top, ".ci/stages/any"), 0o755)
        # The workflows' runner, as the stages of pc and check run it.
        self.write(".ci/bin/workflow", STAGE)
        os.chmod(os.path.join(self.top, ".ci/bin/workflow"), 0o755)
        self.git("init", "-q")
        self.git("add", "-A")
        self.git("commit", "-qm", "toy")
        self.out = os.path.join(self.top, "build", "ci",
                                self.git("rev-parse", "HEAD").strip())

    def write(self, path, text):
        os.makedirs(os.path.dirname(os.path.join(self.top, path)),
                    exist_ok=True)
        with open(os.path.join(self.top, path), "w",
                  encoding="utf-8") as file:
            file.write(text)

    def git(self, *arguments):
        return subprocess.run(
            ["git", "-c", "user.name=toy", "-c", "user.email=toy@invalid"]
            + list(arguments), cwd=self.top, check=True, text=True,
            capture_output=True).stdout

    def run(self, *arguments, **environment):
        return subprocess.run(
            [os.path.join(self.top, ".ci", "run")] + list(arguments),
            cwd=self.top, capture_output=True, text=True, timeout=TIMEOUT,
            stdin=subprocess.DEVNULL, env=dict(os.environ, **environment))

    def ran(self):
        """The stages that ran, by name."""
        folder = os.path.join(self.out, "ran")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def remove(self):
        shutil.rmtree(self.top)


def toy(case, table):
    checkout = Checkout(table)
    case.addCleanup(checkout.remove)
    return checkout


class Table(unittest.TestCase):
    def test_a_faulty_table_stops_the_run_before_any_stage(self):
        cases = [
            ("stage(a 0)\n", "stage a: its limit '0' is no number of minutes"),
            ("stage(a 5 LABELS fast)\n", "stage a: no label fast"),
            ("stage(a 5 NEED b)\n", "stage a: no keyword takes 'NEED;b'"),
            ("stage(a 5)\nstage(a 5)\n", "stage a: declared twice"),
            ("stage(a 5 NEEDS nothere)\n",
             "a stage needs nothere, which is no stage"),
            ("workflow(nope 5)\n", "workflow nope: CMakePresets.json has no"),
        ]
        for table, message in cases:
            with self.subTest(table=table):
                checkout = toy(self, table)
                result = checkout.run("--list")
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertIn(message, " ".join(result.stderr.split()))
                self.assertEqual(checkout.ran(), [])

    def test_a_workflow_preset_without_its_stages_stops_the_run(self):
        checkout = Checkout("", base=BASE.replace("workflow(check 1 LABELS "
                                                  "quick)\n", ""))
        self.addCleanup(checkout.remove)
        result = checkout.run("--list")
        self.assertEqual(result.returncode, 2)
        self.assertIn("the workflow preset check has no workflow()",
                      " ".join(result.stderr.split()))

    def test_needs_that_go_round_fail_the_run_with_nothing_run(self):
        checkout = toy(self, "stage(a 1 NEEDS b RUN .ci/stages/any)\n"
                       "stage(b 1 NEEDS a RUN .ci/stages/any)\n")
        result = checkout.run("a")
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("cycle", result.stdout + result.stderr)
        self.assertEqual(checkout.ran(), [])

    def test_a_workflow_that_packs_is_a_build_and_a_tests_stage(self):
        listing = toy(self, "").run("--list").stdout.split("\n")
        lines = {line.split()[0]: (line.split()[1:], following.split())
                 for line, following in zip(listing, listing[1:])
                 if line and not line.startswith(" ")}
        self.assertEqual(lines["pc"][0], [".ci/bin/workflow", "pc", "build"])
        self.assertIn("root-workflows;", lines["pc"][1])
        self.assertIn("ships", lines["pc"][1])
        self.assertEqual(lines["pc-tests"][0],
                         [".ci/bin/workflow", "pc", "tests"])
        self.assertEqual(lines["pc-tests"][1][3:6],
                         ["install", "pc", "root-workflows;"])
        self.assertEqual(lines["check"][0],
                         [".ci/bin/workflow", "check", "all"])
        self.assertNotIn("check-tests", lines)

    def test_the_listing_shows_a_stage_s_own_command_whole(self):
        listing = toy(self, "stage(own 1 RUN env MODE=x .ci/stages/any"
                      " --variant=minbase)\n").run("--list").stdout
        self.assertIn("\nown ", listing)
        self.assertEqual(listing.split("\nown ")[1].split("\n")[0].split(),
                         ["env", ".ci/stages/any", "--variant=minbase"])


class Run(unittest.TestCase):
    TABLE = """stage(first 1 RUN .ci/stages/any)
stage(bad 1 NEEDS first RUN .ci/stages/any)
stage(after 1 NEEDS bad RUN .ci/stages/any)
stage(other 1 RUN .ci/stages/any)
stage(fine 1 LABELS quick RUN .ci/stages/any)
"""

    def test_a_stage_named_runs_with_what_it_needs_alone(self):
        checkout = toy(self, self.TABLE)
        result = checkout.run("other", "pc-tests")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(checkout.ran(), ["install", "other", "pc",
                                          "pc-tests", "root-workflows"])

    def test_quick_runs_the_quick_stages_and_install_quick_alone(self):
        checkout = toy(self, self.TABLE)
        result = checkout.run("quick")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(checkout.ran(), ["check", "fine", "install-quick"])

    def test_a_failed_need_leaves_its_dependents_not_run_and_fails(self):
        checkout = toy(self, self.TABLE)
        result = checkout.run("after", "other")
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertEqual(checkout.ran(), ["bad", "first", "install",
                                          "other"])
        verdicts = {line.split()[0]: line.split()[1]
                    for line in result.stdout.split("== the stages\n")[1]
                    .split("==")[0].splitlines()}
        self.assertEqual(verdicts, {"install": "passed", "first": "passed",
                                    "bad": "FAILED", "after": "NOT",
                                    "other": "passed"})
        self.assertIn("CI failed", result.stderr)

    def test_dashes_alone_hand_ctest_no_selection_and_run_every_stage(self):
        checkout = toy(self, "stage(other 1 RUN .ci/stages/any)\n"
                       "stage(fine 1 LABELS quick RUN .ci/stages/any)\n")
        result = checkout.run("--")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(checkout.ran(), [
            "check", "fine", "install", "install-quick", "other", "pc",
            "pc-tests", "root-workflows"])

    def test_an_unknown_stage_is_refused(self):
        result = toy(self, self.TABLE).run("nosuch")
        self.assertEqual(result.returncode, 2)
        self.assertIn("no stage 'nosuch'", result.stderr)

    def test_a_stage_sees_its_own_environment_not_the_caller_s(self):
        checkout = toy(self, self.TABLE)
        result = checkout.run("other", CC="clang", CYFRY_SKIPS="anything",
                              CI="true", LD_PRELOAD="", PATH="/nowhere/bin:"
                              + os.environ["PATH"])
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(checkout.out, "ran", "other"),
                  encoding="utf-8") as file:
            seen = dict(line.split("=", 1) for line in file.read().split(
                "\n") if "=" in line)
        self.assertNotIn("CC", seen)
        self.assertNotIn("LD_PRELOAD", seen)
        self.assertEqual(seen["PATH"], "/usr/local/sbin:/usr/local/bin:"
                         "/usr/sbin:/usr/bin:/sbin:/bin")
        self.assertEqual(seen["CYFRY_SKIPS"], "")
        self.assertEqual(seen["CI"], "true")
        self.assertEqual(seen["CI_STAGE"], "other")
        self.assertEqual(seen["CI_OUT"], checkout.out)
        self.assertEqual(seen["LANG"], "C.UTF-8")

    def test_a_tree_with_changes_is_refused(self):
        checkout = toy(self, self.TABLE)
        checkout.write("new", "not committed\n")
        result = checkout.run("other")
        self.assertEqual(result.returncode, 2)
        self.assertIn("?? new", result.stderr)
        self.assertEqual(checkout.ran(), [])

    def test_a_stage_that_changes_the_tree_fails_the_run(self):
        checkout = toy(self, "stage(dirty 1)\n")
        checkout.write(".ci/stages/dirty", "#!/bin/sh\necho x >>new\n")
        os.chmod(os.path.join(checkout.top, ".ci/stages/dirty"), 0o755)
        checkout.git("add", "-A")
        checkout.git("commit", "-qm", "dirty")
        checkout.out = os.path.join(os.path.dirname(checkout.out),
                                    checkout.git("rev-parse", "HEAD").strip())
        result = checkout.run("dirty")
        self.assertEqual(result.returncode, 1)
        self.assertIn("?? new", result.stdout)
        # What the run made is gone with it.
        self.assertFalse(os.path.exists(checkout.out))

    def test_the_summary_counts_the_junit_cases_and_names_each_artifact(self):
        checkout = toy(self, "stage(made 1)\n")
        checkout.write(".ci/stages/made", """#!/bin/sh
mkdir -p "$CI_OUT/junit/made/x" "$CI_OUT/artifacts/made"
printf '<testsuite><testcase name="a"/><testcase name="b"><skipped/>\\
</testcase></testsuite>' >"$CI_OUT/junit/made/x/one.xml"
printf '<testsuite><testcase name="c"/></testsuite>' \\
    >"$CI_OUT/junit/made/x/two.xml"
echo program >"$CI_OUT/artifacts/made/cyfry.bin"
""")
        os.chmod(os.path.join(checkout.top, ".ci/stages/made"), 0o755)
        checkout.git("add", "-A")
        checkout.git("commit", "-qm", "made")
        result = checkout.run("made")
        self.assertEqual(result.returncode, 0, result.stdout)
        lines = [" ".join(line.split()) for line in result.stdout.split(
            "\n")]
        made = [line for line in lines if line.startswith("made passed")]
        self.assertEqual(len(made), 1, result.stdout)
        self.assertTrue(made[0].endswith(
            "; 3 test cases in 2 JUnit files, 1 of them skipped as "
            "expected"), made[0])
        self.assertIn("cyfry.bin (made)", lines)


if __name__ == "__main__":
    unittest_main(sys.argv)
