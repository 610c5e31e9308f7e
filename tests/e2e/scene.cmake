# Runs torus2wrl on INPUT over an existing torus.wrl: with SCENE, it must replace it by
# exactly that file; with ERROR, refuse with that message and keep the old scene untouched.
# With PIPE, as "torus2wrl - -", INPUT on standard input, and the scene, if any, taken from
# standard output to replace torus.wrl.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(WRITE ${WORKDIR}/torus.wrl "an earlier scene\n")
if(PIPE)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} - -
    WORKING_DIRECTORY ${WORKDIR}
    INPUT_FILE ${INPUT}
    OUTPUT_FILE ${WORKDIR}/piped.wrl
    ERROR_VARIABLE error
    RESULT_VARIABLE status)
  file(SIZE ${WORKDIR}/piped.wrl piped)
  if(piped GREATER 0)
    file(RENAME ${WORKDIR}/piped.wrl ${WORKDIR}/torus.wrl)
  else()
    file(REMOVE ${WORKDIR}/piped.wrl)
  endif()
else()
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${INPUT} torus.wrl
    WORKING_DIRECTORY ${WORKDIR}
    ERROR_VARIABLE error
    RESULT_VARIABLE status)
endif()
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
