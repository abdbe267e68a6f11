#!/usr/bin/env python3
"""Writes the release's bill of materials, in CycloneDX 1.5 JSON.

Usage: sbom.py FOLDER VERSION OUTPUT

Every file of the release FOLDER is a component, with its SHA-256, and in
it the components that it carries: cyfry, and what the file's own
CycloneDX document lists, which the build made from the program's link
(packaging/notices.cmake): in a tarball or zip the document cyfry.cdx.json
beside its notices, with the program's SHA-256 as shipped; in the page
the document in its script element of that type, with the npm packages
of its script too. The tools that made a link are that file's formula.
glibc's source packages carry glibc. SHA256SUMS and its signature, and
the .changes and .buildinfo files, which describe a build, are left out.
tools/release runs this after debsign, so a signed .dsc is hashed as it
is shipped. The same files give the same bytes: no time, no path, and a
serial number made from the contents. No tool in Debian nests each
file's document under that file, so this writer is ours.
"""

import hashlib
import html.parser
import io
import json
import os
import re
import sys
import tarfile
import uuid
import zipfile
from urllib.parse import quote

TYPE = "application/vnd.cyclonedx+json"


def sha256(data):
    return [{"alg": "SHA-256", "content": hashlib.sha256(data).hexdigest()}]


def cyfry(version, ref):
    return {"type": "application", "bom-ref": ref, "name": "cyfry",
            "version": version, "licenses": [{"license": {"id": "MIT"}}],
            "purl": "pkg:generic/cyfry@%s" % quote(version, safe="")}


class Page(html.parser.HTMLParser):
    """The text of a page's CycloneDX script element."""

    def __init__(self):
        super().__init__()
        self.inside, self.text = False, ""

    def handle_starttag(self, tag, attrs):
        self.inside = tag == "script" and ("type", TYPE) in attrs

    def handle_endtag(self, tag):
        self.inside = False

    def handle_data(self, data):
        if self.inside:
            self.text += data


def members(path):
    """{name: bytes} of a tarball's or zip's files."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            return {info.filename: archive.read(info)
                    for info in archive.infolist() if not info.is_dir()}
    with tarfile.open(path) as archive:
        return {member.name: archive.extractfile(member).read()
                for member in archive.getmembers() if member.isfile()}


def document(name, path, version):
    """The CycloneDX document that the file `name` carries, or None; and
    the program that it describes, where the file holds it."""
    if name.endswith(".html"):
        page = Page()
        with open(path, encoding="utf-8") as file:
            page.feed(file.read())
        return json.loads(page.text), None
    if not name.endswith((".tar.gz", ".zip")) or name == "cyfry-%s.tar.gz" % (
            version):
        return None, None
    files = members(path)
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
    if program is not None:
        inside["hashes"] = sha256(program)
    components = [inside] + bom["components"]
    formulas = bom.get("formulation", [])
    if not bom["components"]:
        sys.exit("sbom.py: the document in %s lists no library" % name)
    for item in components + formulas:
        item["bom-ref"] = "%s/%s" % (name, item["bom-ref"])
    return components, formulas


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.split("\n\n")[1])
    folder, version, output = sys.argv[1:]
    components, formulation = [], []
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
        components.append(component)
        formulation += formulas
    bom = {"bomFormat": "CycloneDX", "specVersion": "1.5", "version": 1,
           "metadata": {"component": cyfry(version, "cyfry")},
           "components": components}
    if formulation:
        bom["formulation"] = formulation
    text = json.dumps(bom, indent=1, ensure_ascii=False)
    bom["serialNumber"] = "urn:uuid:%s" % uuid.uuid5(
        uuid.NAMESPACE_URL, hashlib.sha256(text.encode()).hexdigest())
    with io.open(output, "w", encoding="utf-8", newline="\n") as file:
        file.write(json.dumps(bom, indent=1, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
