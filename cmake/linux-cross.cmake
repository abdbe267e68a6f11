# What the cross builds of static Linux programs share: Debian's cross
# tools, and qemu-user to run the result, which CTest puts in front of the
# program. The caller sets CMAKE_SYSTEM_PROCESSOR (the machine name that
# uname -m gives where the program runs, which names the tarball),
# `cross_prefix`, `qemu` (qemu-user's name for the processor),
# `qemu_cpu` (the model the tests run on, or empty for qemu's default) and
# `other_cpus` (more models that the packaged program is run on once),
# and `glibc_architecture`: the Debian architecture whose multiarch
# libc6-dev the program is compiled and linked with, or empty for the
# cross toolchain's own glibc under /usr/${cross_prefix}.
set(CMAKE_SYSTEM_NAME Linux)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)

# Debian's cross glibc (libc6-dev-*-cross) is rebuilt only now and then,
# while libc6-dev:ARCH is the glibc of the native one's version, security
# updates included. The cross compiler searches /usr/${cross_prefix}
# before the multiarch folders, for headers and libraries alike, so the
# multiarch ones are put first: the headers after the compiler's own and
# libstdc++'s, whose #include_next must still reach glibc's; libc.a and
# the other archives by -L, the start files (crt1.o, crti.o, crtn.o) by
# -B. The cross folders stay last, behind files of the same names.
if(glibc_architecture)
	execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch
		OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE
		RESULT_VARIABLE status)
	if(NOT status EQUAL 0 OR NOT EXISTS /usr/lib/${multiarch}/libc.a
			OR NOT EXISTS /usr/include/${multiarch}/bits/libc-header-start.h)
		message(FATAL_ERROR "The ${CMAKE_SYSTEM_PROCESSOR} program is "
			"linked with the glibc of libc6-dev:${glibc_architecture}, "
			"which is not installed: dpkg --add-architecture "
			"${glibc_architecture} && apt-get update && apt-get install "
			"libc6-dev:${glibc_architecture}")
	endif()
	file(REAL_PATH /usr/${cross_prefix}/include cross_include)
	foreach(language C CXX)
		if(language STREQUAL "C")
			set(source c)
		else()
			set(source c++)
		endif()
		execute_process(COMMAND ${CMAKE_${language}_COMPILER} -x ${source}
			-E -v /dev/null
			OUTPUT_QUIET ERROR_VARIABLE verbose RESULT_VARIABLE status)
		string(REGEX MATCH "<[.][.][.]> search starts here:\n(.*)\nEnd of search list"
			searched "${verbose}")
		string(STRIP "${CMAKE_MATCH_1}" searched)
		string(REGEX REPLACE "\n +" ";" searched "${searched}")
		set(flags "")
		set(found OFF)
		foreach(folder IN LISTS searched)
			file(REAL_PATH "${folder}" real)
			if(real STREQUAL cross_include)
				set(found ON)
				break()
			endif()
			string(APPEND flags "-isystem ${folder} ")
		endforeach()
		if(NOT status EQUAL 0 OR NOT found)
			message(FATAL_ERROR "${CMAKE_${language}_COMPILER} -v names no "
				"/usr/${cross_prefix}/include among its header folders")
		endif()
		set(CMAKE_${language}_FLAGS_INIT
			"${flags}-isystem /usr/include/${multiarch} -isystem /usr/include")
	endforeach()
	set(CMAKE_EXE_LINKER_FLAGS_INIT
		"-B/usr/lib/${multiarch}/ -L/usr/lib/${multiarch}")
endif()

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
