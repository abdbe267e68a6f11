# Cross build of the arm64 Linux program with Debian's aarch64 toolchain.
# The program is linked statically, so qemu-user runs it with no aarch64
# libraries on the machine, and CTest runs it that way.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(cross_prefix aarch64-linux-gnu)
set(qemu qemu-aarch64)
set(qemu_cpu "")
set(other_cpus "")
set(glibc_architecture arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
