# Runs PROGRAM with ARGS ('|' between them) in an empty folder holding a subfolder "folder",
# a symbolic link "full" to /dev/full and an earlier torusdata.txt, which must stay as it
# was, with answers on standard input;
# checks its exit STATUS, its standard output against the regex OUTPUT and its standard error
# against ERROR (empty when not given).
string(REPLACE "|" ";" ARGS "${ARGS}")
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR}/folder)
file(CREATE_LINK /dev/full ${WORKDIR}/full SYMBOLIC)
file(WRITE ${WORKDIR}/torusdata.txt "an earlier torusdata.txt\n")
file(WRITE ${WORKDIR}/answers "4\n4\n2\n")
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGS}
  WORKING_DIRECTORY ${WORKDIR}
  INPUT_FILE ${WORKDIR}/answers
  OUTPUT_VARIABLE output
  ERROR_VARIABLE error
  RESULT_VARIABLE status)
if(NOT STATUS)
  set(STATUS 0)
endif()
set(failures "")
if(NOT status STREQUAL STATUS)
  string(APPEND failures "exit status ${status}, expected ${STATUS}\n")
endif()
if(NOT output MATCHES "${OUTPUT}" OR (NOT OUTPUT AND NOT output STREQUAL ""))
  string(APPEND failures "standard output '${output}' does not match '${OUTPUT}'\n")
endif()
if(NOT error MATCHES "${ERROR}" OR (NOT ERROR AND NOT error STREQUAL ""))
  string(APPEND failures "standard error '${error}' does not match '${ERROR}'\n")
endif()
file(READ ${WORKDIR}/torusdata.txt kept)
if(NOT kept STREQUAL "an earlier torusdata.txt\n")
  string(APPEND failures "torusdata.txt was changed\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
