# Builds torus2wrl alone without its viewer, as on a machine without npm, in a folder of its
# own (WORKDIR): it must build, and its --html must say that it cannot write pages, and write
# none.
file(REMOVE_RECURSE ${WORKDIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORKDIR} -DBUILD_TESTING=OFF
    -DTORUSDATA_VIEWER=OFF -DCMAKE_BUILD_TYPE=Debug
  OUTPUT_VARIABLE configured ERROR_VARIABLE configured RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT configured MATCHES "built without its web page viewer")
  message(FATAL_ERROR "configure: ${status} ${configured}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORKDIR} --target torus2wrl
  OUTPUT_VARIABLE built ERROR_VARIABLE built RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "build: ${built}")
endif()
execute_process(COMMAND ${WORKDIR}/tools/torus2wrl/torus2wrl --html ${INPUT} page.html
  WORKING_DIRECTORY ${WORKDIR}
  ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 1 OR EXISTS ${WORKDIR}/page.html OR NOT error MATCHES
   "^torus2wrl: cannot write a web page: this torus2wrl was built without its viewer")
  message(FATAL_ERROR "status ${status}, error '${error}'")
endif()
file(REMOVE_RECURSE ${WORKDIR})
