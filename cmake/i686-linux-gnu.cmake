# Cross build of the 32-bit x86 Linux program with Debian's i686
# toolchain, linked statically. Debian's i386 code needs a P6-class
# processor (Pentium Pro, Pentium II) or later: the tests run on qemu's
# Pentium II model, and the packaged program also on its newest, max.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(cross_prefix i686-linux-gnu)
set(qemu qemu-i386)
set(qemu_cpu pentium2)
set(other_cpus max)
set(glibc_architecture i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
