#!/usr/bin/env python3
"""The READMEs' prerequisites line against the lists that own its packages.

Usage: test_prerequisites.py [unittest arguments]

Each package lives in one list: debian/control's Build-Depends hold what
the build and its tests need, and .ci/data/packages, which the CI stage
install reads, adds what only CI needs; .ci/data/packages-quick names,
whole, what CI's quick stages need, and install reads it too.
tests/CMakeLists.txt says which tool each test needs and which Debian
package gives it, and configuring looks for every
tool that a test script requires (tests/harness.py's require). A README's
prerequisites line (`apt-get update && apt-get install ...`) may name only
packages of those lists, and must name every package that the tests of the
native build need; HACKING's install line for the browser page, every
package that the WebAssembly build's tests need.
"""

import os
import re
import sys
import unittest

from harness import unittest_main

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
READMES = ["README.md", "README.pl.md"]
CI_ONLY = ".ci/data/packages"
CI_QUICK = ".ci/data/packages-quick"

# What Debian's build-essential package brings, which Debian Policy (4.2)
# keeps out of every Build-Depends; a minimal installation lacks it.
BUILD_ESSENTIAL = {"build-essential", "dpkg-dev", "g++", "gcc", "libc6-dev",
                   "make"}


def read(name):
    with open(os.path.join(SOURCE, name), encoding="utf-8") as file:
        return file.read()


def bare(package):
    """A package's name without its architecture qualifier."""
    return package.split(":")[0]


def prerequisites(readme):
    """The packages of the one prerequisites line in `readme`."""
    lines = re.findall(r"^apt-get update && apt-get install (.*)$",
                       read(readme), re.MULTILINE)
    if len(lines) != 1:
        raise AssertionError("%s has %d prerequisites lines, not one"
                             % (readme, len(lines)))
    return {word for word in lines[0].split() if not word.startswith("-")}


def build_depends():
    """The packages that debian/control's source stanza builds with, in any
    build profile and on any architecture."""
    # Read here, not by grep-dctrl: this test runs in every build, where
    # dctrl-tools is no prerequisite.
    stanza = read("debian/control").split("\n\n")[0]
    fields = re.findall(r"^Build-Depends(?:-Arch|-Indep)?:((?:.*\n?)"
                        r"(?:[ \t].*\n?)*)", stanza, re.MULTILINE)
    packages = set()
    for relation in re.split(r"[,|]", " ".join(fields)):
        relation = re.sub(r"\([^)]*\)|\[[^]]*\]|<[^>]*>", "", relation)
        if relation.strip():
            packages.add(bare(relation.strip()))
    return packages


def ci_only(path=CI_ONLY):
    """The packages of a list of CI's, .ci/data/packages by default:
    names, several a line, and comments."""
    lines = (line.split("#")[0] for line in read(path).splitlines())
    packages = {bare(word) for line in lines for word in line.split()}
    if not packages:
        raise AssertionError("%s names no package" % path)
    return packages


# The conditions of tests/CMakeLists.txt that part the builds.
BUILDS = {"WIN32": "windows", 'CMAKE_SYSTEM_NAME STREQUAL "WASI"': "wasi"}


def test_packages():
    """{package: "windows", "wasi" or None} of every package that
    tests/CMakeLists.txt looks for a tool of, with the one build that alone
    needs it, as its `if(WIN32)`, `if(NOT WIN32)` and WASI branches place
    them, or None for the native build too."""
    packages = {}
    builds = []  # for each open if(): [build, whether it is that build]
    for line in read("tests/CMakeLists.txt").splitlines():
        line = line.strip()
        opened = re.match(r"if\((NOT )?(%s)(?=[ )])"
                          % "|".join(map(re.escape, BUILDS)), line)
        if opened:
            builds.append([BUILDS[opened.group(2)], not opened.group(1)])
        elif line.startswith("if("):
            builds.append([None, True])
        elif line.startswith("else("):
            builds[-1][1] = not builds[-1][1]
        elif line.startswith("endif("):
            builds.pop()
        tool = re.match(r"cyfry_need\(cyfry_missing \w+ \S+ (\S+)(?: |$)",
                        line)
        named = re.match(r"list\(APPEND cyfry_missing_packages ([^$\s)]+)\)",
                         line)
        only = [build for build, inside in builds if build and inside]
        for package in [match.group(1) for match in (tool, named) if match]:
            packages[package] = only[-1] if only else None
    if not packages:
        raise AssertionError("tests/CMakeLists.txt names no test tool")
    return packages


def native_test_packages():
    return {package for package, build in test_packages().items()
            if build is None}


def page_install_line():
    """The packages of HACKING's install line for the browser page."""
    section = read("HACKING.md").split("\n## The browser page\n")[1]
    lines = re.findall(r"^apt-get install (.*)$",
                       section.split("\n## ")[0], re.MULTILINE)
    if len(lines) != 1:
        raise AssertionError("HACKING's \"The browser page\" has %d "
                             "install lines, not one" % len(lines))
    return {word for word in lines[0].split() if not word.startswith("-")}


def required_tools():
    """(program, package) of every require() in the test scripts."""
    tools = set()
    folder = os.path.join(SOURCE, "tests")
    for name in sorted(os.listdir(folder)):
        if name.endswith(".py"):
            tools |= set(re.findall(r'\brequire\(\s*"([^"]+)",\s*"([^"]+)"',
                                    read(os.path.join("tests", name))))
    if not tools:
        raise AssertionError("no test script requires a tool")
    return tools


class Prerequisites(unittest.TestCase):
    def test_readme_names_only_packages_of_debian_control_or_ci_only(self):
        owned = (build_depends() | ci_only() | ci_only(CI_QUICK)
                 | BUILD_ESSENTIAL)
        for readme in READMES:
            with self.subTest(readme=readme):
                self.assertEqual(sorted(prerequisites(readme) - owned), [],
                                 "in neither debian/control's Build-Depends "
                                 "nor %s nor %s" % (CI_ONLY, CI_QUICK))

    def test_readme_names_every_package_the_tests_need(self):
        for readme in READMES:
            with self.subTest(readme=readme):
                self.assertEqual(
                    sorted(native_test_packages() - prerequisites(readme)),
                    [], "the tests need them (tests/CMakeLists.txt)")

    def test_readmes_name_the_same_packages(self):
        self.assertEqual(*[sorted(prerequisites(name)) for name in READMES])

    def test_debian_build_depends_on_every_package_the_tests_need(self):
        self.assertEqual(sorted(native_test_packages() - build_depends()), [],
                         "the tests need them (tests/CMakeLists.txt)")

    def test_configuring_looks_for_every_tool_a_script_requires(self):
        needed = set(re.findall(r"cyfry_need\(cyfry_missing \w+ (\S+) (\S+)",
                                read("tests/CMakeLists.txt")))
        self.assertEqual(sorted(required_tools() - needed), [],
                         "no cyfry_need in tests/CMakeLists.txt looks for "
                         "them, with that package")

    def test_hacking_installs_what_the_page_s_tests_need(self):
        wasi = {package for package, build in test_packages().items()
                if build == "wasi"}
        self.assertNotEqual(wasi, set())
        self.assertEqual(sorted(wasi - page_install_line()), [],
                         "the WebAssembly build's tests need them "
                         "(tests/CMakeLists.txt)")

    def test_ci_only_names_nothing_of_debian_control_or_the_quick_list(self):
        self.assertEqual(sorted(ci_only() & (build_depends()
                                             | ci_only(CI_QUICK))), [],
                         "debian/control's Build-Depends or %s name them "
                         "already" % CI_QUICK)

    def test_the_quick_list_names_what_the_native_tests_need(self):
        self.assertEqual(sorted(native_test_packages() - ci_only(CI_QUICK)),
                         [], "the tests of the quick stages' builds need "
                         "them (tests/CMakeLists.txt)")


if __name__ == "__main__":
    unittest_main(sys.argv)
