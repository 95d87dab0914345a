#include "crashreport/Source/KRCrashSignalHandler.h"

#include "crashreport/Source/KRCrashLogWriter.h"
#include "crashreport/Source/KRCrashReporterConstants.h"
#include "crashreport/Source/KRCrashReporterException.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TypeName.h"
#include "platform/system/LoadedImages.h"
#include "platform/system/PosixError.h"
#include "platform/system/SignalStack.h"
#include "platform/system/ThreadList.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <exception>
#include <execinfo.h>
#include <linux/futex.h>
#include <string>
#include <sys/syscall.h>
#include <typeinfo>
#include <unistd.h>
#include <vector>

namespace {

// Read by the signal function, which can take no context of its own; set
// before the signals are registered.
KRCrashSignalHandler::Callback gCallback = nullptr;
void* gCallbackContext = nullptr;
// The thread that is writing a report, so that a second thread crashing at
// the same moment waits for the process to end instead of writing too.
std::atomic<pid_t> gCrashingThread{0};
KRCrashLogWriter* gExceptionWriter = nullptr;

// An error of the crash reporter's domain whose underlying error is the
// POSIX error of the failed call.
fnd::Error operatingSystemError(const fnd::Error& cause, const char* description) {
    fnd::Dictionary info;
    info.set(fnd::kLocalizedDescriptionKey, fnd::Value(description));
    info.set(fnd::kUnderlyingErrorKey, cause.asValue());
    return fnd::Error(KRCrashReporterErrorDomain, KRCrashReporterErrorOperatingSystem, std::move(info));
}

// The return addresses of the stack from the point where the exception was
// thrown: backtrace() here starts in this hook and the terminate machinery,
// whose frames end at the throw.
std::vector<std::uintptr_t> throwSiteBacktrace() {
    void* frames[KRCrashLogWriter::kMaxFrames + 16];
    const int n = ::backtrace(frames, static_cast<int>(std::size(frames)));
    int start = n > 1 ? 1 : 0; // past this hook
    for (int i = 1; i < n; ++i) {
        // The throwing functions are exported by the C++ runtime and the
        // unwinder: the loader's dynamic symbols name them (the process
        // reads no symbol tables of its own).
        Dl_info info{};
        if (::dladdr(static_cast<char*>(frames[i]) - 1, &info) == 0 || !info.dli_sname)
            continue;
        const std::string_view name(info.dli_sname);
        if (name == "__cxa_throw" || name == "__cxa_rethrow" || name == "_Unwind_RaiseException" ||
            name == "_Unwind_Resume_or_Rethrow") {
            start = i;
            break;
        }
    }
    std::vector<std::uintptr_t> addresses;
    for (int i = start; i < n; ++i)
        addresses.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
    return addresses;
}

} // namespace

KRCrashSignalHandler& KRCrashSignalHandler::sharedHandler() {
    static KRCrashSignalHandler* handler = new KRCrashSignalHandler; // lives as long as the process
    return *handler;
}

fnd::Status KRCrashSignalHandler::registerHandlerWithCallback(Callback callback, void* context) {
    if (registered_)
        throw KRCrashReporterException("Signal handler has already been registered");
    registered_ = true;
    gCallback = callback;
    gCallbackContext = context;
    const fnd::Status stack = sys::SignalStack::installOnCurrentThread();
    if (!stack)
        return operatingSystemError(stack.error(), "Could not initialize alternative signal stack");
    sys::SignalStack::installOnPlatformThreads();
    for (int signal : kSignals)
        FND_TRY(registerHandlerForSignal(signal));
    return {};
}

fnd::Status KRCrashSignalHandler::registerHandlerForSignal(int signal) {
    struct sigaction action {};
    action.sa_sigaction = signalFunction;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_SIGINFO;
    if (::sigaction(signal, &action, nullptr) != 0) {
        const int errnoValue = errno;
        const fnd::Error error(sys::kPOSIXErrorDomain, errnoValue, std::string(std::strerror(errnoValue)));
        fnd::logValues(fnd::LogLevel::Error, "Signal registration for ", ::strsignal(signal),
                       " failed: ", std::strerror(errnoValue));
        return error;
    }
    return {};
}

void KRCrashSignalHandler::signalFunction(int signal, siginfo_t* info, void* context) {
    // A second fault while the report is written ends the process at once.
    for (int caught : kSignals) {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        ::sigaction(caught, &standard, nullptr);
    }
    const pid_t self = sys::ThreadList::currentThreadId();
    pid_t expected = 0;
    if (!gCrashingThread.compare_exchange_strong(expected, self) && expected != self) {
        // Another thread is writing the report and will end the process.
        int word = 0;
        for (;;)
            ::syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
    }
    if (gCallback)
        gCallback(signal, info, static_cast<ucontext_t*>(context), gCallbackContext);
    ::raise(signal);
}

void KRCrashSignalHandler::installUncaughtExceptionHook(KRCrashLogWriter& writer) {
    gExceptionWriter = &writer;
    std::set_terminate(uncaughtExceptionHook);
}

void KRCrashSignalHandler::uncaughtExceptionHook() {
    if (gExceptionWriter) {
        if (const std::type_info* type = abi::__cxa_current_exception_type()) {
            std::string reason;
            if (std::exception_ptr current = std::current_exception()) {
                try {
                    std::rethrow_exception(current);
                } catch (const std::exception& e) {
                    reason = e.what();
                } catch (...) {
                }
            }
            const std::vector<std::uintptr_t> addresses = throwSiteBacktrace();
            gExceptionWriter->setException(fnd::demangledTypeName(*type), reason, addresses);
        }
    }
    std::abort();
}
