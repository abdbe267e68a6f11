# Read by cpack for each package (CPACK_PROJECT_CONFIG_FILE), then run as
# its External generator's script once it has staged the stripped install
# for a tarball or zip in CPACK_TOPLEVEL_DIRECTORY/NAME. GNU tar and gzip,
# zip or git write each package, their options making it the same bytes
# whoever packs it, with whatever umask, locale, time zone or file system:
# names sorted, owned by root, times SOURCE_DATE_EPOCH, modes rwxr-xr-x or
# rw-r--r--, and no packer's options from the tools' variables.
set(source "${CPACK_CYFRY_SOURCE_DIR}")
if(NOT DEFINED CPACK_TOPLEVEL_DIRECTORY)
	# The last commit's time, as git archive writes it into packaging/epoch
	# in a source release, or as git gives it; never the clock's.
	if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
		file(STRINGS "${source}/packaging/epoch" epoch LIMIT_COUNT 1)
		if(NOT epoch MATCHES "^[0-9]+$" AND CPACK_CYFRY_GIT)
			execute_process(COMMAND "${CPACK_CYFRY_GIT}" log -1 --format=%ct
				WORKING_DIRECTORY "${source}" OUTPUT_VARIABLE epoch
				OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
		endif()
		if(NOT epoch MATCHES "^[0-9]+$")
			message(FATAL_ERROR "No time for the files in the package: this "
				"is neither a git checkout nor a source release. Set "
				"SOURCE_DATE_EPOCH.")
		endif()
		set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
	endif()
	if(CPACK_INSTALL_CMAKE_PROJECTS)
		set(CPACK_EXTERNAL_ENABLE_STAGING ON)
	endif()
	set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")
	return()
endif()

set(name "${CPACK_PACKAGE_FILE_NAME}")
set(top "${CPACK_TOPLEVEL_DIRECTORY}")
set(package "${top}/${name}.tar.gz")
# tarball FOLDER TAR-ARGUMENTS...: package, of what tar finds in FOLDER.
function(tarball folder)
	execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TAR_OPTIONS
			--unset=GZIP "${CPACK_CYFRY_TAR}" --create "--file=${package}"
			"--use-compress-program=${CPACK_CYFRY_GZIP} -9n"
			--sort=name --format=pax
			--pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime
			--owner=root:0 --group=root:0 --mode=u=rwX,go=rX
			--mtime=@$ENV{SOURCE_DATE_EPOCH} ${ARGN}
		WORKING_DIRECTORY "${folder}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(CPACK_INSTALL_CMAKE_PROJECTS)
	if(NOT IS_DIRECTORY "${top}/${name}")
		message(FATAL_ERROR "cpack staged nothing in ${top}/${name}")
	endif()
	if(NOT CPACK_SYSTEM_NAME MATCHES "^win")
		tarball("${top}" "${name}")
	elseif(NOT CPACK_CYFRY_ZIP)
		message(FATAL_ERROR "zip is not installed (Debian package zip), "
			"and it writes the Windows packages. Install it, and "
			"configure again.")
	else()
		# zip takes modes and times from the files. -X leaves out Unix owner
		# and time, and leaves zip's own: local time, here UTC, in steps of
		# two seconds.
		set(package "${top}/${name}.zip")
		execute_process(COMMAND sh -c [[
			unset ZIPOPT ZIP
			cd "$1" &&
			chmod -R u=rwX,go=rX "$2" &&
			find "$2" -exec touch -h \
				-d "@$((SOURCE_DATE_EPOCH - SOURCE_DATE_EPOCH % 2))" {} + &&
			rm -f "$3" &&
			find "$2" | LC_ALL=C sort | TZ=UTC0 "$0" -X -9 -q -@ "$3"
			]] "${CPACK_CYFRY_ZIP}" "${top}" "${name}" "${package}"
			COMMAND_ERROR_IS_FATAL ANY)
	endif()
	set(CPACK_EXTERNAL_BUILT_PACKAGES "${package}")
	return()
endif()

# The source release: the commit's files under NAME/, as git archive
# writes them; a tree without git, itself a source release, gives its files
# but what source-release.exclude names (tar's patterns, as
# tests/test_package.py reads them).
if(CPACK_CYFRY_GIT AND EXISTS "${source}/.git")
	execute_process(COMMAND "${CPACK_CYFRY_GIT}" -c tar.umask=022 archive
			--format=tar.gz "--prefix=${name}/" -o "${package}" HEAD
		WORKING_DIRECTORY "${source}" COMMAND_ERROR_IS_FATAL ANY)
else()
	tarball("${source}" --exclude-from=packaging/source-release.exclude
		"--transform=s,^\\.,${name}," .)
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${package}")

# Beside it, its SPDX document, which reuse writes from the source release
# unpacked alone. reuse gives it a random namespace and the time it runs:
# here a UUID from the document's text, and the time of the files.
if(NOT CPACK_CYFRY_REUSE)
	message(STATUS "reuse is not installed (Debian package reuse): the "
		"source release comes without its SPDX document")
	return()
endif()
set(unpacked "${top}/spdx")
file(REMOVE_RECURSE "${unpacked}")
file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${unpacked}")
# Within the build, git would give reuse the checkout's files instead.
execute_process(COMMAND ${CMAKE_COMMAND} -E env GIT_DIR=${unpacked}/none
		"${CPACK_CYFRY_REUSE}" --root "${unpacked}/${name}" spdx
	WORKING_DIRECTORY "${unpacked}" OUTPUT_VARIABLE document
	COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${unpacked}")
string(REGEX REPLACE "\n(DocumentNamespace|Created): [^\n]*" "" text "${document}")
string(UUID uuid NAMESPACE 6ba7b811-9dad-11d1-80b4-00c04fd430c8
	NAME "${text}" TYPE SHA1)
string(TIMESTAMP created "%Y-%m-%dT%H:%M:%SZ" UTC)
string(REGEX REPLACE "\nDocumentNamespace: [^\n]*"
	"\nDocumentNamespace: http://spdx.org/spdxdocs/${name}-${uuid}"
	document "${document}")
string(REGEX REPLACE "\nCreated: [^\n]*" "\nCreated: ${created}"
	document "${document}")
file(WRITE "${top}/${name}.spdx" "${document}")
list(APPEND CPACK_EXTERNAL_BUILT_PACKAGES "${top}/${name}.spdx")
