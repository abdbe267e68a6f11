"""What the test scripts share: the program's own texts, how long a run may
take, and the command line: unittest's own arguments, then "--" and the
script's arguments."""

import os
import shutil
import subprocess
import sys
import unittest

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


def skip(reason):
    """Ends the script as skipped, for `reason`."""
    print("skipped: %s" % reason)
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


def run_tests(command):
    """Runs the script's tests on the program that the arguments after "--"
    start; they go into the list `command`."""
    argv, values = split_arguments(["COMMAND"], more=True)
    command.extend(values)
    unittest.main(argv=argv, verbosity=2)
