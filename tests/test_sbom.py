#!/usr/bin/env python3
"""Checks a release's bill of materials against the release itself.

Usage: test_sbom.py [unittest arguments] -- FOLDER NODE_MODULES

FOLDER is a release folder (tools/release), holding cyfry-VERSION.cdx.json;
NODE_MODULES holds the npm packages of tests/sbom, installed as its
package-lock.json pins them, with which CycloneDX's own library checks the
document against the format's schema. Each file of the release is in it
with its checksum, and each tarball's, zip's and the page's components
are the libraries that its notices list.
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


def notices_in(path):
    """The text of the notices that a tarball or zip holds."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            names = [name for name in archive.namelist()
                     if name.endswith("/THIRD-PARTY-NOTICES.txt")]
            data = archive.read(names[0]) if len(names) == 1 else None
    else:
        with tarfile.open(path) as archive:
            names = [name for name in archive.getnames()
                     if name.endswith("/THIRD-PARTY-NOTICES")]
            data = (archive.extractfile(names[0]).read()
                    if len(names) == 1 else None)
    if data is None:
        raise AssertionError("%s holds %d notices files" % (path, len(names)))
    return data.decode("utf-8-sig").replace("\r\n", "\n")


def listed(notices):
    """{(package, version, licence)} of the list atop the notices."""
    return set(re.findall(r"^(\S+) (\S+)\n  Debian source package: .*\n"
                          r"  Licence: (.*)\n", notices, re.M))


def libraries(component):
    """{(name, version, licence)} of the Debian libraries in a component."""
    return {(inner["name"], inner["version"],
             inner["licenses"][0]["expression"])
            for inner in component.get("components", [])
            if inner["purl"].startswith("pkg:deb/")}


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
        if not name.endswith(".dsc"):
            with open(path, "rb") as file:
                digest = hashlib.sha256(file.read()).hexdigest()
            if component.get("hashes") != [{"alg": "SHA-256",
                                            "content": digest}]:
                faults.append("%s: not its checksum" % name)
        if re.search(r"-(Linux-.*|WASI-wasm32)\.tar\.gz$|\.zip$", name):
            if libraries(component) != listed(notices_in(path)):
                faults.append("%s: %s, its notices: %s" % (
                    name, sorted(libraries(component)),
                    sorted(listed(notices_in(path)))))
        if name in ("cyfry.html", "cyfry.wasm"):
            wasi = glob.glob(
                os.path.join(folder, "cyfry-*-WASI-wasm32.tar.gz"))
            if len(wasi) != 1 or libraries(component) != listed(
                    notices_in(wasi[0])):
                faults.append("%s: not the WASI tarball's libraries" % name)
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
