# Run by cpack once it has made a tarball or zip (CPACK_POST_BUILD_SCRIPTS):
# sorts its entries by name, so that the package is the same whatever file
# system it was made on. The source release is written sorted already.
if(CPACK_GENERATOR STREQUAL "External")
	return()
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
	execute_process(COMMAND "${CPACK_CYFRY_PYTHON}"
			"${CPACK_CYFRY_SOURCE_DIR}/dist/sort-archive.py" ${package}
		COMMAND_ERROR_IS_FATAL ANY)
endforeach()
