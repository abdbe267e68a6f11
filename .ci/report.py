#!/usr/bin/env python3
"""What .ci/run prints of CTest's own files.

Usage: report.py list | names | needs STAGE  (of ctest --show-only=json-v1)
       report.py summary OUT     (the run's folder, build/ci/COMMIT)

list: each stage, its limit, needs, labels and command. names: the
stages' names. needs: the stages that STAGE needs. summary: each stage's
verdict and time from the run's JUnit file, OUT/ci.junit.xml, with the
test cases in the JUnit files that the stage's tools wrote,
OUT/junit/STAGE; then the artifacts in OUT/artifacts/STAGE, with the
stage that made each. Its status is 1 when a stage did not pass, or the
run left no JUnit file.
"""

import json
import os
import re
import sys
import xml.etree.ElementTree as ElementTree


def stages():
    for test in json.load(sys.stdin)["tests"]:
        found = {item["name"]: item["value"] for item in test["properties"]}
        yield test["name"], test["command"], found


def listing():
    for name, command, found in stages():
        # The stage's own command, after the environment that env sets.
        own = command[command.index("-i") + 1:]
        own = [word for word in own
               if not re.match(r"[A-Z_][A-Z0-9_]*=", word)]
        print("%-20s %s" % (name, " ".join(own)))
        print("%-20s   %d min; needs %s; labels %s" % (
            "", found["TIMEOUT"] // 60,
            " ".join(found.get("FIXTURES_REQUIRED", [])) or "nothing",
            " ".join(found.get("LABELS", [])) or "none"))


def cases(folder):
    """The test cases of the JUnit files under `folder`: their count,
    the skipped among them, and the count of files."""
    count = skipped = files = 0
    for top, _, names in os.walk(folder):
        for name in names:
            if not name.endswith(".xml"):
                continue
            files += 1
            for case in ElementTree.parse(os.path.join(top, name)).iter(
                    "testcase"):
                count += 1
                skipped += case.find("skipped") is not None
    return count, skipped, files


def summary(out):
    junit = os.path.join(out, "ci.junit.xml")
    if not os.path.exists(junit):
        print("== no %s: the run stopped before CTest ended; each stage's "
              "output is in %s" % (junit, os.path.join(out, "log")))
        return 1
    status = 0
    print("== the stages")
    for case in ElementTree.parse(junit).iter("testcase"):
        name, verdict = case.get("name"), case.get("status")
        if verdict != "run":
            status = 1
        count, skipped, files = cases(os.path.join(out, "junit", name))
        tests = ""
        if files:
            tests = "; %d test cases in %d JUnit files" % (count, files)
            if skipped:
                tests += ", %d of them skipped as expected" % skipped
        print("  %-22s %-7s %6.0f s%s" % (
            name, {"run": "passed", "fail": "FAILED", "notrun": "NOT RUN"}
            .get(verdict, verdict), float(case.get("time", 0)), tests))
    artifacts = os.path.join(out, "artifacts")
    if os.path.isdir(artifacts):
        print("== the artifacts, with the stage that made each")
        for stage in sorted(os.listdir(artifacts)):
            for name in sorted(os.listdir(os.path.join(artifacts, stage))):
                print("  %s  (%s)" % (name, stage))
    return status


def main(arguments):
    if arguments == ["list"]:
        listing()
    elif arguments == ["names"]:
        for name, _, _ in stages():
            print(name)
    elif len(arguments) == 2 and arguments[0] == "needs":
        for name, _, found in stages():
            if name == arguments[1]:
                print("\n".join(found.get("FIXTURES_REQUIRED", [])))
    elif len(arguments) == 2 and arguments[0] == "summary":
        sys.exit(summary(arguments[1]))
    else:
        sys.exit(__doc__.strip().split("\n\n")[1])


if __name__ == "__main__":
    main(sys.argv[1:])
