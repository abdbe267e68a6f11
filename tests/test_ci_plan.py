#!/usr/bin/env python3
"""CI's plan of its stages (.ci/bin/plan.py), run as .ci/run runs it, on
trees of stage scripts and workflow presets that each case writes: what
stages a workflow makes, what each needs, the order they start in, and
the headers that it refuses; and the verdict on a stage's results
(.ci/bin/summary.py), on results files that each case writes.

Usage: test_ci_plan.py [unittest arguments]
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from harness import TIMEOUT, unittest_main

PLAN = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))), ".ci", "bin", "plan.py")

# Two workflows, one that packs and one that does not, and a test preset
# that expects a skip.
PRESETS = {
    "version": 6,
    "testPresets": [
        {"name": "pc", "configurePreset": "pc",
         "environment": {"CYFRY_SKIPS": "the console drops the key"}},
        {"name": "lint-build", "configurePreset": "lint-build"},
    ],
    "workflowPresets": [
        {"name": "pc", "displayName": "The program for a PC",
         "vendor": {"cyfry/ci": {"minutes": 30}},
         "steps": [{"type": "configure", "name": "pc"},
                   {"type": "build", "name": "pc"},
                   {"type": "test", "name": "pc"},
                   {"type": "package", "name": "pc"}]},
        {"name": "lint-build", "displayName": "A build that only tests",
         "steps": [{"type": "configure", "name": "lint-build"},
                   {"type": "test", "name": "lint-build"}]},
    ],
}

# Stage scripts: each a header of its own.
STAGES = {
    "install": "# What CI needs\n# Limit: 15\n",
    "root-workflows": "# The workflows' root\n# Limit: 30\n",
    "release": "# The release\n# Needs: @artifacts\n# Limit: 10\n",
    "blhc": "# Hardening\n# Limit: 5\n",
}


class Tree:
    """A checkout of its own: plan.py, the stages and the presets."""

    def __init__(self, stages=None, presets=None):
        self.top = tempfile.mkdtemp()
        os.makedirs(os.path.join(self.top, ".ci", "bin"))
        os.makedirs(os.path.join(self.top, ".ci", "stages"))
        shutil.copy(PLAN, os.path.join(self.top, ".ci", "bin", "plan.py"))
        for name, header in (STAGES if stages is None else stages).items():
            with open(os.path.join(self.top, ".ci", "stages", name), "w",
                      encoding="utf-8") as file:
                file.write("#!/usr/bin/env bash\n" + header + "true\n")
        with open(os.path.join(self.top, "CMakePresets.json"), "w",
                  encoding="utf-8") as file:
            json.dump(PRESETS if presets is None else presets, file)

    def run(self, *arguments):
        return subprocess.run(
            [sys.executable, os.path.join(self.top, ".ci", "bin", "plan.py")]
            + list(arguments), capture_output=True, text=True,
            timeout=TIMEOUT)

    def listing(self):
        """Each stage by name: its needs, limit and description."""
        result = self.run("list")
        if result.returncode != 0:
            raise AssertionError(result.stderr)
        stages = {}
        for line in result.stdout.splitlines():
            name, needs, limit, _, description = line.split("\037")
            stages[name] = (needs.split(), int(limit), description)
        return stages

    def remove(self):
        shutil.rmtree(self.top)


class Plan(unittest.TestCase):
    def setUp(self):
        self.tree = Tree()
        self.addCleanup(self.tree.remove)

    def test_a_workflow_that_packs_is_a_build_stage_and_a_tests_stage(self):
        stages = self.tree.listing()
        needs, limit, description = stages["pc"]
        self.assertEqual(needs, ["install", "root-workflows"])
        self.assertEqual(limit, 30)
        self.assertIn("pc-tests tests them", description)
        needs, limit, description = stages["pc-tests"]
        self.assertEqual(needs, ["install", "root-workflows", "pc"])
        self.assertEqual((limit, description), (30, "The program for a PC"))
        # One that does not pack stays one stage, needing only install.
        self.assertEqual(stages["lint-build"][0], ["install"])
        self.assertNotIn("lint-build-tests", stages)

    def test_only_the_build_stage_publishes(self):
        # @artifacts stands for what publishes: the build, not its tests.
        self.assertEqual(self.tree.run("publishing").stdout, "pc\n")
        self.assertEqual(self.tree.listing()["release"][0],
                         ["install", "pc"])

    def test_the_tests_stage_expects_its_test_presets_skips(self):
        sys.path.insert(0, os.path.join(self.tree.top, ".ci", "bin"))
        self.addCleanup(sys.path.pop, 0)
        import plan
        self.addCleanup(sys.modules.pop, "plan")
        stages = plan.stages()
        self.assertEqual(stages["pc-tests"].skips,
                         ["the console drops the key"])
        self.assertEqual(stages["pc"].skips, [])

    def test_the_longest_road_to_the_end_starts_first(self):
        # root-workflows, 30, then pc, 30, then pc-tests, 30; blhc, 5.
        order = self.tree.run("order", "blhc", "pc-tests", "root-workflows",
                              "pc").stdout.split()
        self.assertEqual(order, ["root-workflows", "pc", "pc-tests", "blhc"])


class Run(unittest.TestCase):
    """plan.py run on a tree whose .ci/run logs each stage it is asked
    for, and passes it unless its name starts with "bad"."""

    RUN = """#!/bin/sh
[ "$1" = --stage ] || exit 2
echo "$2" >>build/started
echo "ran $2"
case $2 in
bad*) exit 1 ;;
slow*) for line in 1 2 3; do sleep 0.3; echo "$2 $line"; done ;;
hang*) echo "$2 began"; exec sleep 100 ;;
esac
touch "build/ci/stamps/$2"
"""

    def tree(self, stages):
        tree = Tree(dict(stages, install=STAGES["install"]),
                    presets=dict(PRESETS, workflowPresets=[]))
        self.addCleanup(tree.remove)
        run = os.path.join(tree.top, ".ci", "run")
        with open(run, "w", encoding="utf-8") as file:
            file.write(self.RUN)
        os.chmod(run, 0o755)
        os.makedirs(os.path.join(tree.top, "build", "ci", "stamps"))
        return tree

    def started(self, tree):
        path = os.path.join(tree.top, "build", "started")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as file:
            return file.read().split()

    def test_the_ready_stage_with_the_longest_road_starts_first(self):
        # With one slot: when short passes, both long and other are
        # ready, and long, whose road is longer, goes before other,
        # although other was ready first.
        tree = self.tree({
            "first": "# First\n# Limit: 1\n",
            "short": "# Short\n# Limit: 1\n",
            "other": "# Other\n# Needs: first\n# Limit: 5\n",
            "long": "# Long\n# Needs: short\n# Limit: 9\n",
        })
        result = tree.run("run", "1", "install", "first", "short", "other",
                          "long")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(self.started(tree),
                         ["install", "short", "long", "first", "other"])
        self.assertIn("ran long\n", result.stdout)

    def test_a_failed_need_stops_what_needs_it_and_fails_the_run(self):
        tree = self.tree({
            "bad": "# Fails\n# Limit: 5\n",
            "after": "# After it\n# Needs: bad\n# Limit: 5\n",
            "beside": "# Beside it\n# Limit: 1\n",
        })
        result = tree.run("run", "2", "install", "bad", "after", "beside")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(sorted(self.started(tree)),
                         ["bad", "beside", "install"])
        self.assertIn("== after not run: it needs bad, which did not pass",
                      result.stdout)

    def test_each_stages_output_comes_whole_when_it_ends(self):
        # Two stages side by side, each writing a line at a time.
        tree = self.tree({
            "slow-a": "# A\n# Limit: 1\n",
            "slow-b": "# B\n# Limit: 1\n",
        })
        result = tree.run("run", "2", "install", "slow-a", "slow-b")
        self.assertEqual(result.returncode, 0, result.stdout)
        lines = result.stdout.splitlines()
        for name in ["slow-a", "slow-b"]:
            with self.subTest(stage=name):
                block = ["ran " + name] + [
                    "%s %d" % (name, line) for line in (1, 2, 3)]
                start = lines.index(block[0])
                self.assertEqual(lines[start:start + 4], block)

    def test_a_stopped_run_stops_its_stages_and_shows_what_they_wrote(self):
        tree = self.tree({"hang": "# Hangs\n# Limit: 5\n"})
        run = subprocess.Popen(
            [sys.executable, os.path.join(tree.top, ".ci", "bin", "plan.py"),
             "run", "1", "install", "hang"],
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(run.stdout.close)
        deadline = time.monotonic() + TIMEOUT
        while "hang" not in self.started(tree):
            self.assertLess(time.monotonic(), deadline, "hang never started")
            time.sleep(0.1)
        time.sleep(0.5)
        run.send_signal(signal.SIGTERM)
        output = run.communicate(timeout=TIMEOUT)[0]
        self.assertEqual(run.returncode, 128 + signal.SIGTERM)
        self.assertIn("ran hang\nhang began\n", output)

    def test_a_stage_with_a_stamp_does_not_run_again(self):
        tree = self.tree({
            "made": "# Made before\n# Limit: 5\n",
            "next": "# Next\n# Needs: made\n# Limit: 1\n",
        })
        open(os.path.join(tree.top, "build", "ci", "stamps", "made"),
             "w").close()
        open(os.path.join(tree.top, "build", "ci", "stamps", "install"),
             "w").close()
        result = tree.run("run", "2", "install", "made", "next")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(self.started(tree), ["next"])


class Refused(unittest.TestCase):
    """Headers that the plan refuses, each naming where."""

    CASES = [
        ("a field below the header",
         {"blhc": "# Hardening\n# Limit: 5\n#\n# Requires: root\n"},
         "blhc:5: the field Requires below the header"),
        ("no limit", {"blhc": "# Hardening\n# Needs: install\n"},
         "blhc: no field Limit"),
        ("an unknown field", {"blhc": "# Hardening\n# Limit: 5\n# Wants: x\n"},
         "blhc: unknown field Wants"),
        ("a need that is no stage",
         {"blhc": "# Hardening\n# Limit: 5\n# Needs: nothing-such\n"},
         "blhc: Needs names no stage nothing-such"),
        ("needs that go round",
         {"blhc": "# Hardening\n# Limit: 5\n# Needs: lintian\n",
          "lintian": "# Tags\n# Limit: 5\n# Needs: blhc\n"},
         "the stages' Needs go round: blhc -> lintian -> blhc"),
        ("a limit of nothing", {"blhc": "# Hardening\n# Limit: 0\n"},
         "blhc: Limit is '0', not a number of minutes"),
        ("a field twice", {"blhc": "# Hardening\n# Limit: 5\n# Limit: 6\n"},
         "blhc: the field Limit twice"),
        ("an unknown requirement",
         {"blhc": "# Hardening\n# Limit: 5\n# Requires: root gpu\n"},
         "blhc: Requires names gpu"),
        ("a description too long",
         {"blhc": "# %s\n# Limit: 5\n" % ("x" * 101)},
         "blhc: its description is 101 characters long, more than 100"),
    ]

    def test_each_header_fault_fails_naming_its_place(self):
        for what, stages, message in self.CASES:
            with self.subTest(what=what):
                tree = Tree(dict(STAGES, **stages))
                self.addCleanup(tree.remove)
                result = tree.run("list")
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertNotIn("Traceback", result.stderr)


class Summary(unittest.TestCase):
    """summary.py on the results of a stage that expects no skip: CTest's
    JUnit file, and the folder of the test scripts' own."""

    SUMMARY = os.path.join(os.path.dirname(PLAN), "summary.py")
    PASSED = '<testcase name="Dialogue" status="run"/>'
    FAILED = '<testcase name="Dialogue" status="fail"/>'
    NOT_RUN = '<testcase name="Dialogue" status="notrun"/>'
    CASE = '<testcase classname="Dialogue" name="test_prompt"/>'
    SKIPPED = ('<testcase classname="Dialogue" name="test_prompt">'
               '<skipped message="tmux is not installed"/></testcase>')
    CASES = [
        ("a passed test", PASSED, CASE, 0,
         "zz: 1 tests run, 1 passed (1 unittest cases), 0 not run; here"),
        ("a failed test", FAILED, CASE, 1, "  zz: Dialogue: failed"),
        ("a skip that the stage does not expect", NOT_RUN, SKIPPED, 1,
         "  zz: skipped, which the stage does not expect (Skips): "
         "Dialogue: tmux is not installed"),
        ("no test at all", "", None, 1, "  zz: its results name no test"),
    ]

    def summary(self, ctest, script):
        """The verdict on CTest's file holding `ctest`, and, unless
        `script` is None, a folder with a script's file holding it."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        junit = os.path.join(folder, "ctest.junit.xml")
        with open(junit, "w") as file:
            file.write("<testsuite>%s</testsuite>" % ctest)
        files = [junit]
        if script is not None:
            files.append(os.path.join(folder, "scripts"))
            os.mkdir(files[-1])
            with open(os.path.join(files[-1], "Dialogue.xml"), "w") as file:
                file.write('<testsuite name="Dialogue">%s</testsuite>'
                           % script)
        results = os.path.join(folder, "zz")
        with open(results, "w") as file:
            file.write("\n".join(["here"] + files) + "\n")
        return subprocess.run([sys.executable, self.SUMMARY, results],
                              capture_output=True, text=True,
                              timeout=TIMEOUT)

    def test_each_outcome_gives_its_line_and_status(self):
        for what, ctest, script, status, line in self.CASES:
            with self.subTest(what=what):
                result = self.summary(ctest, script)
                self.assertEqual(result.returncode, status, result.stdout)
                self.assertIn(line, result.stdout.splitlines())

    def test_a_missing_results_file_fails(self):
        result = self.summary(self.PASSED, self.CASE)
        folder = os.path.dirname(result.args[-1])
        os.remove(os.path.join(folder, "ctest.junit.xml"))
        result = subprocess.run(result.args, capture_output=True, text=True,
                                timeout=TIMEOUT)
        self.assertEqual(result.returncode, 1)
        self.assertIn("  zz: no results at %s"
                      % os.path.join(folder, "ctest.junit.xml"),
                      result.stdout.splitlines())


if __name__ == "__main__":
    unittest_main(sys.argv)
