# Writes the third-party notices of a program from its link map: every
# archive member and object file that the link took from outside the
# build, the Debian package that holds it (dpkg -S), that package's
# version, its licence (packaging/licences), its copyright file, and the
# licence texts that packaging/licences names. A library that the link takes
# from no Debian package, or from a source package that packaging/licences does
# not know, stops the build. No tool writes such a notice from a link, so
# this one is ours.
#
# cmake -DMAP=FILE -DOUTPUT=FILE -DLICENCES=FILE -DPROGRAM=NAME
#       -DPROJECT_VERSION=VERSION -DTOOLS=PATH:... [-DRELINK=FILE]
#       [-DTOOLCHAIN=FILE] [-DWINDOWS=ON] -P notices.cmake
#
# TOOLS are the programs that made the link (compiler, linker, CMake),
# whose packages and versions are named for whoever relinks; RELINK is the
# text that says how (@glibc_version@ in it is the linked glibc's source
# version), where a licence asks for it, and TOOLCHAIN the toolchain file
# of a cross build, in the source tree. WINDOWS writes the
# file for Notepad: CRLF line ends after a byte-order mark.
cmake_minimum_required(VERSION 3.19)
foreach(variable MAP OUTPUT LICENCES PROGRAM)
	if(NOT DEFINED ${variable})
		message(FATAL_ERROR "notices.cmake: ${variable} is not set")
	endif()
endforeach()

# run VARIABLE COMMAND...: the command's output, which must succeed.
function(run variable)
	execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output
		RESULT_VARIABLE status ERROR_VARIABLE error
		OUTPUT_STRIP_TRAILING_WHITESPACE)
	if(NOT status EQUAL 0)
		list(JOIN ARGN " " command)
		message(FATAL_ERROR "notices.cmake: ${command}: ${error}")
	endif()
	set(${variable} "${output}" PARENT_SCOPE)
endfunction()

# owner VARIABLE PATH: the package (with its architecture, where dpkg
# gives one) that holds PATH, as the path is or with its links resolved
# (the link may name /lib where the package installs /usr/lib); empty if
# none does.
function(owner variable path)
	file(REAL_PATH "${path}" real)
	set(found "")
	foreach(candidate "${path}" "${real}")
		execute_process(COMMAND dpkg-query -S "${candidate}"
			OUTPUT_VARIABLE output RESULT_VARIABLE status ERROR_QUIET)
		if(status EQUAL 0 AND output MATCHES "^([^:, ]+(:[a-z0-9-]+)?): ")
			set(found ${CMAKE_MATCH_1})
			break()
		endif()
	endforeach()
	set(${variable} "${found}" PARENT_SCOPE)
endfunction()

# What the link took: "ARCHIVE(MEMBER)" for an archive's member, a path
# alone for an object file. An archive named without a member is one that
# the linker opened and took nothing from (or a linker script).
# Only absolute paths: the build's own objects are named from the build
# folder.
file(READ "${MAP}" map)
string(REGEX MATCHALL "[ \t\r\n(]/[^ \t\r\n():]+\\.(a|o|obj)\\(?" inputs
	"\n${map}")
list(REMOVE_DUPLICATES inputs)
set(files "")
foreach(input IN LISTS inputs)
	string(SUBSTRING "${input}" 1 -1 input)
	if(input MATCHES "\\($")
		string(REGEX REPLACE "\\($" "" input "${input}")
	elseif(input MATCHES "\\.a$")
		continue()
	endif()
	cmake_path(NORMAL_PATH input)
	list(APPEND files "${input}")
endforeach()
list(REMOVE_DUPLICATES files)
if(NOT files)
	message(FATAL_ERROR "notices.cmake: ${MAP} names no library or object file")
endif()

# The licence table: source package -> "SPDX expression\ttexts".
file(STRINGS "${LICENCES}" lines REGEX "^[^#]")
foreach(line IN LISTS lines)
	string(REPLACE "\t" ";" fields "${line}")
	list(LENGTH fields count)
	if(NOT count EQUAL 3)
		message(FATAL_ERROR "${LICENCES}: not three fields parted by tabs: ${line}")
	endif()
	list(GET fields 0 source)
	list(GET fields 1 licence_${source})
	list(GET fields 2 texts_${source})
endforeach()

set(packages "")
foreach(file IN LISTS files)
	owner(package "${file}")
	if(package STREQUAL "")
		message(FATAL_ERROR "notices.cmake: the link of ${PROGRAM} took "
			"${file}, which no Debian package holds, so its licence is "
			"not known")
	endif()
	get_filename_component(name "${file}" NAME)
	string(MAKE_C_IDENTIFIER "${package}" key)
	list(APPEND from_${key} "${name}")
	list(APPEND packages "${package}")
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)

# The tools, for whoever relinks.
set(tools "")
string(REPLACE ":" ";" TOOLS "${TOOLS}")
foreach(tool IN LISTS TOOLS)
	owner(package "${tool}")
	if(package STREQUAL "")
		message(FATAL_ERROR "notices.cmake: no Debian package holds ${tool}")
	endif()
	run(version dpkg-query -W -f=\${Version} "${package}")
	string(REGEX REPLACE ":.*" "" package "${package}")
	string(APPEND tools "  ${package} ${version}\n")
endforeach()

set(list "")
set(texts "")
set(licence_files "")
foreach(package IN LISTS packages)
	run(fields dpkg-query -W "-f=\${Version}\\t\${source:Package}\\t\${source:Version}" "${package}")
	string(REPLACE "\t" ";" fields "${fields}")
	list(GET fields 0 version)
	list(GET fields 1 source)
	list(GET fields 2 source_version)
	# A cross toolchain's library is built from another source package's
	# source, which Built-Using names.
	set(${source}_version ${source_version})
	run(built_using dpkg-query -W -f=\${Built-Using} "${package}")
	set(built "")
	string(REGEX MATCHALL "[a-z0-9.+-]+ \\(= [^)]+\\)" pairs "${built_using}")
	foreach(pair IN LISTS pairs)
		string(REGEX MATCH "^([^ ]+) \\(= ([^)]+)\\)" _ "${pair}")
		set(${CMAKE_MATCH_1}_version ${CMAKE_MATCH_2})
		list(APPEND built "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
	endforeach()
	# gcc-N in the table stands for gcc-12, gcc-14 and the like.
	string(REGEX REPLACE "-[0-9]+(-|$)" "-N\\1" source_key "${source}")
	if(NOT DEFINED licence_${source_key})
		message(FATAL_ERROR "notices.cmake: the link of ${PROGRAM} took "
			"files of ${package}, from the Debian source package "
			"${source}, whose licence ${LICENCES} does not give: add it "
			"there, read from the package's copyright file")
	endif()
	string(MAKE_C_IDENTIFIER "${package}" key)
	set(linked ${from_${key}})
	list(REMOVE_DUPLICATES linked)
	list(SORT linked)
	list(JOIN linked ", " linked)
	string(REGEX REPLACE ":.*" "" name "${package}")
	string(APPEND list "${name} ${version}\n"
		"  Debian source package: ${source} ${source_version}\n"
		"  Licence: ${licence_${source_key}}\n")
	if(built)
		list(JOIN built ", " built)
		string(APPEND list "  Built from the source of: ${built}\n")
	endif()
	string(APPEND list
		"  Linked from it: ${linked}\n")
	set(copyright /usr/share/doc/${name}/copyright)
	if(NOT EXISTS "${copyright}")
		message(FATAL_ERROR "notices.cmake: ${copyright} is missing; "
			"the notices of ${name} are made from it")
	endif()
	# Packages of one source often share their copyright file.
	file(REAL_PATH "${copyright}" real)
	string(MAKE_C_IDENTIFIER "${real}" real)
	if(DEFINED shown_${real})
		string(APPEND texts "\n\n==== ${name} ${version}: ${copyright}, "
			"the same as ${shown_${real}}'s above\n")
	else()
		set(shown_${real} ${name})
		file(READ "${copyright}" text)
		string(APPEND texts "\n\n==== ${name} ${version}: ${copyright}\n\n"
			"${text}")
	endif()
	if(NOT texts_${source_key} STREQUAL "-")
		list(APPEND licence_files ${texts_${source_key}})
	endif()
endforeach()
list(REMOVE_DUPLICATES licence_files)
list(SORT licence_files)
foreach(licence IN LISTS licence_files)
	set(path /usr/share/common-licenses/${licence})
	file(READ "${path}" text)
	string(APPEND texts "\n\n==== The licence ${licence}: ${path}\n\n"
		"${text}")
endforeach()

set(notices "Third-party notices of ${PROGRAM}

${PROGRAM} is under the MIT licence (LICENSE). Linked into it is the code of
the libraries below, each from the Debian package named, in the version
given. After the list come each package's copyright file, as Debian ships
it, and the full text of the licences that they refer to.

${list}")
if(DEFINED RELINK AND NOT RELINK STREQUAL "")
	if(NOT glibc_version)
		message(FATAL_ERROR "notices.cmake: ${PROGRAM} is to say how to "
			"relink it with glibc, but its link took no glibc")
	endif()
	set(toolchain "")
	if(DEFINED TOOLCHAIN AND NOT TOOLCHAIN STREQUAL "")
		set(toolchain " \\\n      --toolchain cyfry-${PROJECT_VERSION}/${TOOLCHAIN}")
	endif()
	file(READ "${RELINK}" relink)
	string(CONFIGURE "${relink}" relink @ONLY)
	string(APPEND notices "\n${relink}\n"
		"The tools that made this link, from Debian's packages:\n${tools}")
endif()
string(APPEND notices "${texts}")
if(WINDOWS)
	string(REPLACE "\n" "\r\n" notices "${notices}")
	string(ASCII 239 187 191 mark)
	string(PREPEND notices "${mark}")
endif()
file(WRITE "${OUTPUT}.new" "${notices}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
