# What every CI stage sources first: it runs at the top of the checkout
# and stops at the first failing command, naming it.
# shellcheck shell=bash
set -eEuo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
# The Debian packages' archives record modes, so compared builds share this.
umask 022
export DEBIAN_FRONTEND=noninteractive
# shellcheck source=.ci/lib/version.sh
. .ci/lib/version.sh
# shellcheck disable=SC2034 # for the scripts that source this
{
	debian_version=$(dpkg-parsechangelog -S Version 2>/dev/null) || debian_version=
	arch=$(dpkg --print-architecture)
	roots=build/roots
}
stage=${CI_STAGE:-$(basename "$0")}
# The commit that every stage builds; none in an unpacked source release,
# even one within another repository.
head='' checkout=$(pwd -P)
toplevel=$(git rev-parse --show-toplevel 2>/dev/null) || toplevel=
if [ "$toplevel" = "$checkout" ]; then head=$(git rev-parse HEAD); fi
out=${CI_OUT:-$PWD/build/ci/$head}
artifacts=$out/artifacts
# shellcheck disable=SC2034 # the stage's own scratch folder
work=build/$stage
if [[ " ${CI_LABELS-} " == *" root "* ]] && [ "$EUID" -ne 0 ]; then
	echo "$stage needs root, and runs as user $EUID: run it as root" >&2
	exit 1
fi
trap 'echo "$stage: '\''$BASH_COMMAND'\'' failed with status $?, at ${BASH_SOURCE[0]-$0} line $LINENO" >&2' ERR

# fresh FOLDER...: each folder emptied, or made.
fresh() {
	rm -rf --one-file-system "$@"
	mkdir -p "$@"
}

# publish FILE...: copies the files into the stage's folder of artifacts.
publish() {
	if [ -z "${1-}" ]; then echo "$stage: nothing to publish" >&2; return 1; fi
	mkdir -p "$artifacts/$stage"
	cp "$@" "$artifacts/$stage/"
}

# shipped STAGE: what the stage STAGE ships of build/STAGE, a line each: a
# workflow's packages with its program beside them; a Debian build's
# source and binary packages.
shipped() {
	local folder=build/$1 files file
	shopt -s nullglob
	case $1 in
	deb | deb-*) files=("$folder"/*.dsc "$folder"/*.tar.xz "$folder"/*.deb) ;;
	*)
		files=("$folder"/cyfry-*.tar.gz "$folder"/cyfry-*.zip "$folder"/cyfry-*.spdx)
		if [ ${#files[@]} -gt 0 ]; then
			files+=("$folder"/cyfry "$folder"/cyfry.exe "$folder"/cyfry.wasm "$folder"/cyfry.html)
		fi
		;;
	esac
	shopt -u nullglob
	for file in "${files[@]}"; do if [ -f "$file" ]; then echo "$file"; fi; done
}

# publish_shipped: what the stage ships (shipped) into its artifacts.
publish_shipped() {
	local list files
	list=$(shipped "$stage")
	mapfile -t files <<<"$list"
	publish "${files[@]}"
}

# release_files [signed]: "FILE FROM" for each file of
# packaging/release-manifest, versions put in and patterns matched in the
# artifacts; what only a signed release holds only if signed.
release_manifest=$PWD/packaging/release-manifest
release_files() {
	local name from _ path
	while read -r name from _; do
		case $name in '' | '#'*) continue ;; esac
		if [ "$from" = signed ] && [ "${1-}" != signed ]; then continue; fi
		if [[ $name == *'*'* ]]; then
			for path in "$artifacts/$from"/$name; do
				if [ -f "$path" ]; then echo "${path##*/} $from"; fi
			done
			continue
		fi
		name=${name//DEBVERSION/${debian_version#*:}}
		echo "${name//VERSION/$version} $from"
	done <"$release_manifest"
}

# shipping_stages: the stages that a release takes files from.
shipping_stages() {
	awk '!/^#/ && NF && $2 != "cut" && $2 != "signed" { print $2 }' "$release_manifest" | sort -u
}

# linked_glibc TARBALL...: the versions of glibc's source package linked
# into these Linux tarballs' programs, as their CycloneDX documents say.
linked_glibc() {
	python3 -c 'import json, sys, tarfile
found = set()
for path in sys.argv[1:]:
    with tarfile.open(path) as archive:
        for member in archive.getmembers():
            if member.name.endswith("/cyfry.cdx.json"):
                for component in json.load(archive.extractfile(member))["components"]:
                    found.update(ancestor["version"] for ancestor in component.get(
                        "pedigree", {}).get("ancestors", []) if ancestor["name"] == "glibc")
print("\n".join(sorted(found)))' "$@"
}

# debian_suites [SUITE]: "URI SUITE COMPONENT" for each of this machine's
# Debian suites, as its apt read them, in its sources' order; with SUITE,
# named for that release instead of this one.
debian_suites() {
	local here
	# shellcheck source=/dev/null
	here=$(. /etc/os-release && echo "$VERSION_CODENAME")
	# shellcheck disable=SC2016 # apt's own fields
	apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' 'Origin: Debian' |
		awk -v here="$here" -v to="${1-}" '$2 ~ "^" here "(-[a-z]+)?$" && !seen[$0]++ {
			sub("/$", "", $1); if (to != "") sub("^" here, to, $2); print }' | grep . ||
		{ echo "$stage: apt has read no Debian suite of $here; apt-get update reads them" >&2 && return 1; }
}

# artifact STAGE NAME: the path of an artifact that STAGE published.
artifact() {
	if [ ! -f "$artifacts/$1/$2" ]; then
		echo "$stage: no artifact $2 from the stage $1 in $out: .ci/run $1 makes it" >&2
		return 1
	fi
	echo "$artifacts/$1/$2"
}

# record FILE...: the files into the stage's folder of records, which
# describe a build and are not built again the same.
record() {
	mkdir -p "$out/records/$stage"
	cp "$@" "$out/records/$stage/"
}

# plain_git ARGUMENT...: git with no configuration but the repository's.
plain_git() { GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git "$@"; }

# clean_clone FOLDER [--bare]: a clone of HEAD that no git configuration
# of the caller's or this checkout's, and nothing of its .git/info, touch.
clean_clone() {
	rm -rf "$1"
	plain_git clone -q --no-local --template= "${@:2}" . "$1"
	if [ $# -eq 1 ]; then plain_git -C "$1" checkout -q --detach "$head"; fi
}

# export_head FOLDER: HEAD's files alone, in FOLDER/cyfry-VERSION.
export_head() {
	fresh "$1"
	clean_clone "$1.git" --bare
	plain_git --git-dir="$1.git" -c tar.umask=022 \
		archive --prefix="cyfry-$version/" "$head" | tar -x --preserve-permissions -C "$1"
	rm -rf "$1.git"
}

# junit NAME FILE|FOLDER...: the JUnit files that the stage's tools
# wrote, for the run's summary.
junit() {
	mkdir -p "$out/junit/$stage/$1"
	cp -R "${@:2}" "$out/junit/$stage/$1/"
}

# same FILE COPY WHAT: whether COPY is FILE, byte for byte; if not, the
# head of diffoscope's report on WHAT.
same() {
	if cmp -s "$1" "$2"; then return 0; fi
	echo "$stage: $3 differs; the head of diffoscope's report:" >&2
	diffoscope "$1" "$2" | head -n 120 >&2 || true
	return 1
}

# root_tarball NAME: the root that the stage root-NAME makes.
root_tarball() {
	if [ ! -f "$roots/$1.tar" ]; then
		echo "$stage: no Debian root $roots/$1.tar; the stage root-$1 makes it" >&2
		return 1
	fi
	echo "$PWD/$roots/$1.tar"
}

# root SUITE FOLDER: the Debian root of SUITE unpacked anew into FOLDER.
root() {
	local tarball
	tarball=$(root_tarball "$1")
	fresh "$2"
	tar -xf "$tarball" -C "$2"
}

# clean_sbuild SUITE FOLDER DSC OPTION...: sbuild builds DSC in a fresh
# copy of SUITE's root, into FOLDER, as Debian's build daemons do, with
# none of this environment or ~/.sbuildrc. DEB_BUILD_OPTIONS always names
# a count of jobs: unset, sbuild would tell a cross build nocheck, and
# the .buildinfo would record this machine's.
clean_sbuild() {
	local suite=$1 folder=$2 source=$3 log=$2/build.log tarball
	tarball=$(root_tarball "$1")
	shift 3
	if env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$PWD/$folder" LANG=C.UTF-8 \
		DEB_BUILD_OPTIONS="parallel=4${deb_build_options:+ $deb_build_options}" \
		sbuild --chroot-mode=unshare --chroot="$tarball" --build-path=/build/reproducible-path \
		--build-dir="$PWD/$folder" --no-apt-upgrade --no-apt-distupgrade --nolog \
		"$@" "$source" >"$log" 2>&1 </dev/null; then
		sed -En '/^\| Summary /,${/^(Build Architecture|Host Architecture|Install-Time|Build-Time|Lintian|Status):/p}' "$log"
		return 0
	fi
	tail -n 60 "$log"
	unreached "$log" "the Debian $suite root"
	echo "$stage: sbuild failed; its log is $log" >&2
	return 1
}

# unreached LOG WHERE: the archives that apt, by LOG, could not reach.
unreached() {
	local archives
	archives=$(sed -n 's/^Err:[0-9]* \([^ ]*\).*/\1/p' "$1" | sort -u)
	if [ -n "$archives" ]; then echo "$stage: apt in $2 could not reach ${archives//$'\n'/, }" >&2; fi
}

# lintian_every_level SUITE: lintian at every level, as SUITE's runs;
# Debian 12's knows no Standards-Version after 4.6.2.
lintian_every_level() {
	local line="lintian -EIL +pedantic --display-info --display-experimental"
	if [ "$1" = bookworm ]; then line+=" --suppress-tags newer-standards-version"; fi
	echo "$line"
}

# source_date_epoch: HEAD's time, as git archive writes it into
# packaging/epoch, or else as git gives it.
source_date_epoch() {
	local epoch
	epoch=$(cat packaging/epoch)
	if ! [[ $epoch =~ ^[0-9]+$ ]]; then epoch=$(git log -1 --format=%ct); fi
	echo "$epoch"
}

# offline_build TARBALL STEPS: STEPS, a line for sh, in a copy of the root
# TARBALL with no network; the npm packages that web/package-lock.json
# pins are fetched first, into build/npm, at the real time whatever
# faketime sets: TLS needs it.
offline_build() {
	rm -rf build/npm
	mkdir -p build/npm/fetch
	cp web/package.json web/package-lock.json web/.npmrc build/npm/fetch/
	env -u FAKETIME -u FAKETIME_SHARED -u LD_PRELOAD .ci/bin/in-root "$1" "cd build/npm/fetch &&
		npm ci --cache ../cache --ignore-scripts --no-audit --no-fund --loglevel=error"
	.ci/bin/in-root --offline "$1" "export npm_config_cache=$PWD/build/npm/cache npm_config_offline=true && $2"
}

# workflow_steps build|test PRESET [CONFIGURE-OPTION...]: the preset's
# configure, build and package steps, or its test steps, a line for sh.
workflow_steps() {
	python3 - "$@" <<-'EOF'
	import json, sys
	kind, name, options = sys.argv[1], sys.argv[2], sys.argv[3:]
	with open("CMakePresets.json", encoding="utf-8") as file:
	    found = [preset for preset in json.load(file)["workflowPresets"] if preset["name"] == name]
	commands = {"configure": " ".join(["cmake --preset %s --fresh"] + options),
	            "build": "cmake --build --preset %s", "package": "cpack --preset %s", "test": "ctest --preset %s"}
	print(" && ".join(commands[step["type"]] % step["name"] for step in found[0]["steps"]
	                  if (step["type"] == "test") == (kind == "test")))
	EOF
}
