# The README's own command lines, for the stages that run them in a stock
# Debian root: the prerequisites, the command that builds and runs the
# program, the command that runs the tests.
# shellcheck shell=bash
: "${stage:?the stage sources .ci/lib/lib.sh first}"

readme_line() {
	local line
	line=$(grep -E "$1" README.md) || line=
	if [ -z "$line" ] || [[ $line == *$'\n'* ]]; then
		echo "README.md has no single line like /$1/" >&2
		return 1
	fi
	printf '%s\n' "$line"
}
prerequisites=$(readme_line '^apt-get update && apt-get install .* g\+\+ ')
build_and_run=$(readme_line '^cmake -B ')
run_tests=$(readme_line '^cmake --workflow --preset release$')

# stock SUITE FOLDER: a copy of SUITE's root in FOLDER, with a clone of
# this commit in /root/cyfry and nothing installed yet; removed when the
# stage ends.
stock() {
	root "$1" "$2"
	# shellcheck disable=SC2064 # the folder is known now
	trap "rm -rf --one-file-system '$2'" EXIT
	clean_clone "$2/root/cyfry"
	.ci/bin/in-root "$2" "apt-get update -q"
}

# build_and_run FOLDER: the README's first command in the stock root
# FOLDER, a number piped into it; it must print the whole dialogue.
build_and_run() {
	local dialogue expected
	expected="Wpisz dowolna liczbe calkowita: Liczba 42 zawiera 2 cyfr"
	dialogue=$(.ci/bin/in-root "$1" "cd cyfry && echo 42 | { $build_and_run; }")
	dialogue=${dialogue##*$'\n'}
	if [ "$dialogue" != "$expected" ]; then
		echo "the README's first command printed '$dialogue', not '$expected'" >&2
		return 1
	fi
	echo "the README's first command: $dialogue"
}

# run_tests FOLDER: the README's prerequisites and its test command in
# the stock root FOLDER, with Debian's own Python on a plain PATH.
run_tests() {
	.ci/bin/in-root "$1" "$prerequisites"
	.ci/bin/in-root "$1" "test \"\$(command -v python3)\" = /usr/bin/python3"
	.ci/bin/in-root "$1" "cd cyfry && $run_tests"
	junit readme "$1"/root/cyfry/build/release/*.junit.xml
}
