# What both Windows toolchains share: Debian's MinGW-w64 cross tools for
# `mingw_prefix` and Wine to run the result. The caller sets
# CMAKE_SYSTEM_PROCESSOR, `mingw_prefix` and `wine_names`, the loader that
# runs programs of that word size.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${mingw_prefix}-gcc)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)
set(CMAKE_OBJDUMP ${mingw_prefix}-objdump)
set(CMAKE_STRIP ${mingw_prefix}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Debian keeps both loaders in /usr/lib/wine. The tests name the one their
# word size needs, rather than /usr/bin/wine, which picks one for itself.
find_program(CYFRY_WINE NAMES ${wine_names} HINTS /usr/lib/wine REQUIRED)
find_program(CYFRY_WINESERVER NAMES wineserver REQUIRED)
find_program(CYFRY_SETARCH NAMES setarch REQUIRED)
# Without a preloader, which Debian does not ship for wine64, the kernel may
# put the loader's own heap where Wine has to map its shared data; with
# address randomisation off for Wine's process, it never does.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CYFRY_SETARCH} x86_64 -R ${CYFRY_WINE})
