# Cross build of the 32-bit ARM Linux program with Debian's armel toolchain
# (ARMv5TE, soft-float). Linked statically, the one program runs on every
# 32-bit ARM Linux from ARMv6 up: the Raspberry Pi 1 and Zero as well as
# the later ones. Debian's armhf C library is ARMv7 code, which an ARMv6
# processor cannot run. The tarball is named for the lowest machine, as
# uname -m names a Pi 1.
set(CMAKE_SYSTEM_PROCESSOR armv6l)
set(cross_prefix arm-linux-gnueabi)
set(qemu qemu-arm)
# The tests run on a Pi 1's ARM1176 (ARMv6); the packaged program also on
# a Cortex-A7 (ARMv7, Pi 2) and qemu's newest model (ARMv8 in 32-bit mode).
set(qemu_cpu arm1176)
set(other_cpus cortex-a7 max)
# Debian 12's security archive no longer carries armel, and the
# point release's libc6-dev:armel cannot stand beside a native libc6-dev
# of a later security update (Multi-Arch: same holds every architecture's
# to one version), so the program keeps the cross toolchain's glibc.
set(glibc_architecture "")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
