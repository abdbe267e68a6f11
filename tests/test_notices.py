#!/usr/bin/env python3
"""Checks the third-party notices of a program against its own link.

Usage: test_notices.py [unittest arguments] -- CMAKE MAP NOTICES [SHIPPED]

The cases to run are named among the unittest arguments: Notices, Relink
for a program linked with glibc statically, ShippedNotices with SHIPPED.

MAP is the linker's map of the program's link, NOTICES the notices that
the build made from it (packaging/notices.cmake), SHIPPED the same file as the
package holds it. Every archive member and object file that the map says
the link took from the system must come from a Debian package that the
notices name, in the version that dpkg has installed, with that package's
copyright file; and nothing else may be named. CMAKE runs the notices'
script once more on a map with one library more, which must then be named.
"""

import os
import re
import subprocess
import tempfile
import unittest

from harness import split_arguments, unittest_main

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CMAKE = MAP = NOTICES = SHIPPED = None


def read(path):
    with open(path, "rb") as file:
        return file.read().decode("utf-8-sig").replace("\r\n", "\n")


def linked_files(map_text):
    """The absolute paths of what the link took: archive members (as the
    archive) and object files; an archive named alone gave nothing."""
    found = set()
    for match in re.finditer(r"(?:^|(?<=[\s(]))(/[^\s():]+\.(a|o|obj))(\()?",
                             map_text, re.M):
        path, kind, member = match.groups()
        if kind == "a" and not member:
            continue
        found.add(os.path.normpath(path))
    return found


def dpkg(*arguments):
    return subprocess.run(["dpkg-query"] + list(arguments),
                          capture_output=True, text=True)


def owner(path):
    for candidate in (path, os.path.realpath(path)):
        result = dpkg("-S", candidate)
        if result.returncode == 0:
            return result.stdout.split(": ", 1)[0].split(":")[0]
    return None


def version(package):
    return dpkg("-W", "-f=${Version}", package).stdout


def named_packages(notices):
    """{package: version} of the list at the top of the notices."""
    return dict(re.findall(r"^([a-z0-9][a-z0-9.+-]+) (\S+)\n  Debian source "
                           r"package: ", notices, re.M))


def unnoticed(map_text, notices):
    """What the link took but the notices leave out or give wrongly, and
    what they name that the link did not take."""
    wanted = {}
    faults = []
    for path in sorted(linked_files(map_text)):
        package = owner(path)
        if package is None:
            faults.append("%s is in no Debian package" % path)
        else:
            wanted[package] = version(package)
    named = named_packages(notices)
    for package, linked in sorted(wanted.items()):
        if named.get(package) != linked:
            faults.append("%s %s is linked in, the notices give %s" % (
                package, linked, named.get(package, "nothing")))
    for package in sorted(set(named) - set(wanted)):
        faults.append("%s is named but not linked in" % package)
    return faults


def licences():
    """{source package: licence texts} of packaging/licences."""
    table = {}
    with open(os.path.join(SOURCE, "packaging", "licences")) as file:
        for line in file:
            if line.strip() and not line.startswith("#"):
                source, _, texts = line.rstrip("\n").split("\t")
                table[source] = texts.split() if texts != "-" else []
    return table


class Notices(unittest.TestCase):
    def setUp(self):
        self.map = read(MAP)
        self.notices = read(NOTICES)

    def test_every_library_linked_in_is_named_with_its_version(self):
        self.assertGreater(len(named_packages(self.notices)), 0)
        self.assertEqual(unnoticed(self.map, self.notices), [])

    def test_each_package_has_its_copyright_and_licence_texts(self):
        table = licences()
        for package in named_packages(self.notices):
            with self.subTest(package=package):
                copyright = read("/usr/share/doc/%s/copyright" % package)
                self.assertTrue(
                    copyright in self.notices or re.search(
                        r"^==== %s .*, the same as \S+'s above$" %
                        re.escape(package), self.notices, re.M),
                    "the copyright file of %s is missing" % package)
                source = dpkg("-W", "-f=${source:Package}", package).stdout
                for text in table[re.sub(r"-[0-9]+(?=-|$)", "-N", source)]:
                    self.assertIn(read("/usr/share/common-licenses/" + text),
                                  self.notices)

    def test_notices_follow_the_link(self):
        # The same link without one of its libraries: the notices made from
        # its map leave that library out, and the check above catches them
        # against the whole link.
        named = named_packages(self.notices)
        self.assertGreater(len(named), 1)
        dropped = sorted(named)[-1]
        paths = {path for path in linked_files(self.map)
                 if owner(path) == dropped}
        kept = [line for line in self.map.split("\n")
                if not linked_files(line) & paths]
        with tempfile.TemporaryDirectory() as folder:
            smaller = os.path.join(folder, "smaller.map")
            with open(smaller, "w") as file:
                file.write("\n".join(kept))
            output = os.path.join(folder, "notices")
            subprocess.run([
                CMAKE, "-DMAP=" + smaller, "-DOUTPUT=" + output,
                "-DLICENCES=" + os.path.join(SOURCE, "packaging", "licences"),
                "-DPROGRAM=cyfry", "-P",
                os.path.join(SOURCE, "packaging", "notices.cmake")],
                check=True, capture_output=True)
            fewer = read(output)
        self.assertEqual(set(named_packages(fewer)), set(named) - {dropped})
        self.assertEqual(unnoticed(self.map, fewer), [
            "%s %s is linked in, the notices give nothing" % (
                dropped, named[dropped])])


class Relink(unittest.TestCase):
    """The notices of a program linked with glibc statically."""

    def setUp(self):
        self.notices = read(NOTICES)

    def test_static_glibc_comes_with_how_to_relink(self):
        self.assertIn(read("/usr/share/common-licenses/LGPL-2.1"),
                      self.notices)
        # The glibc that the link took: a cross toolchain's libc6-dev is
        # built from glibc's source of the version that it names.
        linked = set()
        for package in named_packages(self.notices):
            fields = dpkg("-W", "-f=${source:Package} ${source:Version}\n"
                          "${Built-Using}", package).stdout
            linked.update(re.findall(r"^glibc (\S+)$|\bglibc \(= ([^)]+)\)",
                                     fields, re.M))
        linked = {a or b for a, b in linked}
        self.assertEqual(len(linked), 1, linked)
        self.assertRegex(self.notices, r"Debian's source package\s+glibc %s,"
                         % re.escape(linked.pop()))
        self.assertRegex(self.notices, r"cyfry-[0-9.]+\.tar\.gz")
        self.assertIn("-DCYFRY_STATIC=ON", self.notices)


class ShippedNotices(unittest.TestCase):
    def test_package_holds_the_notices_of_its_program(self):
        with open(SHIPPED, "rb") as shipped, open(NOTICES, "rb") as built:
            self.assertEqual(shipped.read(), built.read())


if __name__ == "__main__":
    argv, values = split_arguments(["CMAKE", "MAP", "NOTICES"], more=True)
    CMAKE, MAP, NOTICES = values[:3]
    SHIPPED = values[3] if len(values) > 3 else None
    unittest_main(argv)
