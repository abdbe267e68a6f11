# Run by cpack for the source release (CPack's External generator): the
# tracked files of the commit under NAME/, as git archive writes them. A
# tree without git is itself a source release, and gives the files it
# holds, less what dist/source-release.exclude names (tar's patterns, one a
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
			--exclude-from=dist/source-release.exclude \
			--transform="s,^\.,$1," . >"$2.tar" &&
		gzip -9n <"$2.tar" >"$2" && rm "$2.tar"
		]] "${source}" "${name}" "${tarball}"
		COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${tarball}")
