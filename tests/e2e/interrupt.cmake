# Runs the Windows build on a torus of 1.7 GB, far more than it writes before the poll below
# sees 20 MB however slow the machine, and sends it Ctrl+C (SIGINT, which Wine hands to
# the console's handlers) once its new file holds 20 MB: it must end with Windows' status
# for Ctrl+C, STATUS_CONTROL_C_EXIT (0xC000013A, of which a POSIX parent sees the low byte,
# 58), leave the earlier torusdata.txt as it was and no new file.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(WRITE ${WORKDIR}/answers "20000000\n20000000\n5\n")
file(WRITE ${WORKDIR}/torusdata.txt "an earlier torusdata.txt\r\n")
file(SHA256 ${WORKDIR}/torusdata.txt earlier)
execute_process(COMMAND sh -c [[
"$@" < answers > /dev/null 2> stderr &
program=$!
for wait in $(seq 600); do
  size=$(stat -c %s .torusdata-*.tmp 2>/dev/null | head -n 1)
  [ "${size:-0}" -gt 20000000 ] && break
  sleep 0.1
done
kill -INT "$program"
wait "$program"
status=$?
# Wine's server closes a dead process's files, and so deletes the new one, a moment after.
for wait in $(seq 50); do
  ls .torusdata-*.tmp > /dev/null 2>&1 || break
  sleep 0.1
done
echo "$status $size"]] sh ${EMULATOR} ${PROGRAM}
  WORKING_DIRECTORY ${WORKDIR}
  OUTPUT_VARIABLE ended
  OUTPUT_STRIP_TRAILING_WHITESPACE
  TIMEOUT 120)
# The status, and how much had been written when the signal came.
string(REPLACE " " ";" ended "${ended}")
list(GET ended 0 status)
list(GET ended 1 size)
file(SHA256 ${WORKDIR}/torusdata.txt kept)
file(GLOB left RELATIVE ${WORKDIR} ${WORKDIR}/.torusdata-* ${WORKDIR}/torusdata.txt?*)
if(NOT status STREQUAL "58" OR NOT size GREATER 20000000 OR NOT kept STREQUAL earlier OR left)
  message(FATAL_ERROR "status ${status} after ${size} bytes, torusdata.txt kept: ${kept} "
    "(was ${earlier}), left behind: '${left}'")
endif()
