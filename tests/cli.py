"""What the test scripts share: the program's own texts, how long a run may
take, and the command line: unittest's own arguments, then "--" and the
script's arguments."""

import os
import sys
import unittest

PROMPT = "Wpisz dowolna liczbe calkowita: "
TIMEOUT = 120  # seconds; only a hung program ever gets near it


def report(value, count):
    """The program's report on a number `value` of `count` digits."""
    return "Liczba %s zawiera %s cyfr" % (value, count)


def split_arguments(names, more=False):
    """unittest's argv and the values after "--", one for each of `names`
    (and any number after them if `more`); exits with the usage otherwise."""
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
