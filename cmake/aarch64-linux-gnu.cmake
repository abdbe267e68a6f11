# Cross build of the arm64 Linux program with Debian's aarch64 toolchain.
# The program is linked statically, so qemu-user runs it with no aarch64
# libraries on the machine, and CTest runs it that way.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(cross_prefix aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)

# Only the tests need qemu; they say so if it is missing.
set(CYFRY_EMULATOR_PACKAGE qemu-user-static)
find_program(CYFRY_QEMU NAMES qemu-aarch64-static qemu-aarch64)
if(CYFRY_QEMU)
	set(CMAKE_CROSSCOMPILING_EMULATOR ${CYFRY_QEMU})
endif()
