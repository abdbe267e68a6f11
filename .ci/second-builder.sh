# The names of what the stage second-builder makes and removes again, for
# it and for .ci/sweep: the system user it builds as, and its folder on
# tmpfs, one per checkout.
# shellcheck shell=bash
# shellcheck disable=SC2034 # for the scripts that source it
second_user=cyfry-second
second_folder=/dev/shm/cyfry-second-$(realpath . | sha256sum | cut -c 1-12)
