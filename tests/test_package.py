#!/usr/bin/env python3
"""Unpacks a cyfry package as a user would and checks what it holds.

Usage: test_package.py [unittest arguments] -- OBJDUMP PACKAGE FOLDER

PACKAGE is a tarball (.tar.gz), a Windows zip (.zip) or the source release
(cyfry-VERSION.tar.gz), with its checksum file PACKAGE.sha256 beside it. It is unpacked into FOLDER, emptied first, and
left there, so that the end-to-end suite can then run the program that came
out of it. OBJDUMP is the objdump that reads the program's format; readelf
reads the ELF programs of any processor. The Debian package is tested as
installed, by autopkgtest (debian/tests).
"""

import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tarfile
import time
import unittest
import zipfile

from cli import split_arguments

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OBJDUMP = PACKAGE = FOLDER = None


def top():
    """The folder that a tarball or zip holds everything in: its name."""
    name = os.path.basename(PACKAGE)
    for suffix in (".tar.gz", ".zip"):  # the source release's too
        if name.endswith(suffix):
            return name[:-len(suffix)]
    return None


def unpack():
    """Unpacks PACKAGE into FOLDER; returns {path: mode} of its files."""
    shutil.rmtree(FOLDER, ignore_errors=True)
    os.makedirs(FOLDER)
    files = {}
    if PACKAGE.endswith(".tar.gz"):
        with tarfile.open(PACKAGE) as archive:
            for member in archive.getmembers():
                if not member.isdir():
                    files[member.name] = member.mode
        subprocess.run(["tar", "-xzf", PACKAGE, "-C", FOLDER], check=True)
    elif PACKAGE.endswith(".zip"):
        with zipfile.ZipFile(PACKAGE) as archive:
            for member in archive.infolist():
                if not member.is_dir():
                    files[member.filename] = member.external_attr >> 16
            archive.extractall(FOLDER)
    else:
        sys.exit("not a package this test knows: %s" % PACKAGE)
    return files


def is_source_release():
    return re.match(r"cyfry-[0-9.]+\.tar\.gz$", os.path.basename(PACKAGE))


def tracked_files():
    """{name: (mode, contents)} of the files that a source release holds:
    those of the commit that git has checked out, or in a tree without git
    (itself a source release) all but the build folders."""
    if os.path.isdir(os.path.join(SOURCE, ".git")):
        def git(*arguments):
            return subprocess.run(["git"] + list(arguments), cwd=SOURCE,
                                  capture_output=True, check=True).stdout
        files = {}
        for line in git("ls-tree", "-r", "-z", "HEAD").split(b"\0")[:-1]:
            mode, _, blob, name = line.decode().split(None, 3)
            files[name] = (0o755 if mode == "100755" else 0o644,
                           git("cat-file", "blob", blob))
        return files
    files = {}
    for root, folders, names in os.walk(SOURCE):
        folders[:] = [name for name in folders
                      if name != "__pycache__" and
                      os.path.join(root, name) != os.path.join(SOURCE,
                                                               "build")]
        for name in names:
            path = os.path.join(root, name)
            executable = os.stat(path).st_mode & 0o100
            files[os.path.relpath(path, SOURCE)] = (
                0o755 if executable else 0o644, read(path))
    return files


def read(*parts):
    with open(os.path.join(*parts), "rb") as file:
        return file.read()


def zip_field(extra, kind):
    """The data of a zip entry's extra field `kind`, or None."""
    i = 0
    while i + 4 <= len(extra):
        field, size = struct.unpack_from("<HH", extra, i)
        if field == kind:
            return extra[i + 4:i + 4 + size]
        i += 4 + size
    return None


def objdump(option, path):
    return subprocess.run([OBJDUMP, option, path], capture_output=True,
                          text=True, check=True).stdout


def readelf(option, path):
    return subprocess.run(["readelf", "-W", option, path],
                          capture_output=True, text=True, check=True).stdout


def sections(path):
    """{name: (address, size)} of the ELF file's sections."""
    found = {}
    for line in readelf("--section-headers", path).splitlines():
        match = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+"
                         r"[0-9a-f]+\s+([0-9a-f]+)\s", line)
        if match:
            name, address, size = match.groups()
            found[name] = (int(address, 16), int(size, 16))
    return found


def segments(path, kind):
    """(address, size in memory) of the ELF file's segments of `kind`."""
    found = []
    for line in readelf("--program-headers", path).splitlines():
        fields = line.split()
        if fields and fields[0] == kind:
            found.append((int(fields[2], 16), int(fields[5], 16)))
    return found


class Package(unittest.TestCase):
    FILES = None  # {path: mode}, set once the package is unpacked

    def test_entries_are_sorted_by_name(self):
        # Whatever order the file system that made it listed them in.
        if PACKAGE.endswith(".tar.gz"):
            with tarfile.open(PACKAGE) as archive:
                names = archive.getnames()
        else:
            with zipfile.ZipFile(PACKAGE) as archive:
                names = archive.namelist()
        self.assertGreater(len(names), 2)
        self.assertEqual(names, sorted(names))

    def test_checksum_file_checks_the_package(self):
        folder, name = os.path.split(PACKAGE)
        listing = read(PACKAGE + ".sha256").decode()
        self.assertRegex(listing, r"^[0-9a-f]{64}  %s\n\Z" % re.escape(name))
        result = subprocess.run(["sha256sum", "--check", "--strict",
                                 name + ".sha256"], cwd=folder,
                                capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout),
                         (0, "%s: OK\n" % name))


class ProgramPackage(Package):
    """Checks of the program in a package that holds one."""

    def program(self):
        """Where the program lies in the package."""
        raise NotImplementedError

    def program_path(self):
        return os.path.join(FOLDER, self.program())

    def test_program_is_executable_by_everyone(self):
        self.assertEqual(stat.S_IMODE(self.FILES[self.program()]), 0o755)

    def test_program_is_stripped(self):
        path = self.program_path()
        self.assertTrue("no symbols" in objdump("--syms", path),
                        "%s still has its symbol table" % path)


class ElfProgram:
    """Checks of a Linux program, for the packages that hold one."""

    def test_got_is_read_only_after_start_up(self):
        # All of the GOT lies in the part that the loader, or a static
        # program's start-up code, makes read-only once it is relocated.
        path = self.program_path()
        relro = segments(path, "GNU_RELRO")
        self.assertEqual(len(relro), 1, "no GNU_RELRO segment")
        start, size = relro[0]
        got = {name: place for name, place in sections(path).items()
               if name.startswith(".got")}
        self.assertIn(".got", got)
        for name, (address, length) in got.items():
            with self.subTest(section=name):
                self.assertGreaterEqual(address, start)
                self.assertLessEqual(address + length, start + size)


class Tarball(ElfProgram, ProgramPackage):
    def program(self):
        return top() + "/bin/cyfry"

    def test_file_list(self):
        self.assertEqual(sorted(self.FILES), [
            top() + "/bin/cyfry",
            top() + "/share/doc/cyfry/LICENSE",
            top() + "/share/doc/cyfry/NEWS",
            top() + "/share/doc/cyfry/README.md",
            top() + "/share/doc/cyfry/README.pl.md",
            top() + "/share/man/man1/cyfry.1.gz",
            top() + "/share/man/pl/man1/cyfry.1.gz",
        ])

    def test_texts_are_the_project_texts(self):
        for name in ("LICENSE", "NEWS", "README.md", "README.pl.md"):
            with self.subTest(name=name):
                self.assertEqual(
                    read(FOLDER, top(), "share/doc/cyfry", name),
                    read(SOURCE, name))

    def test_entries_belong_to_root_with_usual_modes(self):
        # Whoever packed it, with whatever umask.
        with tarfile.open(PACKAGE) as archive:
            members = archive.getmembers()
        self.assertEqual({(member.uid, member.gid, member.uname,
                           member.gname) for member in members},
                         {(0, 0, "root", "root")})
        for member in members:
            if member.isdir():
                with self.subTest(folder=member.name):
                    self.assertEqual(member.mode, 0o755)

    def test_program_is_static(self):
        headers = objdump("--private-headers", self.program_path())
        self.assertNotIn("INTERP", headers)
        self.assertNotIn("NEEDED", headers)


class WindowsZip(ProgramPackage):
    def program(self):
        return top() + "/cyfry.exe"

    def version(self):
        return re.match(r"cyfry-(.*)-win(32|64)$", top()).group(1)

    def test_file_list(self):
        self.assertEqual(sorted(self.FILES), [
            top() + "/CZYTAJ.txt",
            top() + "/LICENSE.txt",
            top() + "/NEWS.txt",
            top() + "/README.txt",
            top() + "/cyfry.exe",
        ])

    def infos(self):
        with zipfile.ZipFile(PACKAGE) as archive:
            return archive.infolist()

    def test_entries_belong_to_root(self):
        # Whoever packed it: the Unix owner field names uid and gid 0.
        for info in self.infos():
            with self.subTest(entry=info.filename):
                self.assertEqual(zip_field(info.extra, 0x7875),
                                 b"\x01\x04\0\0\0\0\x04\0\0\0\0")

    def test_times_are_utc(self):
        # The zip's own time field holds a local time; it must give the
        # moment of the Unix time beside it read as UTC, wherever packed.
        for info in self.infos():
            with self.subTest(entry=info.filename):
                unix = zip_field(info.extra, 0x5455)
                self.assertIsNotNone(unix, "no Unix time")
                (mtime,) = struct.unpack_from("<I", unix, 1)
                self.assertEqual(info.date_time,
                                 time.gmtime(mtime - mtime % 2)[:6])

    def configured(self, name):
        return read(SOURCE, name).replace(
            b"@PROJECT_VERSION@", self.version().encode()).replace(
            b"@CPACK_PACKAGE_FILE_NAME@", top().encode())

    def test_texts_have_windows_line_ends(self):
        for shipped, text in (
                ("LICENSE.txt", read(SOURCE, "LICENSE")),
                ("NEWS.txt", read(SOURCE, "NEWS")),
                ("README.txt", self.configured("dist/README-windows.txt.in")),
                ("CZYTAJ.txt", self.configured("dist/CZYTAJ.txt.in"))):
            with self.subTest(name=shipped):
                self.assertEqual(read(FOLDER, top(), shipped),
                                 text.replace(b"\n", b"\r\n"))

    def test_readmes_are_plain_text_for_windows(self):
        # README.txt in ASCII; CZYTAJ.txt in UTF-8 with the byte-order
        # mark that tells Notepad so, and CRLF line ends only.
        polish = read(FOLDER, top(), "CZYTAJ.txt")
        self.assertEqual(polish[:3], b"\xef\xbb\xbf")
        self.assertEqual(polish.count(b"\n"), polish.count(b"\r\n"))
        self.assertEqual(polish.count(b"\r"), polish.count(b"\r\n"))
        for name, text in (
                ("README.txt", read(FOLDER, top(), "README.txt").decode(
                    "ascii")),
                ("CZYTAJ.txt", polish[3:].decode("utf-8"))):
            with self.subTest(name=name):
                self.assertNotIn("@", text)
                for mark in ("`", "**", "](", "\n#", "apt-get",
                             "sha256sum"):
                    self.assertNotIn(mark, text)
                for command in ("certutil -hashfile %s.zip SHA256" % top(),
                                "Get-FileHash %s.zip" % top(),
                                "%ERRORLEVEL%", "$LASTEXITCODE"):
                    self.assertIn(command, text)


class SourceRelease(Package):
    def test_holds_the_tracked_files_under_one_folder(self):
        expected = ["%s/%s" % (top(), name) for name in tracked_files()]
        self.assertEqual(sorted(self.FILES), sorted(expected))

    def test_files_are_the_source_files_with_git_modes(self):
        for name, (mode, contents) in tracked_files().items():
            with self.subTest(name=name):
                self.assertEqual(
                    stat.S_IMODE(self.FILES["%s/%s" % (top(), name)]), mode)
                if name != "dist/epoch":
                    self.assertEqual(read(FOLDER, top(), name), contents)

    def test_carries_the_commit_time_for_the_packages(self):
        stamp = read(FOLDER, top(), "dist/epoch").decode()
        self.assertRegex(stamp, r"^[0-9]+\n\Z")
        with tarfile.open(PACKAGE) as archive:
            times = {member.mtime for member in archive.getmembers()}
        self.assertEqual(times, {int(stamp)})


def main():
    global OBJDUMP, PACKAGE, FOLDER
    argv, (OBJDUMP, PACKAGE, FOLDER) = split_arguments(
        ["OBJDUMP", "PACKAGE", "FOLDER"])
    if not os.path.exists(PACKAGE):
        sys.exit("no package at %s: make it first (cpack, or the package "
                 "step of the workflow)" % PACKAGE)
    Package.FILES = unpack()
    if is_source_release():
        case = SourceRelease
    else:
        case = {".gz": Tarball, ".zip": WindowsZip}[
            os.path.splitext(PACKAGE)[1]]
    unittest.main(argv=argv + [case.__name__], verbosity=2)


if __name__ == "__main__":
    main()
