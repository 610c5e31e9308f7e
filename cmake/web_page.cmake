# Whether this build makes the web page torusdata.html, for web/, which makes it, and the tests
# that open it: WEB_PAGE, where it goes, or empty and WEB_PAGE_SKIPPED, why not. Its module is
# the program built for WebAssembly: by this build where it is one for wasm32 (the web
# preset), else by a build of its own with Debian's clang 19 for wasm32 (WEB_MODULE_BUILD,
# where that clang is at hand).
option(TORUSDATA_WEB_PAGE "Build the web page torusdata.html where the toolchain is at hand" ON)
set(WEB_PAGE "")
set(WEB_PAGE_SKIPPED "")
set(WEB_MODULE_BUILD OFF)
if(NOT TORUSDATA_WEB_PAGE)
  set(WEB_PAGE_SKIPPED "this build leaves the page out (TORUSDATA_WEB_PAGE=OFF)")
elseif(NOT CMAKE_SYSTEM_NAME STREQUAL "WASI")
  set(wasm_libraries /usr/lib/wasm32-wasi/libc.a /usr/lib/wasm32-wasi/libc++.a
    /usr/lib/wasm32-wasi/libc++abi.a /usr/lib/llvm-19/lib/clang/19/lib/wasi/libclang_rt.builtins-wasm32.a)
  find_program(WASM_CLANG clang++-19)
  find_program(WASM_LINKER wasm-ld-19)
  set(missing "")
  foreach(file ${wasm_libraries})
    if(NOT EXISTS ${file})
      list(APPEND missing ${file})
    endif()
  endforeach()
  if(NOT EXISTS "${WASM_CLANG}" OR NOT EXISTS "${WASM_LINKER}" OR missing)
    message(STATUS "No clang 19 for wasm32 (clang-19, lld-19, wasi-libc, libc++-19-dev-wasm32, "
      "libc++abi-19-dev-wasm32, libclang-rt-19-dev-wasm32): torusdata.html is not built")
    set(WEB_PAGE_SKIPPED "no clang 19 for wasm32 to build its module")
  else()
    set(WEB_MODULE_BUILD ON)
  endif()
endif()
if(NOT WEB_PAGE_SKIPPED AND NOT VIEWER_FOUND)
  message(STATUS "No viewer (npm and Node.js): torusdata.html is not built")
  set(WEB_PAGE_SKIPPED "no viewer (npm and Node.js) for the page")
endif()
if(NOT WEB_PAGE_SKIPPED)
  set(WEB_PAGE ${PROJECT_BINARY_DIR}/web/torusdata.html)
endif()
