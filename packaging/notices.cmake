# cmake -DMAP=FILE -DBOM=FILE -DOUTPUT=FILE -DLICENCES=FILE
#       -DPROJECT_VERSION=VERSION [-DTOOLS=PATH:...] [-DRELINK=FILE]
#       [-DTOOLCHAIN=FILE] [-DWINDOWS=ON] -P notices.cmake
# What a program carries of other people's code, from its link map: BOM, a
# CycloneDX document of every Debian package whose files the link took, with
# its version, licence (LICENCES), sources, files and the TOOLS of the link,
# and OUTPUT, their notices: the list, copyright files and licence texts,
# with RELINK (@glibc_version@ is glibc's; TOOLCHAIN, a cross build's) and,
# for WINDOWS, CRLF after a byte-order mark, for Notepad. A file of no
# package, a source of unknown licence or two glibcs stop the build. No
# tool writes either from a link.
cmake_minimum_required(VERSION 3.19)
function(fail)
	string(JOIN "" message ${ARGN})
	message(FATAL_ERROR "notices.cmake: ${message}")
endfunction()
foreach(variable MAP BOM OUTPUT LICENCES PROJECT_VERSION)
	if(NOT DEFINED ${variable})
		fail("${variable} is not set")
	endif()
endforeach()

# fields VARIABLE PACKAGE FIELD...: the package's fields, as a list.
function(fields variable package)
	list(TRANSFORM ARGN REPLACE ".+" "\${\\0}")
	list(JOIN ARGN "\\t" format)
	execute_process(COMMAND dpkg-query -W "-f=${format}" "${package}"
		OUTPUT_VARIABLE output RESULT_VARIABLE status ERROR_VARIABLE error
		OUTPUT_STRIP_TRAILING_WHITESPACE)
	if(NOT status EQUAL 0)
		fail("dpkg-query -W ${package}: ${error}")
	endif()
	string(REPLACE "\t" ";" output "${output}")
	set(${variable} "${output}" PARENT_SCOPE)
endfunction()

# owner VARIABLE PATH MESSAGE...: the package (:ARCH where dpkg says) that
# holds PATH, or else its real path (a link may name /lib for /usr/lib).
function(owner variable path)
	file(REAL_PATH "${path}" real)
	foreach(candidate "${path}" "${real}")
		execute_process(COMMAND dpkg-query -S "${candidate}"
			OUTPUT_VARIABLE output RESULT_VARIABLE status ERROR_QUIET)
		if(status EQUAL 0 AND output MATCHES "^([^:, ]+(:[a-z0-9-]+)?): ")
			set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
			return()
		endif()
	endforeach()
	fail(${ARGN})
endfunction()

# deb VARIABLE TYPE NAME VERSION ARCHITECTURE [,MORE]: a Debian package's
# component as JSON. Debian's names, versions and paths need no escapes in
# JSON; a version's + and : do in a package URL.
function(deb variable type name version architecture)
	string(REPLACE "+" "%2B" purl "${version}")
	string(REPLACE ":" "%3A" purl "${purl}")
	set(${variable} "{\"type\":\"${type}\",\"name\":\"${name}\",\"version\":\"${version}\",\"purl\":\"pkg:deb/debian/${name}@${purl}?arch=${architecture}\"${ARGN}}" PARENT_SCOPE)
endfunction()

# source package -> SPDX expression, and expression -> its texts.
file(STRINGS "${LICENCES}" lines REGEX "^[^#]")
foreach(line IN LISTS lines)
	if(NOT line MATCHES "^([^\t]+)\t([^\t]+)\t([^\t]+)$")
		fail("${LICENCES}: not three fields parted by tabs: ${line}")
	endif()
	set(licence_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
	string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_2}" key)
	if(DEFINED texts_${key} AND NOT texts_${key} STREQUAL CMAKE_MATCH_3)
		fail("${LICENCES}: ${CMAKE_MATCH_2} with two sets of texts")
	endif()
	set(texts_${key} "${CMAKE_MATCH_3}")
endforeach()

# What the link took: ARCHIVE(MEMBER), or an object file. An archive alone
# was opened and gave nothing (or is a linker script); the build's own
# objects are named relative to the build folder.
file(READ "${MAP}" map)
string(REGEX MATCHALL "[ \t\r\n(]/[^ \t\r\n():]+\\.(a|o|obj)\\(?" inputs
	"\n${map}")
set(files "")
foreach(input IN LISTS inputs)
	string(SUBSTRING "${input}" 1 -1 input)
	if(NOT input MATCHES "\\.a$")
		string(REGEX REPLACE "\\($" "" input "${input}")
		cmake_path(NORMAL_PATH input)
		list(APPEND files "${input}")
	endif()
endforeach()
list(REMOVE_DUPLICATES files)
list(SORT files)
if(NOT files)
	fail("${MAP} names no library or object file")
endif()

foreach(file IN LISTS files)
	owner(package "${file}" "the link took ${file}, which no Debian "
		"package holds, so its licence is not known")
	string(MAKE_C_IDENTIFIER "${package}" key)
	list(APPEND from_${key} "{\"location\":\"${file}\"}")
	get_filename_component(file "${file}" NAME)
	list(APPEND linked_${key} "${file}")
	list(APPEND packages "${package}")
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)

foreach(package IN LISTS packages)
	# A cross toolchain's library is built from the source of other
	# source packages too, which Built-Using names.
	fields(fields "${package}" Version Architecture source:Package
		source:Version Built-Using)
	list(POP_FRONT fields version architecture source source_version)
	string(REGEX MATCHALL "[a-z0-9.+-]+ \\(= [^)]+\\)" pairs
		"${source} (= ${source_version}), ${fields}")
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
		fail("the link took files of ${package}, from the Debian source "
			"package ${source}, whose licence ${LICENCES} does not give: "
			"add it there, read from the package's copyright file")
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
	string(APPEND list "${name} ${version}\n  Licence: ${licence}\n"
		"  Built from Debian's source packages: ${sources}\n"
		"  Linked from it: ${linked}\n")
	set(copyright /usr/share/doc/${name}/copyright)
	if(NOT EXISTS "${copyright}")
		fail("${copyright} is missing; the notices of ${name} are made from it")
	endif()
	string(APPEND texts "\n\n==== ${name} ${version}: ${copyright}")
	# Packages of one source often share their copyright file.
	file(REAL_PATH "${copyright}" real)
	string(MAKE_C_IDENTIFIER "${real}" real)
	if(DEFINED shown_${real})
		string(APPEND texts ", the same as ${shown_${real}}'s above\n")
	else()
		set(shown_${real} ${name})
		file(READ "${copyright}" text)
		string(APPEND texts "\n\n${text}")
	endif()
	string(MAKE_C_IDENTIFIER "${licence}" key)
	list(APPEND licence_files ${texts_${key}})
endforeach()
list(JOIN components "," components)
# Two glibcs: a cross toolchain's folders won over the multiarch ones for
# some files alone.
list(REMOVE_DUPLICATES glibc_version)
list(LENGTH glibc_version count)
if(count GREATER 1)
	list(JOIN glibc_version ", " glibc_version)
	fail("the link took files of more than one glibc: ${glibc_version}")
endif()

string(REPLACE ":" ";" TOOLS "${TOOLS}")
foreach(tool IN LISTS TOOLS)
	owner(package "${tool}" "no Debian package holds ${tool}")
	fields(fields "${package}" Version Architecture)
	string(REGEX REPLACE ":.*" "" package "${package}")
	deb(tool application ${package} ${fields})
	list(APPEND tools "${tool}")
	list(GET fields 0 version)
	list(APPEND tool_names "${package} ${version}")
endforeach()
list(JOIN tools "," tools)

# Parsed and written out again, in one layout.
string(JSON bom SET "{\"bomFormat\":\"CycloneDX\",\"specVersion\":\"1.5\",\"version\":1,\"components\":[${components}]}"
	metadata "{\"component\":{\"type\":\"application\",\"bom-ref\":\"cyfry\",\"name\":\"cyfry\",\"version\":\"${PROJECT_VERSION}\",\"licenses\":[{\"license\":{\"id\":\"MIT\"}}],\"purl\":\"pkg:generic/cyfry@${PROJECT_VERSION}\"}}")
if(tools)
	string(JSON bom SET "${bom}" formulation
		"[{\"bom-ref\":\"link\",\"components\":[${tools}]}]")
endif()
file(WRITE "${BOM}.new" "${bom}\n")
file(RENAME "${BOM}.new" "${BOM}")

list(REMOVE_DUPLICATES licence_files)
list(REMOVE_ITEM licence_files -)
list(SORT licence_files)
foreach(licence IN LISTS licence_files)
	set(path /usr/share/common-licenses/${licence})
	file(READ "${path}" text)
	string(APPEND texts "\n\n==== The licence ${licence}: ${path}\n\n${text}")
endforeach()

set(notices "Third-party notices of cyfry ${PROJECT_VERSION}

cyfry is under the MIT licence (LICENSE). Linked into it is the code of
the libraries below, each from the Debian package named, in the version
given. After the list come each package's copyright file, as Debian ships
it, and the full text of the licences that they refer to.

${list}")
if(RELINK)
	if(NOT glibc_version)
		fail("cyfry is to say how to relink it with glibc, but its link "
			"took no glibc")
	endif()
	set(toolchain "")
	if(TOOLCHAIN)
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
	string(ASCII 239 187 191 mark)
	string(REPLACE "\n" "\r\n" notices "${mark}${notices}")
endif()
file(WRITE "${OUTPUT}.new" "${notices}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
