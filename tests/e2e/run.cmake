# Runs the program once in an empty folder; checks its data file, standard output,
# standard error and exit status.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
string(REPLACE "|" "\n" answers "${ANSWERS}")
file(WRITE ${WORKDIR}/answers "${answers}")

if(SETUP STREQUAL "folder")
  file(MAKE_DIRECTORY ${WORKDIR}/torusdata.txt)
elseif(SETUP STREQUAL "full")
  file(CREATE_LINK /dev/full ${WORKDIR}/torusdata.txt SYMBOLIC)
elseif(SETUP MATCHES "^(longer|size-limit|read-only|hidden|held-open)$")
  # An earlier file, longer than the new one: none of it may be left at the end.
  string(REPEAT "an earlier torusdata.txt\r\n" 1000 earlier)
  file(WRITE ${WORKDIR}/torusdata.txt "${earlier}")
  file(SHA256 ${WORKDIR}/torusdata.txt earlier)
endif()
if(SETUP STREQUAL "read-only")
  # Read-only to Windows (the attribute Wine makes of no write permission), as attrib +r.
  file(CHMOD ${WORKDIR}/torusdata.txt PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
elseif(SETUP STREQUAL "hidden")
  execute_process(COMMAND ${EMULATOR} cmd /c attrib +h torusdata.txt WORKING_DIRECTORY ${WORKDIR})
endif()

set(command ${EMULATOR} ${PROGRAM})
if(SETUP STREQUAL "size-limit")
  # Files of at most 100 blocks of 512 bytes; ignoring SIGXFSZ is for Wine, which does not.
  set(command sh -c [[trap '' XFSZ && ulimit -f 100 && exec "$@"]] sh ${command})
elseif(SETUP STREQUAL "held-open")
  set(command ${EMULATOR} ${HOLDER} torusdata.txt ${PROGRAM})
endif()

execute_process(COMMAND ${command}
  WORKING_DIRECTORY ${WORKDIR}
  INPUT_FILE ${WORKDIR}/answers
  OUTPUT_FILE ${WORKDIR}/stdout
  ERROR_FILE ${WORKDIR}/stderr
  RESULT_VARIABLE status)

set(failures "")
if(NOT STATUS)
  set(STATUS 0)
endif()
if(NOT status STREQUAL STATUS)
  string(APPEND failures "exit status ${status}, expected ${STATUS}\n")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORKDIR}/stdout ${PROMPTS}
  RESULT_VARIABLE differ)
if(differ)
  string(APPEND failures "standard output is not the three prompts\n")
endif()

if(DATA)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORKDIR}/torusdata.txt ${DATA}
    RESULT_VARIABLE differ)
  if(differ AND ANY_NAN_SIGN)
    # A NaN's sign is the CPU's choice (0 x inf is -nan on x86, nan elsewhere).
    file(READ ${WORKDIR}/torusdata.txt written)
    file(READ ${DATA} expected)
    string(REPLACE "-nan" " nan" written "${written}")
    string(REPLACE "-nan" " nan" expected "${expected}")
    if(written STREQUAL expected)
      set(differ 0)
    endif()
  endif()
  if(differ)
    string(APPEND failures "torusdata.txt differs from ${DATA}\n")
  endif()
endif()

if(earlier AND NOT STATUS EQUAL 0)
  file(SHA256 ${WORKDIR}/torusdata.txt kept)
  if(NOT kept STREQUAL earlier)
    string(APPEND failures "the earlier torusdata.txt was not kept\n")
  endif()
endif()
if(SETUP STREQUAL "hidden")
  execute_process(COMMAND ${EMULATOR} cmd /c attrib torusdata.txt
    WORKING_DIRECTORY ${WORKDIR} OUTPUT_VARIABLE attributes)
  if(NOT attributes MATCHES "^[A-Z ]*H[A-Z ]* [A-Z]:")
    string(APPEND failures "torusdata.txt is no longer hidden: ${attributes}\n")
  endif()
endif()
file(GLOB left RELATIVE ${WORKDIR} ${WORKDIR}/torusdata.txt?* ${WORKDIR}/.torusdata-*)
if(left)
  string(APPEND failures "left behind: ${left}\n")
endif()

file(READ ${WORKDIR}/stderr error)
if(ERROR)
  if(NOT error MATCHES "${ERROR}")
    string(APPEND failures "standard error '${error}' does not match '${ERROR}'\n")
  endif()
elseif(NOT error STREQUAL "")
  string(APPEND failures "standard error is not empty: ${error}\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
