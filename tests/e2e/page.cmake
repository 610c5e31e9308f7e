# Makes the web page of the torus INPUT holds with torus2wrl --html (PROGRAM, under the
# cross build's emulator, if any): it must be written with the warning WARNING on standard
# error (none when empty) and in the page, and where NATIVE names the native build's
# torus2wrl, be the very bytes that one writes.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --html ${INPUT} torus.html
  WORKING_DIRECTORY ${WORKDIR}
  ERROR_VARIABLE error
  RESULT_VARIABLE status)
set(failures "")
if(NOT status EQUAL 0)
  string(APPEND failures "exit status ${status}: ${error}\n")
endif()
file(READ ${WORKDIR}/torus.html page)
if(WARNING)
  if(NOT error MATCHES "^torus2wrl: warning: ${WARNING}\r?\n$")
    string(APPEND failures "standard error '${error}' does not warn '${WARNING}'\n")
  endif()
  if(NOT page MATCHES "<p id=\"warning\">This page may not draw: ${WARNING}\\.</p>")
    string(APPEND failures "the page does not warn\n")
  endif()
elseif(NOT error STREQUAL "" OR page MATCHES "id=\"warning\"")
  string(APPEND failures "a warning where none is due: '${error}'\n")
endif()
if(NOT page MATCHES "Drawn by <a [^>]*>X_ITE [0-9.]+</a>, under the MIT licence")
  string(APPEND failures "the page does not name its viewer and licence\n")
endif()
if(NATIVE)
  execute_process(COMMAND ${NATIVE} --html ${INPUT} native.html WORKING_DIRECTORY ${WORKDIR})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORKDIR}/torus.html
    ${WORKDIR}/native.html RESULT_VARIABLE differ)
  if(differ)
    string(APPEND failures "the page differs from the native build's\n")
  endif()
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
