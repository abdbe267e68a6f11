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
folder=build/$stage-root

# stock SUITE: a copy of SUITE's root in $folder, with a clone of this
# commit in /root/cyfry and nothing installed yet; removed when the stage
# ends.
stock() {
	root "$1" "$folder"
	trap 'rm -rf --one-file-system "$folder"' EXIT
	clean_clone "$folder/root/cyfry"
	.ci/bin/in-root "$folder" "apt-get update -q"
}

# build_and_run: the README's first command in the stock root, a number
# piped into it; it must print the whole dialogue.
build_and_run() {
	local dialogue expected="Wpisz dowolna liczbe calkowita: Liczba 42 zawiera 2 cyfr"
	dialogue=$(.ci/bin/in-root "$folder" "cd cyfry && echo 42 | { $build_and_run; }")
	dialogue=${dialogue##*$'\n'}
	if [ "$dialogue" != "$expected" ]; then
		echo "the README's first command printed '$dialogue', not '$expected'" >&2
		return 1
	fi
	echo "the README's first command: $dialogue"
}

# run_tests: the README's prerequisites and its test command in the stock
# root, with Debian's own Python on a plain PATH.
run_tests() {
	.ci/bin/in-root "$folder" "$prerequisites"
	.ci/bin/in-root "$folder" "test \"\$(command -v python3)\" = /usr/bin/python3"
	.ci/bin/in-root "$folder" "cd cyfry && $run_tests"
	junit readme "$folder"/root/cyfry/build/release/*.junit.xml
}
