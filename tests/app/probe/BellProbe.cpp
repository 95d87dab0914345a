#include "app/Program.h"
#include "composition/AppDelegate.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "screens/main/EventListTableViewCell.h"
#include "tests/app/probe/MainScreen.h"
#include "tests/support/data/FaultyDisk.h"
#include "tests/support/ui/TestDriver.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// The window program with a person's clicks in it: once the main screen
// rests with its list, taps on the first row's bell (its alert button) as a
// click there makes, one after the other; once the last is done, the row's
// name is written to the file named first. The program runs on as it does,
// until its window is closed or it is told to end:
//
//     morvaines_bell_probe READY-FILE [--disk full,room,...] app <program options>
//
// --disk says what the disk under the user store is at each tap (by default
// one tap with room): "room", and the tap is done once the bell shows the
// change; "full" (every write to the store's files fails, as on a full
// disk), and the tap is done once the application says the change was not
// saved and that alert is answered, and the disk has room again from then on.
//
// The tests of what the program keeps of those changes, and says, when it ends.

namespace {

std::string imageName(const ui::Button& button) {
    auto image = button.imageForState(ui::ControlState::Normal);
    return image ? image->name() : std::string();
}

std::shared_ptr<ui::AlertView> saveFailedAlert() {
    for (const auto& alert : ui::AlertView::visibleAlerts())
        if (alert->tag() == morvaines::kSaveFailedAlertTag)
            return alert;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: morvaines_bell_probe READY-FILE [--disk full,room,...] app [options]\n");
        return 2;
    }
    const std::filesystem::path ready = argv[1];
    int skipped = 1;
    std::vector<bool> full = {false};
    if (argc >= 5 && std::strcmp(argv[2], "--disk") == 0) {
        full.clear();
        const std::string plan = argv[3];
        for (std::size_t start = 0; start <= plan.size();) {
            std::size_t comma = plan.find(',', start);
            if (comma == std::string::npos)
                comma = plan.size();
            const std::string disk = plan.substr(start, comma - start);
            if (disk != "full" && disk != "room") {
                std::fprintf(stderr, "morvaines_bell_probe: a disk is 'full' or 'room', not '%s'\n",
                             disk.c_str());
                return 2;
            }
            full.push_back(disk == "full");
            start = comma + 1;
        }
        skipped = 3;
    }
    // The faulty file layer is SQLite's before the program opens a store.
    datatest::FaultyDisk::install();
    std::size_t next = 0; // the tap to come
    std::shared_ptr<morvaines::EventListTableViewCell> tapped;
    std::string before;
    auto look = fnd::RunLoop::main().scheduleTimer(0.05, true, [&](fnd::Timer& timer) {
        testsupport::TestDriver driver;
        if (tapped) {
            if (full[next - 1]) {
                const auto alert = saveFailedAlert();
                if (!alert)
                    return;
                driver.answerAlertAtIndex(0);
                datatest::FaultyDisk::set(std::nullopt);
            } else if (imageName(*tapped->alertButton()) == before) {
                return;
            }
            if (next == full.size()) {
                fnd::ignoreResult(fnd::FileManager::atomicWrite(ready, std::string_view(tapped->name())),
                                  "the test waits for the file, and says when it does not come");
                timer.invalidate();
                return;
            }
            tapped.reset();
        }
        if (!mainScreenRests() || saveFailedAlert() ||
            fnd::RunLoop::main().time() < ui::Animations::runningUntil())
            return;
        driver.layout();
        std::shared_ptr<morvaines::EventListTableViewCell> first;
        for (const auto& cell : driver.findAll<morvaines::EventListTableViewCell>())
            if (!first || testsupport::TestDriver::screenFrame(*cell).minY() <
                              testsupport::TestDriver::screenFrame(*first).minY())
                first = cell;
        if (!first)
            return;
        before = imageName(*first->alertButton());
        if (full[next])
            datatest::FaultyDisk::set(datatest::parseDiskFault("write:full:ENOSPC::MorvainesPlus.storedata"));
        if (driver.tap(first->alertButton())) {
            tapped = first;
            ++next;
        }
    });
    // The plan stands where the program's name would.
    return app::startProgram(argc - skipped, argv + skipped, app::runWindowProgram);
}
