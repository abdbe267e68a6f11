#!/usr/bin/env python3
"""One line per stage: how many tests ran, passed and did not run, and why,
and where they ran.

Usage: summary.py RESULTS...

Each RESULTS file is named after the CI stage that wrote it. Its first
line says where the tests ran, for the reader; each further line is
  - a JUnit XML file that CTest wrote (a test preset's outputJUnitFile);
  - a folder of the JUnit XML files that the test scripts wrote, one a
    run (tests/harness.py): with CTest's files, a script's file is the
    CTest test's of its name, and says which unittest cases ran and why
    one or the whole script skipped; without them, each file is a test;
  - the summary file of an autopkgtest output folder, whose artifacts/
    hold the test scripts' files;
  - or the log (NAME.log) of a Debian package's build, inside
    dpkg-buildpackage or sbuild, which give nothing but their log: its
    CTest lines are read, the test's number in front of each line
    telling whose it is (ctest --verbose, as dh_auto_test runs it).
A test that did not run needs a reason, given by the script that
skipped. A failed test, a test that did not run without one, a skip for
a reason that the stage does not expect (the field Skips, .ci/bin/plan.py),
a missing file and results that name no test fail the summary, so that a
green run never hides a suite that did not run; the skips it accepted are
listed.
"""

import glob
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True
import plan  # noqa: E402 (.ci/bin/plan.py, beside this file)


class Stage:
    """What the results of one stage say."""

    def __init__(self):
        self.run = self.passed = self.not_run = self.cases = 0
        self.reasons = []   # why tests did not run
        self.skipped = []   # "TEST: REASON" of every skip, to be expected
        self.problems = []

    def script(self, test, suite):
        """Adds the cases of a script's run to the test `test`; returns
        whether the whole script skipped."""
        cases = suite.findall("testcase")
        skips = [case.find("skipped").get("message", "") for case in cases
                 if case.find("skipped") is not None]
        self.cases += len(cases) - len(skips)
        self.skipped += ["%s: %s" % (test, why) for why in skips]
        for case in cases:
            for outcome in ("failure", "error"):
                found = case.find(outcome)
                if found is not None:
                    self.problems.append("%s: %s.%s: %s" % (
                        test, case.get("classname"), case.get("name"),
                        found.get("message", outcome)))
        return bool(cases) and len(skips) == len(cases)

    def outcome(self, test, outcome, reasons=()):
        if outcome == "not run":
            self.not_run += 1
            self.reasons += reasons
            if not reasons:
                self.problems.append("%s did not run, and no reason is "
                                     "given" % test)
            return
        self.run += 1
        self.passed += outcome == "passed"
        if outcome != "passed":
            self.problems.append("%s: %s" % (test, outcome))


def scripts(folder):
    """The test scripts' runs in `folder`, by name."""
    found = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.xml"))):
        suite = ElementTree.parse(path).getroot()
        found[suite.get("name")] = suite
    return found


def read_ctest(path, stage, runs):
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        name, status = case.get("name"), case.get("status")
        suite = runs.get(name)
        whole = suite is not None and stage.script(name, suite)
        if status == "run":
            stage.outcome(name, "passed")
        elif status == "fail":
            stage.outcome(name, "failed")
        elif whole:
            stage.outcome(name, "not run", [
                skipped.get("message") for skipped in suite.iter("skipped")])
        else:
            skipped = case.find("skipped")
            stage.problems.append("%s did not run: %s" % (
                name, "no reason given" if skipped is None
                else skipped.get("message")))
            stage.not_run += 1


def read_autopkgtest(path, stage):
    """autopkgtest's summary: a line a test, its name and outcome."""
    with open(path) as file:
        lines = [line.split(None, 2) for line in file if line.strip()]
    if not lines:
        stage.problems.append("no tests in %s" % path)
    for name, outcome, *_ in lines:
        stage.outcome(name, {"PASS": "passed"}.get(outcome, outcome))
    artifacts = os.path.join(os.path.dirname(path), "artifacts")
    runs = scripts(artifacts)
    if not runs:
        stage.problems.append("no results of the test scripts in %s"
                              % artifacts)
    for name, suite in runs.items():
        stage.script(name, suite)


# ctest --verbose: "  3/20 Test  #3: Name ....   Passed    0.5 sec", and
# the test's own lines behind its number, "3: ...".
CTEST_LINE = re.compile(r"^ *\d+/\d+ Test +#(\d+): (\S+) \.*\s*"
                        r"(?:\*\*\*)?(.*?) +[\d.]+ sec$", re.MULTILINE)
OUTPUT_LINE = re.compile(r"^(\d+): (?:skipped: (.*)|Ran (\d+) tests? in .*)$",
                         re.MULTILINE)


def read_log(path, stage):
    with open(path, errors="replace") as file:
        text = file.read()
    reasons, cases = {}, {}
    for number, reason, ran in OUTPUT_LINE.findall(text):
        if reason:
            reasons.setdefault(number, []).append(reason)
        else:
            cases[number] = cases.get(number, 0) + int(ran)
    tests = CTEST_LINE.findall(text)
    if not tests:
        stage.problems.append("no CTest lines in %s" % path)
    for number, name, outcome in tests:
        stage.cases += cases.get(number, 0)
        if outcome == "Skipped":
            stage.outcome(name, "not run", reasons.get(number, []))
            stage.skipped += ["%s: %s" % (name, why)
                              for why in reasons.get(number, [])]
        else:
            stage.outcome(name, {"Passed": "passed"}.get(outcome, outcome))


def read_stage(files):
    stage = Stage()
    missing = [path for path in files if not os.path.exists(path)]
    stage.problems += ["no results at %s" % path for path in missing]
    files = [path for path in files if path not in missing]
    runs = {}
    for folder in filter(os.path.isdir, files):
        found = scripts(folder)
        if not found:
            stage.problems.append("no results in %s" % folder)
        runs.update(found)
    ctest = [path for path in files if path.endswith(".xml")]
    for path in ctest:
        read_ctest(path, stage, runs)
    if not ctest:
        # The scripts ran by themselves, each one a test.
        for name, suite in runs.items():
            if stage.script(name, suite):
                stage.outcome(name, "not run", [
                    skipped.get("message")
                    for skipped in suite.iter("skipped")])
            else:
                failed = int(suite.get("failures", 0)) + int(
                    suite.get("errors", 0))
                stage.outcome(name, "failed" if failed else "passed")
    for path in files:
        if os.path.basename(path) == "summary":
            read_autopkgtest(path, stage)
        elif path.endswith(".log"):
            read_log(path, stage)
    if not stage.problems and stage.run + stage.not_run == 0:
        stage.problems.append("its results name no test")
    return stage


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().splitlines()[3])
    failed = False
    declared = plan.stages()
    accepted = []
    for argument in sys.argv[1:]:
        name = os.path.basename(argument)
        with open(argument) as file:
            where, *files = file.read().splitlines()
        stage = read_stage(files)
        expected = declared[name].skips if name in declared else []
        for what in stage.skipped:
            if any(words in what for words in expected):
                accepted.append("%s: %s" % (name, what))
            else:
                stage.problems.append("skipped, which the stage does not "
                                      "expect (Skips): %s" % what)
        line = ("%s: %d tests run, %d passed (%d unittest cases), "
                "%d not run" % (name, stage.run, stage.passed, stage.cases,
                                stage.not_run))
        if stage.reasons:
            line += " (%s)" % "; ".join(sorted(set(stage.reasons)))
        line += "; %s" % where
        print(line)
        for problem in stage.problems:
            print("  %s: %s" % (name, problem))
        failed = failed or bool(stage.problems)
    if accepted:
        print("skips that their stages expect:")
        for skip in accepted:
            print("  " + skip)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
