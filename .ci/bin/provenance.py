#!/usr/bin/env python3
"""How one workflow's files were made: an in-toto Statement v1 with a SLSA
Provenance v1 predicate, one line of JSON on standard output; and the root
that a release's statements name, to be made again.

Usage: provenance.py ROOT COMMIT PRESET COMMAND FILE...
       provenance.py root RECORD
       provenance.py holds RECORD ROOT

ROOT is the tarball of the Debian root that the build ran in; every
package that its dpkg holds is a resolved dependency, a pkg:deb purl with
its version and architecture, and so is the commit. The subjects are the
FILEs, by name, with their sha256. Nothing of the builder goes in (no
time, path or host), so that every build of the same commit in a root of
the same packages writes the same bytes. No tool in Debian 12 writes
SLSA provenance, hence this script.

root: RECORD is a release's cyfry-VERSION.intoto.jsonl; the mmdebstrap
options that make the one root its statements name, a line each: its
architectures, dpkg's first, and every package at its version. It fails
if the statements name more than one root.

holds: whether the tarball ROOT holds exactly the packages of the root
that RECORD names, each at its version and architecture: its status is 0
if so, 1 naming the first difference if not.
"""

import hashlib
import json
import os
import re
import sys
import tarfile
import urllib.parse

# What HACKING.md's "Reproducible" says of these builds.
BUILD_TYPE = "https://cyfry.invalid/build/debian-root-workflow/v1"
BUILDER = "https://cyfry.invalid/ci/workflow-root"


def installed(root):
    """Each installed package of the root's dpkg: name, version, arch."""
    with tarfile.open(root) as tar:
        status = tar.extractfile("./var/lib/dpkg/status").read()
    for stanza in status.decode("utf-8").split("\n\n"):
        fields = {}
        for line in stanza.splitlines():
            if line[:1] not in ("", " ", "\t") and ":" in line:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        if fields.get("Status") == "install ok installed":
            yield fields["Package"], fields["Version"], fields["Architecture"]


def purl(name, version, architecture):
    return "pkg:deb/debian/%s@%s?arch=%s&distro=debian-12" % (
        name, urllib.parse.quote(version, safe=""), architecture)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def recorded(record):
    """(name, version, arch) of each package of the one root of RECORD."""
    with open(record, encoding="utf-8") as file:
        roots = {tuple(dependency["uri"]
                       for dependency in json.loads(line)["predicate"][
                           "buildDefinition"]["resolvedDependencies"]
                       if dependency.get("uri", "").startswith("pkg:deb/"))
                 for line in file}
    if len(roots) != 1:
        sys.exit("provenance.py: %s names %d roots, not one"
                 % (record, len(roots)))
    packages = []
    for uri in roots.pop():
        name, version, arch = re.match(
            r"pkg:deb/debian/([^@]+)@([^?]+)\?arch=([^&]+)", uri).groups()
        packages.append((name, urllib.parse.unquote(version), arch))
    return packages


def holds(record, root):
    wanted, found = set(recorded(record)), set(installed(root))
    differences = sorted(wanted ^ found)
    if differences:
        package = differences[0]
        sys.exit("provenance.py: %s %s %s %s (%s), which %s %s" % (
            root, "holds" if package in found else "lacks", *package,
            record, "does not name" if package in found else "names"))


def root_options(record):
    packages = recorded(record)
    native = [arch for name, _, arch in packages if name == "dpkg"]
    architectures = native + sorted({arch for _, _, arch in packages}
                                    - set(native) - {"all"})
    print("--architectures=" + ",".join(architectures))
    print("--include=" + ",".join(
        "%s%s=%s" % (name, "" if arch in native + ["all"] else ":" + arch,
                     version)
        for name, version, arch in packages))


def main(arguments):
    if len(arguments) == 2 and arguments[0] == "root":
        root_options(arguments[1])
        return
    if len(arguments) == 3 and arguments[0] == "holds":
        holds(arguments[1], arguments[2])
        return
    if len(arguments) < 5:
        sys.exit(__doc__.strip().splitlines()[3])
    root, commit, preset, command, files = (arguments[0], arguments[1],
                                            arguments[2], arguments[3],
                                            arguments[4:])
    packages = sorted(set(installed(root)))
    statement = {
        "_type": "https://in-toto.io/Statement/v1",
        "subject": [{"name": os.path.basename(path),
                     "digest": {"sha256": sha256(path)}}
                    for path in sorted(files, key=os.path.basename)],
        "predicateType": "https://slsa.dev/provenance/v1",
        "predicate": {
            "buildDefinition": {
                "buildType": BUILD_TYPE,
                "externalParameters": {"commit": commit, "preset": preset,
                                       "command": command},
                "resolvedDependencies":
                    [{"name": "cyfry", "digest": {"gitCommit": commit}}] +
                    [{"name": name, "uri": purl(name, version, arch)}
                     for name, version, arch in packages],
            },
            "runDetails": {"builder": {"id": BUILDER}},
        },
    }
    sys.stdout.write(json.dumps(statement, sort_keys=True,
                                separators=(",", ":")) + "\n")


if __name__ == "__main__":
    main(sys.argv[1:])
