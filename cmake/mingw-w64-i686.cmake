# Cross build of the 32-bit Windows console program with Debian's
# MinGW-w64 i686 toolchain; CTest runs the result under Wine's 32-bit
# loader.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(cross_prefix i686-w64-mingw32)
set(wine_names wine)
set(CYFRY_EMULATOR_PACKAGE "wine wine32:i386")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
