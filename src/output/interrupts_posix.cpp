// The interrupts on POSIX: signals blocked around the steps that must be whole, handlers
// only while the program asks for them.
#include "interrupts.h"

#include <csignal>
#include <iterator>

#include <pthread.h>
#include <unistd.h>

namespace interrupts {

namespace {

// The signals that end a process by default and come from outside it; the real-time ones
// are added at run time (SIGRTMIN is not a constant).
constexpr int endingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                 SIGPROF, SIGXCPU, SIGVTALRM, SIGPIPE, SIGIO,   SIGPWR};

sigset_t ending()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : endingSignals)
        sigaddset(&set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        sigaddset(&set, signal);
    return set;
}

const sigset_t all = ending();
sigset_t caughtSet;  // those that were left to their default, while caught
struct sigaction before[NSIG];
struct sigaction sizeLimitBefore;
sigset_t heldBefore;
void (*onInterrupt)() = nullptr;
bool catching = false;

extern "C" void onSignal(int signal)
{
    onInterrupt();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    // Blocked while this handler runs, it is delivered as it is let through: the process
    // then ends as the signal's default has it, and its parent sees which signal it was.
    ::raise(signal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // Process 1 of its namespace ignores a default-handled signal: end as a shell reports it.
    ::_exit(128 + signal);
}

}  // namespace

void catchWith(void (*interrupted)())
{
    if (catching)
        return;
    catching = true;
    onInterrupt = interrupted;
    sigemptyset(&caughtSet);
    // A signal ignored from the start (nohup, a background job), or handled by someone
    // else, stays as it was.
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&all, signal) != 1)
            continue;
        ::sigaction(signal, nullptr, &before[signal]);
        if (before[signal].sa_handler == SIG_DFL)
            sigaddset(&caughtSet, signal);
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_mask = all;
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&caughtSet, signal) == 1)
            ::sigaction(signal, &action, nullptr);
}

void release()
{
    if (!catching)
        return;
    catching = false;
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&caughtSet, signal) == 1)
            ::sigaction(signal, &before[signal], nullptr);
}

void hold() { ::pthread_sigmask(SIG_BLOCK, &all, &heldBefore); }

void resume() { ::pthread_sigmask(SIG_SETMASK, &heldBefore, nullptr); }

void sizeLimitFails()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &sizeLimitBefore);
}

void sizeLimitEnds() { ::sigaction(SIGXFSZ, &sizeLimitBefore, nullptr); }

}  // namespace interrupts
