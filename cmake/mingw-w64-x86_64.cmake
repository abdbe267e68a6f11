# Cross build of the 64-bit Windows console program with Debian's
# MinGW-w64 x86-64 toolchain; CTest runs the result under Wine's 64-bit
# loader, which needs no 32-bit code on the machine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(cross_prefix x86_64-w64-mingw32)
set(wine_names wine64)
set(CYFRY_EMULATOR_PACKAGE wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
