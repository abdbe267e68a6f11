#!/usr/bin/env python3
"""Checks cyfry.html as a file: one file within its size, its policy
allowing only its own script and style, and the module inside it the
build's module made able to wait for input, and its CycloneDX document
listing the libraries of that module and the npm packages of its script.
The browsers' tests (test_page.py) check what it does.

Usage: test_page_file.py [unittest arguments] -- PAGE MODULE BOM

MODULE is the WASI module that the page was made from, BOM the document
of the libraries linked into it (test_notices.py checks it against the
link).
"""

import base64
import gzip
import hashlib
import html.parser
import json
import os
import re
import tempfile
import unittest

from harness import require, split_arguments, unittest_main
from test_package import wasm_exports, wasm_function_imports

PAGE = MODULE = BOM = None
LIMIT = 300 * 1000  # bytes


class Elements(html.parser.HTMLParser):
    """Each element's name and attributes, and the text of each script
    (by its type, "" for JavaScript) and style element."""

    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.elements, self.texts, self.inside = [], {}, None

    def handle_starttag(self, tag, attrs):
        self.elements.append((tag, dict(attrs)))
        if tag in ("script", "style"):
            self.inside = tag + dict(attrs).get("type", "")
            self.texts.setdefault(self.inside, []).append("")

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
        self.assertEqual(set(self.parsed.texts), {
            "script", "style", "scriptapplication/vnd.cyclonedx+json"})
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

    def test_lists_the_libraries_of_its_module_and_its_script(self):
        (text,) = self.parsed.texts["scriptapplication/vnd.cyclonedx+json"]
        carried = json.loads(text)
        with open(BOM, encoding="utf-8") as file:
            module = json.load(file)
        self.assertGreater(len(module["components"]), 0)
        npm = [component for component in carried["components"]
               if component not in module["components"]]
        self.assertEqual(len(carried["components"]),
                         len(npm) + len(module["components"]))
        self.assertEqual(carried["metadata"], module["metadata"])
        # Each npm package that the page's script imports, at the version
        # that web/package.json pins.
        web = os.path.join(os.path.dirname(os.path.dirname(
            os.path.abspath(__file__))), "web")
        with open(os.path.join(web, "package.json")) as file:
            pinned = json.load(file)["devDependencies"]
        with open(os.path.join(web, "page.js")) as file:
            imported = re.findall(r'^import .* from "([^"]+)";$',
                                  file.read(), re.M)
        self.assertGreater(len(imported), 0)
        self.assertEqual(
            {(c["name"], c["version"], c["purl"]) for c in npm},
            {(name, pinned[name], "pkg:npm/%s@%s" % (
                name.replace("@", "%40"), pinned[name]))
             for name in imported})
        opening = re.match(r"<!DOCTYPE html>\n<!--(.*?)-->",
                           self.page.decode()).group(1)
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
    global PAGE, MODULE, BOM
    argv, (PAGE, MODULE, BOM) = split_arguments(["PAGE", "MODULE", "BOM"])
    require("wasm-objdump", "wabt", "the checks of the page's module")
    unittest_main(argv)


if __name__ == "__main__":
    main()
