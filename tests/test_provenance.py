#!/usr/bin/env python3
"""Checks that a release says how each file that a workflow built was made.

Usage: test_provenance.py [unittest arguments] -- FOLDER

FOLDER is a release folder (tools/release), holding
cyfry-VERSION.intoto.jsonl: DSSE envelopes of in-toto Statements with
SLSA Provenance predicates, one a line (tools/verify-provenance checks
their signatures). Each file that packaging/release-manifest takes from a
workflow is the subject of one statement, with its sha256, and no other
file is; that statement names the repository and the commit, the
workflow's preset and command, and the Debian root that built it: every
package that .ci/data/workflow-root lists, each a pkg:deb purl with a
version, an architecture and the sha256 of its .deb, and the archives
that served them, each by its InRelease's sha256 and date; and the page's
names each npm package that its lockfile pins, with a sha512. The Debian
builds' files say the same of themselves in their .buildinfo; the files
that the release command makes from the others, and glibc's source,
which is fetched, have no build. Last, a root is taken for the one that
the record names only if it holds exactly its packages
(.ci/bin/provenance.py holds, as tools/rebuild-release asks it).
"""

import base64
import copy
import functools
import glob
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import unittest
import urllib.parse

from harness import newest_release, split_arguments, unittest_main

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDER = None
PURL = re.compile(r"^pkg:deb/debian/([a-z0-9][a-z0-9+.-]+)@([^?@/]+)"
                  r"\?arch=([a-z0-9]+)(&|$)")


def data(name):
    """The lines of a file of .ci/data or packaging, comments left out."""
    with open(os.path.join(TOP, name), encoding="utf-8") as file:
        return [line.split("#")[0] for line in file.read().splitlines()
                if line.split("#")[0].strip()]


@functools.lru_cache(maxsize=None)
def built_by_workflows():
    """{file name: preset} for what the manifest takes from a workflow."""
    version = newest_release()[0]
    with open(os.path.join(TOP, "CMakePresets.json"),
              encoding="utf-8") as file:
        workflows = {preset["name"]
                     for preset in json.load(file)["workflowPresets"]}
    files = {}
    for line in data("packaging/release-manifest"):
        name, source = line.split()[:2]
        if source in workflows:
            files[name.replace("VERSION", version)] = source
    return files


def root_packages():
    """(name, architecture or None) of each package the root must hold."""
    lines, field = [], None
    for line in data(".ci/data/workflow-root"):
        if not line[0].isspace():
            field, line = line.split(":", 1)
        if field == "Packages":
            lines.append(line)
    return [tuple(word.split(":")) if ":" in word else (word, None)
            for word in " ".join(lines).split()]


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def statement(line):
    """The in-toto Statement of a line of the record, a DSSE envelope."""
    envelope = json.loads(line)
    if envelope.get("payloadType") != "application/vnd.in-toto+json":
        raise AssertionError("not a DSSE envelope of in-toto: %s" % line)
    return json.loads(base64.b64decode(envelope["payload"]))


def faults_in_statement(statement, name, preset):
    """What the statement that claims the file `name` fails to say."""
    faults = []
    if (statement.get("_type") != "https://in-toto.io/Statement/v1"
            or statement.get("predicateType")
            != "https://slsa.dev/provenance/v1"):
        faults.append("%s: not an in-toto Statement of SLSA Provenance v1"
                      % name)
    build = statement.get("predicate", {}).get("buildDefinition", {})
    parameters = build.get("externalParameters", {})
    if parameters.get("preset") != preset or "--preset %s" % preset not in (
            parameters.get("command", "")):
        faults.append("%s: made by %r, not by the preset %s"
                      % (name, parameters, preset))
    commit = parameters.get("commit", "")
    dependencies = build.get("resolvedDependencies", [])
    commits = [(dependency["digest"]["gitCommit"], dependency.get("uri", ""))
               for dependency in dependencies
               if "gitCommit" in dependency.get("digest", {})]
    if (not re.fullmatch("[0-9a-f]{40}", commit) or len(commits) != 1
            or commits[0][0] != commit
            or not re.match(r"git\+[a-z]+://.", commits[0][1])):
        faults.append("%s: the commit %r, the dependencies name %s"
                      % (name, commit, commits))
    held = set()
    npm = archives = 0
    for dependency in dependencies:
        if "gitCommit" in dependency.get("digest", {}):
            continue
        if dependency.get("uri", "").endswith("/InRelease"):
            archives += 1
            if not (re.fullmatch("[0-9a-f]{64}", dependency.get(
                    "digest", {}).get("sha256", "")) and dependency.get(
                    "annotations", {}).get("date")):
                faults.append("%s: an archive without its state: %s"
                              % (name, dependency))
            continue
        if dependency.get("uri", "").startswith("pkg:npm/"):
            npm += 1
            if not re.fullmatch("[0-9a-f]{128}", dependency.get(
                    "digest", {}).get("sha512", "")):
                faults.append("%s: an npm package without its sha512: %s"
                              % (name, dependency))
            continue
        found = PURL.match(dependency.get("uri", ""))
        if (not found or found.group(1) != dependency.get("name")
                or not re.fullmatch("[0-9a-f]{64}", dependency.get(
                    "digest", {}).get("sha256", ""))):
            faults.append("%s: no Debian package with a version and a "
                          "digest: %s" % (name, dependency))
            continue
        held.add((found.group(1), found.group(3)))
    if archives == 0:
        faults.append("%s: no archive that the root came from" % name)
    if (preset == "wasm32") != (npm > 0):
        faults.append("%s: made by %s, names %d npm packages"
                      % (name, preset, npm))
    for package, architecture in root_packages():
        if not any(held_name == package and architecture in (None, arch)
                   for held_name, arch in held):
            faults.append("%s: the root's %s is not named" % (name, package))
    return faults


def faults(statements, folder):
    """Where the statements and the release folder disagree."""
    expected = built_by_workflows()
    found = []
    claims = {}
    for statement in statements:
        for subject in statement.get("subject", []):
            claims.setdefault(subject.get("name"), []).append(
                (subject, statement))
    for name in sorted(set(claims) - set(expected)):
        found.append("%s: a statement claims it, and the release takes no "
                     "such file from a workflow" % name)
    for name, preset in sorted(expected.items()):
        path = os.path.join(folder, name)
        claimed = claims.get(name, [])
        if not os.path.isfile(path) or len(claimed) != 1:
            found.append("%s: %d statements, in the release: %s" % (
                name, len(claimed), os.path.isfile(path)))
            continue
        subject, statement = claimed[0]
        if subject.get("digest", {}).get("sha256") != sha256(path):
            found.append("%s: not the digest that its statement gives"
                         % name)
        found += faults_in_statement(statement, name, preset)
    return found


class Provenance(unittest.TestCase):
    def setUp(self):
        found = glob.glob(os.path.join(FOLDER, "cyfry-*.intoto.jsonl"))
        self.assertEqual(len(found), 1, "no one record of the builds")
        with open(found[0], encoding="utf-8") as file:
            lines = file.read().splitlines()
        self.statements = [statement(line) for line in lines]
        self.expected = built_by_workflows()

    def changed(self, change):
        """The faults found once `change` has changed a copy of the
        statement that claims the first file a workflow made."""
        statements = copy.deepcopy(self.statements)
        first = min(self.expected)
        statement = next(
            statement for statement in statements
            if first in [subject["name"] for subject in statement["subject"]])
        change(statement, first)
        return faults(statements, FOLDER)

    def test_every_file_of_a_workflow_has_its_build_named(self):
        self.assertGreaterEqual(len(self.expected), 2)
        self.assertEqual(faults(self.statements, FOLDER), [])

    def test_a_changed_digest_is_caught(self):
        def change(statement, name):
            for subject in statement["subject"]:
                if subject["name"] == name:
                    subject["digest"]["sha256"] = "0" * 64
        self.assertNotEqual(self.changed(change), [])

    def test_a_statement_left_out_is_caught(self):
        def change(statement, _):
            statement["subject"] = []
        self.assertNotEqual(self.changed(change), [])

    def test_a_package_of_the_root_left_out_is_caught(self):
        package = root_packages()[0][0]

        def change(statement, _):
            build = statement["predicate"]["buildDefinition"]
            build["resolvedDependencies"] = [
                dependency for dependency in build["resolvedDependencies"]
                if dependency.get("name") != package]
        self.assertNotEqual(self.changed(change), [])

    def test_a_package_without_its_version_is_caught(self):
        def change(statement, _):
            dependency = statement["predicate"]["buildDefinition"][
                "resolvedDependencies"][-1]
            dependency["uri"] = re.sub("@[^?]*", "", dependency["uri"])
        self.assertNotEqual(self.changed(change), [])

    def test_each_fault_of_a_record_is_caught(self):
        def subject(statement, _):
            statement["subject"].append({"name": "cyfry", "digest": {
                "sha256": "0" * 64}})

        def dependency(statement, _, test):
            build = statement["predicate"]["buildDefinition"]
            for found in build["resolvedDependencies"]:
                test(found)

        def no_digest(found):
            if found.get("uri", "").startswith("pkg:deb/"):
                found.pop("digest", None)

        def no_repository(found):
            if "gitCommit" in found.get("digest", {}):
                found.pop("uri", None)
        for case, change in [
                ("a file that does not ship", subject),
                ("Debian packages without digests",
                 lambda statement, name: dependency(statement, name,
                                                    no_digest)),
                ("no repository",
                 lambda statement, name: dependency(statement, name,
                                                    no_repository))]:
            with self.subTest(case=case):
                self.assertNotEqual(self.changed(change), [])

    def test_another_preset_is_caught(self):
        def change(statement, _):
            statement["predicate"]["buildDefinition"][
                "externalParameters"]["preset"] = "sanitize"
        self.assertNotEqual(self.changed(change), [])


class RecordedRoot(unittest.TestCase):
    """provenance.py holds, by which tools/rebuild-release checks the root
    it made again: one of exactly the packages that the record names."""

    def setUp(self):
        (self.record,) = glob.glob(
            os.path.join(FOLDER, "cyfry-*.intoto.jsonl"))
        with open(self.record, encoding="utf-8") as file:
            build = statement(file.readline())["predicate"][
                "buildDefinition"]
        self.packages = [
            (name, urllib.parse.unquote(version), arch)
            for name, version, arch in (
                PURL.match(dependency["uri"]).group(1, 2, 3)
                for dependency in build["resolvedDependencies"]
                if dependency.get("uri", "").startswith("pkg:deb/"))]
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def holds(self, packages, deinstalled=()):
        """provenance.py holds on a root whose dpkg has `packages`."""
        stanzas = ["Package: %s\nStatus: %s\nArchitecture: %s\nVersion: %s\n"
                   % (name, status, arch, version)
                   for (name, version, arch), status in
                   [(package, "install ok installed") for package in packages]
                   + [(package, "deinstall ok config-files")
                      for package in deinstalled]]
        status = "\n".join(stanzas).encode("utf-8")
        root = os.path.join(self.folder.name, "root.tar")
        with tarfile.open(root, "w") as tar:
            member = tarfile.TarInfo("./var/lib/dpkg/status")
            member.size = len(status)
            tar.addfile(member, io.BytesIO(status))
        return subprocess.run(
            [sys.executable, os.path.join(TOP, ".ci/bin/provenance.py"),
             "holds", self.record, root], capture_output=True, text=True,
            check=False)

    def test_the_recorded_packages_are_that_root(self):
        ran = self.holds(self.packages)
        self.assertEqual((ran.returncode, ran.stderr), (0, ""))
        # Packages that dpkg removed, but keeps the configuration of, are
        # not in the root.
        ran = self.holds(self.packages, [("reuse", "1.0-1", "all")])
        self.assertEqual((ran.returncode, ran.stderr), (0, ""))

    def test_any_other_set_of_packages_is_not(self):
        (name, version, arch), rest = self.packages[0], self.packages[1:]
        for case, packages, named in [
                ("one left out", rest, name),
                ("one more", self.packages + [("hello", "2.10-3", "amd64")],
                 "hello"),
                ("another version", [(name, version + "+b1", arch)] + rest,
                 name),
                ("another architecture",
                 [(name, version, "arm64")] + rest, name)]:
            with self.subTest(case):
                ran = self.holds(packages)
                self.assertEqual(ran.returncode, 1)
                self.assertIn(" %s " % named, ran.stderr)


def main():
    global FOLDER
    argv, (FOLDER,) = split_arguments(["FOLDER"])
    unittest_main(argv)


if __name__ == "__main__":
    main()
