#!/usr/bin/env python3
"""Unpacks a cyfry package as a user would and checks what it holds.

Usage: test_package.py [unittest arguments] -- OBJDUMP PACKAGE FOLDER

PACKAGE is a tarball (.tar.gz), a Windows zip (.zip) or the source release
(cyfry-VERSION.tar.gz). It is unpacked into FOLDER, emptied first, and left
there, so that the end-to-end suite can then run the program that came out
of it. OBJDUMP is the objdump that reads the program's format; readelf
reads the ELF programs of any processor. The Debian package is tested as
installed, by autopkgtest (debian/tests).
"""

import calendar
import fnmatch
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tarfile
import unittest
import zipfile

from harness import require, split_arguments, unittest_main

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


def in_git():
    return os.path.exists(os.path.join(SOURCE, ".git"))


def git(*arguments):
    return subprocess.run(["git"] + list(arguments), cwd=SOURCE,
                          capture_output=True, check=True).stdout


def commit_time():
    """The time of the last commit: git's, or in a tree without git the one
    that its source release recorded."""
    if in_git():
        return int(git("log", "-1", "--format=%ct"))
    return int(read(SOURCE, "packaging", "epoch"))


def tracked_files():
    """{name: (mode, contents)} of the files that a source release holds:
    those of the commit that git has checked out, or in a tree without git
    (itself a source release) all but what packaging/source-release.exclude
    names."""
    if in_git():
        files = {}
        for line in git("ls-tree", "-r", "-z", "HEAD").split(b"\0")[:-1]:
            mode, _, blob, name = line.decode().split(None, 3)
            files[name] = (0o755 if mode == "100755" else 0o644,
                           git("cat-file", "blob", blob))
        return files
    exclude = os.path.join(SOURCE, "packaging", "source-release.exclude")
    with open(exclude) as file:
        patterns = file.read().split()

    def left_out(path):
        """Whether tar's --exclude-from leaves `path` (./NAME...) out: a
        pattern with a slash matches the path, one without any name in it."""
        return any(fnmatch.fnmatchcase(
            path if "/" in pattern else os.path.basename(path), pattern)
            for pattern in patterns)

    files = {}
    for root, folders, names in os.walk(SOURCE):
        def kept(name):
            path = os.path.relpath(os.path.join(root, name), SOURCE)
            return not left_out("./" + path)
        folders[:] = filter(kept, folders)
        for name in filter(kept, names):
            path = os.path.join(root, name)
            executable = os.stat(path).st_mode & 0o100
            files[os.path.relpath(path, SOURCE)] = (
                0o755 if executable else 0o644, read(path))
    return files


def read(*parts):
    with open(os.path.join(*parts), "rb") as file:
        return file.read()


def zip_fields(extra):
    """[(kind, data)] of a zip entry's extra fields."""
    fields, i = [], 0
    while i + 4 <= len(extra):
        kind, size = struct.unpack_from("<HH", extra, i)
        fields.append((kind, extra[i + 4:i + 4 + size]))
        i += 4 + size
    return fields


def zip_entries():
    """Each entry of the zip as its central directory and its local header
    give it: (info, [central and local extra fields], [central and local
    times as Unix time])."""
    # By hand: zipinfo -v reads the central directory alone, not the local
    # headers, whose extra fields and time a packer may set apart from it.
    data = read(PACKAGE)
    entries = []
    with zipfile.ZipFile(PACKAGE) as archive:
        infos = archive.infolist()
    for info in infos:
        (signature, _, _, _, clock, day, _, _, _, name_size,
         extra_size) = struct.unpack_from("<I5H3I2H", data, info.header_offset)
        if signature != 0x04034B50:
            raise ValueError("no local header for " + info.filename)
        start = info.header_offset + 30 + name_size
        local = ((day >> 9) + 1980, day >> 5 & 15, day & 31,
                 clock >> 11, clock >> 5 & 63, (clock & 31) * 2)
        entries.append((info, zip_fields(info.extra) +
                        zip_fields(data[start:start + extra_size]),
                        [calendar.timegm(info.date_time),
                         calendar.timegm(local)]))
    return entries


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

    def packing_time(self):
        """The time that packaging gives every entry."""
        return int(os.environ.get("SOURCE_DATE_EPOCH") or commit_time())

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


class TarballEntries:
    """Checks of the entries of a tarball, the same whoever packed it, with
    whatever umask, in whatever time zone."""

    def members(self):
        with tarfile.open(PACKAGE) as archive:
            return archive.getmembers()

    def test_entries_belong_to_root(self):
        self.assertEqual({(member.uid, member.gid, member.uname,
                           member.gname) for member in self.members()},
                         {(0, 0, "root", "root")})

    def test_entries_have_the_usual_modes(self):
        for member in self.members():
            with self.subTest(entry=member.name):
                if member.isdir():
                    self.assertEqual(member.mode, 0o755)
                else:
                    self.assertTrue(member.isfile(), "not a plain file")
                    self.assertIn(member.mode, (0o644, 0o755))

    def test_every_time_is_the_packing_time(self):
        # Extended headers may carry times of access and change too.
        for member in self.members():
            with self.subTest(entry=member.name):
                times = {member.mtime} | {
                    float(member.pax_headers[key]) for key in
                    ("atime", "ctime") if key in member.pax_headers}
                self.assertEqual(times, {self.packing_time()})

    def test_gzip_stream_carries_no_name_or_time(self):
        header = read(PACKAGE)[:10]
        self.assertEqual(header[:3], b"\x1f\x8b\x08")  # deflate
        self.assertEqual(header[3] & 0x08, 0, "a file name")
        self.assertEqual(struct.unpack_from("<I", header, 4), (0,))


class ProgramTarball(TarballEntries, ProgramPackage):
    """A tarball of the program, its manual pages and texts."""

    def test_file_list(self):
        self.assertEqual(sorted(self.FILES), [
            self.program(),
            top() + "/share/doc/cyfry/LICENSE",
            top() + "/share/doc/cyfry/NEWS",
            top() + "/share/doc/cyfry/README.md",
            top() + "/share/doc/cyfry/README.pl.md",
            top() + "/share/doc/cyfry/THIRD-PARTY-NOTICES",
            top() + "/share/doc/cyfry/cyfry.cdx.json",
            top() + "/share/man/man1/cyfry.1.gz",
            top() + "/share/man/pl/man1/cyfry.1.gz",
        ])

    def test_texts_are_the_project_texts(self):
        for name in ("LICENSE", "NEWS", "README.md", "README.pl.md"):
            with self.subTest(name=name):
                self.assertEqual(
                    read(FOLDER, top(), "share/doc/cyfry", name),
                    read(SOURCE, name))


class Tarball(ElfProgram, ProgramTarball):
    def program(self):
        return top() + "/bin/cyfry"

    def test_program_is_static(self):
        headers = objdump("--private-headers", self.program_path())
        self.assertNotIn("INTERP", headers)
        self.assertNotIn("NEEDED", headers)


def wasm_objdump(path, *options):
    return subprocess.run(["wasm-objdump"] + list(options) + [path],
                          capture_output=True, text=True, check=True).stdout


def wasm_sections(path):
    """[(kind, name or None)] of the module's sections, as wasm-objdump
    lists them; only custom sections have a name."""
    found = re.findall(r"^ *(\w+) start=0x[0-9a-f]+ end=0x[0-9a-f]+ "
                       r"\(size=0x[0-9a-f]+\)(?: count: \d+| \"(.*)\")?$",
                       wasm_objdump(path, "-h"), re.MULTILINE)
    if not found:
        raise ValueError("wasm-objdump lists no section of %s" % path)
    return [(kind, name if kind == "Custom" else None)
            for kind, name in found]


def wasm_section_entries(path, section):
    """The lines that wasm-objdump gives for each entry of one section of
    the module, after " - "; as many as the section's count says."""
    details = wasm_objdump(path, "-x", "-j", section)
    count = re.search(r"^%s\[(\d+)\]:$" % section, details, re.MULTILINE)
    entries = re.findall(r"^ - (.*)$", details, re.MULTILINE)
    if count is None or int(count.group(1)) != len(entries):
        raise ValueError("wasm-objdump's %s section of %s is not read in "
                         "full" % (section, path))
    return entries


def wasm_function_imports(path):
    """[(module, name)] of the functions that the module imports; it must
    import nothing else."""
    found = []
    for entry in wasm_section_entries(path, "Import"):
        match = re.match(r"(\w+)\[\d+\] .* <- ([^.\s]+)\.(\S+)$", entry)
        if match is None:
            raise ValueError("an import wasm-objdump's listing of %s does not "
                             "say as expected: %s" % (path, entry))
        kind, module, name = match.groups()
        if kind != "func":
            raise ValueError("%s imports more than functions" % path)
        found.append((module, name))
    return found


def wasm_exports(path):
    """The names that the module exports."""
    names = []
    for entry in wasm_section_entries(path, "Export"):
        match = re.match(r'\w+\[\d+\] .*-> "(.*)"$', entry)
        if match is None:
            raise ValueError("an export wasm-objdump's listing of %s does not "
                             "say as expected: %s" % (path, entry))
        names.append(match.group(1))
    return names


class WasiTarball(ProgramTarball):
    """The WebAssembly module, a WASI command, for any WASI runtime."""

    def program(self):
        return top() + "/bin/cyfry.wasm"

    def test_program_is_stripped(self):
        # llvm-objdump lists no symbols for a module in any case; what a
        # stripped one lacks is the custom sections, names among them.
        custom = [name for kind, name in
                  wasm_sections(self.program_path()) if kind == "Custom"]
        self.assertEqual(custom, [])

    def test_program_needs_nothing_but_wasi(self):
        imports = wasm_function_imports(self.program_path())
        self.assertIn(("wasi_snapshot_preview1", "fd_read"), imports)
        self.assertIn(("wasi_snapshot_preview1", "fd_write"), imports)
        self.assertEqual({module for module, _ in imports},
                         {"wasi_snapshot_preview1"})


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
            top() + "/THIRD-PARTY-NOTICES.txt",
            top() + "/cyfry.cdx.json",
            top() + "/cyfry.exe",
        ])

    def test_entries_belong_to_root(self):
        # Whoever packed it. Of the extra fields, Unix's owner field names
        # uid and gid, and its time field times: any other might carry
        # the packer's too.
        for info, fields, _ in zip_entries():
            with self.subTest(entry=info.filename):
                for kind, data in fields:
                    self.assertIn(kind, (0x5455, 0x7875),
                                  "an extra field not known here")
                    if kind == 0x7875:  # version, then size and number
                        size = data[1]
                        self.assertEqual(
                            (int.from_bytes(data[2:2 + size], "little"),
                             int.from_bytes(data[3 + size:], "little")),
                            (0, 0), "uid and gid")

    def test_every_time_is_the_packing_time(self):
        # The zip's own time field holds a local time, in steps of two
        # seconds: here the packing time rounded down to one, in UTC,
        # wherever packed. A Unix time field holds the time itself.
        stamp = self.packing_time()
        for info, fields, times in zip_entries():
            with self.subTest(entry=info.filename):
                self.assertEqual(times, [stamp - stamp % 2] * 2)
                for kind, data in fields:
                    if kind == 0x5455:
                        self.assertEqual(set(struct.unpack_from(
                            "<%dI" % (len(data) // 4), data, 1)), {stamp})

    def test_entries_have_the_usual_modes(self):
        # As Unix attributes, which unzip gives what it unpacks.
        for info, _, _ in zip_entries():
            mode = info.external_attr >> 16
            with self.subTest(entry=info.filename):
                self.assertEqual(info.create_system, 3, "not made on Unix")
                if info.is_dir():
                    self.assertEqual(mode, stat.S_IFDIR | 0o755)
                else:
                    self.assertIn(mode, (stat.S_IFREG | 0o644,
                                         stat.S_IFREG | 0o755))

    def configured(self, name):
        return read(SOURCE, name).replace(
            b"@PROJECT_VERSION@", self.version().encode()).replace(
            b"@CPACK_PACKAGE_FILE_NAME@", top().encode())

    def test_texts_have_windows_line_ends(self):
        for shipped, text in (
                ("LICENSE.txt", read(SOURCE, "LICENSE")),
                ("NEWS.txt", read(SOURCE, "NEWS")),
                ("README.txt", self.configured("doc/README-windows.txt.in")),
                ("CZYTAJ.txt", self.configured("doc/CZYTAJ.txt.in"))):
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


class SourceRelease(TarballEntries, Package):
    def packing_time(self):
        return int(read(FOLDER, top(), "packaging/epoch"))

    def test_holds_the_tracked_files_under_one_folder(self):
        expected = ["%s/%s" % (top(), name) for name in tracked_files()]
        self.assertEqual(sorted(self.FILES), sorted(expected))

    def test_files_are_the_source_files_with_git_modes(self):
        for name, (mode, contents) in tracked_files().items():
            with self.subTest(name=name):
                self.assertEqual(
                    stat.S_IMODE(self.FILES["%s/%s" % (top(), name)]), mode)
                if name != "packaging/epoch":
                    self.assertEqual(read(FOLDER, top(), name), contents)

    def test_carries_the_commit_time_for_the_packages(self):
        stamp = read(FOLDER, top(), "packaging/epoch").decode()
        self.assertRegex(stamp, r"^[0-9]+\n\Z")
        self.assertEqual(int(stamp), commit_time())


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
        if top().endswith("-WASI-wasm32"):
            case = WasiTarball
            require("wasm-objdump", "wabt",
                    "the checks of the WebAssembly module")
    unittest_main(argv + [case.__name__])


if __name__ == "__main__":
    main()
