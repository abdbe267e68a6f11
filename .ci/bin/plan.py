#!/usr/bin/env python3
"""CI's stages as their headers declare them, checked before anything runs.

Usage: plan.py list | publishing | needed STAGE... | order STAGE...

A stage is a script in .ci/stages or a workflow preset of
CMakePresets.json. A script's second line is its description, one line
of at most 100 characters, as is a workflow's displayName;
the lines after it, up to the first that is not one, are its fields,
"# FIELD: VALUE":
  Limit      its time limit in minutes; required
  Needs      the stages it needs; @artifacts stands for every stage that
             publishes
  Requires   what the machine must give it: root, network (apt or npm),
             binfmt (qemu-user through binfmt_misc: .ci/lib/binfmt.sh)
  Publishes  what it publishes to build/artifacts
  Skips      a reason for a skipped test that the stage expects, the
             words that the reason holds; one field a reason
A workflow takes its limit, requirements and expected skips from its
preset's vendor field "cyfry/ci": {"minutes": N, "requires": [...],
"skips": [...]}, 20 minutes without one; one that packs needs
root-workflows.

list: a stage a line, its name, needs (install first, for all but
install), limit, requirements and description, parted by the ASCII unit
separator. publishing: the stages that publish, a line each. needed: the
stages named and every stage they wait for. order: the goals for make,
those with the longest road to the end of the run first.
A stage with a missing, unknown or malformed field fails the command,
naming its file.
"""

import json
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
STAGES = os.path.join(TOP, ".ci", "stages")
FIELDS = {"Limit", "Needs", "Requires", "Publishes", "Skips"}
REQUIREMENTS = {"root", "network", "binfmt"}
FIELD = re.compile(r"^# ([A-Za-z-]+): (.*)$")
# --list shows it on one line of a terminal, beside the name.
DESCRIPTION = 100


class Stage:
    def __init__(self, name, description, limit, needs=(), requires=(),
                 publishes=False, skips=()):
        self.name, self.description, self.limit = name, description, limit
        self.needs, self.requires = list(needs), list(requires)
        self.publishes, self.skips = publishes, list(skips)


def fail(where, problem):
    sys.exit("%s: %s" % (os.path.relpath(where, TOP), problem))


def script(path):
    with open(path, encoding="utf-8") as file:
        lines = file.read().splitlines()
    if len(lines) < 2 or not re.match(r"^# \S", lines[1]):
        fail(path, "its second line is no description (# WHAT IT DOES)")
    if len(lines[1]) - 2 > DESCRIPTION:
        fail(path, "its description is %d characters long, more than %d"
             % (len(lines[1]) - 2, DESCRIPTION))
    fields = {}
    for line in lines[2:]:
        found = FIELD.match(line)
        if not found:
            break
        field, value = found.groups()
        if field not in FIELDS:
            fail(path, "unknown field %s (the fields: %s)"
                 % (field, ", ".join(sorted(FIELDS))))
        if field in fields and field != "Skips":
            fail(path, "the field %s twice" % field)
        fields.setdefault(field, []).append(value.strip())
    if "Limit" not in fields:
        fail(path, "no field Limit (# Limit: MINUTES)")
    limit = fields["Limit"][0]
    if not limit.isdigit() or int(limit) == 0:
        fail(path, "Limit is '%s', not a number of minutes" % limit)
    requires = " ".join(fields.get("Requires", [])).split()
    unknown = set(requires) - REQUIREMENTS
    if unknown:
        fail(path, "Requires names %s (known: %s)"
             % (" ".join(sorted(unknown)), " ".join(sorted(REQUIREMENTS))))
    return Stage(os.path.basename(path), lines[1][2:], int(limit),
                 " ".join(fields.get("Needs", [])).split(), requires,
                 "Publishes" in fields, fields.get("Skips", []))


def workflows():
    path = os.path.join(TOP, "CMakePresets.json")
    with open(path, encoding="utf-8") as file:
        presets = json.load(file)["workflowPresets"]
    for preset in presets:
        ci = preset.get("vendor", {}).get("cyfry/ci", {})
        unknown = set(ci) - {"minutes", "requires", "skips"}
        if unknown or set(ci.get("requires", [])) - REQUIREMENTS:
            fail(path, "the workflow %s's vendor field cyfry/ci holds %s"
                 % (preset["name"], json.dumps(ci)))
        if len(preset.get("displayName", "")) > DESCRIPTION:
            fail(path, "the workflow %s's displayName is more than %d "
                 "characters long" % (preset["name"], DESCRIPTION))
        packs = any(step["type"] == "package" for step in preset["steps"])
        # .ci/bin/workflow builds those that pack in that stage's root.
        yield Stage(preset["name"], preset.get("displayName", ""),
                    int(ci.get("minutes", 20)),
                    ["root-workflows"] if packs else [],
                    ci.get("requires", []), packs, ci.get("skips", []))


def stages():
    """Every stage by name, its needs complete and checked."""
    found = [script(os.path.join(STAGES, name))
             for name in sorted(os.listdir(STAGES))]
    found += list(workflows())
    by_name = {stage.name: stage for stage in found}
    publishing = [stage.name for stage in found if stage.publishes]
    for stage in found:
        needs = []
        for need in stage.needs:
            needs += publishing if need == "@artifacts" else [need]
        unknown = [need for need in needs if need not in by_name]
        if unknown:
            fail(os.path.join(STAGES, stage.name),
                 "Needs names no stage %s" % " ".join(unknown))
        if stage.name != "install":
            needs.insert(0, "install")
        stage.needs = needs
    return by_name


def order(by_name, wanted):
    needed_by = {}
    for stage in by_name.values():
        for need in stage.needs:
            needed_by.setdefault(need, []).append(stage.name)
    road = {}

    def length(name):
        if name not in road:
            road[name] = by_name[name].limit + max(
                [length(after) for after in needed_by.get(name, [])],
                default=0)
        return road[name]
    return sorted(wanted, key=lambda name: (-length(name), name))


def main(arguments):
    if not arguments or arguments[0] not in ("list", "publishing", "needed",
                                             "order"):
        sys.exit(__doc__.strip().splitlines()[2])
    by_name = stages()
    if arguments[0] == "list":
        for stage in by_name.values():
            print("\037".join([stage.name, " ".join(stage.needs),
                               str(stage.limit), " ".join(stage.requires),
                               stage.description]))
        return
    if arguments[0] == "publishing":
        # The workflows first, as the release and its checks take them.
        scripts = os.listdir(STAGES)
        for stage in sorted(by_name.values(),
                            key=lambda stage: stage.name in scripts):
            if stage.publishes:
                print(stage.name)
        return
    wanted = arguments[1:]
    unknown = [name for name in wanted if name not in by_name]
    if not wanted or unknown:
        sys.exit("plan.py %s: no stages named, or no stage %s"
                 % (arguments[0], " ".join(unknown)))
    if arguments[0] == "needed":
        found, more = [], list(wanted)
        while more:
            name = more.pop(0)
            if name not in found:
                found.append(name)
                more += by_name[name].needs
        print("\n".join(found))
    else:
        for name in order(by_name, wanted):
            print("build/ci/stamps/" + name)


if __name__ == "__main__":
    main(sys.argv[1:])
