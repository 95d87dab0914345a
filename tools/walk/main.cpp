// morvaines_walk SCRIPT --home DIR --out DIR
//
// Runs a scripted walk (see tests/screens/main/ScriptedWalk.h) against the
// home folder DIR, as the walk test runs each walk: the tests' fixed clock,
// zone and locale, a virtual run-loop clock, the home's own keychain file.
// Writes a picture after each step and "steps.log" into the out folder.
// Exits 0 when every step was done; 1 with the failing step's line when a
// step's target is not there (or an alert is not there to answer); 2 for
// wrong arguments.

#include "composition/ApplicationEnd.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/security/FileKeychain.h"
#include "tests/screens/main/ScriptedWalk.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/security/KeychainTestApi.h"
#include "tests/support/ui/ApplicationTestApi.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

int usage() {
    std::cerr << "usage: morvaines_walk SCRIPT --home DIR --out DIR\n";
    return 2;
}

std::string stepText(const apptest::ScriptedWalk::Step& step) {
    std::string text = step.verb;
    for (const std::string& argument : step.arguments)
        text += " \"" + argument + "\"";
    return text;
}

} // namespace

int main(int argc, char** argv) {
    fs::path script, home, out;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--home" || arg == "--out") && i + 1 < argc)
            (arg == "--home" ? home : out) = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && script.empty())
            script = arg;
        else
            return usage();
    }
    if (script.empty() || home.empty() || out.empty())
        return usage();

    // The program's resources, unless the caller names another bundle.
    setenv("MORVAINES_BUNDLE", MORVAINES_BUNDLE_DIR, 0);
    auto walk = apptest::ScriptedWalk::load(script);
    if (!walk) {
        std::cerr << "morvaines_walk: " << walk.error().localizedDescription() << "\n";
        return 1;
    }
    std::error_code error;
    fs::create_directories(home, error);
    fs::create_directories(out, error);
    if (error) {
        std::cerr << "morvaines_walk: " << error.message() << "\n";
        return 1;
    }

    auto& loop = fnd::RunLoop::main();
    loop.bindToCurrentThread();
    fnd::setEnvironment(testsupport::fixedEnvironment());
    fnd::RunLoopTestApi::useVirtualClock(testsupport::fixedNow(), loop);
    ui::ApplicationTestApi::reset();
    if (!fnd::AppHome::setPath(home)) {
        std::cerr << "morvaines_walk: the home folder " << home << " can't be used\n";
        return 1;
    }
    sec::KeychainTestApi::setShared(std::make_shared<sec::FileKeychain>());

    std::ofstream log(out / "steps.log");
    for (const auto& step : walk->steps())
        log << "line " << step.line << ": " << stepText(step) << "\n";
    auto pictures = walk->run(out);
    int status = 0;
    if (!pictures) {
        const std::string failure = pictures.error().localizedDescription();
        log << "failed: " << failure << "\n";
        std::cerr << "morvaines_walk: " << script.string() << ": " << failure << "\n";
        status = 1;
    } else {
        log << "pictures:\n";
        for (const fs::path& picture : *pictures)
            log << picture.filename().string() << "\n";
        std::cout << pictures->size() << " pictures in " << out.string() << "\n";
    }
    log.close();
    // Leave as the program does, whether the walk went through or not: the
    // application ends and closes before the process.
    morvaines::endApplication(status);
}
