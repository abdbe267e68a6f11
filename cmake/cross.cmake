# What every cross toolchain here shares: Debian's cross tools named with
# the prefix `cross_prefix`, and the target's headers and libraries under
# /usr/${cross_prefix}. The caller sets CMAKE_SYSTEM_NAME,
# CMAKE_SYSTEM_PROCESSOR and `cross_prefix` first.
set(CMAKE_C_COMPILER ${cross_prefix}-gcc)
set(CMAKE_CXX_COMPILER ${cross_prefix}-g++)
set(CMAKE_OBJDUMP ${cross_prefix}-objdump)
set(CMAKE_STRIP ${cross_prefix}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${cross_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
