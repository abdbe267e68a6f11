#!/usr/bin/env python3
"""What .ci/run prints of CTest's own files.

Usage: report.py list|names|needs STAGE  (of ctest --show-only=json-v1)
       report.py summary OUT             (the run's folder)

summary: each stage's verdict and time from OUT/ci.junit.xml, with the
test cases of the JUnit files its tools wrote in OUT/junit/STAGE, then
each artifact in OUT/artifacts/STAGE; 1 when a stage did not pass.
"""

import json
import os
import re
import sys
from xml.etree import ElementTree


def stages():
    for test in json.load(sys.stdin)["tests"]:
        found = {item["name"]: item["value"] for item in test["properties"]}
        # The stage's own command, after the environment that env sets.
        command = test["command"][test["command"].index("-i") + 1:]
        own = [word for word in command
               if not re.match(r"[A-Z_][A-Z0-9_]*=", word)]
        yield test["name"], own, found.get("FIXTURES_REQUIRED", []), found


def cases(folder):
    """The test cases under `folder`: their count, the skipped, the files."""
    count = skipped = files = 0
    for top, _, names in os.walk(folder):
        for name in [name for name in names if name.endswith(".xml")]:
            files += 1
            path = os.path.join(top, name)
            for case in ElementTree.parse(path).iter("testcase"):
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
        status |= verdict != "run"
        count, skipped, files = cases(os.path.join(out, "junit", name))
        tests = files and "; %d test cases in %d JUnit files" % (count, files)
        if skipped:
            tests += ", %d of them skipped as expected" % skipped
        verdict = {"run": "passed", "fail": "FAILED",
                   "notrun": "NOT RUN"}.get(verdict, verdict)
        print("  %-22s %-7s %6.0f s%s" % (
            name, verdict, float(case.get("time", 0)), tests or ""))
    artifacts = os.path.join(out, "artifacts")
    if os.path.isdir(artifacts):
        print("== the artifacts, with the stage that made each")
        for stage in sorted(os.listdir(artifacts)):
            for name in sorted(os.listdir(os.path.join(artifacts, stage))):
                print("  %s  (%s)" % (name, stage))
    return status


def main(arguments):
    if arguments[:1] == ["summary"] and len(arguments) == 2:
        sys.exit(summary(arguments[1]))
    if arguments not in (["list"], ["names"]) and (
            len(arguments) != 2 or arguments[0] != "needs"):
        sys.exit(__doc__.split("\n\n")[1])
    for name, own, needs, found in stages():
        if arguments == ["list"]:
            print("%-20s %s\n%-20s   %d min; needs %s; labels %s" % (
                name, " ".join(own), "", found["TIMEOUT"] // 60,
                " ".join(needs) or "nothing",
                " ".join(found.get("LABELS", [])) or "none"))
        elif arguments == ["names"]:
            print(name)
        elif arguments == ["needs", name]:
            print("\n".join(needs))


if __name__ == "__main__":
    main(sys.argv[1:])
