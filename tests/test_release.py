#!/usr/bin/env python3
"""Checks that the texts of a release agree with the project and with each
other: the release notes and the Debian changelog open with this version,
and no other document names another; the Debian copyright file carries the
terms of LICENSE, and the English and Polish READMEs link each other; the
Polish texts are UTF-8. README.md, README.pl.md and NEWS's newest entry
name every download of packaging/release-manifest, and no file of a
release that it lacks.

Usage: test_release.py [unittest arguments] -- VERSION

VERSION is the project's version, as project() in CMakeLists.txt gives it.
"""

import fnmatch
import os
import re
import unittest

from harness import newest_release, split_arguments, unittest_main

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
VERSION = None

# The documents for users and developers. Where they need the version, the
# templates among them take it from CMake; the others name it as written.
DOCUMENTS = ["README.md", "README.pl.md", "HACKING.md", "doc/cyfry.1.in",
             "doc/cyfry.pl.1.in", "doc/README-windows.txt.in",
             "doc/CZYTAJ.txt.in"]
# A version, three numbers or more: 1.0.0, not 3.19, 1.56 or a date.
A_VERSION = re.compile(r"(?<![\d.])\d+\.\d+\.\d+(?!\.?\d)")
# Debian policy's versions, which are not the project's.
POLICY = re.compile(r"Standards-Version:? \d+\.\d+\.\d+")

# How the READMEs write the version in a file's name; NEWS writes it out.
VERSION_WORDS = {"README.md": "VERSION", "README.pl.md": "WERSJA"}
# A name that the documents may give a file of a release.
RELEASE_FILE = re.compile(
    r"cyfry(?:[-_][\w.*+-]*)?\.(?:deb|dsc|tar\.xz|tar\.gz|zip|spdx|"
    r"html|wasm|json|changes|buildinfo)|SHA256SUMS(?:\.asc)?")


def read(name):
    with open(os.path.join(SOURCE, name), encoding="utf-8") as file:
        return file.read()


def news_head():
    """The newest entry of NEWS: its version and its text."""
    entries = re.split(r"^cyfry (\S+) \(.*\)\n-+\n", read("NEWS"),
                       flags=re.MULTILINE)
    return entries[1], entries[2]


def release_files():
    """[(file, named)] of packaging/release-manifest, the versions put in:
    each file, and how the documents name it, or None."""
    debian = re.match(r"cyfry \((?:\d+:)?([^)]+)\)",
                      read("debian/changelog")).group(1)
    files = []
    for line in read("packaging/release-manifest").splitlines():
        if line.strip() and not line.startswith("#"):
            name, _, named = line.split()
            name = name.replace("DEBVERSION", debian)
            files.append((name.replace("VERSION", VERSION),
                          None if named == "-" else named))
    if not files:
        raise AssertionError("packaging/release-manifest lists no file")
    return files


class ReleaseTexts(unittest.TestCase):
    def test_release_notes_open_with_this_version(self):
        entries = re.findall(r"^cyfry (\S+) \((\d{4}-\d\d-\d\d)\)\n-+\n",
                             read("NEWS"), re.MULTILINE)
        self.assertTrue(entries, "NEWS has no entry")
        self.assertEqual(newest_release(), entries[0])
        self.assertEqual(entries[0][0], VERSION)
        dates = [date for _, date in entries]
        self.assertEqual(dates, sorted(dates, reverse=True),
                         "NEWS is not newest first")

    def test_documents_name_no_command_of_ci_but_its_runner(self):
        # People run tools/ and .ci/run; what .ci/ runs besides is CI's own.
        for name in ["README.md", "README.pl.md", "HACKING.md"]:
            for path in set(re.findall(r"\.ci/[\w./-]*\w", read(name))):
                with self.subTest(document=name, path=path):
                    full = os.path.join(SOURCE, path)
                    self.assertTrue(os.path.exists(full), "no such path")
                    if path != ".ci/run":
                        self.assertFalse(
                            os.path.isfile(full) and os.access(full, os.X_OK),
                            "a command of CI's; name its stage instead")

    def test_debian_changelog_opens_with_this_version(self):
        first = read("debian/changelog").split("\n", 1)[0]
        self.assertRegex(first, r"^cyfry \(%s\) " % re.escape(VERSION))

    def test_documents_name_no_other_version(self):
        for name in DOCUMENTS:
            with self.subTest(document=name):
                named = set(A_VERSION.findall(POLICY.sub("", read(name))))
                others = sorted(named - {VERSION})
                self.assertEqual(others, [], "%s names %s, but the version "
                                 "is %s" % (name, ", ".join(others), VERSION))

    def test_debian_copyright_carries_the_license_terms(self):
        terms = read("LICENSE")
        terms = terms[terms.index("Permission"):].strip()
        copyright = read("debian/copyright")
        paragraph = copyright[copyright.index("License: Expat\n"):]
        lines = paragraph.rstrip("\n").split("\n")[1:]
        unfolded = "\n".join("" if line == " ." else line[1:]
                             for line in lines)
        self.assertEqual(unfolded, terms)
        holders = re.search(r"^Copyright \(c\) (.*)$", read("LICENSE"),
                            re.MULTILINE).group(1)
        self.assertIn("\nCopyright: %s\n" % holders, copyright)

    def test_reuse_states_the_license(self):
        # REUSE's copy of the licence text, and its copyright line, are
        # LICENSE's.
        self.assertEqual(read("LICENSES/MIT.txt"), read("LICENSE"))
        holders = re.search(r"^Copyright \(c\) (.*)$", read("LICENSE"),
                            re.MULTILINE).group(1)
        self.assertIn("\nCopyright: %s\nLicense: MIT\n" % holders,
                      read(".reuse/dep5"))

    def test_readmes_link_each_other(self):
        self.assertIn("](README.pl.md)", read("README.md").split("\n## ")[0])
        self.assertIn("](README.md)", read("README.pl.md").split("\n## ")[0])

    def test_polish_texts_are_strict_utf8(self):
        for name in ("README.pl.md", "doc/cyfry.pl.1.in",
                     "doc/CZYTAJ.txt.in"):
            with self.subTest(name=name):
                with open(os.path.join(SOURCE, name), "rb") as file:
                    text = file.read()
                text.decode("utf-8")
                # Polish letters are there, so the encoding matters.
                self.assertIn("ą".encode(), text)

    def test_windows_text_starts_with_a_byte_order_mark(self):
        # Notepad then reads it as UTF-8, not as the ANSI code page.
        with open(os.path.join(SOURCE, "doc/CZYTAJ.txt.in"), "rb") as file:
            self.assertEqual(file.read(3), b"\xef\xbb\xbf")


class ReleaseDownloads(unittest.TestCase):
    def documents(self):
        """{document: (text, how it writes the version)}"""
        version, news = news_head()
        found = {name: (read(name), VERSION_WORDS[name])
                 for name in VERSION_WORDS}
        found["NEWS"] = (news, version)
        return found

    def test_documents_name_every_download(self):
        for name, (text, version) in self.documents().items():
            for file, named in release_files():
                if named is None:
                    continue
                word = named.replace("VERSION", version)
                found = re.search(r"(?<![\w.-])%s(?![\w-])"
                                  % re.escape(word), text)
                with self.subTest(document=name, file=file):
                    self.assertTrue(found, "%s does not name %s as %s"
                                    % (name, file, word))

    def test_documents_name_no_file_that_a_release_lacks(self):
        files = [file for file, _ in release_files()]
        for name, (text, version) in self.documents().items():
            # Words as the text parts them; a path names a file inside a
            # download, ./NAME a download.
            words = [re.sub(r"^\./|\.$", "", word)
                     for word in re.split(r"[\s`(),;:]+", text)]
            named = [word for word in words if "/" not in word
                     and RELEASE_FILE.fullmatch(word)]
            with self.subTest(document=name):
                self.assertTrue(named, "%s names no release file" % name)
                for word in named:
                    pattern = word.replace(version, VERSION)
                    self.assertTrue(fnmatch.filter(files, pattern),
                                    "%s names %s, which a release does "
                                    "not hold" % (name, word))


def main():
    global VERSION
    argv, (VERSION,) = split_arguments(["VERSION"])
    unittest_main(argv)


if __name__ == "__main__":
    main()
