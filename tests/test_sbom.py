#!/usr/bin/env python3
"""Checks a release's bill of materials against the release itself.

Usage: test_sbom.py [unittest arguments] -- FOLDER NODE_MODULES

FOLDER is a release folder (tools/release), holding cyfry-VERSION.cdx.json;
NODE_MODULES holds the npm packages of tests/sbom, installed as its
package-lock.json pins them, with which CycloneDX's own library checks it
against the format's schema, and each download's own document too. Each
file of the release is in it with its checksum, each tarball's and zip's
components are the libraries that its own document lists (which
test_notices.py checks against the link), and the page's those of the
WASI tarball.
"""

import glob
import hashlib
import json
import os
import re
import subprocess
import tarfile
import tempfile
import unittest
import zipfile

from harness import split_arguments, unittest_main

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDER = MODULES = None


def document_in(path):
    """The CycloneDX document that a tarball or zip holds."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            names = [name for name in archive.namelist()
                     if name.endswith("/cyfry.cdx.json")]
            data = archive.read(names[0]) if len(names) == 1 else None
    else:
        with tarfile.open(path) as archive:
            names = [name for name in archive.getnames()
                     if name.endswith("/share/doc/cyfry/cyfry.cdx.json")]
            data = (archive.extractfile(names[0]).read()
                    if len(names) == 1 else None)
    if data is None:
        raise AssertionError("%s holds %d documents" % (path, len(names)))
    return json.loads(data)


def libraries(component):
    """{(name, version, purl, licences)} of the Debian libraries in a
    component or document."""
    return {(inner["name"], inner["version"], inner["purl"],
             json.dumps(inner["licenses"]))
            for inner in component.get("components", [])
            if inner["purl"].startswith("pkg:deb/")}


def downloads(folder):
    """The tarballs and zips of programs in the release folder."""
    return sorted(name for name in os.listdir(folder)
                  if re.search(r"-(Linux-.*|WASI-wasm32)\.tar\.gz$|\.zip$",
                               name))


def mismatches(bom, folder):
    """Where the document and the release folder disagree."""
    faults = []
    files = {component["name"]: component for component in bom["components"]}
    shipped = sorted(name for name in os.listdir(folder)
                     if not re.search(r"^SHA256SUMS|\.(changes|buildinfo)$|"
                                      r"\.cdx\.json$", name))
    if sorted(files) != shipped:
        faults.append("files: %s, the release: %s" % (sorted(files), shipped))
    for name in shipped:
        component = files.get(name)
        if component is None:
            continue
        path = os.path.join(folder, name)
        with open(path, "rb") as file:
            digest = hashlib.sha256(file.read()).hexdigest()
        if component.get("hashes") != [{"alg": "SHA-256",
                                        "content": digest}]:
            faults.append("%s: not its checksum" % name)
    for name in downloads(folder):
        own = libraries(document_in(os.path.join(folder, name)))
        if name in files and libraries(files[name]) != own:
            faults.append("%s: %s, its own document: %s" % (
                name, sorted(libraries(files[name])), sorted(own)))
        if "-WASI-" in name and libraries(files.get("cyfry.html", {})) != own:
            faults.append("cyfry.html: not the WASI tarball's libraries")
    return faults


class BillOfMaterials(unittest.TestCase):
    def setUp(self):
        found = glob.glob(os.path.join(FOLDER, "cyfry-*.cdx.json"))
        self.assertEqual(len(found), 1, "no one bill of materials")
        self.path = found[0]
        with open(self.path, encoding="utf-8") as file:
            self.bom = json.load(file)

    def validate(self, path):
        return subprocess.run(
            ["node", os.path.join(HERE, "sbom", "validate.mjs"), MODULES,
             path], capture_output=True, text=True)

    def test_valid_by_cyclonedx_schema(self):
        result = self.validate(self.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.bom["specVersion"], "1.5")

    def test_each_download_s_own_document_is_valid(self):
        names = downloads(FOLDER)
        self.assertGreaterEqual(len(names), 2)
        for name in names:
            with self.subTest(download=name), tempfile.NamedTemporaryFile(
                    "w", suffix=".json") as file:
                json.dump(document_in(os.path.join(FOLDER, name)), file)
                file.flush()
                result = self.validate(file.name)
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_schema_check_catches_a_fault(self):
        broken = json.loads(json.dumps(self.bom))
        broken["components"][0]["hashes"][0]["content"] = "not hex"
        with tempfile.NamedTemporaryFile("w", suffix=".json") as file:
            json.dump(broken, file)
            file.flush()
            self.assertNotEqual(self.validate(file.name).returncode, 0)

    def test_lists_every_file_and_the_libraries_of_each(self):
        self.assertEqual(mismatches(self.bom, FOLDER), [])
        carrying = [component for component in self.bom["components"]
                    if libraries(component)]
        self.assertGreaterEqual(len(carrying), 2)

    def test_a_library_left_out_is_caught(self):
        for component in self.bom["components"]:
            inner = component.get("components", [])
            if libraries(component):
                inner.remove(next(library for library in inner
                                  if library["purl"].startswith("pkg:deb/")))
                break
        self.assertNotEqual(mismatches(self.bom, FOLDER), [])


def main():
    global FOLDER, MODULES
    argv, (FOLDER, MODULES) = split_arguments(["FOLDER", "NODE_MODULES"])
    unittest_main(argv)


if __name__ == "__main__":
    main()
