# Builds the web page's module: WebAssembly (wasm32-wasi) with Debian's clang 19, lld,
# wasi-libc and the wasm32 libc++ (clang-19, lld-19, wasi-libc, libc++-19-dev-wasm32,
# libc++abi-19-dev-wasm32, libclang-rt-19-dev-wasm32), which keep their headers and libraries
# where this clang looks for them.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# The wasm32 libc++ is built without exceptions. The number loops vectorize with SIMD and
# convert without traps, which every current browser runs.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -msimd128 -mnontrapping-fptoint -mbulk-memory -msign-ext")
# The module has no main: the page calls its functions.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-mexec-model=reactor")
