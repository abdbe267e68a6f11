#!/usr/bin/env python3
"""Writes the release's bill of materials, in CycloneDX 1.5 JSON.

Usage: sbom.py FOLDER VERSION OUTPUT

Every file of the release FOLDER is a component, with its SHA-256, holding
cyfry and what the file's own CycloneDX document lists (notices.py): a
tarball's or zip's cyfry.cdx.json, with the program's SHA-256 as shipped,
or the page's script element of that type; the tools of a link are that
file's formula. glibc's source packages carry glibc. SHA256SUMS, its
signature and the .changes and .buildinfo files describe a build and are
left out. No time, no path, and a serial number made from the contents:
the same files give the same bytes. No tool in Debian nests each file's
document under that file, so this writer is ours.
"""

import hashlib
import json
import os
import re
import sys
import tarfile
import uuid
import zipfile
from urllib.parse import quote


def sha256(data):
    return [{"alg": "SHA-256", "content": hashlib.sha256(data).hexdigest()}]


def cyfry(version, ref):
    return {"type": "application", "bom-ref": ref, "name": "cyfry",
            "version": version, "licenses": [{"license": {"id": "MIT"}}],
            "purl": "pkg:generic/cyfry@%s" % quote(version, safe="")}


def document(name, path, version):
    """The CycloneDX document that the file `name` carries, or None; and
    the program that it describes, where the file holds it."""
    if name.endswith(".html"):
        with open(path, encoding="utf-8") as file:
            return json.loads(re.search(
                r'<script type="application/vnd\.cyclonedx\+json">(.*?)'
                r'</script>', file.read(), re.S).group(1)), None
    if not name.endswith((".tar.gz", ".zip")) or name == "cyfry-%s.tar.gz" % (
            version):
        return None, None
    if name.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            files = {info.filename: archive.read(info)
                     for info in archive.infolist() if not info.is_dir()}
    else:
        with tarfile.open(path) as archive:
            files = {member.name: archive.extractfile(member).read()
                     for member in archive.getmembers() if member.isfile()}
    documents = [data for member, data in files.items()
                 if member.endswith("/cyfry.cdx.json")]
    programs = [data for member, data in files.items()
                if re.search(r"/(bin/cyfry(\.wasm)?|cyfry\.exe)$", member)]
    if len(documents) != 1 or len(programs) != 1:
        sys.exit("sbom.py: %s holds %d documents and %d programs, not one "
                 "of each" % (name, len(documents), len(programs)))
    return json.loads(documents[0]), programs[0]


def carried(name, path, version):
    """The components that the file `name` carries, and its formulas."""
    glibc = re.match(r"glibc_(.+?)(\.orig\.tar\.\w+|\.debian\.tar\.\w+"
                     r"|\.dsc)$", name)
    if glibc:
        # Debian's source package of a glibc that a program links with.
        return [{"type": "library", "bom-ref": name + "/glibc",
                 "name": "glibc", "version": glibc.group(1),
                 "licenses": [{"expression": "LGPL-2.1-or-later"}],
                 "purl": "pkg:deb/debian/glibc@%s?arch=source" % quote(
                     glibc.group(1), safe="")}], []
    bom, program = document(name, path, version)
    if bom is None:
        return ([cyfry(version, name + "/cyfry")] if name.endswith(
            (".deb", ".tar.gz", ".tar.xz", ".dsc")) else []), []
    inside = dict(bom["metadata"]["component"])
    if inside != cyfry(version, inside["bom-ref"]):
        sys.exit("sbom.py: %s is not of cyfry %s" % (name, version))
    if not bom["components"]:
        sys.exit("sbom.py: the document in %s lists no library" % name)
    if program is not None:
        inside["hashes"] = sha256(program)
    components = [inside] + bom["components"]
    formulas = bom.get("formulation", [])
    for item in components + formulas:
        item["bom-ref"] = "%s/%s" % (name, item["bom-ref"])
    return components, formulas


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.split("\n\n")[1])
    folder, version, output = sys.argv[1:]
    bom = {"bomFormat": "CycloneDX", "specVersion": "1.5", "version": 1,
           "metadata": {"component": cyfry(version, "cyfry")},
           "components": [], "formulation": []}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if (not os.path.isfile(path) or name.startswith("SHA256SUMS")
                or name.endswith((".changes", ".buildinfo", ".cdx.json"))):
            continue
        with open(path, "rb") as file:
            component = {"type": "file", "bom-ref": name, "name": name,
                         "hashes": sha256(file.read())}
        inside, formulas = carried(name, path, version)
        if inside:
            component["components"] = inside
        bom["components"].append(component)
        bom["formulation"] += formulas
    if not bom["formulation"]:
        del bom["formulation"]
    text = json.dumps(bom, indent=1, ensure_ascii=False)
    bom["serialNumber"] = "urn:uuid:%s" % uuid.uuid5(
        uuid.NAMESPACE_URL, hashlib.sha256(text.encode()).hexdigest())
    with open(output, "w", encoding="utf-8", newline="\n") as file:
        file.write(json.dumps(bom, indent=1, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
