"""The examples that the project's texts give of the program, found in a
text and checked against the real program.

A text shows the program in three ways, in English or in Polish:
- a typed dialogue: a shell line that starts cyfry, the prompt with what
  the user typed, then the report on the next line;
- a piped run: `$ echo INPUT | cyfry`, then the one line of its output;
- a reading example, INPUT in quotes or backticks followed by "reads
  (as)", "as" or "daje" and the value, and a count example, NUMBER
  followed by "has" or "ma" and its count of digits.
"""

import re
import subprocess
import tempfile

from harness import PROMPT, TIMEOUT, report
TYPED = re.compile(r"^[ \t]*(?:\$|C:\\cyfry>) cyfry\n"
                   r"[ \t]*" + re.escape(PROMPT) + r"(.*)\n"
                   r"[ \t]*(Liczba .*)$", re.MULTILINE)
PIPED = re.compile(r"^[ \t]*\$ echo (\S+) \| cyfry\n[ \t]*(.*)$",
                   re.MULTILINE)
OPEN, CLOSE = "`\"\u201c\u201e", "`\"\u201d"
READING = re.compile(r"[%s]([^%s\n]+)[%s],? (?:reads as|reads|as|daje) "
                     r"(-?\d+)\b" % (OPEN, CLOSE, CLOSE))
COUNT = re.compile(r"[%s](-?\d+)[%s] (?:has|ma) (\d+)\b" % (OPEN, CLOSE))


def output(command, typed):
    """What the program prints when `typed` and Enter are its input. It is
    caught in a file, not a pipe, which Wine's helper processes would keep
    open after the program has ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        subprocess.run(command, input=(typed + "\n").encode(), stdout=out,
                       stderr=err, check=True, timeout=TIMEOUT)
        out.seek(0)
        return out.read().decode("ascii")


def find(text):
    """[(what the text shows, input, the output it shows)] of every
    example in `text`."""
    found = []
    for typed, shown in TYPED.findall(text):
        found.append(("typed " + typed, typed, PROMPT + shown))
    for typed, shown in PIPED.findall(text):
        found.append(("piped " + typed, typed, shown))
    flowing = re.sub(r"\s+", " ", text)
    for typed, value in READING.findall(flowing):
        shown = PROMPT + report(value, len(value.lstrip("-")))
        found.append(("%s reads %s" % (typed, value), typed, shown))
    for number, count in COUNT.findall(flowing):
        shown = PROMPT + report(number, count)
        found.append(("%s has %s" % (number, count), number, shown))
    return found


def check(test, text, command, least=4):
    """Checks every example in `text` against the program that `command`
    starts; a text with fewer than `least` examples fails, so that a
    change of wording cannot hide them from the check."""
    found = find(text)
    test.assertGreaterEqual(len(found), least,
                            "too few examples found: %s" % found)
    for what, typed, shown in found:
        with test.subTest(example=what):
            test.assertEqual(output(command, typed), shown)
