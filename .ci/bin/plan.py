#!/usr/bin/env python3
"""CI's stages as their headers declare them, checked before anything runs.

Usage: plan.py list | publishing | needed STAGE... | order STAGE...
       plan.py run JOBS STAGE...
       plan.py steps build|test WORKFLOW [CONFIGURE-OPTION...]

A stage is a script in .ci/stages or a workflow preset of
CMakePresets.json. A script's second line is its description, one line
of at most 100 characters, as is a workflow's displayName;
the lines after it, up to the first that is not one, are its fields,
"# FIELD: VALUE", and a field further down is refused:
  Limit      its time limit in minutes; required
  Needs      the stages it needs; @artifacts stands for every stage that
             publishes
  Requires   what the machine must give it: root, network (apt or npm),
             binfmt (qemu-user through binfmt_misc: .ci/lib/binfmt.sh)
  Publishes  what it publishes to build/artifacts
  Skips      a reason for a skipped test that the stage expects, the
             words that the reason holds; one field a reason
A workflow takes its limit and requirements from its preset's vendor
field "cyfry/ci": {"minutes": N, "requires": [...]}, 20 minutes without
one, and the skips it expects from its test presets' CYFRY_SKIPS
(tests/harness.py). One that packs is two stages, NAME, which builds and
packs it in root-workflows's root and publishes, and NAME-tests, which
runs its tests there on that build.

list: a stage a line, its name, needs (install first, for all but
install), limit, requirements and description, parted by the ASCII unit
separator. publishing: the stages that publish, a line each. needed: the
stages named and every stage they wait for. order: the stages named,
those with the longest road to the end of the run first. run: runs the
stages named that have no stamp in build/ci/stamps, each by
`.ci/run --stage` once its needs have passed, JOBS at a time; of those
ready, the one with the longest road first, which make -j does not do;
each one's output whole when it ends; a stage whose need failed does not
run, and the status is 1 if any failed or did not run. steps: the
workflow preset's configure, build and package steps, or its test steps,
as one line for sh; configuring is --fresh, with the options given.
A stage with a missing, unknown, misplaced or malformed field fails the
command, naming its file, as do Needs that go round in a cycle.
"""

import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
STAGES = os.path.join(TOP, ".ci", "stages")
FIELDS = {"Limit", "Needs", "Requires", "Publishes", "Skips"}
REQUIREMENTS = {"root", "network", "binfmt"}
FIELD = re.compile(r"^# ([A-Za-z-]+): (.*)$")
# Any known field's name, as a line below the header might spell it.
STRAY = re.compile(r"^#\s*(%s)\s*:" % "|".join(FIELDS), re.IGNORECASE)
# --list shows it on one line of a terminal, beside the name.
DESCRIPTION = 100


class Stage:
    def __init__(self, name, description, limit, needs=(), requires=(),
                 publishes=False, skips=()):
        self.name, self.description, self.limit = name, description, limit
        self.needs, self.requires = list(needs), list(requires)
        self.publishes, self.skips = publishes, list(skips)


def fail(where, problem, line=None):
    where = os.path.relpath(where, TOP)
    sys.exit("%s%s: %s" % (where, "" if line is None else ":%d" % line,
                           problem))


def script(path):
    with open(path, encoding="utf-8") as file:
        lines = file.read().splitlines()
    if len(lines) < 2 or not re.match(r"^# \S", lines[1]):
        fail(path, "its second line is no description (# WHAT IT DOES)")
    if len(lines[1]) - 2 > DESCRIPTION:
        fail(path, "its description is %d characters long, more than %d"
             % (len(lines[1]) - 2, DESCRIPTION))
    fields = {}
    header = True
    for number, line in enumerate(lines[2:], 3):
        found = FIELD.match(line) if header else None
        header = bool(found)
        if not header:
            if STRAY.match(line):
                fail(path, "the field %s below the header, which ends at "
                     "the first line that is no field; move it up"
                     % STRAY.match(line).group(1), number)
            continue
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


def environment(tests, name):
    """The environment of the test preset `name`, its inherited one
    included; of two presets it inherits, the first wins, as in CMake."""
    preset = tests[name]
    inherits = preset.get("inherits", [])
    found = {}
    for parent in reversed([inherits] if isinstance(inherits, str)
                           else inherits):
        found.update(environment(tests, parent))
    found.update(preset.get("environment", {}))
    return found


def workflows():
    path = os.path.join(TOP, "CMakePresets.json")
    with open(path, encoding="utf-8") as file:
        everything = json.load(file)
    presets = everything["workflowPresets"]
    tests = {test["name"]: test for test in everything["testPresets"]}
    for preset in presets:
        ci = preset.get("vendor", {}).get("cyfry/ci", {})
        unknown = set(ci) - {"minutes", "requires"}
        if unknown or set(ci.get("requires", [])) - REQUIREMENTS:
            fail(path, "the workflow %s's vendor field cyfry/ci holds %s"
                 % (preset["name"], json.dumps(ci)))
        if len(preset.get("displayName", "")) > DESCRIPTION:
            fail(path, "the workflow %s's displayName is more than %d "
                 "characters long" % (preset["name"], DESCRIPTION))
        skips = []
        for step in preset["steps"]:
            if step["type"] == "test":
                for words in environment(tests, step["name"]).get(
                        "CYFRY_SKIPS", "").splitlines():
                    if words and words not in skips:
                        skips.append(words)
        name, description = preset["name"], preset.get("displayName", "")
        minutes, requires = int(ci.get("minutes", 20)), ci.get("requires", [])
        if not any(step["type"] == "package" for step in preset["steps"]):
            yield Stage(name, description, minutes, [], requires, False,
                        skips)
            continue
        # .ci/bin/workflow builds and packs those that pack in that
        # stage's root, and tests what they made in the stage NAME-tests.
        yield Stage(name, "Its workflow's configure, build and package "
                    "steps, in the workflows' root; %s-tests tests them"
                    % name, minutes, ["root-workflows"], requires, True)
        yield Stage(name + "-tests", description, minutes,
                    ["root-workflows", name], requires, False, skips)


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
    cycle(by_name)
    return by_name


def cycle(by_name):
    """Fails, naming the stages, where Needs go round."""
    done, road = set(), []

    def visit(name):
        if name in road:
            circle = road[road.index(name):] + [name]
            sys.exit("%s: the stages' Needs go round: %s"
                     % (os.path.relpath(STAGES, TOP), " -> ".join(circle)))
        if name not in done:
            road.append(name)
            for need in by_name[name].needs:
                visit(need)
            road.pop()
            done.add(name)
    for name in sorted(by_name):
        visit(name)


def order(by_name, wanted):
    needed_by = {}
    for name in wanted:
        for need in by_name[name].needs:
            needed_by.setdefault(need, []).append(name)
    road = {}

    def length(name):
        if name not in road:
            road[name] = by_name[name].limit + max(
                [length(after) for after in needed_by.get(name, [])],
                default=0)
        return road[name]
    return sorted(wanted, key=lambda name: (-length(name), name))


def show(output):
    """Writes a stage's output, which `output` holds, whole."""
    if sys.stdout.isatty():
        # Over .ci/run's status line.
        sys.stdout.write("\r\033[K")
        sys.stdout.flush()
    output.seek(0)
    sys.stdout.buffer.write(output.read())
    sys.stdout.flush()
    output.close()


def stop(signal_number, frame):
    sys.exit(128 + signal_number)


def run(by_name, jobs, wanted):
    stamps = os.path.join(TOP, "build", "ci", "stamps")
    waiting = [name for name in order(by_name, wanted)
               if not os.path.exists(os.path.join(stamps, name))]
    passed = set(wanted) - set(waiting)
    failed, running = set(), {}
    try:
        while waiting or running:
            for name in list(waiting):
                lost = [need for need in by_name[name].needs
                        if need in failed]
                if lost:
                    print("== %s not run: it needs %s, which did not pass"
                          % (name, " ".join(lost)), flush=True)
                    waiting.remove(name)
                    failed.add(name)
            ready = [name for name in waiting
                     if all(need in passed for need in by_name[name].needs)]
            for name in ready[:max(0, jobs - len(running))]:
                waiting.remove(name)
                output = tempfile.TemporaryFile()
                running[name] = (subprocess.Popen(
                    [os.path.join(TOP, ".ci", "run"), "--stage", name],
                    cwd=TOP, stdin=subprocess.DEVNULL, stdout=output,
                    stderr=subprocess.STDOUT), output)
            if not ready and not running:
                break
            time.sleep(1)
            for name, (process, output) in list(running.items()):
                if process.poll() is None:
                    continue
                del running[name]
                show(output)
                if process.returncode == 0:
                    passed.add(name)
                else:
                    failed.add(name)
    finally:
        # Stopped itself: the stages running stop too, and say so.
        for process, _ in running.values():
            process.terminate()
        for process, output in running.values():
            process.wait()
            show(output)
    for name in waiting:
        print("== %s not run: what it needs did not pass" % name)
    return 1 if failed or waiting else 0


def steps(kind, name, options):
    path = os.path.join(TOP, "CMakePresets.json")
    with open(path, encoding="utf-8") as file:
        presets = json.load(file)["workflowPresets"]
    found = [preset for preset in presets if preset["name"] == name]
    if kind not in ("build", "test") or not found:
        fail(path, "no workflow %s to give the %s steps of" % (name, kind))
    commands = {"configure": " ".join(["cmake --preset %s --fresh"]
                                      + options),
                "build": "cmake --build --preset %s",
                "package": "cpack --preset %s", "test": "ctest --preset %s"}
    print(" && ".join(commands[step["type"]] % step["name"]
                      for step in found[0]["steps"]
                      if (step["type"] == "test") == (kind == "test")))


def main(arguments):
    if len(arguments) >= 3 and arguments[0] == "steps":
        steps(arguments[1], arguments[2], arguments[3:])
        return
    jobs = None
    if len(arguments) >= 2 and arguments[0] == "run":
        if not arguments[1].isdigit() or int(arguments[1]) < 1:
            sys.exit("plan.py run: JOBS is a count, at least 1")
        jobs = int(arguments.pop(1))
    if not arguments or arguments[0] not in ("list", "publishing", "needed",
                                             "order", "run"):
        sys.exit(__doc__.strip().split("\n\n")[1])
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
    elif arguments[0] == "run":
        signal.signal(signal.SIGTERM, stop)
        signal.signal(signal.SIGINT, stop)
        sys.exit(run(by_name, jobs, wanted))
    else:
        print("\n".join(order(by_name, wanted)))


if __name__ == "__main__":
    main(sys.argv[1:])
