#!/usr/bin/env python3
"""Rewrites a tarball (.tar.gz) or zip in place, its entries sorted by name.

Usage: sort-archive.py ARCHIVE

cpack writes the entries in the order the file system lists the staging
folder, and that order differs from one file system to the next (ext4
keeps its own hash order, tmpfs the reverse order of creation). Each entry
keeps its name, mode, owner, time and contents; the gzip stream carries no
name or time of its own.
"""

import gzip
import io
import sys
import tarfile
import zipfile


def sort_tarball(path):
    with tarfile.open(path, "r:gz") as archive:
        entries = [(info, archive.extractfile(info).read()
                    if info.isfile() else None)
                   for info in archive.getmembers()]
    entries.sort(key=lambda entry: entry[0].name)
    tar = io.BytesIO()
    with tarfile.open(fileobj=tar, mode="w",
                      format=tarfile.GNU_FORMAT) as archive:
        for info, data in entries:
            archive.addfile(info, None if data is None else io.BytesIO(data))
    with open(path, "wb") as out, gzip.GzipFile(
            filename="", mode="wb", compresslevel=9, fileobj=out,
            mtime=0) as packed:
        packed.write(tar.getvalue())


def sort_zip(path):
    with zipfile.ZipFile(path) as archive:
        entries = [(info, archive.read(info)) for info in archive.infolist()]
    entries.sort(key=lambda entry: entry[0].filename)
    with zipfile.ZipFile(path, "w") as archive:
        for info, data in entries:
            archive.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED,
                             compresslevel=9)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[2])
    path = sys.argv[1]
    if path.endswith(".tar.gz"):
        sort_tarball(path)
    elif path.endswith(".zip"):
        sort_zip(path)
    else:
        sys.exit("not a tarball or zip: %s" % path)


if __name__ == "__main__":
    main()
