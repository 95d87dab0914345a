#include "platform/foundation/Environment.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"

#include <cstdio>
#include <filesystem>

// Starts the application's home folder and main run loop and reports what it did.
// Usage: morvaines [home-folder]   (default ./var/home)
int main(int argc, char** argv) {
    const std::filesystem::path home = argc > 1 ? argv[1] : "./var/home";
    auto& loop = fnd::RunLoop::main();
    loop.bindToCurrentThread();

    auto env = fnd::environment();
    std::printf("Morvaines+ starting (zone %s, locale %s)\n", fnd::currentTimeZoneName().c_str(),
                env->locale.c_str());

    fnd::Error error;
    if (!fnd::AppHome::setPath(home, &error)) {
        std::fprintf(stderr, "morvaines: cannot lay out the home folder %s: %s\n", home.string().c_str(),
                     error.localizedDescription().c_str());
        return 1;
    }

    loop.post([] {
        std::printf("Home folder: %s\n", fnd::AppHome::path().string().c_str());
        const std::filesystem::path folders[] = {fnd::AppHome::documents(), fnd::AppHome::library(),
                                                 fnd::AppHome::caches(), fnd::AppHome::preferences(),
                                                 fnd::AppHome::tmp()};
        for (const auto& folder : folders)
            std::printf("  %-22s %s\n", folder.lexically_relative(fnd::AppHome::path()).string().c_str(),
                        fnd::FileManager::isDirectory(folder) ? "ready" : "missing");
        std::printf("Main run loop started; nothing else is scheduled yet.\n");
    });
    loop.runUntilIdle();
    return 0;
}
