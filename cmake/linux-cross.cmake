# What the cross builds of static Linux programs share: Debian's cross
# tools, and qemu-user to run the result, which CTest puts in front of the
# program. The caller sets CMAKE_SYSTEM_PROCESSOR (the machine name that
# uname -m gives where the program runs, which names the tarball),
# `cross_prefix`, `qemu` (qemu-user's name for the processor),
# `qemu_cpu` (the model the tests run on, or empty for qemu's default) and
# `other_cpus` (more models that the packaged program is run on once).
set(CMAKE_SYSTEM_NAME Linux)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)

# Only the tests need qemu; they say so if it is missing.
set(CYFRY_EMULATOR_PACKAGE qemu-user-static)
find_program(CYFRY_QEMU NAMES ${qemu}-static ${qemu})
if(CYFRY_QEMU)
	set(CMAKE_CROSSCOMPILING_EMULATOR ${CYFRY_QEMU})
	if(qemu_cpu)
		list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${qemu_cpu})
	endif()
	set(CYFRY_OTHER_CPUS ${other_cpus})
endif()
