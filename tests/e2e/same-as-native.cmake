# Runs the cross-built PROGRAM (under EMULATOR) and the NATIVE build on the same ANSWERS,
# each in a folder of its own, and requires the same torusdata.txt byte for byte.
if(NOT EXISTS "${NATIVE}")
  message("SKIPPED: no native build at ${NATIVE} to compare with (build the default preset)")
  return()
endif()
string(REPLACE "|" "\n" answers "${ANSWERS}")
foreach(side native cross)
  file(REMOVE_RECURSE ${WORKDIR}/${side})
  file(MAKE_DIRECTORY ${WORKDIR}/${side})
  file(WRITE ${WORKDIR}/${side}/answers "${answers}")
endforeach()
execute_process(COMMAND ${NATIVE} WORKING_DIRECTORY ${WORKDIR}/native
  INPUT_FILE ${WORKDIR}/native/answers OUTPUT_QUIET RESULT_VARIABLE nativeStatus)
execute_process(COMMAND ${EMULATOR} ${PROGRAM} WORKING_DIRECTORY ${WORKDIR}/cross
  INPUT_FILE ${WORKDIR}/cross/answers OUTPUT_QUIET RESULT_VARIABLE crossStatus)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
  ${WORKDIR}/native/torusdata.txt ${WORKDIR}/cross/torusdata.txt RESULT_VARIABLE differ)
file(SIZE ${WORKDIR}/native/torusdata.txt size)
file(REMOVE_RECURSE ${WORKDIR})  # two files of some 86 MB
if(NOT nativeStatus EQUAL 0 OR NOT crossStatus EQUAL 0 OR differ)
  message(FATAL_ERROR "status ${nativeStatus} and ${crossStatus}; files differ: ${differ}")
endif()
message("the same ${size} bytes")
