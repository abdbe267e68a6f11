# Read by cpack before it writes a package. File times in the package are
# clamped to SOURCE_DATE_EPOCH; unless it is set already, that is the time
# of the last commit: written into packaging/epoch by git archive in a source
# release, or else asked of git. Never the clock's.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
	file(STRINGS "${CPACK_CYFRY_SOURCE_DIR}/packaging/epoch" epoch LIMIT_COUNT 1)
	if(NOT epoch MATCHES "^[0-9]+$" AND CPACK_CYFRY_GIT)
		execute_process(COMMAND "${CPACK_CYFRY_GIT}" log -1 --format=%ct
			WORKING_DIRECTORY "${CPACK_CYFRY_SOURCE_DIR}"
			OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
			ERROR_QUIET)
	endif()
	if(NOT epoch MATCHES "^[0-9]+$")
		message(FATAL_ERROR "No time for the files in the package: this "
			"is neither a git checkout nor a source release. Set "
			"SOURCE_DATE_EPOCH.")
	endif()
	set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
