#!/usr/bin/env python3
"""Checks a manual page, the English one or its Polish translation:
lint-clean, dated by the release, and its examples are what the program
really prints. The Polish page is also checked for words broken by
hyphenation (NoHyphenation), which groff does by English rules.

Usage: test_manual.py [unittest arguments] -- MANUAL COMMAND...

MANUAL is the manual page as it is installed, before compression, in
UTF-8; COMMAND starts the program.
"""

import concurrent.futures
import os
import re
import subprocess
import unittest

import examples
from harness import newest_release, require, split_arguments, unittest_main

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MANUAL = None
COMMAND = []


def output(*command):
    """What `command` prints on both streams, and its exit status."""
    result = subprocess.run(command, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    return result.stdout, result.returncode


class ManualPage(unittest.TestCase):
    def test_mandoc_finds_nothing_to_warn_about(self):
        self.assertEqual(output("mandoc", "-Tlint", "-Wwarning", MANUAL),
                         ("", 0))

    def test_groff_finds_nothing_to_warn_about(self):
        # Read as UTF-8 and set for a UTF-8 terminal, whose fonts have
        # every Polish letter.
        self.assertEqual(output("groff", "-K", "utf8", "-Tutf8", "-man",
                                "-ww", "-z", MANUAL), ("", 0))

    def test_page_is_strict_utf8(self):
        with open(MANUAL, "rb") as file:
            file.read().decode("utf-8")

    def test_page_is_dated_by_the_newest_release_notes(self):
        version, date = newest_release()
        page, status = output("mandoc", "-Tascii", MANUAL)
        self.assertEqual(status, 0)
        footer = page.rstrip("\n").split("\n")[-1].split()
        self.assertEqual(footer[:3], ["cyfry", version, date])

    def test_examples_show_the_real_output(self):
        page, status = output("mandoc", "-Tutf8", MANUAL)
        self.assertEqual(status, 0)
        # Bold and underlined letters come as overstrikes, and \- as
        # the minus sign; the program writes neither.
        page = re.sub(".\b", "", page).replace("\u2212", "-")
        examples.check(self, page, COMMAND)


def rendered(width):
    """The page as man shows it on a terminal `width` columns wide, as
    plain text: no overstrikes, and hyphens and minus signs as "-"."""
    page, status = output("groff", "-K", "utf8", "-Tutf8", "-man",
                          "-rLL=%dn" % width, "-rLT=%dn" % width, MANUAL)
    if status != 0:
        raise AssertionError("groff failed at %d columns:\n%s"
                             % (width, page))
    page = re.sub(".\b", "", page)
    return page.replace("\u2010", "-").replace("\u2212", "-")


class NoHyphenation(unittest.TestCase):
    """groff breaks words by English rules, which would break Polish ones
    wrongly; the page must break none, on any common terminal, and break
    its lines as Polish typesetting does."""

    WIDTHS = range(60, 121)

    @classmethod
    def setUpClass(cls):
        with concurrent.futures.ThreadPoolExecutor() as pool:
            cls.pages = list(pool.map(rendered, cls.WIDTHS))

    def test_no_word_is_broken_at_any_width(self):
        # A line may still end in a hyphen that the text itself has, as in
        # "32-bitowy": such a word, joined again, is in the page as set on
        # one endless line, where nothing breaks.
        whole = re.sub(r"\s+", " ", rendered(10000))
        for width, page in zip(self.WIDTHS, self.pages):
            lines = page.split("\n")
            for line, following in zip(lines, lines[1:]):
                end = re.search(r"\w+-$", line)
                if end and following.split():
                    word = end.group() + following.split()[0]
                    with self.subTest(width=width, line=line):
                        self.assertIn(word, whole, "a word broken")

    def test_no_line_ends_in_a_one_letter_word_or_starts_with_a_dash(self):
        # Polish one-letter words (conjunctions and prepositions) go with
        # the word after them, a dash with the word before; the page ties
        # them with \~.
        for width, page in zip(self.WIDTHS, self.pages):
            for line in page.split("\n"):
                with self.subTest(width=width, line=line):
                    self.assertNotRegex(line, r"(?<!\S)[aiouwzAIOUWZ]\s*$",
                                        "a one-letter word at the end")
                    self.assertNotRegex(line, "^\\s*[\u2013\u2014]",
                                        "a dash at the start")


def main():
    global MANUAL
    argv, (MANUAL, *command) = split_arguments(["MANUAL", "COMMAND"],
                                               more=True)
    COMMAND.extend(command)
    require("mandoc", "mandoc", "the manual page's checks")
    require("groff", "groff-base", "the manual page's checks")
    unittest_main(argv)


if __name__ == "__main__":
    main()
