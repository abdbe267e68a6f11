# What both Windows toolchains share: Debian's MinGW-w64 cross tools for
# `cross_prefix` and Wine to run the result. The caller sets
# CMAKE_SYSTEM_PROCESSOR, `cross_prefix`, `wine_names`, the loader that
# runs programs of that word size, and CYFRY_EMULATOR_PACKAGE, the Debian
# packages that bring it.
set(CMAKE_SYSTEM_NAME Windows)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
set(CMAKE_RC_COMPILER ${cross_prefix}-windres)

# Only the tests need Wine; they say so if it is missing. Debian keeps both
# loaders in /usr/lib/wine. The tests name the one their word size needs,
# rather than /usr/bin/wine, which picks one for itself.
find_program(CYFRY_WINE NAMES ${wine_names} HINTS /usr/lib/wine
	NO_DEFAULT_PATH)
find_program(CYFRY_WINESERVER NAMES wineserver)
find_program(CYFRY_SETARCH NAMES setarch)
if(CYFRY_WINE AND CYFRY_WINESERVER AND CYFRY_SETARCH)
	# Without a preloader, which Debian does not ship for wine64, the
	# kernel may put the loader's own heap where Wine has to map its
	# shared data; with address randomisation off for Wine's process, it
	# never does.
	set(CMAKE_CROSSCOMPILING_EMULATOR
		${CYFRY_SETARCH} x86_64 -R ${CYFRY_WINE})
endif()
