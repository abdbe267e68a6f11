# Run by cpack once it has made the Debian package (CPACK_POST_BUILD_SCRIPTS):
# sets the package's Installed-Size as dpkg-gencontrol computes it (see
# deb-substvars(5)). A regular file counts its size in KiB, rounded up;
# any other entry, a directory say, counts 1. CPack's own figure adds up
# the sizes that the file system gives its directories, and so differs
# from one file system to the next for the same files.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
	if(NOT package MATCHES "\\.deb$")
		continue()
	endif()
	set(tree ${package}.tree)
	file(REMOVE_RECURSE ${tree})
	execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree}
		COMMAND_ERROR_IS_FATAL ANY)

	file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${tree}
		${tree}/*)
	set(size 1) # the root directory
	foreach(entry IN LISTS entries)
		if(entry MATCHES "^DEBIAN(/|$)")
			continue()
		elseif(IS_DIRECTORY ${tree}/${entry} OR IS_SYMLINK ${tree}/${entry})
			math(EXPR size "${size} + 1")
		else()
			file(SIZE ${tree}/${entry} bytes)
			math(EXPR size "${size} + (${bytes} + 1023) / 1024")
		endif()
	endforeach()

	file(READ ${tree}/DEBIAN/control control)
	string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n"
		"\nInstalled-Size: ${size}\n" control "${control}")
	file(WRITE ${tree}/DEBIAN/control "${control}")

	# dpkg-deb takes its times from SOURCE_DATE_EPOCH, which cpack has
	# set already, and sorts the entries, so the package stays the same
	# from build to build.
	execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -z9
			--build ${tree} ${package}
		OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
	file(REMOVE_RECURSE ${tree})
endforeach()
