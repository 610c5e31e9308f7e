# Runs torus2wrl on INPUT, which it must refuse, over an existing torus.wrl.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(WRITE ${WORKDIR}/torus.wrl "an earlier scene\n")
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${INPUT} torus.wrl
  WORKING_DIRECTORY ${WORKDIR}
  ERROR_VARIABLE error
  RESULT_VARIABLE status)
file(READ ${WORKDIR}/torus.wrl scene)
file(GLOB left RELATIVE ${WORKDIR} ${WORKDIR}/*)
if(status EQUAL 0 OR NOT error MATCHES "infinite-radius\\.txt:9: 'inf' is not a number"
   OR NOT scene STREQUAL "an earlier scene\n" OR NOT left STREQUAL "torus.wrl")
  message(FATAL_ERROR "status ${status}, error '${error}', files '${left}', scene '${scene}'")
endif()
