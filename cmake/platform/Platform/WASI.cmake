# A WASI program is one WebAssembly module, linked statically.
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_SHARED_LIBRARY_PREFIX lib)
