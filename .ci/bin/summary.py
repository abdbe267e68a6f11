#!/usr/bin/env python3
"""One line per stage: how many tests ran, passed and did not run, and why,
and where they ran.

Usage: summary.py RESULTS...

Each RESULTS file is named after the CI stage that wrote it. Its first
line says where the tests ran, for the reader; each further line is a
file that CTest wrote (a test preset's outputJUnitFile), the summary
file in an autopkgtest output folder, or a log (NAME.log) of a build
that ran CTest verbosely, as dpkg-buildpackage does, or of unittest
scripts run one after the other.
A test that did not run needs a reason: a test script that cannot run
its tests here ends as skipped, and says why on a line "skipped: REASON"
(tests/harness.py). Unexplained tests that did not run, a failed test, a
unittest case that was skipped or a missing file make the summary fail,
so that a green run never hides a suite that did not run. Under CI=true,
so does a test skipped for a reason that its stage does not expect (the
field Skips, .ci/bin/plan.py); the skips it accepted are listed.
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True
import plan  # noqa: E402 (.ci/bin/plan.py, beside this file)


def unittest_cases(output):
    """How many unittest cases `output` says ran, and those it skipped."""
    # CTest's verbose output puts the test's number in front of each line.
    ran = re.findall(r"^(?:\d+: )?Ran (\d+) tests?", output, re.MULTILINE)
    cases = sum(int(n) for n in ran)
    # unittest prints the reason as Python's repr: in double quotes when
    # it holds an apostrophe.
    skips = re.findall(r"\.\.\. skipped (?:'(.*)'|\"(.*)\")$", output,
                       re.MULTILINE)
    return cases, [single or double for single, double in skips]


def read_autopkgtest(path, counts, skipped, problems):
    """Adds the tests of an autopkgtest summary: lines of a test's name and
    its outcome; each test's unittest report is in NAME-stderr beside it."""
    with open(path) as file:
        lines = [line.split() for line in file if line.strip()]
    for name, outcome, *_ in lines:
        counts["run"] += 1
        counts["passed"] += outcome == "PASS"
        if outcome != "PASS":
            problems.append("%s: %s" % (name, outcome))
        stderr = os.path.join(os.path.dirname(path), name + "-stderr")
        if os.path.exists(stderr):
            with open(stderr) as file:
                cases, skips = unittest_cases(file.read())
            counts["cases"] += cases
            skipped += ["%s: %s" % (name, why) for why in skips]
    if not lines:
        problems.append("no tests in %s" % path)


CTEST_LINE = re.compile(r"^ *\d+/\d+ Test +#\d+: (\S+) \.*\s*"
                        r"(?:\*\*\*)?(.*?) +[\d.]+ sec$", re.MULTILINE)
# Why a test script was skipped; CTest's verbose output puts the test's
# number in front.
SKIPPED = re.compile(r"^(?:\d+: )?skipped: (.*)$", re.MULTILINE)


def read_log(path, counts, skipped, problems, reasons):
    """Adds the tests of a log: CTest's verbose lines, one a test, or else
    each unittest run in it as one test."""
    with open(path, errors="replace") as file:
        text = file.read()
    cases, skips = unittest_cases(text)
    counts["cases"] += cases
    skipped += skips
    tests = CTEST_LINE.findall(text)
    if not tests:
        runs = len(re.findall(r"^Ran \d+ tests?", text, re.MULTILINE))
        passed = len(re.findall(r"^OK(?: \(.*\))?$", text, re.MULTILINE))
        counts["run"] += runs
        counts["passed"] += passed
        if runs == 0:
            problems.append("no tests in %s" % path)
        elif passed != runs:
            problems.append("%d of the %d unittest runs in %s failed"
                            % (runs - passed, runs, path))
        return
    for name, outcome in tests:
        if outcome == "Passed":
            counts["run"] += 1
            counts["passed"] += 1
        elif outcome == "Skipped":
            counts["not run"] += 1
            found = SKIPPED.findall(text)
            if found:
                reasons.update(found)
            else:
                problems.append("%s did not run, and no reason is given"
                                % name)
        else:
            counts["run"] += 1
            problems.append("%s: %s" % (name, outcome))


def read_build(files):
    counts = {"run": 0, "passed": 0, "not run": 0, "cases": 0}
    skipped, problems, reasons = [], [], set()
    for path in files:
        if not os.path.exists(path):
            problems.append("no results at %s" % path)
            continue
        if os.path.basename(path) == "summary":
            read_autopkgtest(path, counts, skipped, problems)
            continue
        if path.endswith(".log"):
            read_log(path, counts, skipped, problems, reasons)
            continue
        for case in ElementTree.parse(path).getroot().iter("testcase"):
            status = case.get("status")
            output = case.findtext("system-out") or ""
            if status in ("run", "fail"):
                counts["run"] += 1
                counts["passed"] += status == "run"
                if status == "fail":
                    problems.append("%s failed" % case.get("name"))
                cases, skips = unittest_cases(output)
                counts["cases"] += cases
                skipped += ["%s: %s" % (case.get("name"), why)
                            for why in skips]
            else:
                counts["not run"] += 1
                reason = SKIPPED.findall(output)
                if status != "notrun" or not reason:
                    problems.append("%s did not run, and no reason is given"
                                    % case.get("name"))
                reasons.update(reason)
    return counts, sorted(reasons), problems, skipped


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
        counts, reasons, problems, skipped = read_build(files)
        expected = declared[name].skips if name in declared else []
        # A unittest case that skips fails its stage, unless it expects it.
        for what in skipped:
            if any(words in what for words in expected):
                accepted.append("%s: %s" % (name, what))
            else:
                problems.append("skipped %s" % what)
        if os.environ.get("CI") == "true":
            for reason in reasons:
                if any(words in reason for words in expected):
                    accepted.append("%s: %s" % (name, reason))
                else:
                    problems.append("skipped, which the stage does not "
                                    "expect (# Skips:): %s" % reason)
        line = ("%s: %d tests run, %d passed (%d unittest cases), "
                "%d not run" % (name, counts["run"], counts["passed"],
                                counts["cases"], counts["not run"]))
        if reasons:
            line += " (%s)" % "; ".join(reasons)
        line += "; %s" % where
        print(line)
        for problem in problems:
            print("  %s: %s" % (name, problem))
        failed = failed or bool(problems)
    if accepted:
        print("skips that their stages expect:")
        for skip in accepted:
            print("  " + skip)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
