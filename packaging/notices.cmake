# What a program carries of other people's code, from its link map: BOM,
# a CycloneDX document of every Debian package whose files the link took
# (dpkg -S), with its version, licence (packaging/licences), source
# packages and files, and the tools of the link; and OUTPUT, the notices
# of the same packages: the list, each copyright file and the licence
# texts. A file of no Debian package, a source package of unknown licence
# or two glibc versions stop the build. No tool writes either from a link.
#
# cmake -DMAP=FILE -DBOM=FILE -DOUTPUT=FILE -DLICENCES=FILE
#       -DPROJECT_VERSION=VERSION [-DTOOLS=PATH:...] [-DRELINK=FILE]
#       [-DTOOLCHAIN=FILE] [-DWINDOWS=ON] -P notices.cmake
#
# TOOLS made the link, named for whoever relinks as RELINK says
# (@glibc_version@ in it is glibc's), with TOOLCHAIN, a cross build's
# toolchain file. WINDOWS writes for Notepad: CRLF after a byte-order mark.
cmake_minimum_required(VERSION 3.19)
foreach(variable MAP BOM OUTPUT LICENCES PROJECT_VERSION)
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

# deb VARIABLE TYPE NAME VERSION ARCHITECTURE [MORE]: a component of the
# Debian package NAME, as JSON, with its package URL; MORE is the JSON of
# its other members, each after a comma. Debian's names, versions and
# paths need no escapes in JSON; a version's + and : do in a package URL.
function(deb variable type name version architecture)
	string(REPLACE "+" "%2B" purl "${version}")
	string(REPLACE ":" "%3A" purl "${purl}")
	set(${variable} "{\"type\":\"${type}\",\"name\":\"${name}\",\"version\":\"${version}\",\"purl\":\"pkg:deb/debian/${name}@${purl}?arch=${architecture}\"${ARGN}}" PARENT_SCOPE)
endfunction()

# The licence table: source package -> SPDX expression, and expression ->
# the texts that ship with it.
file(STRINGS "${LICENCES}" lines REGEX "^[^#]")
foreach(line IN LISTS lines)
	string(REPLACE "\t" ";" fields "${line}")
	list(LENGTH fields count)
	if(NOT count EQUAL 3)
		message(FATAL_ERROR "${LICENCES}: not three fields parted by tabs: ${line}")
	endif()
	list(GET fields 0 source)
	list(GET fields 1 licence_${source})
	string(MAKE_C_IDENTIFIER "${licence_${source}}" key)
	list(GET fields 2 texts)
	if(DEFINED texts_${key} AND NOT texts_${key} STREQUAL texts)
		message(FATAL_ERROR "${LICENCES}: ${licence_${source}} with two sets of texts")
	endif()
	set(texts_${key} ${texts})
endforeach()

# What the link took: "ARCHIVE(MEMBER)" for an archive's member, a path
# alone for an object file. An archive named without a member is one that
# the linker opened and took nothing from (or a linker script). Only
# absolute paths: the build's own objects are named from the build folder.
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
list(SORT files)
if(NOT files)
	message(FATAL_ERROR "notices.cmake: ${MAP} names no library or object file")
endif()

set(packages "")
foreach(file IN LISTS files)
	owner(package "${file}")
	if(package STREQUAL "")
		message(FATAL_ERROR "notices.cmake: the link took ${file}, "
			"which no Debian package holds, so its licence is not known")
	endif()
	string(MAKE_C_IDENTIFIER "${package}" key)
	list(APPEND from_${key} "{\"location\":\"${file}\"}")
	get_filename_component(file "${file}" NAME)
	list(APPEND linked_${key} "${file}")
	list(APPEND packages "${package}")
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)

# Each package: its component of the document, its entry in the list, its
# copyright file and its licence's texts.
set(components "")
set(list "")
set(texts "")
set(licence_files "")
set(glibc_version "")
foreach(package IN LISTS packages)
	run(fields dpkg-query -W "-f=\${Version}\\t\${Architecture}\\t\${source:Package}\\t\${source:Version}\\t\${Built-Using}" "${package}")
	string(REPLACE "\t" ";" fields "${fields}")
	list(GET fields 0 version)
	list(GET fields 1 architecture)
	list(GET fields 2 source)
	list(GET fields 3 source_version)
	# A cross toolchain's library is built from the source of other
	# source packages too, which Built-Using names.
	set(pairs "${source} (= ${source_version})")
	list(LENGTH fields count)
	if(count GREATER 4)
		list(GET fields 4 built_using)
		string(REGEX MATCHALL "[a-z0-9.+-]+ \\(= [^)]+\\)" more "${built_using}")
		list(APPEND pairs ${more})
	endif()
	set(ancestors "")
	set(sources "")
	foreach(pair IN LISTS pairs)
		string(REGEX MATCH "^([^ ]+) \\(= ([^)]+)\\)" _ "${pair}")
		deb(ancestor library ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} source)
		list(APPEND ancestors "${ancestor}")
		list(APPEND sources "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
		if(CMAKE_MATCH_1 STREQUAL "glibc")
			list(APPEND glibc_version ${CMAKE_MATCH_2})
		endif()
	endforeach()
	list(JOIN ancestors "," ancestors)
	list(JOIN sources ", " sources)
	# gcc-N in the table stands for gcc-12, gcc-14 and the like.
	string(REGEX REPLACE "-[0-9]+(-|$)" "-N\\1" source_key "${source}")
	if(NOT DEFINED licence_${source_key})
		message(FATAL_ERROR "notices.cmake: the link took files of "
			"${package}, from the Debian source package ${source}, whose "
			"licence ${LICENCES} does not give: add it there, read from "
			"the package's copyright file")
	endif()
	set(licence ${licence_${source_key}})
	string(MAKE_C_IDENTIFIER "${package}" key)
	list(JOIN from_${key} "," occurrences)
	string(REGEX REPLACE ":.*" "" name "${package}")
	deb(component library ${name} ${version} ${architecture}
		",\"bom-ref\":\"${name}\",\"licenses\":[{\"expression\":\"${licence}\"}],\"pedigree\":{\"ancestors\":[${ancestors}]},\"evidence\":{\"occurrences\":[${occurrences}]}")
	list(APPEND components "${component}")

	set(linked ${linked_${key}})
	list(REMOVE_DUPLICATES linked)
	list(SORT linked)
	list(JOIN linked ", " linked)
	string(APPEND list "${name} ${version}\n"
		"  Licence: ${licence}\n"
		"  Built from Debian's source packages: ${sources}\n"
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
		string(APPEND texts "\n\n==== ${name} ${version}: "
			"${copyright}, the same as ${shown_${real}}'s above\n")
	else()
		set(shown_${real} ${name})
		file(READ "${copyright}" text)
		string(APPEND texts "\n\n==== ${name} ${version}: "
			"${copyright}\n\n${text}")
	endif()
	string(MAKE_C_IDENTIFIER "${licence}" key)
	if(NOT texts_${key} STREQUAL "-")
		list(APPEND licence_files ${texts_${key}})
	endif()
endforeach()
list(JOIN components "," components)
# One glibc, or the start files and the libraries came from different
# ones, as when a cross toolchain's folders win over the multiarch ones
# for some files alone.
list(REMOVE_DUPLICATES glibc_version)
list(LENGTH glibc_version count)
if(count GREATER 1)
	list(JOIN glibc_version ", " glibc_version)
	message(FATAL_ERROR "notices.cmake: the link took files of more than "
		"one glibc: ${glibc_version}")
endif()

# The tools, for whoever relinks.
set(tools "")
set(tool_names "")
string(REPLACE ":" ";" TOOLS "${TOOLS}")
foreach(tool IN LISTS TOOLS)
	owner(package "${tool}")
	if(package STREQUAL "")
		message(FATAL_ERROR "notices.cmake: no Debian package holds ${tool}")
	endif()
	run(fields dpkg-query -W "-f=\${Version}\\t\${Architecture}" "${package}")
	string(REPLACE "\t" ";" fields "${fields}")
	string(REGEX REPLACE ":.*" "" package "${package}")
	deb(tool application ${package} ${fields})
	list(APPEND tools "${tool}")
	list(GET fields 0 version)
	list(APPEND tool_names "${package} ${version}")
endforeach()
list(JOIN tools "," tools)

set(bom "{\"bomFormat\":\"CycloneDX\",\"specVersion\":\"1.5\",\"version\":1,
	\"metadata\":{\"component\":{\"type\":\"application\",\"bom-ref\":\"cyfry\",
	\"name\":\"cyfry\",\"version\":\"${PROJECT_VERSION}\",
	\"licenses\":[{\"license\":{\"id\":\"MIT\"}}],
	\"purl\":\"pkg:generic/cyfry@${PROJECT_VERSION}\"}},
	\"components\":[${components}]}")
# Parsed and written out again, in one layout.
string(JSON bom SET "${bom}" version 1)
if(tools)
	string(JSON bom SET "${bom}" formulation
		"[{\"bom-ref\":\"link\",\"components\":[${tools}]}]")
endif()
file(WRITE "${BOM}.new" "${bom}\n")
file(RENAME "${BOM}.new" "${BOM}")

list(REMOVE_DUPLICATES licence_files)
list(SORT licence_files)
foreach(licence IN LISTS licence_files)
	set(path /usr/share/common-licenses/${licence})
	file(READ "${path}" text)
	string(APPEND texts "\n\n==== The licence ${licence}: ${path}\n\n"
		"${text}")
endforeach()

set(notices "Third-party notices of cyfry ${PROJECT_VERSION}

cyfry is under the MIT licence (LICENSE). Linked into it is the code of
the libraries below, each from the Debian package named, in the version
given. After the list come each package's copyright file, as Debian ships
it, and the full text of the licences that they refer to.

${list}")
if(DEFINED RELINK AND NOT RELINK STREQUAL "")
	if(NOT glibc_version)
		message(FATAL_ERROR "notices.cmake: cyfry is to say how to "
			"relink it with glibc, but its link took no glibc")
	endif()
	set(toolchain "")
	if(DEFINED TOOLCHAIN AND NOT TOOLCHAIN STREQUAL "")
		set(toolchain " \\\n      --toolchain cyfry-${PROJECT_VERSION}/${TOOLCHAIN}")
	endif()
	file(READ "${RELINK}" relink)
	string(CONFIGURE "${relink}" relink @ONLY)
	list(JOIN tool_names "\n  " tool_names)
	string(APPEND notices "\n${relink}\n"
		"The tools that made this link, from Debian's packages:\n  ${tool_names}\n")
endif()
string(APPEND notices "${texts}")
if(WINDOWS)
	string(REPLACE "\n" "\r\n" notices "${notices}")
	string(ASCII 239 187 191 mark)
	string(PREPEND notices "${mark}")
endif()
file(WRITE "${OUTPUT}.new" "${notices}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
