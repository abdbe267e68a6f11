#!/usr/bin/env python3
"""How one workflow's files were made: an in-toto Statement v1 with a SLSA
Provenance v1 predicate, one line of JSON on standard output; the same
wrapped in DSSE envelopes, signed; and the root that a release's
statements name, to be made again.

Usage: provenance.py ROOT CACHE REPOSITORY COMMIT PRESET COMMAND FILE...
       provenance.py envelope [KEY]
       provenance.py root RECORD
       provenance.py holds RECORD ROOT
       provenance.py debs RECORD CACHE

The dependencies: the repository and commit; the archives that made
ROOT, the build's root, in their state (ROOT.archives); every package of
its dpkg, with the sha256 of its .deb in CACHE, where apt fetched them;
and every npm package installed, by its lockfile's integrity. The
subjects are the FILEs; the builder is this machine. No tool in Debian 12
writes SLSA provenance, hence this script.

envelope: each Statement of standard input as a DSSE envelope, signed by
gpg with KEY over DSSE's pre-authentication encoding, or unsigned.
root: the mmdebstrap options that make again the one root that a
release's RECORD names. holds: whether the tarball ROOT holds exactly its
packages; debs: whether their .debs in CACHE have the digests it gives.
"""

import base64
import glob
import hashlib
import json
import os
import platform
import re
import subprocess
import sys
import tarfile
import urllib.parse

# What HACKING.md's "Reproducible" says of these builds.
BUILD_TYPE = "https://cyfry.invalid/build/debian-root-workflow/v1"
BUILDER = "https://cyfry.invalid/ci/workflow-root/"
PAYLOAD_TYPE = "application/vnd.in-toto+json"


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


def debs(cache, packages):
    """The sha256 of each package's .deb in the folder `cache`."""
    found = {}
    for name, version, arch in packages:
        path = os.path.join(cache, "%s_%s_%s.deb" % (
            name, version.replace(":", "%3a"), arch))
        if not os.path.isfile(path):
            sys.exit("provenance.py: no %s in %s, to take its digest"
                     % (os.path.basename(path), cache))
        found[name, version, arch] = sha256(path)
    return found


def archives(root):
    """The archives that made the root, in the state they were in: each
    one's InRelease, by its address, date and sha256 (ROOT.archives)."""
    with open(os.path.realpath(root) + ".archives", encoding="utf-8") as file:
        stanzas = [dict(line.split(": ", 1) for line in stanza.splitlines())
                   for stanza in file.read().split("\n\n") if stanza.strip()]
    return [{"uri": stanza["URI"], "digest": {"sha256": stanza["SHA256"]},
             "annotations": {"date": stanza["Date"]}} for stanza in stanzas]


def npm_packages(preset):
    """(name, version, sha512) of each npm package that the build of
    `preset` installed, as npm's record of node_modules names it."""
    found = set()
    for lock in glob.glob(os.path.join("build", preset, "**", "node_modules",
                                       ".package-lock.json"),
                          recursive=True):
        with open(lock, encoding="utf-8") as file:
            for path, package in json.load(file)["packages"].items():
                algorithm, _, digest = package["integrity"].partition("-")
                if algorithm != "sha512":
                    sys.exit("provenance.py: %s pins %s by %s" % (
                        lock, path, algorithm))
                found.add((path.rpartition("node_modules/")[2],
                           package["version"],
                           base64.b64decode(digest).hex()))
    return sorted(found)


def statements(lines):
    """The Statements of a record: its lines, bare or in DSSE envelopes."""
    for line in lines:
        found = json.loads(line)
        yield (json.loads(base64.b64decode(found["payload"]))
               if "payload" in found else found)


def pae(body):
    """DSSE's pre-authentication encoding of an in-toto payload."""
    return b"DSSEv1 %d %s %d %s" % (len(PAYLOAD_TYPE), PAYLOAD_TYPE.encode(),
                                    len(body), body)


def envelope(key):
    for line in sys.stdin:
        body = line.rstrip("\n").encode("utf-8")
        signatures = []
        if key:
            signature = subprocess.run(
                ["gpg", "--batch", "--local-user", key, "--detach-sign",
                 "--output", "-"], input=pae(body), check=True,
                stdout=subprocess.PIPE).stdout
            signatures.append({"keyid": key, "sig": base64.b64encode(
                signature).decode("ascii")})
        sys.stdout.write(json.dumps({
            "payload": base64.b64encode(body).decode("ascii"),
            "payloadType": PAYLOAD_TYPE, "signatures": signatures},
            sort_keys=True, separators=(",", ":")) + "\n")


def recorded(record, digests=False):
    """(name, version, arch) of each package of the one root of RECORD,
    with its .deb's sha256 after them if `digests`."""
    with open(record, encoding="utf-8") as file:
        roots = {tuple((dependency["uri"], dependency.get("digest", {}).get(
                     "sha256")) for dependency in statement["predicate"][
                           "buildDefinition"]["resolvedDependencies"]
                       if dependency.get("uri", "").startswith("pkg:deb/"))
                 for statement in statements(file)}
    if len(roots) != 1:
        sys.exit("provenance.py: %s names %d roots, not one"
                 % (record, len(roots)))
    packages = []
    for uri, digest in roots.pop():
        name, version, arch = re.match(
            r"pkg:deb/debian/([^@]+)@([^?]+)\?arch=([^&]+)", uri).groups()
        packages.append((name, urllib.parse.unquote(version), arch)
                        + ((digest,) if digests else ()))
    return packages


def check_debs(record, cache):
    packages = recorded(record, digests=True)
    found = debs(cache, [package[:3] for package in packages])
    for name, version, arch, digest in packages:
        if found[name, version, arch] != digest:
            sys.exit("provenance.py: %s %s %s in %s has the sha256 %s, and "
                     "%s gives %s" % (name, version, arch, cache,
                                      found[name, version, arch], record,
                                      digest))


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
    if len(arguments) == 3 and arguments[0] == "debs":
        check_debs(arguments[1], arguments[2])
        return
    if arguments[:1] == ["envelope"] and len(arguments) <= 2:
        envelope(arguments[1] if len(arguments) == 2 else None)
        return
    if len(arguments) < 7:
        sys.exit(__doc__.strip().split("\n\n")[1])
    root, cache, repository, commit, preset, command = arguments[:6]
    files = arguments[6:]
    packages = sorted(set(installed(root)))
    digests = debs(cache, packages)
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
                    [{"name": "cyfry", "uri": "git+" + repository,
                      "digest": {"gitCommit": commit}}] + archives(root) +
                    [{"name": name, "uri": purl(name, version, arch),
                      "digest": {"sha256": digests[name, version, arch]}}
                     for name, version, arch in packages] +
                    [{"name": name, "uri": "pkg:npm/%s@%s" % (
                        name.replace("@", "%40"), version),
                      "digest": {"sha512": digest}}
                     for name, version, digest in npm_packages(preset)],
            },
            "runDetails": {"builder": {"id": BUILDER + platform.node()}},
        },
    }
    sys.stdout.write(json.dumps(statement, sort_keys=True,
                                separators=(",", ":")) + "\n")


if __name__ == "__main__":
    main(sys.argv[1:])
