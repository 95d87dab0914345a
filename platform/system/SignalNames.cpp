#include "platform/system/SignalNames.h"

#include <csignal>

namespace sys {

namespace {

struct Named {
    int number;
    const char* name;
};

// Searched from the top, so 6 is "SIGABRT" and never "SIGIOT".
#define NAMED(x)                                                                                             \
    { x, #x }
constexpr Named kSignals[] = {
    NAMED(SIGHUP),    NAMED(SIGINT),  NAMED(SIGQUIT), NAMED(SIGILL),    NAMED(SIGTRAP), NAMED(SIGABRT),
    NAMED(SIGIOT),    NAMED(SIGBUS),  NAMED(SIGFPE),  NAMED(SIGKILL),   NAMED(SIGUSR1), NAMED(SIGSEGV),
    NAMED(SIGUSR2),   NAMED(SIGPIPE), NAMED(SIGALRM), NAMED(SIGTERM),
#ifdef SIGSTKFLT
    NAMED(SIGSTKFLT),
#endif
    NAMED(SIGCHLD),   NAMED(SIGCONT), NAMED(SIGSTOP), NAMED(SIGTSTP),   NAMED(SIGTTIN), NAMED(SIGTTOU),
    NAMED(SIGURG),    NAMED(SIGXCPU), NAMED(SIGXFSZ), NAMED(SIGVTALRM), NAMED(SIGPROF), NAMED(SIGWINCH),
    NAMED(SIGIO),
#ifdef SIGPWR
    NAMED(SIGPWR),
#endif
    NAMED(SIGSYS),
};

struct NamedCode {
    int signal;
    int code;
    const char* name;
};

#define CODE(s, x)                                                                                           \
    { s, x, #x }
constexpr NamedCode kCodes[] = {
    CODE(SIGILL, ILL_ILLOPC),    CODE(SIGILL, ILL_ILLOPN),   CODE(SIGILL, ILL_ILLADR),
    CODE(SIGILL, ILL_ILLTRP),    CODE(SIGILL, ILL_PRVOPC),   CODE(SIGILL, ILL_PRVREG),
    CODE(SIGILL, ILL_COPROC),    CODE(SIGILL, ILL_BADSTK),   CODE(SIGFPE, FPE_INTDIV),
    CODE(SIGFPE, FPE_INTOVF),    CODE(SIGFPE, FPE_FLTDIV),   CODE(SIGFPE, FPE_FLTOVF),
    CODE(SIGFPE, FPE_FLTUND),    CODE(SIGFPE, FPE_FLTRES),   CODE(SIGFPE, FPE_FLTINV),
    CODE(SIGFPE, FPE_FLTSUB),    CODE(SIGSEGV, SEGV_MAPERR), CODE(SIGSEGV, SEGV_ACCERR),
#ifdef SEGV_BNDERR
    CODE(SIGSEGV, SEGV_BNDERR),
#endif
#ifdef SEGV_PKUERR
    CODE(SIGSEGV, SEGV_PKUERR),
#endif
    CODE(SIGBUS, BUS_ADRALN),    CODE(SIGBUS, BUS_ADRERR),   CODE(SIGBUS, BUS_OBJERR),
#ifdef BUS_MCEERR_AR
    CODE(SIGBUS, BUS_MCEERR_AR),
#endif
#ifdef BUS_MCEERR_AO
    CODE(SIGBUS, BUS_MCEERR_AO),
#endif
    CODE(SIGTRAP, TRAP_BRKPT),   CODE(SIGTRAP, TRAP_TRACE),
#ifdef TRAP_BRANCH
    CODE(SIGTRAP, TRAP_BRANCH),
#endif
#ifdef TRAP_HWBKPT
    CODE(SIGTRAP, TRAP_HWBKPT),
#endif
};

#undef NAMED
#undef CODE

} // namespace

const char* SignalNames::name(int signal) {
    for (const auto& s : kSignals) {
        if (s.number == signal)
            return s.name;
    }
    return nullptr;
}

const char* SignalNames::codeName(int signal, int code) {
    for (const auto& c : kCodes) {
        if (c.signal == signal && c.code == code)
            return c.name;
    }
    return nullptr;
}

const char* SignalNames::number(int value, char (&buffer)[kBufferSize]) {
    char digits[12];
    int n = 0;
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::size_t at = 0;
    buffer[at++] = '#';
    if (value < 0)
        buffer[at++] = '-';
    while (n > 0)
        buffer[at++] = digits[--n];
    buffer[at] = '\0';
    return buffer;
}

const char* SignalNames::nameOrNumber(int signal, char (&buffer)[kBufferSize]) {
    const char* known = name(signal);
    return known ? known : number(signal, buffer);
}

const char* SignalNames::codeNameOrNumber(int signal, int code, char (&buffer)[kBufferSize]) {
    const char* known = codeName(signal, code);
    return known ? known : number(code, buffer);
}

} // namespace sys
