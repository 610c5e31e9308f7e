#pragma once

// The interrupts that end a process (Ctrl+C and its kin), one file a platform:
// interrupts_posix.cpp and interrupts_win32.cpp.

namespace interrupts {

// Until release(), makes each of them that would end the process call `interrupted`, and
// then end the process as it would have. It costs a call or two a signal, so it is made only
// where an interrupt has something to do (a named file to remove, a long write's meter line
// to end, process 1 of a namespace to end at all). Both called under hold().
void catchWith(void (*interrupted)());
void release();

// Until resume(), holds them back, caught or not, so that the steps between are done whole
// or not at all: one that came meanwhile comes after. In pairs, from one thread at a time.
void hold();
void resume();

// Until sizeLimitEnds(), a write past the file-size limit fails (EFBIG) instead of ending
// the process.
void sizeLimitFails();
void sizeLimitEnds();

}  // namespace interrupts
