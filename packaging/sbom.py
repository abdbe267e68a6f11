#!/usr/bin/env python3
"""Writes the release's bill of materials, in CycloneDX 1.5 JSON.

Usage: sbom.py FOLDER VERSION OUTPUT

Every file of the release FOLDER is a component, with its SHA-256, and in
it the components that it carries: cyfry itself, and in each tarball and
zip the libraries that its third-party notices list (the Debian package,
its version, licence and source package), and in the WASI module those of
the WASI tarball that holds it; in the page, the npm packages
and the module's libraries that its opening comment names. SHA256SUMS and
its signature, and the .changes and .buildinfo files, which describe a
build, are left out; a .dsc is listed without a checksum, since signing
it changes its bytes after this is written. The same files give the same
bytes: no time, no path, and a serial number made from the contents. No
CycloneDX tool reads our notices, so this writer is ours.
"""

import hashlib
import io
import json
import os
import re
import sys
import tarfile
import uuid
import zipfile
from urllib.parse import quote

LIBRARY = re.compile(
    r"^(\S+) (\S+)\n  Debian source package: (\S+) (\S+)\n"
    r"  Licence: (.*)\n(?:  Built from the source of: (.*)\n)?"
    r"  Linked from it: (.*)$", re.M)


def sha256(data):
    return [{"alg": "SHA-256", "content": hashlib.sha256(data).hexdigest()}]


def cyfry(version, ref, data=None):
    component = {"type": "application", "bom-ref": ref, "name": "cyfry",
                 "version": version, "licenses": [{"license": {"id": "MIT"}}],
                 "purl": "pkg:generic/cyfry@%s" % quote(version, safe="")}
    if data is not None:
        component["hashes"] = sha256(data)
    return component


def library(ref, name, version, source, source_version, licence, built,
            files):
    properties = [
        {"name": "debian:source-package",
         "value": "%s %s" % (source, source_version)},
        {"name": "cyfry:linked-files", "value": files}]
    if built:
        properties.insert(0, {"name": "debian:built-using", "value": built})
    return {"type": "library", "bom-ref": "%s/%s" % (ref, name),
            "name": name, "version": version,
            "licenses": [{"expression": licence}],
            "purl": "pkg:deb/debian/%s@%s" % (name, quote(version, safe="")),
            "properties": properties}


def members(path):
    """{name: bytes} of a tarball's or zip's files."""
    found = {}
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                if not info.is_dir():
                    found[info.filename] = archive.read(info)
    else:
        with tarfile.open(path) as archive:
            for member in archive.getmembers():
                if member.isfile():
                    found[member.name] = archive.extractfile(member).read()
    return found


def carried(name, path, version):
    """The components that the file `name` carries."""
    ref = name
    if name.endswith(".wasm"):
        # The module alone: the WASI tarball's program, whose notices
        # lie there.
        folder = os.path.dirname(path)
        tarball = os.path.join(folder, "cyfry-%s-WASI-wasm32.tar.gz" % version)
        with open(path, "rb") as file:
            module = file.read()
        inside = carried(os.path.basename(tarball), tarball, version)
        for component in inside:
            component["bom-ref"] = name + component["bom-ref"][
                len(os.path.basename(tarball)):]
        inside[0]["hashes"] = sha256(module)
        return inside
    if name.endswith((".tar.gz", ".zip")) and name != "cyfry-%s.tar.gz" % (
            version):
        files = members(path)
        notices = [data for member, data in files.items()
                   if os.path.basename(member).startswith(
                       "THIRD-PARTY-NOTICES")]
        programs = [data for member, data in files.items()
                    if re.search(r"(^|/)(bin/cyfry(\.wasm)?|cyfry\.exe)$",
                                 member)]
        if len(notices) != 1 or len(programs) != 1:
            sys.exit("sbom.py: %s holds %d notices and %d programs, not one "
                     "of each" % (name, len(notices), len(programs)))
        text = notices[0].decode("utf-8-sig").replace("\r\n", "\n")
        libraries = [library(ref, *fields) for fields in LIBRARY.findall(
            text)]
        if not libraries:
            sys.exit("sbom.py: the notices in %s list no library" % name)
        return [cyfry(version, ref + "/cyfry", programs[0])] + libraries
    if name.endswith(".html"):
        with open(path, encoding="utf-8") as file:
            opening = re.match(r"<!DOCTYPE html>\n<!--(.*?)-->",
                               file.read(), re.S).group(1)
        scripts = re.search(r"Its script also holds (.*?)\. Its module",
                            opening).group(1)
        components = [cyfry(version, ref + "/cyfry")]
        for package, package_version, licence in re.findall(
                r"(\S+) (\S+) \(([^()]*)\)(?:, |$)", scripts):
            components.append({
                "type": "library", "bom-ref": "%s/%s" % (ref, package),
                "name": package, "version": package_version,
                "licenses": [{"expression": licence}],
                "purl": "pkg:npm/%s@%s" % (quote(package, safe="/"),
                                           package_version)})
        modules = re.search(r"Debian packages: (.*?); ", opening).group(1)
        for fields in re.findall(r"(\S+) (\S+) \((.*?): ([^()]*)\)(?:, |$)",
                                 modules):
            package, package_version, licence, files = fields
            components.append(library(ref, package, package_version, "", "",
                                      licence, "", files))
            components[-1]["properties"].pop(0)
        return components
    if name.endswith(".deb"):
        return [cyfry(version, ref + "/cyfry")]
    if name.endswith((".tar.gz", ".tar.xz", ".dsc")):
        source = cyfry(version, ref + "/cyfry")
        source["type"] = "application"
        return [source]
    return []


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.split("\n\n")[1])
    folder, version, output = sys.argv[1:]
    components = []
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if (not os.path.isfile(path) or name.startswith("SHA256SUMS")
                or name.endswith((".changes", ".buildinfo", ".cdx.json"))):
            continue
        component = {"type": "file", "bom-ref": name, "name": name}
        if not name.endswith(".dsc"):
            with open(path, "rb") as file:
                component["hashes"] = sha256(file.read())
        inside = carried(name, path, version)
        if inside:
            component["components"] = inside
        components.append(component)
    bom = {"bomFormat": "CycloneDX", "specVersion": "1.5", "version": 1,
           "metadata": {"component": cyfry(version, "cyfry")},
           "components": components}
    text = json.dumps(bom, indent=1, ensure_ascii=False)
    bom["serialNumber"] = "urn:uuid:%s" % uuid.uuid5(
        uuid.NAMESPACE_URL, hashlib.sha256(text.encode()).hexdigest())
    with io.open(output, "w", encoding="utf-8", newline="\n") as file:
        file.write(json.dumps(bom, indent=1, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
