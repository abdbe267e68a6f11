#!/usr/bin/env python3
"""Checks that every dialogue and reading example in the project's texts
for users, in English and in Polish, is what the program really prints.
The manual pages' examples are checked by test_manual.py.

Usage: test_texts.py [unittest arguments] -- COMMAND...

COMMAND starts the program.
"""

import os
import unittest

import examples
from harness import run_tests

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COMMAND = []
TEXTS = ["README.md", "README.pl.md", "doc/README-windows.txt.in",
         "doc/CZYTAJ.txt.in"]


class TextExamples(unittest.TestCase):
    def test_examples_show_the_real_output(self):
        for name in TEXTS:
            with self.subTest(text=name):
                with open(os.path.join(SOURCE, name),
                          encoding="utf-8-sig") as file:
                    examples.check(self, file.read(), COMMAND)


if __name__ == "__main__":
    run_tests(COMMAND)
