#pragma once

#include "platform/foundation/Result.h"

#include <csignal>
#include <ucontext.h>

class KRCrashLogWriter;

// Catches the events that end the process: the six fatal signals, handled
// on an alternate stack so that a stack overflow is still reported, and C++
// exceptions that nobody caught. On a fatal signal the handler puts every
// caught signal back to its default action, hands the signal to the one
// registered callback (the crash log writer) and raises it again, so the
// process ends as it would have without the reporter. An uncaught exception
// is recorded into the writer and turned into an abort.
class KRCrashSignalHandler {
public:
    // The crash callback: the signal, its information, the interrupted
    // thread's machine context and the registered context pointer.
    using Callback = void (*)(int signal, siginfo_t* info, ucontext_t* context, void* userContext);

    // The caught signals, in the order of registration and of reset.
    static constexpr int kSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};

    static KRCrashSignalHandler& sharedHandler();

    // Registers the handler for the six signals with `callback`: once per
    // process, whatever the outcome (a second call throws
    // KRCrashReporterException). Gives this thread, and every thread the
    // platform starts from now on, an alternate signal stack. Fails with
    // KRCrashReporterErrorOperatingSystem when the stack cannot be set up,
    // or with a POSIX error when a signal cannot be registered (the signals
    // before it stay registered).
    fnd::Status registerHandlerWithCallback(Callback callback, void* context);
    // Installs the handler for one signal (SA_ONSTACK | SA_SIGINFO, empty mask).
    fnd::Status registerHandlerForSignal(int signal);

    // Makes uncaught C++ exceptions be recorded into `writer` and abort the
    // process (the std::terminate handler).
    static void installUncaughtExceptionHook(KRCrashLogWriter& writer);
    // The terminate handler itself.
    [[noreturn]] static void uncaughtExceptionHook();

private:
    KRCrashSignalHandler() = default;
    static void signalFunction(int signal, siginfo_t* info, void* context);

    bool registered_ = false;
};
