# Read by cpack for each package it makes (CPACK_PROJECT_CONFIG_FILE).
# Both configurations use CPack's External generator, each with its own
# script: the tarball or zip is written from the installation that cpack
# stages, the source release, which installs no CMake project, from git.
include("${CPACK_CYFRY_SOURCE_DIR}/packaging/epoch.cmake")
if(CPACK_INSTALL_CMAKE_PROJECTS)
	set(CPACK_EXTERNAL_ENABLE_STAGING ON)
	set(CPACK_EXTERNAL_PACKAGE_SCRIPT
		"${CPACK_CYFRY_SOURCE_DIR}/packaging/archive.cmake")
else()
	set(CPACK_EXTERNAL_PACKAGE_SCRIPT
		"${CPACK_CYFRY_SOURCE_DIR}/packaging/source-release.cmake")
endif()
