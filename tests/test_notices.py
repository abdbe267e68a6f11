#!/usr/bin/env python3
"""Checks what a program's package says it carries against its own link.

Usage: test_notices.py [unittest arguments] -- MAP BUILD BOM NOTICES
       [SHIPPED]

The cases to run are named among the unittest arguments: Notices, Relink
and Glibc for a program linked with glibc statically, Shipped with
SHIPPED.

MAP is the linker's map of the program's link, which ran in the folder
BUILD; BOM (CycloneDX) and NOTICES (the text) are what the build made of
it with packaging/notices.py, and SHIPPED the folder of the unpacked
package that holds both. The map is read here on its own terms, not as
notices.py reads it: every file that gave the output an input section
(GNU ld's memory map, or the In column of lld's) is the build's own,
under BUILD, or a Debian package's; the packages so found, in the version,
architecture and files that dpkg and the map give, are BOM's components,
no more, and the notices carry each one's copyright file and licence
texts. notices.py runs once more on a map without one library, which the
check must then catch. Glibc holds each glibc that the map's files were
built from to the source version of this machine's own libc6-dev, which
Debian's security updates keep current.
"""

import functools
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
from urllib.parse import quote

from harness import split_arguments, unittest_main

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAP = BUILD = BOM = NOTICES = SHIPPED = None
# Names in a map that are the linker's own, not files.
LINKER_OWN = re.compile(r"^<.*>$|^(linker stubs|dll stuff)$")


def read(path):
    with open(path, "rb") as file:
        return file.read().decode("utf-8-sig").replace("\r\n", "\n")


def section_inputs(map_text):
    """What the map names as the file of each input section."""
    lines = map_text.split("\n")
    header = [line for line in lines
              if re.search(r"\bSize\b.* Out +In +Symbol$", line)]
    if header:
        # lld: an input section "FILE:(SECTION)" starts in the In column,
        # where the Out column is empty; a synthetic symbol has no section.
        column = header[0].index(" In ") + 1
        out = header[0].index(" Out ") + 1
        return {re.sub(r":\([^()]*\)$", "", line[column:])
                for line in lines[1:]
                if len(line) > column and line[column] != " "
                and line[column - 1] == " " and not line[out:column].strip()
                and re.search(r":\([^()]*\)$", line)}
    # GNU ld: after the script, an input section is an indented line (or
    # the one after its name) with its address, its size, then its file;
    # padding and the script's own data have no file.
    start = lines.index("Linker script and memory map")
    found = set()
    for line in lines[start:]:
        match = re.match(r" (\S+)? +0x[0-9a-f]+ +0x[0-9a-f]+ (\S.*)$", line)
        if match and match.group(1) != "*fill*" and not re.match(
                r"load address|\(|(BYTE|SHORT|LONG|QUAD|SQUAD) ",
                match.group(2)):
            found.add(match.group(2).strip())
    return found


def linked_files(map_text):
    """{path: True if it is the build's own} of the files that the link
    took, an archive for each of its members; and the names that are no
    file."""
    files, strange = {}, []
    build = os.path.realpath(BUILD)
    for name in section_inputs(map_text):
        if LINKER_OWN.match(name):
            continue
        path = os.path.normpath(os.path.join(
            BUILD, re.sub(r"\([^()]+\)$", "", name)))
        if not os.path.isfile(path):
            strange.append(name)
        else:
            files[path] = os.path.realpath(path).startswith(build + os.sep)
    return files, strange


def dpkg(*arguments):
    return subprocess.run(["dpkg-query"] + list(arguments),
                          capture_output=True, text=True)


@functools.lru_cache(maxsize=None)
def owner(path):
    for candidate in (path, os.path.realpath(path)):
        result = dpkg("-S", candidate)
        if result.returncode == 0:
            return result.stdout.split(": ", 1)[0]
    return None


@functools.lru_cache(maxsize=None)
def field(package, name):
    return dpkg("-W", "-f=${%s}" % name, package).stdout


def package(component):
    """The dpkg name, with its architecture, of a component."""
    return "%s:%s" % (component["name"],
                      re.search(r"\?arch=([^&]+)", component["purl"]).group(1))


def components(bom):
    """{name: (purl, version, paths)} of the document's libraries."""
    return {component["name"]: (
        component["purl"], component["version"],
        sorted(occurrence["location"]
               for occurrence in component["evidence"]["occurrences"]))
            for component in bom["components"]}


def unnoticed(map_text, bom):
    """Where the document and the link disagree."""
    files, faults = linked_files(map_text)
    faults = ["the map names %s, which is no file" % name
              for name in sorted(faults)]
    wanted = {}
    for path, own in sorted(files.items()):
        package = None if own else owner(path)
        if package:
            name = package.split(":")[0]
            version = field(package, "Version")
            wanted.setdefault(name, (
                "pkg:deb/debian/%s@%s?arch=%s" % (
                    name, quote(version, safe=""),
                    field(package, "Architecture")),
                version, []))[2].append(path)
        elif not own:
            faults.append("%s is in no Debian package" % path)
    named = components(bom)
    for name, linked in sorted(wanted.items()):
        if named.get(name) != linked:
            faults.append("%s is linked in as %s, the document gives %s" % (
                name, linked, named.get(name, "nothing")))
    for name in sorted(set(named) - set(wanted)):
        faults.append("%s is named but not linked in" % name)
    return faults


def licences():
    """{source package: (expression, texts)} of packaging/licences."""
    table = {}
    with open(os.path.join(SOURCE, "packaging", "licences")) as file:
        for line in file:
            if line.strip() and not line.startswith("#"):
                source, expression, texts = line.rstrip("\n").split("\t")
                table[source] = (expression,
                                 texts.split() if texts != "-" else [])
    return table


def run_notices(map_path, licences_path, folder):
    """notices.py on a map, writing "bom" and "text" in the folder."""
    return subprocess.run([
        sys.executable, os.path.join(SOURCE, "packaging", "notices.py"),
        map_path, licences_path, "0", os.path.join(folder, "bom"),
        os.path.join(folder, "text")], capture_output=True, text=True)


def notices_of(map_path, folder):
    """The document and the notices that notices.py makes of a map."""
    result = run_notices(map_path, os.path.join(
        SOURCE, "packaging", "licences"), folder)
    if result.returncode:
        raise AssertionError(result.stderr)
    bom, text = (os.path.join(folder, name) for name in ("bom", "text"))
    with open(bom, encoding="utf-8") as file:
        return json.load(file), read(text)


class Notices(unittest.TestCase):
    def setUp(self):
        self.map = read(MAP)
        self.notices = read(NOTICES)
        with open(BOM, encoding="utf-8") as file:
            self.bom = json.load(file)

    def test_every_library_linked_in_is_named_with_its_files(self):
        self.assertGreater(len(self.bom["components"]), 0)
        self.assertEqual(unnoticed(self.map, self.bom), [])

    def test_the_build_s_own_objects_are_read_from_the_map(self):
        # So that the map's reading here cannot pass by reading nothing.
        files, _ = linked_files(self.map)
        self.assertTrue(any(own for own in files.values()))

    def test_each_package_has_its_sources_licence_and_texts(self):
        table = licences()
        for component in self.bom["components"]:
            name, version = component["name"], component["version"]
            with self.subTest(package=name):
                source = field(package(component), "source:Package")
                ancestors = [(ancestor["name"], ancestor["version"])
                             for ancestor in component["pedigree"][
                                 "ancestors"]]
                self.assertIn((source, field(package(component),
                                             "source:Version")),
                              ancestors)
                expression, texts = table[
                    re.sub(r"-[0-9]+(?=-|$)", "-N", source)]
                self.assertEqual(component["licenses"],
                                 [{"expression": expression}])
                self.assertIn("\n%s %s\n  Licence: %s\n" % (
                    name, version, expression), self.notices)
                copyright = read("/usr/share/doc/%s/copyright" % name)
                self.assertTrue(
                    copyright in self.notices or re.search(
                        r"^==== %s .*, the same as \S+'s above$" %
                        re.escape(name), self.notices, re.M),
                    "the copyright file of %s is missing" % name)
                for text in texts:
                    self.assertIn(read("/usr/share/common-licenses/" + text),
                                  self.notices)

    def test_a_library_left_out_of_the_map_is_caught(self):
        # The same link without one of its libraries: what notices.py
        # makes of that map leaves the library out, and the check above
        # catches it against the whole link.
        named = components(self.bom)
        self.assertGreater(len(named), 1)
        dropped = sorted(named)[-1]
        paths = named[dropped][2]
        kept = [line for line in self.map.split("\n")
                if not any(os.path.basename(path) in line
                           for path in paths)]
        with tempfile.TemporaryDirectory() as folder:
            smaller = os.path.join(folder, "smaller.map")
            with open(smaller, "w") as file:
                file.write("\n".join(kept))
            bom, text = notices_of(smaller, folder)
        self.assertEqual(set(components(bom)), set(named) - {dropped})
        self.assertNotIn("\n%s " % dropped, text)
        self.assertEqual(unnoticed(self.map, bom), [
            "%s is linked in as %s, the document gives nothing" % (
                dropped, named[dropped])])

    def test_a_link_that_cannot_be_accounted_for_stops_the_build(self):
        # A file that no package holds, and a package whose source the
        # licence table does not know: no notices, and a message saying why.
        named = components(self.bom)
        source = field(package(next(iter(self.bom["components"]))),
                       "source:Package")
        key = re.sub(r"-[0-9]+(?=-|$)", "-N", source)
        with open(os.path.join(SOURCE, "packaging", "licences"),
                  encoding="utf-8") as file:
            table = file.read()
        cases = [
            ("a file of no package",
             self.map + "\n /nowhere/libnone.a(none.o)\n", table,
             "which no Debian package holds"),
            ("a source of unknown licence", self.map,
             re.sub(r"(?m)^%s\t.*\n" % re.escape(key), "", table),
             "from the Debian source package %s, whose licence" % source),
        ]
        self.assertGreater(len(named), 0)
        for what, map_text, licences_text, message in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                paths = {name: os.path.join(folder, name)
                         for name in ("map", "licences", "bom", "text")}
                for name, text in (("map", map_text),
                                   ("licences", licences_text)):
                    with open(paths[name], "w", encoding="utf-8") as file:
                        file.write(text)
                result = run_notices(paths["map"], paths["licences"],
                                     folder)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, " ".join(result.stderr.split()))
                self.assertFalse(os.path.exists(paths["text"]))


class Relink(unittest.TestCase):
    """The notices of a program linked with glibc statically."""

    def setUp(self):
        self.notices = read(NOTICES)
        with open(BOM, encoding="utf-8") as file:
            self.bom = json.load(file)

    def test_static_glibc_comes_with_how_to_relink(self):
        self.assertIn(read("/usr/share/common-licenses/LGPL-2.1"),
                      self.notices)
        # The glibc that the link took: a cross toolchain's libc6-dev is
        # built from glibc's source of the version that it names.
        linked = set()
        for component in self.bom["components"]:
            fields = dpkg("-W", "-f=${source:Package} ${source:Version}\n"
                          "${Built-Using}", package(component)).stdout
            linked.update(re.findall(r"^glibc (\S+)$|\bglibc \(= ([^)]+)\)",
                                     fields, re.M))
        linked = {a or b for a, b in linked}
        self.assertEqual(len(linked), 1, linked)
        self.assertRegex(self.notices, r"Debian's source package\s+glibc %s,"
                         % re.escape(linked.pop()))
        self.assertRegex(self.notices, r"cyfry-[0-9.]+\.tar\.gz")
        self.assertIn("-DCYFRY_STATIC=ON", self.notices)

    def test_names_the_tools_that_made_the_link(self):
        tools = self.bom["formulation"][0]["components"]
        self.assertGreaterEqual(len(tools), 3)
        for tool in tools:
            self.assertEqual(field(package(tool), "Version"), tool["version"])
            self.assertIn("\n  %s %s\n" % (tool["name"], tool["version"]),
                          self.notices)


def glibc_of(package):
    """The versions of glibc's source that a package was built from: its
    own source, or those that Built-Using names."""
    fields = dpkg("-W", "-f=${source:Package} ${source:Version}\n"
                  "${Built-Using}", package).stdout
    return {own or used for own, used in re.findall(
        r"^glibc (\S+)$|\bglibc \(= ([^)]+)\)", fields, re.M)}


def older(version, than):
    return subprocess.run(["dpkg", "--compare-versions", version, "lt",
                           than]).returncode == 0


class Glibc(unittest.TestCase):
    """The glibc linked in is no older than this machine's libc6-dev."""

    def test_linked_glibc_is_as_new_as_the_native_libc6_dev(self):
        architecture = subprocess.run(
            ["dpkg", "--print-architecture"], capture_output=True,
            text=True, check=True).stdout.strip()
        native = dpkg("-W", "-f=${source:Version}",
                      "libc6-dev:" + architecture)
        self.assertEqual(native.returncode, 0, native.stderr)
        files, _ = linked_files(read(MAP))
        linked = {}
        for path, own in files.items():
            package = None if own else owner(path)
            for version in glibc_of(package) if package else ():
                linked.setdefault((package, version), []).append(path)
        self.assertTrue(any(os.path.basename(path) == "libc.a"
                            for paths in linked.values() for path in paths),
                        "the map names no libc.a of a glibc: %s" % linked)
        stale = ["%s, glibc %s: %s" % (
            package, version, ", ".join(sorted(paths)))
                 for (package, version), paths in sorted(linked.items())
                 if older(version, native.stdout)]
        self.assertEqual(stale, [], "older than libc6-dev's glibc %s"
                         % native.stdout)


class Shipped(unittest.TestCase):
    def test_package_holds_what_the_build_made(self):
        for built in (BOM, NOTICES):
            with self.subTest(file=os.path.basename(built)):
                with open(os.path.join(SHIPPED, os.path.basename(built)),
                          "rb") as shipped, open(built, "rb") as file:
                    self.assertEqual(shipped.read(), file.read())


if __name__ == "__main__":
    argv, values = split_arguments(
        ["MAP", "BUILD", "BOM", "NOTICES"], more=True)
    MAP, BUILD, BOM, NOTICES = values[:4]
    SHIPPED = values[4] if len(values) > 4 else None
    unittest_main(argv)
