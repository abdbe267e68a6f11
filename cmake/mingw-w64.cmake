# What both Windows toolchains share: Debian's MinGW-w64 cross tools for
# `cross_prefix` and Wine to run the result. The caller sets
# CMAKE_SYSTEM_PROCESSOR, `cross_prefix` and `wine_names`, the loader that
# runs programs of that word size.
set(CMAKE_SYSTEM_NAME Windows)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
set(CMAKE_RC_COMPILER ${cross_prefix}-windres)

# Debian keeps both loaders in /usr/lib/wine. The tests name the one their
# word size needs, rather than /usr/bin/wine, which picks one for itself.
find_program(CYFRY_WINE NAMES ${wine_names} HINTS /usr/lib/wine REQUIRED)
find_program(CYFRY_WINESERVER NAMES wineserver REQUIRED)
find_program(CYFRY_SETARCH NAMES setarch REQUIRED)
# Without a preloader, which Debian does not ship for wine64, the kernel may
# put the loader's own heap where Wine has to map its shared data; with
# address randomisation off for Wine's process, it never does.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CYFRY_SETARCH} x86_64 -R ${CYFRY_WINE})
