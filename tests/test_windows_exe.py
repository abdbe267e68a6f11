#!/usr/bin/env python3
"""Checks that cyfry.exe is a single file a clean Windows can start, and
that it tells Windows its name and version.

Usage: test_windows_exe.py [unittest arguments] -- OBJDUMP EXE VERSION
       MACHINE FORMAT

VERSION is the version the build was made for, such as 1.0.0. MACHINE is
the processor the exe is for, i386 or x86-64, and FORMAT its PE format,
PE32 or PE32+. Reading the resources needs wrestool (Debian's icoutils)
and pefile (python3-pefile).
"""

import calendar
import os
import re
import subprocess
import time
import unittest
import xml.etree.ElementTree as ElementTree

from harness import require, skip, split_arguments, unittest_main

try:
    import pefile
except ImportError:
    pefile = None

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OBJDUMP = EXE = VERSION = MACHINE = FORMAT = None

# DLLs that every Windows installation has.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}

# The DllCharacteristics flags that harden the program, as objdump names
# them.
HARDENING = ["DYNAMIC_BASE", "NX_COMPAT", "TERMINAL_SERVICE_AWARE"]
HARDENING_64 = ["HIGH_ENTROPY_VA"]  # 64-bit address space randomisation

# What the manifest names, by the identifiers Windows knows them by.
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"


def private_headers(path):
    """objdump's listing of the PE file's headers: in English, and the time
    stamp as a date in UTC."""
    return subprocess.run(
        [OBJDUMP, "-p", path], capture_output=True, text=True, check=True,
        env=dict(os.environ, LC_ALL="C", TZ="UTC0")).stdout


def pe_header(path):
    """The file format that objdump reads the PE file as, which it picks by
    the machine field, and {field: (value, flags)} of the header fields that
    it lists, each with the flags it names under it."""
    listing = private_headers(path)
    file_format = re.search(r"file format (\S+)", listing).group(1)
    fields, flags = {}, []
    for line in listing.split("\nThe Data Directory")[0].splitlines():
        if line[:1].isspace():
            flags.append(line.strip())
        elif line:
            name, value = re.match(r"(\S+)\s*(.*)", line).groups()
            flags = []
            fields[name] = (value, flags)
    return file_format, fields


def described(value):
    """What objdump says a value means, in brackets behind it."""
    return re.search(r"\((.*)\)$", value).group(1)


def resource(path, kind, name):
    return subprocess.run(["wrestool", "-x", "--raw", "--type=%d" % kind,
                           "--name=%d" % name, path],
                          capture_output=True, check=True).stdout


def imported_dlls(path):
    return re.findall(r"^\s*DLL Name:\s*(\S+)", private_headers(path),
                      re.MULTILINE)


def version_resource(path):
    """The fixed version words and the strings of the exe's version
    resource, as pefile reads them."""
    exe = pefile.PE(path, fast_load=True)
    exe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    if [info.Key for info in getattr(exe, "VS_VERSIONINFO", [])] != \
            [b"VS_VERSION_INFO"]:
        raise ValueError("no one VS_VERSION_INFO in %s" % path)
    fixed = exe.VS_FIXEDFILEINFO[0]
    if fixed.Signature != 0xFEEF04BD:
        raise ValueError("no VS_FIXEDFILEINFO signature")
    strings = {}
    for block in exe.FileInfo[0]:
        if block.Key == b"StringFileInfo":
            for table in block.StringTable:
                strings.update((name.decode(), text.decode())
                               for name, text in table.entries.items())
    words = {
        "file": (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                 fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF),
        "product": (fixed.ProductVersionMS >> 16,
                    fixed.ProductVersionMS & 0xFFFF,
                    fixed.ProductVersionLS >> 16,
                    fixed.ProductVersionLS & 0xFFFF),
    }
    return words, strings


class WindowsExecutable(unittest.TestCase):
    def test_is_a_console_program_for_its_processor(self):
        file_format, fields = pe_header(EXE)
        self.assertEqual(file_format, "pei-" + MACHINE)
        self.assertEqual(described(fields["Magic"][0]), FORMAT)
        self.assertEqual(described(fields["Subsystem"][0]), "Windows CUI")

    def test_carries_no_time_stamp(self):
        # objdump prints the stamp as a date, here in UTC: the Unix epoch.
        stamp = pe_header(EXE)[1]["Time/Date"][0]
        self.assertEqual(
            calendar.timegm(time.strptime(stamp, "%a %b %d %H:%M:%S %Y")), 0)

    def test_hardening_flags(self):
        flags = pe_header(EXE)[1]["DllCharacteristics"][1]
        wanted = HARDENING + (HARDENING_64 if FORMAT == "PE32+" else [])
        for flag in wanted:
            with self.subTest(flag=flag):
                self.assertIn(flag, flags)

    def test_manifest_runs_it_as_invoker_on_windows_7_to_11(self):
        manifest = ElementTree.fromstring(resource(EXE, 24, 1))
        levels = [element.get("level") for element in
                  manifest.iter(ASM_V3 + "requestedExecutionLevel")]
        self.assertEqual(levels, ["asInvoker"])
        systems = [element.get("Id") for element in
                   manifest.iter(COMPATIBILITY + "supportedOS")]
        self.assertEqual(sorted(systems), sorted(SUPPORTED_OS))

    def test_imports_only_system_dlls(self):
        dlls = imported_dlls(EXE)
        self.assertIn("kernel32.dll", [dll.lower() for dll in dlls])
        foreign = [dll for dll in dlls if dll.lower() not in SYSTEM_DLLS]
        self.assertEqual(foreign, [], "DLLs a clean Windows may lack")

    def test_version_resource_names_the_program_and_its_version(self):
        words, strings = version_resource(EXE)
        major, minor, patch = (int(part) for part in VERSION.split("."))
        self.assertEqual(words["file"], (major, minor, patch, 0))
        self.assertEqual(words["product"], (major, minor, patch, 0))
        self.assertEqual(strings["ProductName"], "cyfry")
        self.assertEqual(strings["FileVersion"], VERSION)
        self.assertEqual(strings["ProductVersion"], VERSION)
        self.assertEqual(strings["LegalCopyright"], copyright_line())
        self.assertEqual(strings["OriginalFilename"], "cyfry.exe")
        self.assertRegex(strings["FileDescription"], r"^\S[^\n]*\S$")


def copyright_line():
    """LICENSE's copyright line, which the version resource carries."""
    with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as file:
        return next(line.rstrip("\n") for line in file
                    if line.startswith("Copyright "))


def main():
    global OBJDUMP, EXE, VERSION, MACHINE, FORMAT
    argv, (OBJDUMP, EXE, VERSION, MACHINE, FORMAT) = split_arguments(
        ["OBJDUMP", "EXE", "VERSION", "MACHINE", "FORMAT"])
    require("wrestool", "icoutils", "the checks of the Windows program's file")
    if pefile is None:
        skip("Python's pefile is not installed (Debian package "
             "python3-pefile), so the checks of the Windows program's file "
             "do not run")
    unittest_main(argv)


if __name__ == "__main__":
    main()
