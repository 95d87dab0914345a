// The bars the system draws for the application (the stand-in screens' and
// the photo picker's titles and buttons) in the application's own face, once
// the application has launched.

#include "platform/device/Screen.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/MoveAndScaleController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "screens/settings/SettingsKinlinkViewController.h"
#include "tests/screens/main/AppDelegateFixture.h"
#include "tests/support/graphics/RecordingContext.h"
#include "tests/support/ui/TestDriver.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// barTexts reads what the bars actually draw rather than asking the bar views, so the face it
// checks is the one on screen.
class SystemBarsTest : public AppDelegateFixture {
protected:
    // The texts drawn on the screen's bars (the navigation bar at the top,
    // a toolbar at the bottom), as "text (face)".
    std::vector<std::string> barTexts() {
        // Layout runs first so frames are current when the screen is drawn into a recorder of the
        // screen's size.
        testsupport::TestDriver().layout();
        gfx::RecordingContext ctx(dev::Screen::main().bounds().size);
        ui::drawScreen(ctx);
        const double height = dev::Screen::main().bounds().height();
        std::vector<std::string> found;
        for (const gfx::RecordedText& text : ctx.texts()) {
            const gfx::Rect frame = text.frameInBase();
            // A text counts as on a bar if it lies within y 20 to 64 (a 44-point navigation bar
            // below the status bar) or starts in the last 44 points. On a 480-high screen that
            // bottom band begins at 436.
            const bool onBar = (frame.minY() >= 20 && frame.maxY() <= 64) || frame.minY() >= height - 44;
            if (onBar && !text.text.empty())
                found.push_back(text.text + " (" + text.font.name + ")");
        }
        return found;
    }
};

TEST_F(SystemBarsTest, StandInsAndThePhotoPickerUseTheApplicationsFaceInTheirBars) {
    // launch() runs first so the application's bar appearance is in force before any screen is
    // shown.
    launch();
    auto window = delegate_->window();
    auto present = [&](std::shared_ptr<ui::ViewController> screen) {
        // Each present puts the screen on a new root controller without animation, so the previous
        // case's screen is gone.
        auto root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        root->presentViewController(screen, false);
        testsupport::TestDriver().layout();
    };
    const fs::path pictures = dir_ / "Pictures";
    // A fresh Pictures folder holding a 60 x 40 one-colour PNG gives the picker one file to list
    // and choose.
    fs::create_directories(pictures);
    ASSERT_TRUE(gfx::Image::create(60, 40, std::vector<std::uint32_t>(60 * 40, 0xff3366cc))
                    ->writePNG(pictures / "ann.png"));
    // The library folder is saved here and restored after the cases, so later code sees the folder
    // it had before.
    const auto library = ui::ImagePickerController::folderForSource(ui::ImagePickerSourceType::PhotoLibrary);
    ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::PhotoLibrary, pictures);

    struct Case {
        const char* name;
        std::function<void()> show;
    };
    std::shared_ptr<ui::ImagePickerController> picker;
    // The cases run in order: the third uses the picker the second created, and because editing is
    // allowed, choosing the file leads to Move and Scale.
    const Case cases[] = {
        {"a settings page",
         [&] {
             present(ui::NavigationController::withRoot(
                 std::make_shared<morvaines::SettingsKinlinkViewController>()));
         }},
        {"the photo picker's list",
         [&] {
             picker = std::make_shared<ui::ImagePickerController>();
             picker->setAllowsEditing(true);
             present(picker);
         }},
        {"the photo picker's Move and Scale", [&] { ASSERT_TRUE(picker->chooseFile(pictures / "ann.png")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        // One second lets presentation and transitions finish before drawing.
        advance(1);
        const std::vector<std::string> texts = barTexts();
        // At least one bar text must exist, or the face check below would pass on nothing.
        EXPECT_FALSE(texts.empty());
        for (const std::string& text : texts)
            EXPECT_NE(text.find("(PTSans-"), std::string::npos) << text;
    }
    ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::PhotoLibrary, library);
}

} // namespace
} // namespace apptest
