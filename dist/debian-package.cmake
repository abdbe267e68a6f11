# Makes the Debian packages of the commit in FOLDER: exports the tracked
# files with git into FOLDER/NAME, so that nothing of the work tree leaks
# in, and runs dpkg-buildpackage there. It leaves the source package, the
# binary packages, .buildinfo and .changes in FOLDER, and DEB.sha256 beside
# the package DEB.
#
# Usage: cmake -DGIT=... -DSOURCE=... -DFOLDER=... -DNAME=... -DDEB=...
#        -P debian-package.cmake
set(tree "${FOLDER}/${NAME}")
file(REMOVE_RECURSE "${tree}")
file(GLOB old "${FOLDER}/cyfry_*" "${FOLDER}/cyfry-dbgsym_*")
if(old)
	file(REMOVE ${old})
endif()
execute_process(COMMAND "${GIT}" archive --format=tar "--prefix=${NAME}/"
		-o "${FOLDER}/${NAME}.tar" HEAD
	WORKING_DIRECTORY "${SOURCE}"
	COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${NAME}.tar"
	WORKING_DIRECTORY "${FOLDER}"
	COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${FOLDER}/${NAME}.tar")

execute_process(COMMAND dpkg-buildpackage --unsigned-source
		--unsigned-changes
	WORKING_DIRECTORY "${tree}"
	COMMAND_ERROR_IS_FATAL ANY)

file(SHA256 "${DEB}" sum)
get_filename_component(deb_name "${DEB}" NAME)
file(WRITE "${DEB}.sha256" "${sum}  ${deb_name}\n")
