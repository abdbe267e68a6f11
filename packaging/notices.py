#!/usr/bin/env python3
"""What a program carries of other people's code, from its link map.

Usage: notices.py [--tools PATH:...] [--relink FILE [--toolchain FILE]]
                  [--windows] MAP LICENCES VERSION BOM OUTPUT

BOM: a CycloneDX document of every Debian package whose files the link
took, with its version, licence (LICENCES), sources, files and the tools
of the link, laid out as CMake's string(JSON) writes JSON, so that the
bytes stay those of earlier releases. OUTPUT: their notices, the list,
copyright files and licence texts, with RELINK (@glibc_version@ is
glibc's; TOOLCHAIN, a cross build's), for Windows in CRLF after a
byte-order mark, for Notepad. A file of no package, a source of unknown
licence or two glibcs stop the build. No tool writes either from a link.
"""

import argparse
import json
import os
import re
import subprocess
import sys
from urllib.parse import quote

from sbom import cyfry


def fail(message):
    sys.exit("notices.py: " + message)


def read(path):
    with open(path, encoding="utf-8", errors="surrogateescape",
              newline="") as file:
        return file.read()


def dpkg(*arguments):
    return subprocess.run(("dpkg-query",) + arguments, capture_output=True,
                          text=True)


def fields(package, *names):
    """The package's fields, padded with empty ones."""
    result = dpkg("-W", "-f=" + "\t".join("${%s}" % name for name in names),
                  package)
    if result.returncode:
        fail("dpkg-query -W %s: %s" % (package, result.stderr))
    return result.stdout.rstrip().split("\t") + [""] * len(names)


def owner(path, message):
    """The package (:ARCH where dpkg says) that holds the file, or else its
    real path (a link may name /lib for /usr/lib)."""
    for candidate in path, os.path.realpath(path):
        match = re.match(r"([^:, ]+(:[a-z0-9-]+)?): ",
                         dpkg("-S", candidate).stdout)
        if match:
            return match.group(1)
    fail(message)


def deb(kind, name, version, architecture):
    return {"type": kind, "name": name, "version": version,
            "purl": "pkg:deb/debian/%s@%s?arch=%s" % (
                name, quote(version, safe=""), architecture)}


def main():
    parser = argparse.ArgumentParser()
    for name in "map", "licences", "version", "bom", "output":
        parser.add_argument(name)
    for name in "--tools", "--relink", "--toolchain":
        parser.add_argument(name, default="")
    parser.add_argument("--windows", action="store_true")
    arguments = parser.parse_args()
    version = arguments.version
    # Source package -> SPDX expression, and expression -> its texts.
    licences, texts_of = {}, {}
    for line in read(arguments.licences).split("\n"):
        parts = line.split("\t")
        if not line or line.startswith("#"):
            continue
        if len(parts) != 3 or not all(parts):
            fail("%s: not three fields parted by tabs: %s"
                 % (arguments.licences, line))
        licences[parts[0]] = parts[1]
        if texts_of.setdefault(parts[1], parts[2]) != parts[2]:
            fail("%s: %s with two sets of texts" % (arguments.licences,
                                                    parts[1]))

    # What the link took: ARCHIVE(MEMBER), or an object file. An archive
    # alone was opened and gave nothing (or is a linker script); the
    # build's own objects are named relative to the build folder.
    linked = {}
    for path in sorted({os.path.normpath(name.rstrip("(")) for name, _ in
                        re.findall(r"[ \t\r\n(](/[^ \t\r\n():]+\.(a|o|obj)"
                                   r"\(?)", "\n" + read(arguments.map))
                        if not name.endswith(".a")}):
        linked.setdefault(owner(path, (
            "the link took %s, which no Debian package holds, so its "
            "licence is not known" % path)), []).append(path)
    if not linked:
        fail("%s names no library or object file" % arguments.map)

    components, listed, texts, shown, wanted, glibcs = [], "", "", {}, [], []
    for package, paths in sorted(linked.items()):
        # A cross toolchain's library is built from the source of other
        # source packages too, which Built-Using names.
        number, architecture, source, source_version, used = fields(
            package, "Version", "Architecture", "source:Package",
            "source:Version", "Built-Using")[:5]
        pairs = re.findall(r"([a-z0-9.+-]+) \(= ([^)]+)\)", "%s (= %s), %s"
                           % (source, source_version, used))
        glibcs += [of for name, of in pairs
                   if name == "glibc" and of not in glibcs]
        # gcc-N in the table stands for gcc-12, gcc-14 and the like.
        licence = licences.get(re.sub(r"-[0-9]+(-|$)", r"-N\1", source))
        if licence is None:
            fail("the link took files of %s, from the Debian source package "
                 "%s, whose licence %s does not give: add it there, read "
                 "from the package's copyright file"
                 % (package, source, arguments.licences))
        name = package.split(":")[0]
        components.append(dict(deb("library", name, number, architecture), **{
            "bom-ref": name, "licenses": [{"expression": licence}],
            "pedigree": {"ancestors": [deb("library", source, of, "source")
                                       for source, of in pairs]},
            "evidence": {"occurrences": [{"location": path}
                                         for path in paths]}}))
        listed += ("%s %s\n  Licence: %s\n  Built from Debian's source "
                   "packages: %s\n  Linked from it: %s\n" % (
                       name, number, licence,
                       ", ".join("%s %s" % pair for pair in pairs),
                       ", ".join(sorted({os.path.basename(path)
                                         for path in paths}))))
        copyright = "/usr/share/doc/%s/copyright" % name
        if not os.path.exists(copyright):
            fail("%s is missing; the notices of %s are made from it"
                 % (copyright, name))
        # Packages of one source often share their copyright file.
        real = os.path.realpath(copyright)
        texts += "\n\n==== %s %s: %s" % (name, number, copyright) + (
            ", the same as %s's above\n" % shown[real] if real in shown
            else "\n\n" + read(copyright))
        shown.setdefault(real, name)
        wanted += texts_of[licence].split()
    # Two glibcs: a cross toolchain's folders won over the multiarch ones
    # for some files alone.
    if len(glibcs) > 1:
        fail("the link took files of more than one glibc: "
             + ", ".join(glibcs))
    tools = [deb("application", package.split(":")[0], *fields(
        package, "Version", "Architecture")[:2]) for package in (
            owner(tool, "no Debian package holds " + tool)
            for tool in arguments.tools.split(":") if tool)]

    for licence in sorted(set(wanted) - {"-"}):
        path = "/usr/share/common-licenses/" + licence
        texts += "\n\n==== The licence %s: %s\n\n%s" % (
            licence, path, read(path))
    notices = """Third-party notices of cyfry %s

cyfry is under the MIT licence (LICENSE). Linked into it is the code of
the libraries below, each from the Debian package named, in the version
given. After the list come each package's copyright file, as Debian ships
it, and the full text of the licences that they refer to.

%s""" % (version, listed)
    if arguments.relink:
        if not glibcs:
            fail("cyfry is to say how to relink it with glibc, but its link "
                 "took no glibc")
        values = {"PROJECT_VERSION": version, "glibc_version": glibcs[0],
                  "toolchain": arguments.toolchain and " \\\n      "
                  "--toolchain cyfry-%s/%s" % (version, arguments.toolchain)}
        notices += "\n%s\nThe tools that made this link, from Debian's " \
            "packages:\n  %s\n" % (re.sub(r"@(\w+)@", lambda match: values[
                match.group(1)], read(arguments.relink)), "\n  ".join(
                    "%(name)s %(version)s" % tool for tool in tools))
    notices += texts
    if arguments.windows:
        notices = "\ufeff" + notices.replace("\n", "\r\n")

    bom = {"bomFormat": "CycloneDX", "specVersion": "1.5", "version": 1,
           "components": components,
           "metadata": {"component": cyfry(version, "cyfry")}}
    if tools:
        bom["formulation"] = [{"bom-ref": "link", "components": tools}]
    # Written once every check has passed, laid out as CMake's writer does:
    # keys sorted, and an array or object on its own line after its key.
    bom = re.sub(r'(?m)^( *)(".*" : )([\[{])$', r"\1\2\n\1\3", json.dumps(
        bom, indent=2, sort_keys=True, separators=(",", " : "))) + "\n"
    for path, data in (arguments.bom, bom), (arguments.output, notices):
        with open(path + ".new", "w", encoding="utf-8", newline="",
                  errors="surrogateescape") as file:
            file.write(data)
        os.replace(path + ".new", path)


if __name__ == "__main__":
    main()
