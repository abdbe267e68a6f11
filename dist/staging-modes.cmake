# Run by cpack once it has installed into its staging folder, before it
# packs (CPACK_PRE_BUILD_SCRIPTS): the folders that the installation made
# get the usual rwxr-xr-x, whatever the umask of whoever packs. They were
# made with CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS, which the umask
# still narrows.
if(CPACK_GENERATOR STREQUAL "External")
	return()
endif()
file(GLOB_RECURSE entries LIST_DIRECTORIES true
	"${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(entry IN LISTS entries)
	if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
		file(CHMOD "${entry}" PERMISSIONS
			OWNER_READ OWNER_WRITE OWNER_EXECUTE
			GROUP_READ GROUP_EXECUTE
			WORLD_READ WORLD_EXECUTE)
	endif()
endforeach()
