# Run by cpack for a tarball or zip (CPack's External generator), once it
# has staged the stripped installation in CPACK_TEMPORARY_DIRECTORY, a
# folder named as the package in CPACK_TOPLEVEL_DIRECTORY. The package is
# written there once, by GNU tar and gzip or by Info-ZIP's zip, whose own
# options make it the same bytes whoever packs it, wherever, with whatever
# umask, locale or time zone, on whatever file system: entries sorted by
# name, owned by root with no packer's uid or gid, every time
# SOURCE_DATE_EPOCH, folders rwxr-xr-x and files rw-r--r--, or rwxr-xr-x
# for a program. The variables in which each tool takes default options
# are unset, so that no packer's own slip in.
set(name "${CPACK_PACKAGE_FILE_NAME}")
set(top "${CPACK_TOPLEVEL_DIRECTORY}")
if(NOT IS_DIRECTORY "${top}/${name}")
	message(FATAL_ERROR "cpack staged nothing in ${top}/${name}")
endif()

if(CPACK_CYFRY_ARCHIVE STREQUAL "zip")
	if(NOT CPACK_CYFRY_ZIP)
		message(FATAL_ERROR "zip is not installed (Debian package zip), "
			"and it writes the Windows packages. Install it, and "
			"configure again.")
	endif()
	# zip has no options for modes and times: it takes them from the
	# files, so the staged ones get them first. -X leaves out the
	# fields of Unix owner and time, and leaves zip's own: local time,
	# here UTC, in steps of two seconds, so SOURCE_DATE_EPOCH rounded
	# down to one. The names come sorted, folders included.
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
else()
	set(package "${top}/${name}.tar.gz")
	execute_process(COMMAND sh -c [[
		unset TAR_OPTIONS GZIP
		cd "$2" && "$0" --create --file="$4" --use-compress-program="$1 -9n" \
			--sort=name --format=pax \
			--pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime \
			--owner=root:0 --group=root:0 --mode=u=rwX,go=rX \
			--mtime="@$SOURCE_DATE_EPOCH" "$3"
		]] "${CPACK_CYFRY_TAR}" "${CPACK_CYFRY_GZIP}" "${top}" "${name}"
		"${package}"
		COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${package}")
