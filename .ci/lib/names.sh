# The names of what CI makes outside this checkout's build folder and
# removes again: the source release's folders. Each holds a mark of this
# checkout, so that runs in two checkouts leave each other's alone. For
# the stages that make them and for .ci/bin/sweep.
# shellcheck shell=bash
# shellcheck disable=SC2034 # for the scripts that source it
checkout=$(realpath .)
checkout=$(sha256sum <<<"$checkout")
checkout=${checkout:0:12}
source_folder=/var/tmp/cyfry-source-$checkout
