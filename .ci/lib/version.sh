# The version, as CMakeLists.txt's project() gives it: the shell's one
# reader of it, for scripts that run at the top of a source tree.
# shellcheck shell=bash
# shellcheck disable=SC2034 # for the scripts that source it
version=$(sed -n 's/^project(cyfry VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
