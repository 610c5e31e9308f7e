// The interrupts on Windows: Ctrl+C, Ctrl+Break and the console closing, which the system
// hands to a thread of its own; a lock makes the held steps wait for them, and them for the
// steps.
#include "interrupts.h"

#include <windows.h>

namespace interrupts {

namespace {

SRWLOCK held = SRWLOCK_INIT;
void (*onInterrupt)() = nullptr;
// The handler stays registered once made, and is told whether to act: removing it while an
// interrupt waits in it for `held` could wait on the system's own lock of its handlers.
bool registered = false;
bool catching = false;  // read and written under `held`

BOOL WINAPI onControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    // Waits out a step under way; the process ends holding it.
    AcquireSRWLockExclusive(&held);
    if (!catching) {
        ReleaseSRWLockExclusive(&held);
        return FALSE;  // the system's own handler ends the process
    }
    onInterrupt();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

// Under hold(): no interrupt is in the handler meanwhile, and none can be before it is
// first registered.
void catchWith(void (*interrupted)())
{
    onInterrupt = interrupted;
    catching = true;
    if (!registered)
        registered = SetConsoleCtrlHandler(onControl, TRUE);
}

void release() { catching = false; }

// Once the handler is registered, a console's interrupt waits for the lock whether or not it
// is caught: the system's own handler, which ends the process, runs only after ours returns.
void hold() { AcquireSRWLockExclusive(&held); }
void resume() { ReleaseSRWLockExclusive(&held); }

// Windows has no file-size limit signal.
void sizeLimitFails() {}
void sizeLimitEnds() {}

}  // namespace interrupts
