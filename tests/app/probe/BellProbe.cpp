#include "app/Program.h"
#include "composition/AppDelegate.h"
#include "model/ZoveVize.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "screens/main/EventListTableViewCell.h"
#include "tests/support/ui/TestDriver.h"

#include <cstdio>
#include <filesystem>
#include <string>

// The window program with a person's first click in it: once the main
// screen rests with its list, a tap on the first row's bell (its alert
// button) as a click there makes; once the row's bell shows the change, the
// row's name is written to the file named first. The program runs on as it
// does, until its window is closed or it is told to end:
//
//     morvaines_bell_probe READY-FILE app <program options>
//
// The tests of what the program keeps of that change when it ends.

namespace {

std::string imageName(const ui::Button& button) {
    auto image = button.imageForState(ui::ControlState::Normal);
    return image ? image->name() : std::string();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: morvaines_bell_probe READY-FILE app [options]\n");
        return 2;
    }
    const std::filesystem::path ready = argv[1];
    std::shared_ptr<morvaines::EventListTableViewCell> tapped;
    std::string before;
    auto look = fnd::RunLoop::main().scheduleTimer(0.05, true, [&](fnd::Timer& timer) {
        if (tapped) {
            if (imageName(*tapped->alertButton()) == before)
                return;
            fnd::ignoreResult(fnd::FileManager::atomicWrite(ready, std::string_view(tapped->name())),
                              "the test waits for the file, and says when it does not come");
            timer.invalidate();
            return;
        }
        auto delegate = morvaines::AppDelegate::shared();
        if (!delegate || !delegate->mainScreenShown() ||
            morvaines::ZoveVize::sharedBook().startupProcessing() ||
            fnd::RunLoop::main().time() < ui::Animations::runningUntil())
            return;
        testsupport::TestDriver driver;
        driver.layout();
        std::shared_ptr<morvaines::EventListTableViewCell> first;
        for (const auto& cell : driver.findAll<morvaines::EventListTableViewCell>())
            if (!first || testsupport::TestDriver::screenFrame(*cell).minY() <
                              testsupport::TestDriver::screenFrame(*first).minY())
                first = cell;
        if (!first)
            return;
        before = imageName(*first->alertButton());
        if (driver.tap(first->alertButton()))
            tapped = first;
    });
    return app::startProgram(argc - 1, argv + 1, app::runWindowProgram);
}
