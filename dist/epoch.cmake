# Read by cpack before it writes a package. File times in the package are
# clamped to SOURCE_DATE_EPOCH; unless it is set already, that is the time
# of the last commit.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_CYFRY_GIT)
	execute_process(COMMAND "${CPACK_CYFRY_GIT}" log -1 --format=%ct
		WORKING_DIRECTORY "${CPACK_CYFRY_SOURCE_DIR}"
		OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
		ERROR_QUIET)
	if(epoch)
		set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
	endif()
endif()
