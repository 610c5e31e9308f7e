# Runs the Windows build under Wine with a pseudo-terminal (made by script(1)) as standard
# output, where Wine starts its console: the prompts must show as the characters they are,
# whatever the console's code page, which Wine's console passes to the terminal as UTF-8.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(WRITE ${WORKDIR}/answers "4 4 2\n")
set(ENV{LANG} C.UTF-8)
execute_process(COMMAND ${SCRIPT} -qec "'${EMULATOR}' '${PROGRAM}' < answers" /dev/null
  WORKING_DIRECTORY ${WORKDIR}
  OUTPUT_VARIABLE screen
  RESULT_VARIABLE status
  TIMEOUT 60)
# What the screen shows, without the console's cursor moves and without spaces: Wine's
# console draws a space as a cursor move.
string(ASCII 27 escape)
string(REGEX REPLACE "${escape}\\[[0-9;?]*[A-Za-z]" "" shown "${screen}")
string(REPLACE " " "" shown "${shown}")
file(READ ${PROMPTS} prompts)
set(failures "")
if(NOT status EQUAL 0)
  string(APPEND failures "exit status ${status}\n")
endif()
string(REPLACE " " ";" prompts "${prompts}")
foreach(prompt IN LISTS prompts)
  if(prompt AND NOT shown MATCHES "${prompt}")
    string(APPEND failures "the prompt '${prompt}' does not show\n")
  endif()
endforeach()
if(NOT shown MATCHES "torusdata:wrotetorusdata\\.txt:4x4points,ringradius2\\(508bytes\\)")
  string(APPEND failures "no line saying what was written\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}screen: ${shown}")
endif()
