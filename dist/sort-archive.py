#!/usr/bin/env python3
"""Rewrites a tarball (.tar.gz) or zip in place, its entries sorted by name,
owned by root and timed in UTC.

Usage: SOURCE_DATE_EPOCH=SECONDS sort-archive.py ARCHIVE

cpack writes the entries in the order the file system lists the staging
folder, and that order differs from one file system to the next (ext4
keeps its own hash order, tmpfs the reverse order of creation). It also
writes whoever packs as the tarball entries' owner, and a zip entry's time
in the packer's local time zone, which is all that zip's own time field
holds, and the packer in the zip's Unix owner field; CMake before 4.3 has
no setting for any of it. Each entry keeps its name, mode and contents;
the entries belong to root (uid and gid 0), and zip entries carry the
time SOURCE_DATE_EPOCH in UTC, which is also the time cpack gave them. The gzip stream carries no name or time of its own.
"""

import gzip
import io
import os
import struct
import sys
import tarfile
import time
import zipfile


def sort_tarball(path):
    with tarfile.open(path, "r:gz") as archive:
        entries = [(info, archive.extractfile(info).read()
                    if info.isfile() else None)
                   for info in archive.getmembers()]
    entries.sort(key=lambda entry: entry[0].name)
    for info, _ in entries:
        info.uid = info.gid = 0
        info.uname = info.gname = "root"
    tar = io.BytesIO()
    with tarfile.open(fileobj=tar, mode="w",
                      format=tarfile.GNU_FORMAT) as archive:
        for info, data in entries:
            archive.addfile(info, None if data is None else io.BytesIO(data))
    with open(path, "wb") as out, gzip.GzipFile(
            filename="", mode="wb", compresslevel=9, fileobj=out,
            mtime=0) as packed:
        packed.write(tar.getvalue())


def owned_by_root(extra):
    """A zip entry's extra fields with the Unix owner field (0x7875) naming
    uid and gid 0."""
    fields, i = [], 0
    while i + 4 <= len(extra):
        kind, size = struct.unpack_from("<HH", extra, i)
        data = extra[i + 4:i + 4 + size]
        if kind == 0x7875:
            data = b"\x01\x04\0\0\0\0\x04\0\0\0\0"
        fields.append(struct.pack("<HH", kind, len(data)) + data)
        i += 4 + size
    return b"".join(fields)


def sort_zip(path):
    stamp = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
    with zipfile.ZipFile(path) as archive:
        entries = [(info, archive.read(info)) for info in archive.infolist()]
    entries.sort(key=lambda entry: entry[0].filename)
    for info, _ in entries:
        info.date_time = stamp
        info.extra = owned_by_root(info.extra)
    with zipfile.ZipFile(path, "w") as archive:
        for info, data in entries:
            archive.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED,
                             compresslevel=9)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[3])
    path = sys.argv[1]
    if path.endswith(".tar.gz"):
        sort_tarball(path)
    elif path.endswith(".zip"):
        sort_zip(path)
    else:
        sys.exit("not a tarball or zip: %s" % path)


if __name__ == "__main__":
    main()
