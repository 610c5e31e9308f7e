# The project configured as on a machine without clang 19 for wasm32 (its compiler not
# found), and its web_page target built: the output says what the target says.
# cmake -DSOURCE=... -DWORK=... -P no_toolchain.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}
    -DWASM_CLANG=${WORK}/no-such-clang++-19 -DTORUSDATA_VIEWER=OFF -DTORUSDATA_HARDENING=OFF
    -DBUILD_TESTING=OFF
  OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the project did not configure")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target web_page
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE built)
message("${output}")
if(built EQUAL 0)
  message(FATAL_ERROR "web_page built where it should have failed")
endif()
