# Runs torus2wrl on INPUT over an existing torus.wrl: with SCENE, it must replace it by
# exactly that file; with ERROR, refuse with that message and keep the old scene untouched.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(WRITE ${WORKDIR}/torus.wrl "an earlier scene\n")
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${INPUT} torus.wrl
  WORKING_DIRECTORY ${WORKDIR}
  ERROR_VARIABLE error
  RESULT_VARIABLE status)
file(GLOB left RELATIVE ${WORKDIR} ${WORKDIR}/*)
if(SCENE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORKDIR}/torus.wrl ${SCENE}
    RESULT_VARIABLE differ)
  if(NOT status EQUAL 0 OR differ OR NOT error STREQUAL "" OR NOT left STREQUAL "torus.wrl")
    message(FATAL_ERROR "status ${status}, error '${error}', files '${left}', differs: ${differ}")
  endif()
else()
  file(READ ${WORKDIR}/torus.wrl scene)
  if(status EQUAL 0 OR NOT error MATCHES "${ERROR}" OR NOT scene STREQUAL "an earlier scene\n"
     OR NOT left STREQUAL "torus.wrl")
    message(FATAL_ERROR "status ${status}, error '${error}', files '${left}', scene '${scene}'")
  endif()
endif()
