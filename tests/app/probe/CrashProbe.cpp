#include "app/AppOptions.h"
#include "app/AppStartup.h"

#include <cstdio>
#include <stdexcept>
#include <string>

// The crash-reporting tests' subject: it starts the application as the
// program's listing does (the home with its crash reporting, the device's
// Contacts, the book and its start-up update, with the threads these start),
// then crashes as its first argument names:
//
//     morvaines_crash_probe null-write|uncaught-exception <program options>
//
// The program itself has no way to crash on request.

namespace {

__attribute__((noinline)) void crashByNullWrite() {
    volatile int* volatile target = nullptr;
    *target = 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: morvaines_crash_probe null-write|uncaught-exception [options]\n");
        return 2;
    }
    const std::string kind = argv[1];
    // The kind stands where the program's name would.
    fnd::Result<app::AppOptions> options = app::parseOptions(argc - 1, argv + 1);
    fnd::Status ready = options ? app::applyEnvironment(*options) : fnd::Status(options.error());
    if (!ready) {
        std::fprintf(stderr, "morvaines_crash_probe: %s\n", ready.error().localizedDescription().c_str());
        return 2;
    }
    app::StartupInfo info;
    if (const fnd::Status started = app::startApplication(*options, info); !started) {
        std::fprintf(stderr, "morvaines_crash_probe: %s\n", started.error().localizedDescription().c_str());
        return 1;
    }
    if (kind == "null-write") {
        crashByNullWrite();
    } else if (kind == "uncaught-exception") {
        throw std::runtime_error("the probe's uncaught exception");
    }
    std::fprintf(stderr, "morvaines_crash_probe: unknown crash '%s'\n", kind.c_str());
    return 2;
}
