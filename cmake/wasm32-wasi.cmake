# Cross build of the WebAssembly module, a WASI command, with Debian's
# clang and its wasm32 libraries (wasi-libc, libc++-dev-wasm32,
# libclang-rt-dev-wasm32, lld). Their libc++ is built without exceptions,
# so the program is too. The tests run the module on Node's node:wasi.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
# CMake before 3.31 has no platform file of its own for WASI.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/platform)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_FLAGS_INIT -fno-exceptions)
set(CMAKE_STRIP llvm-strip)
set(CMAKE_OBJDUMP llvm-objdump)
find_program(CYFRY_WASM_OPT wasm-opt)

# Only the tests and the page need Node; they say so if it is missing.
set(CYFRY_EMULATOR_PACKAGE nodejs)
find_program(CYFRY_NODE node)
if(CYFRY_NODE)
	set(CMAKE_CROSSCOMPILING_EMULATOR ${CYFRY_NODE} --no-warnings
		${CMAKE_CURRENT_LIST_DIR}/../web/wasi-run.mjs)
endif()
