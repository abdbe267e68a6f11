#!/usr/bin/env python3
"""Checks cyfry.html as a file: one file within its size, its policy
allowing only its own script and style, and the module inside it the
build's module made able to wait for input. The browsers' tests
(test_page.py) check what it does.

Usage: test_page_file.py [unittest arguments] -- PAGE MODULE NOTICES

MODULE is the WASI module that the page was made from, NOTICES the notices
of the libraries linked into it.
"""

import base64
import gzip
import hashlib
import html.parser
import re
import tempfile
import unittest

from harness import require, split_arguments, unittest_main
from test_package import wasm_exports, wasm_function_imports

PAGE = MODULE = NOTICES = None
LIMIT = 300 * 1000  # bytes


class Elements(html.parser.HTMLParser):
    """Each element's name and attributes, and the text of each script
    and style element."""

    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.elements, self.texts, self.inside = [], {}, None

    def handle_starttag(self, tag, attrs):
        self.elements.append((tag, dict(attrs)))
        if tag in ("script", "style"):
            self.inside = tag
            self.texts.setdefault(tag, []).append("")

    def handle_endtag(self, tag):
        self.inside = None

    def handle_data(self, data):
        if self.inside:
            self.texts[self.inside][-1] += data


def read(path):
    with open(path, "rb") as file:
        return file.read()


class PageFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.page = read(PAGE)
        cls.parsed = Elements()
        cls.parsed.feed(cls.page.decode("utf-8"))

    def policy(self):
        metas = [attributes["content"] for tag, attributes in
                 self.parsed.elements if tag == "meta" and
                 attributes.get("http-equiv") == "Content-Security-Policy"]
        self.assertEqual(len(metas), 1)
        return dict(part.strip().split(" ", 1)
                    for part in metas[0].split(";"))

    def test_one_file_within_the_limit(self):
        self.assertLessEqual(len(self.page), LIMIT)

    def test_policy_allows_its_own_script_and_style_alone(self):
        policy = self.policy()
        self.assertEqual(policy["default-src"], "'none'")

        def hashed(text):
            return "'sha256-%s'" % base64.b64encode(
                hashlib.sha256(text.encode()).digest()).decode()

        (script,), (style,) = (self.parsed.texts["script"],
                               self.parsed.texts["style"])
        self.assertEqual(policy["script-src"],
                         hashed(script) + " 'wasm-unsafe-eval'")
        self.assertEqual(policy["style-src"], hashed(style))
        self.assertEqual(policy["img-src"], "data:")  # the empty icon

    def test_nothing_refers_elsewhere(self):
        for tag, attributes in self.parsed.elements:
            for name in ("src", "href", "action", "srcset"):
                with self.subTest(tag=tag, attribute=name):
                    if name in attributes:
                        self.assertRegex(attributes[name], "^data:")

    def test_names_every_library_of_its_module_and_their_notices(self):
        opening = re.match(r"<!DOCTYPE html>\n<!--(.*?)-->",
                           self.page.decode()).group(1)
        with open(NOTICES, encoding="utf-8") as file:
            listed = re.findall(r"^(\S+) (\S+)\n  Debian source package: "
                                r".*\n  Licence: (.*)\n", file.read(), re.M)
        self.assertGreater(len(listed), 0)
        for name, version, licence in listed:
            with self.subTest(package=name):
                self.assertIn("%s %s (%s:" % (name, version, licence),
                              opening)
        for library in ("wasi-libc", "libc++", "libc++abi", "compiler-rt"):
            self.assertIn(library, opening)
        self.assertRegex(opening, r"share/doc/cyfry/THIRD-PARTY-NOTICES in "
                         r"cyfry-[0-9.]+-WASI-wasm32\.tar\.gz")

    def test_module_inside_is_the_build_s_made_to_wait(self):
        script = self.parsed.texts["script"][0]
        packed = max(re.findall(r'"([A-Za-z0-9+/=]{1000,})"', script),
                     key=len)
        packed = base64.b64decode(packed)
        # gzip -n: no file name, no time.
        self.assertEqual((packed[:3], packed[3] & 0x08, packed[4:8]),
                         (b"\x1f\x8b\x08", 0, b"\0\0\0\0"))
        with tempfile.NamedTemporaryFile(suffix=".wasm") as inside:
            inside.write(gzip.decompress(packed))
            inside.flush()
            self.assertEqual(wasm_function_imports(inside.name),
                             wasm_function_imports(MODULE))
            names = wasm_exports(inside.name)
        self.assertIn("asyncify_start_unwind", names)
        self.assertIn("_start", names)


def main():
    global PAGE, MODULE, NOTICES
    argv, (PAGE, MODULE, NOTICES) = split_arguments(
        ["PAGE", "MODULE", "NOTICES"])
    require("wasm-objdump", "wabt", "the checks of the page's module")
    unittest_main(argv)


if __name__ == "__main__":
    main()
