# Run by cpack for the source release (CPack's External generator): the
# tracked files of the commit under NAME/, as git archive writes them. A
# tree without git is itself a source release, and gives the files it
# holds, less what packaging/source-release.exclude names (tar's patterns, one a
# line; tests/test_package.py reads them too), written by tar the same way
# as git's: sorted, owned by root, with git's modes and the commit's time.
set(name "${CPACK_PACKAGE_FILE_NAME}")
set(tarball "${CPACK_TOPLEVEL_DIRECTORY}/${name}.tar.gz")
set(source "${CPACK_CYFRY_SOURCE_DIR}")
if(CPACK_CYFRY_GIT AND EXISTS "${source}/.git")
	execute_process(COMMAND "${CPACK_CYFRY_GIT}" -c tar.umask=022 archive
			--format=tar.gz
			"--prefix=${name}/" -o "${tarball}" HEAD
		WORKING_DIRECTORY "${source}"
		COMMAND_ERROR_IS_FATAL ANY)
else()
	execute_process(COMMAND sh -c [[
		cd "$0" && tar --create --sort=name --format=pax \
			--pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime \
			--owner=root:0 --group=root:0 --mode=u=rwX,go=rX \
			--mtime="@$SOURCE_DATE_EPOCH" \
			--exclude-from=packaging/source-release.exclude \
			--transform="s,^\.,$1," . >"$2.tar" &&
		gzip -9n <"$2.tar" >"$2" && rm "$2.tar"
		]] "${source}" "${name}" "${tarball}"
		COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${tarball}")

# Beside it, its SPDX document, which reuse spdx writes from the files of
# the source release, unpacked alone: what the tarball holds and no more.
# reuse gives the document a random namespace and the time it runs, which
# are made the same for every builder: a UUID from the document's text,
# and the time of the files.
if(NOT CPACK_CYFRY_REUSE)
	message(STATUS "reuse is not installed (Debian package reuse): the "
		"source release comes without its SPDX document")
	return()
endif()
set(unpacked "${CPACK_TOPLEVEL_DIRECTORY}/spdx")
file(REMOVE_RECURSE "${unpacked}")
file(MAKE_DIRECTORY "${unpacked}")
execute_process(COMMAND tar -xzf "${tarball}" -C "${unpacked}"
	COMMAND_ERROR_IS_FATAL ANY)
# Within the build, git would give reuse the checkout's files instead.
execute_process(COMMAND ${CMAKE_COMMAND} -E env GIT_DIR=${unpacked}/none
		"${CPACK_CYFRY_REUSE}" --root "${unpacked}/${name}" spdx
	WORKING_DIRECTORY "${unpacked}"
	OUTPUT_VARIABLE document
	COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "\nDocumentNamespace: [^\n]*" "" text "${document}")
string(REGEX REPLACE "\nCreated: [^\n]*" "" text "${text}")
string(UUID uuid NAMESPACE 6ba7b811-9dad-11d1-80b4-00c04fd430c8
	NAME "${text}" TYPE SHA1)
string(TIMESTAMP created "%Y-%m-%dT%H:%M:%SZ" UTC)
string(REGEX REPLACE "\nDocumentNamespace: [^\n]*"
	"\nDocumentNamespace: http://spdx.org/spdxdocs/${name}-${uuid}"
	document "${document}")
string(REGEX REPLACE "\nCreated: [^\n]*" "\nCreated: ${created}"
	document "${document}")
set(spdx "${CPACK_TOPLEVEL_DIRECTORY}/${name}.spdx")
file(WRITE "${spdx}" "${document}")
file(REMOVE_RECURSE "${unpacked}")
list(APPEND CPACK_EXTERNAL_BUILT_PACKAGES "${spdx}")
