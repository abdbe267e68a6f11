#!/usr/bin/env python3
"""Checks that cyfry.exe is a single file a clean Windows can start.

Usage: test_windows_exe.py [unittest arguments] -- OBJDUMP EXE
"""

import re
import struct
import subprocess
import sys
import unittest

OBJDUMP = EXE = None

# DLLs that every Windows installation has.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}

IMAGE_FILE_MACHINE_I386 = 0x014C
PE32_MAGIC = 0x010B
IMAGE_SUBSYSTEM_WINDOWS_CUI = 3


def pe_header(path):
    """Machine, optional-header magic and subsystem of a PE file."""
    with open(path, "rb") as exe:
        data = exe.read(4096)
    if data[:2] != b"MZ":
        raise ValueError("no MZ header")
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe_offset:pe_offset + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    (machine,) = struct.unpack_from("<H", data, pe_offset + 4)
    optional = pe_offset + 24
    (magic,) = struct.unpack_from("<H", data, optional)
    (subsystem,) = struct.unpack_from("<H", data, optional + 68)
    return machine, magic, subsystem


def imported_dlls(path):
    listing = subprocess.run([OBJDUMP, "-p", path], capture_output=True,
                             text=True, check=True).stdout
    return re.findall(r"^\s*DLL Name:\s*(\S+)", listing, re.MULTILINE)


class WindowsExecutable(unittest.TestCase):
    def test_is_a_32_bit_console_program_for_intel_80386(self):
        machine, magic, subsystem = pe_header(EXE)
        self.assertEqual(machine, IMAGE_FILE_MACHINE_I386)
        self.assertEqual(magic, PE32_MAGIC)
        self.assertEqual(subsystem, IMAGE_SUBSYSTEM_WINDOWS_CUI)

    def test_imports_only_system_dlls(self):
        dlls = imported_dlls(EXE)
        self.assertIn("kernel32.dll", [dll.lower() for dll in dlls])
        foreign = [dll for dll in dlls if dll.lower() not in SYSTEM_DLLS]
        self.assertEqual(foreign, [], "DLLs a clean Windows may lack")


def main():
    global OBJDUMP, EXE
    if "--" not in sys.argv or len(sys.argv) - sys.argv.index("--") != 3:
        sys.exit("usage: test_windows_exe.py [unittest arguments] "
                 "-- OBJDUMP EXE")
    split = sys.argv.index("--")
    OBJDUMP, EXE = sys.argv[split + 1:]
    unittest.main(argv=sys.argv[:split], verbosity=2)


if __name__ == "__main__":
    main()
