"""What the test scripts share: the program's own texts, how long a run may
take, the command line (unittest's own arguments, then "--" and the
script's arguments), and how a run ends and reports.

A script's run fails when it runs no test, and when it skips a test, or
the whole script, for a reason that the build does not expect. A build
that says which skips it expects sets CYFRY_SKIPS to the words that each
reason holds, a line a reason (the test presets do); where it is not set,
every skip passes, and says why.

Each run writes its results as a JUnit XML file, NAME.xml, into the
folder that CYFRY_RESULTS names or else, under autopkgtest, into
$AUTOPKGTEST_ARTIFACTS; NAME is the build's name for the test (CYFRY_TEST)
or else the script's own. Its <testsuite> holds a <testcase> a unittest
case, and a script that skips as a whole holds one, named after itself.
"""

import datetime
import os
import shutil
import subprocess
import sys
import time
import traceback
import unittest
import xml.etree.ElementTree as ElementTree

PROMPT = "Wpisz dowolna liczbe calkowita: "
TIMEOUT = 120  # seconds; only a hung program ever gets near it


def report(value, count):
    """The program's report on a number `value` of `count` digits."""
    return "Liczba %s zawiera %s cyfr" % (value, count)


def newest_release():
    """NEWS's newest entry, (VERSION, DATE), as the build reads it."""
    news = os.path.join(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))), "packaging", "news.cmake")
    line = subprocess.run(["cmake", "-P", news], check=True, text=True,
                          stdout=subprocess.PIPE).stdout
    version, date = (line.split() + ["", ""])[:2]
    return version, date


# The exit status of a script whose tests cannot run here, which the
# build tells CTest (SKIP_RETURN_CODE); the script says why first.
SKIPPED = 77


SCRIPT = os.path.basename(sys.argv[0])
MODULE = os.path.splitext(SCRIPT)[0]


def expected(reason):
    """Whether the build expects a skip for `reason` (CYFRY_SKIPS)."""
    skips = os.environ.get("CYFRY_SKIPS")
    return skips is None or any(words and words in reason
                                for words in skips.splitlines())


def unexpected(what, reason):
    return ("%s: %s skipped, which this build does not expect (CYFRY_SKIPS "
            "holds no words of the reason): %s" % (SCRIPT, what, reason))


def write_results(cases, started):
    """Writes the JUnit XML file of the run that began at `started`
    (time.time()), when a folder is named; `cases` are (unittest id,
    seconds, outcome, message, detail), the outcome None for passed, or
    "failure", "error" or "skipped"."""
    folder = (os.environ.get("CYFRY_RESULTS") or
              os.environ.get("AUTOPKGTEST_ARTIFACTS"))
    if not folder:
        return
    name = os.environ.get("CYFRY_TEST") or MODULE
    outcomes = [case[2] for case in cases]
    suite = ElementTree.Element("testsuite", {
        "name": name, "tests": str(len(cases)),
        "failures": str(outcomes.count("failure")),
        "errors": str(outcomes.count("error")),
        "skipped": str(outcomes.count("skipped")),
        "time": "%.3f" % (time.time() - started),
        "timestamp": datetime.datetime.fromtimestamp(
            started, datetime.timezone.utc).isoformat(timespec="seconds")})
    for test, seconds, outcome, message, detail in cases:
        classname, _, method = test.replace("__main__", MODULE,
                                            1).rpartition(".")
        case = ElementTree.SubElement(suite, "testcase", {
            "classname": classname or MODULE, "name": method,
            "time": "%.3f" % seconds})
        if outcome:
            ElementTree.SubElement(case, outcome, message=message).text = \
                detail or None
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".xml")
    ElementTree.ElementTree(suite).write(path + ".new", encoding="utf-8",
                                         xml_declaration=True)
    os.replace(path + ".new", path)


def skip(reason):
    """Ends the script as skipped, for `reason`, or as failed where the
    build does not expect that reason."""
    print("skipped: %s" % reason)
    sys.stdout.flush()
    write_results([(MODULE, 0, "skipped", reason, "")], time.time())
    if not expected(reason):
        sys.exit(unexpected("the whole script", reason))
    sys.exit(SKIPPED)


def require(program, package, tests):
    """Skips the script unless `program` is on PATH."""
    if shutil.which(program) is None:
        skip("%s is not installed (Debian package %s), so %s do not run"
             % (program, package, tests))


def split_arguments(names, more=False):
    """unittest's argv and the values after "--", one for each of `names`
    (and any number after them if `more`); exits with the usage otherwise.
    A build that knows the tests cannot run sets CYFRY_SKIP to the reason,
    and the script is skipped."""
    if os.environ.get("CYFRY_SKIP"):
        skip(os.environ["CYFRY_SKIP"])
    script = os.path.basename(sys.argv[0])
    usage = "usage: %s [unittest arguments] -- %s%s" % (
        script, " ".join(names), "..." if more else "")
    if "--" not in sys.argv:
        sys.exit(usage)
    split = sys.argv.index("--")
    values = sys.argv[split + 1:]
    if len(values) < len(names) or (not more and len(values) > len(names)):
        sys.exit(usage)
    return sys.argv[:split], values


class Result(unittest.TextTestResult):
    """unittest's report, which keeps each case's outcome and time too."""

    def __init__(self, *arguments, **keywords):
        super().__init__(*arguments, **keywords)
        self.cases = {}

    def case(self, test):
        # An error in setUpClass comes without startTest.
        return self.cases.setdefault(test.id(), [time.monotonic(), 0, None,
                                                 "", ""])

    def startTest(self, test):
        super().startTest(test)
        self.case(test)

    def stopTest(self, test):
        super().stopTest(test)
        case = self.case(test)
        case[1] = time.monotonic() - case[0]

    def record(self, test, outcome, message, detail=""):
        case = self.case(test)
        if case[2] not in ("failure", "error"):
            case[2:] = [outcome, message, detail]

    def addError(self, test, error):
        super().addError(test, error)
        self.record(test, "error", str(error[1]),
                    "".join(traceback.format_exception(*error)))

    def addFailure(self, test, error):
        super().addFailure(test, error)
        self.record(test, "failure", str(error[1]),
                    "".join(traceback.format_exception(*error)))

    def addSubTest(self, test, subtest, error):
        super().addSubTest(test, subtest, error)
        if error is not None:
            failed = issubclass(error[0], test.failureException)
            self.record(test, "failure" if failed else "error",
                        "%s: %s" % (subtest, error[1]),
                        "".join(traceback.format_exception(*error)))

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self.record(test, "skipped", reason)

    def addUnexpectedSuccess(self, test):
        super().addUnexpectedSuccess(test)
        self.record(test, "failure", "passed, and was expected to fail")


def unittest_main(argv):
    """Runs the script's tests as unittest.main does, with unittest's
    arguments `argv`, writes their results, and ends the script: failed
    where a test failed, none ran, or one skipped unexpectedly."""
    started = time.time()
    runner = unittest.TextTestRunner(verbosity=2, resultclass=Result)
    result = unittest.main(argv=argv, testRunner=runner, exit=False).result
    cases = [(test, case[1], case[2], case[3], case[4])
             for test, case in result.cases.items()]
    problems = []
    for test, _, outcome, reason, _ in cases:
        if outcome == "skipped" and not expected(reason):
            problems.append(unexpected(test, reason))
    if result.testsRun == 0 and not (result.errors or result.failures):
        problems.append("%s ran no test (unittest's arguments: %s)"
                        % (SCRIPT, " ".join(argv[1:]) or "none"))
        cases.append((MODULE, 0, "error", problems[-1], ""))
    write_results(cases, started)
    for problem in problems:
        print(problem, file=sys.stderr)
    sys.exit(0 if result.wasSuccessful() and not problems else 1)


def run_tests(command):
    """Runs the script's tests on the program that the arguments after "--"
    start; they go into the list `command`."""
    argv, values = split_arguments(["COMMAND"], more=True)
    command.extend(values)
    unittest_main(argv)
