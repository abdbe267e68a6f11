#!/usr/bin/env python3
"""Checks that cyfry.exe is a single file a clean Windows can start, and
that it tells Windows its name and version.

Usage: test_windows_exe.py [unittest arguments] -- OBJDUMP EXE VERSION
       MACHINE FORMAT

VERSION is the version the build was made for, such as 1.0.0. MACHINE is
the processor the exe is for, i386 or x86-64, and FORMAT its PE format,
PE32 or PE32+. Reading the version resource needs wrestool (Debian's
icoutils).
"""

import re
import struct
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree

from cli import split_arguments

OBJDUMP = EXE = VERSION = MACHINE = FORMAT = None

# DLLs that every Windows installation has.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}

MACHINES = {"i386": 0x014C, "x86-64": 0x8664}
OPTIONAL_HEADER_MAGIC = {"PE32": 0x010B, "PE32+": 0x020B}
IMAGE_SUBSYSTEM_WINDOWS_CUI = 3
DLL_CHARACTERISTICS = {
    "HIGH_ENTROPY_VA": 0x0020,  # 64-bit address space layout randomisation
    "DYNAMIC_BASE": 0x0040,
    "NX_COMPAT": 0x0100,
    "TERMINAL_SERVER_AWARE": 0x8000,
}

# What the manifest names, by the identifiers Windows knows them by.
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"


def pe_header(path):
    """Machine, time stamp, optional-header magic, subsystem and
    DllCharacteristics of a PE file."""
    with open(path, "rb") as exe:
        data = exe.read(4096)
    if data[:2] != b"MZ":
        raise ValueError("no MZ header")
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe_offset:pe_offset + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    (machine,) = struct.unpack_from("<H", data, pe_offset + 4)
    (stamp,) = struct.unpack_from("<I", data, pe_offset + 8)
    optional = pe_offset + 24
    (magic,) = struct.unpack_from("<H", data, optional)
    subsystem, characteristics = struct.unpack_from("<HH", data,
                                                    optional + 68)
    return machine, stamp, magic, subsystem, characteristics


def resource(path, kind, name):
    return subprocess.run(["wrestool", "-x", "--raw", "--type=%d" % kind,
                           "--name=%d" % name, path],
                          capture_output=True, check=True).stdout


def imported_dlls(path):
    listing = subprocess.run([OBJDUMP, "-p", path], capture_output=True,
                             text=True, check=True).stdout
    return re.findall(r"^\s*DLL Name:\s*(\S+)", listing, re.MULTILINE)


def align4(offset):
    return (offset + 3) & ~3


def version_node(data, offset=0):
    """One node of a VS_VERSIONINFO tree: (key, value, children), and where
    it ends. Text values come as str, binary ones as bytes."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    value_start = align4(key_end + 2)
    if is_text:
        raw = data[value_start:value_start + 2 * value_length]
        value = raw.decode("utf-16-le").split("\0")[0]
        value_end = value_start + 2 * value_length
    else:
        value = data[value_start:value_start + value_length]
        value_end = value_start + value_length
    children = []
    child = align4(value_end)
    while child < end:
        node, child_end = version_node(data, child)
        children.append(node)
        child = align4(child_end)
    return (key, value, children), end


def version_resource(path):
    """The fixed version words and the strings of the exe's version
    resource."""
    (key, fixed, children), _ = version_node(resource(path, 16, 1))
    if key != "VS_VERSION_INFO":
        raise ValueError("no VS_VERSION_INFO at the root: %r" % key)
    strings = {}
    for block, _, tables in children:
        if block == "StringFileInfo":
            for _, _, entries in tables:
                strings.update((name, text) for name, text, _ in entries)
    signature, _, file_ms, file_ls, product_ms, product_ls = \
        struct.unpack_from("<6I", fixed)
    if signature != 0xFEEF04BD:
        raise ValueError("no VS_FIXEDFILEINFO signature")
    words = {
        "file": (file_ms >> 16, file_ms & 0xFFFF,
                 file_ls >> 16, file_ls & 0xFFFF),
        "product": (product_ms >> 16, product_ms & 0xFFFF,
                    product_ls >> 16, product_ls & 0xFFFF),
    }
    return words, strings


class WindowsExecutable(unittest.TestCase):
    def test_is_a_console_program_for_its_processor(self):
        machine, _, magic, subsystem, _ = pe_header(EXE)
        self.assertEqual(machine, MACHINES[MACHINE])
        self.assertEqual(magic, OPTIONAL_HEADER_MAGIC[FORMAT])
        self.assertEqual(subsystem, IMAGE_SUBSYSTEM_WINDOWS_CUI)

    def test_carries_no_time_stamp(self):
        self.assertEqual(pe_header(EXE)[1], 0)

    def test_hardening_flags(self):
        characteristics = pe_header(EXE)[4]
        wanted = ["DYNAMIC_BASE", "NX_COMPAT", "TERMINAL_SERVER_AWARE"]
        if FORMAT == "PE32+":
            wanted.append("HIGH_ENTROPY_VA")
        for flag in wanted:
            with self.subTest(flag=flag):
                self.assertTrue(characteristics & DLL_CHARACTERISTICS[flag])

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
        self.assertEqual(strings["LegalCopyright"],
                         "Copyright (c) 2026 the cyfry developers")
        self.assertEqual(strings["OriginalFilename"], "cyfry.exe")
        self.assertRegex(strings["FileDescription"], r"^\S[^\n]*\S$")


def main():
    global OBJDUMP, EXE, VERSION, MACHINE, FORMAT
    argv, (OBJDUMP, EXE, VERSION, MACHINE, FORMAT) = split_arguments(
        ["OBJDUMP", "EXE", "VERSION", "MACHINE", "FORMAT"])
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
