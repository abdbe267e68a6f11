#!/usr/bin/env python3
"""How one workflow's files were made, an in-toto Statement v1 with a SLSA
Provenance v1 predicate, a line of JSON: the repository and commit; the
archives that made the build's ROOT, in their state (ROOT.archives); each
package of its dpkg, with the sha256 of its .deb in CACHE; each npm package
installed, by its lockfile's integrity; the FILEs, and this machine. No tool
in Debian 12 writes it. envelope: the Statements of standard input in DSSE
envelopes, signed with KEY over DSSE's pre-authentication encoding; verify:
whether gpgv takes each one's signature; root: the mmdebstrap options that
make the one root that RECORD names again; holds, debs: whether the tarball
ROOT holds exactly its packages, and their .debs have its digests.

Usage: provenance.py ROOT CACHE REPOSITORY COMMIT PRESET COMMAND FILE...
       provenance.py envelope [KEY] | verify RECORD KEYRING | root RECORD
       provenance.py holds RECORD ROOT | debs RECORD CACHE
"""

import base64
import glob
import hashlib
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import urllib.parse

# What HACKING.md's "Reproducible" says of these builds.
BUILD_TYPE = "https://cyfry.invalid/build/debian-root-workflow/v1"
BUILDER = "https://cyfry.invalid/ci/workflow-root/"
PAYLOAD_TYPE = "application/vnd.in-toto+json"
PURL = re.compile(r"pkg:deb/debian/([^@]+)@([^?]+)\?arch=([^&]+)")


def fail(message, *values):
    sys.exit("provenance.py: " + message % values)


def write(value):
    print(json.dumps(value, sort_keys=True, separators=(",", ":")))


def installed(root):
    """(name, version, arch) of each installed package of the root's dpkg."""
    with tarfile.open(root) as tar:
        status = tar.extractfile("./var/lib/dpkg/status").read().decode()
    for stanza in status.split("\n\n"):
        fields = dict(re.findall(r"^([^\s:]+): *(.*)$", stanza, re.M))
        if fields.get("Status") == "install ok installed":
            yield fields["Package"], fields["Version"], fields["Architecture"]


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.file_digest(file, "sha256").hexdigest()


def deb_digest(cache, name, version, arch):
    deb = "%s_%s_%s.deb" % (name, version.replace(":", "%3a"), arch)
    if not os.path.isfile(os.path.join(cache, deb)):
        fail("no %s in %s, to take its digest", deb, cache)
    return sha256(os.path.join(cache, deb))


def archives(root):
    with open(os.path.realpath(root) + ".archives", encoding="utf-8") as file:
        stanzas = [dict(line.split(": ", 1) for line in stanza.splitlines())
                   for stanza in file.read().split("\n\n") if stanza.strip()]
    return [{"uri": stanza["URI"], "digest": {"sha256": stanza["SHA256"]},
             "annotations": {"date": stanza["Date"]}} for stanza in stanzas]


def npm_packages(preset):
    """(name, version, sha512) of each npm package in node_modules."""
    found = set()
    for lock in glob.glob(os.path.join("build", preset, "**", "node_modules",
                                       ".package-lock.json"), recursive=True):
        with open(lock, encoding="utf-8") as file:
            for path, package in json.load(file)["packages"].items():
                algorithm, _, digest = package["integrity"].partition("-")
                if algorithm != "sha512":
                    fail("%s pins %s by %s", lock, path, algorithm)
                found.add((path.rpartition("node_modules/")[2],
                           package["version"], base64.b64decode(digest).hex()))
    return sorted(found)


def envelopes(record):
    with open(record, encoding="utf-8") as file:
        return [json.loads(line) for line in file]


def pae(body):
    return b"DSSEv1 %d %s %d %s" % (len(PAYLOAD_TYPE), PAYLOAD_TYPE.encode(),
                                    len(body), body)


def envelope(key=None):
    for line in sys.stdin:
        body = line.rstrip("\n").encode("utf-8")
        signatures = [{"keyid": key, "sig": base64.b64encode(subprocess.run(
            ["gpg", "--batch", "--local-user", key, "--detach-sign",
             "--output", "-"], input=pae(body), check=True,
            stdout=subprocess.PIPE).stdout).decode("ascii")}] if key else []
        write({"payload": base64.b64encode(body).decode("ascii"),
               "payloadType": PAYLOAD_TYPE, "signatures": signatures})


def gpgv(keyring, signature, data):
    with tempfile.NamedTemporaryFile() as file:
        file.write(base64.b64decode(signature["sig"]))
        file.flush()
        return subprocess.run(["gpgv", "--keyring", os.path.abspath(keyring),
                               file.name, "-"], input=data,
                              capture_output=True).returncode == 0


def verify(record, keyring):
    found = envelopes(record)
    if not found:
        sys.exit("verify-provenance: %s holds no envelope" % record)
    status = 0
    for number, line in enumerate(found, 1):
        body = base64.b64decode(line["payload"])
        verified = line["payloadType"] == PAYLOAD_TYPE and any(
            [gpgv(keyring, signature, pae(body))
             for signature in line["signatures"]])
        status |= not verified
        print("%s:%d: %s good signature: %s" % (
            record, number, "a" if verified else "no", " ".join(
                subject["name"] for subject in json.loads(body)["subject"])))
    sys.exit(status)


def recorded(record):
    """(name, version, arch, sha256) of each package of the one root that
    the Statements in RECORD's DSSE envelopes name."""
    roots = set()
    for line in envelopes(record):
        statement = json.loads(base64.b64decode(line["payload"]))
        roots.add(tuple(
            (dependency["uri"], dependency.get("digest", {}).get("sha256"))
            for dependency in statement["predicate"]["buildDefinition"][
                "resolvedDependencies"]
            if dependency.get("uri", "").startswith("pkg:deb/")))
    if len(roots) != 1:
        fail("%s names %d roots, not one", record, len(roots))
    packages = []
    for uri, digest in roots.pop():
        name, version, arch = PURL.match(uri).groups()
        packages.append((name, urllib.parse.unquote(version), arch, digest))
    return packages


def check_debs(record, cache):
    for *package, digest in recorded(record):
        found = deb_digest(cache, *package)
        if found != digest:
            fail("%s %s %s in %s has the sha256 %s, and %s gives %s",
                 *package, cache, found, record, digest)


def holds(record, root):
    wanted = {package[:3] for package in recorded(record)}
    found = set(installed(root))
    for package in sorted(wanted ^ found):
        if package in found:
            fail("%s holds %s %s %s, which %s does not name",
                 root, *package, record)
        fail("%s lacks %s %s %s, which %s names", root, *package, record)


def root_options(record):
    packages = recorded(record)
    native = [arch for name, _, arch, _ in packages if name == "dpkg"]
    print("--architectures=" + ",".join(native + sorted(
        {package[2] for package in packages} - set(native) - {"all"})))
    print("--include=" + ",".join(
        "%s%s=%s" % (name, "" if arch in native + ["all"] else ":" + arch,
                     version) for name, version, arch, _ in packages))


def statement(root, cache, repository, commit, preset, command, *files):
    packages = sorted(set(installed(root)))
    write({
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
                    [{"name": name, "uri":
                      "pkg:deb/debian/%s@%s?arch=%s&distro=debian-12" % (
                          name, urllib.parse.quote(version, safe=""), arch),
                      "digest": {"sha256": deb_digest(cache, name, version,
                                                      arch)}}
                     for name, version, arch in packages] +
                    [{"name": name, "uri": "pkg:npm/%s@%s" % (
                        name.replace("@", "%40"), version),
                      "digest": {"sha512": digest}}
                     for name, version, digest in npm_packages(preset)],
            },
            "runDetails": {"builder": {"id": BUILDER + os.uname().nodename}},
        },
    })


if __name__ == "__main__":
    arguments = sys.argv[1:]
    command, count = (arguments + [""])[0], len(arguments)
    if command == "envelope" and count in (1, 2):
        envelope(*arguments[1:])
    elif command == "verify" and count == 3:
        verify(*arguments[1:])
    elif command == "root" and count == 2:
        root_options(arguments[1])
    elif command == "holds" and count == 3:
        holds(*arguments[1:])
    elif command == "debs" and count == 3:
        check_debs(*arguments[1:])
    elif count >= 7:
        statement(*arguments)
    else:
        sys.exit(__doc__.split("\n\n")[1])
