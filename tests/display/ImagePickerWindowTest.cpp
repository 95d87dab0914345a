// The image picker in the desktop window, driven by real input (see
// WindowTestSupport.h): a click on a thumbnail opens "Move and Scale", a
// drag moves the picture, the wheel scales it, "Choose" hands over the
// square shown and "Cancel" goes back to the list; a file that is no
// picture is reported in an alert.

#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageCropView.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/ImagePickerListController.h"
#include "platform/ui/MoveAndScaleController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ThumbnailCache.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "tests/display/WindowTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/ApplicationTestApi.h"

namespace {

namespace fs = std::filesystem;

struct Recorder : ui::ImagePickerControllerDelegate {
    std::vector<ui::ImagePickerResult> picked;
    int cancelled = 0;
    std::function<void()> finished; // what the presenter does then
    void imagePickerControllerDidFinishPickingMedia(ui::ImagePickerController&,
                                                    const ui::ImagePickerResult& r) override {
        picked.push_back(r);
        if (finished)
            finished();
    }
    void imagePickerControllerDidCancel(ui::ImagePickerController&) override { ++cancelled; }
};

// Four quarters of four colours, so a cut-out's corners tell where it came from.
gfx::ImagePtr quarters(int w, int h) {
    std::vector<std::uint32_t> pixels(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[std::size_t(y) * w + x] =
                x < w / 2 ? (y < h / 2 ? 0xffd03030u : 0xff30a040u) : (y < h / 2 ? 0xff3050d0u : 0xffe0c020u);
    return gfx::Image::create(w, h, std::move(pixels), 1, gfx::Image::Orientation::Up, false);
}

class ImagePickerWindowTest : public displaytest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        library_ = ui::ImagePickerController::folderForSource(ui::ImagePickerSourceType::PhotoLibrary);
        ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::PhotoLibrary, dir_.path());
        ASSERT_TRUE(quarters(600, 400)->writePNG(dir_ / "quarters.png"));
        testsupport::writeFile(dir_ / "broken.jpg", "not a picture");
    }
    void TearDown() override {
        ui::ApplicationTestApi::removeAllPanels();
        popover.reset();
        recorder->finished = nullptr;
        picker.reset();
        window.reset();
        ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::PhotoLibrary, library_);
        WindowTest::TearDown();
    }

    // The picker over a blank screen: presented on a phone; on a tablet in
    // a popover from a button, which goes when a picture is chosen.
    void open(ui::DeviceKind device = ui::DeviceKind::Phone) {
        ui::DisplayOptions options;
        options.device = device;
        options.scale = 1;
        openDisplay(options);
        window = std::make_shared<ui::Window>();
        auto base = std::make_shared<ui::ViewController>();
        base->view()->setBackgroundColor(gfx::Color::white());
        window->setRootViewController(base);
        window->makeKeyAndVisible();
        picker = std::make_shared<ui::ImagePickerController>();
        picker->setAllowsEditing(true);
        picker->setDelegate(recorder);
        if (device == ui::DeviceKind::Tablet) {
            anchor = std::make_shared<ui::View>(ui::Rect(40, 120, 88, 88));
            base->view()->addSubview(anchor);
            popover = std::make_shared<ui::PopoverController>(picker);
            popover->presentFromRect(anchor->bounds(), anchor, ui::PopoverArrowDirection::Any, false);
            recorder->finished = [this] { popover->dismiss(true); };
        } else {
            base->presentViewController(picker, false);
        }
        ASSERT_TRUE(waitFor([&] { return display->frameCount() > 0; }));
        picker->listController()->thumbnails().waitUntilLoaded();
        settle();
    }
    // The first view of any window for which `pred` holds.
    static std::shared_ptr<ui::View> find(const std::function<bool(const ui::View&)>& pred) {
        for (const auto& w : ui::Window::windows())
            if (auto v = ui::findView(w, pred))
                return v;
        return nullptr;
    }
    std::shared_ptr<ui::View> tile(const std::string& name) {
        return find([&](const ui::View& v) { return v.accessibilityLabel() == name; });
    }
    std::shared_ptr<ui::View> barButton(const std::string& title) {
        return find([&](const ui::View& v) {
            auto button = dynamic_cast<const ui::Button*>(&v);
            return button && button->currentTitle() == title && ui::isVisibleInTree(v);
        });
    }
    std::shared_ptr<ui::MoveAndScaleController> openStage() {
        auto quartersTile = tile("quarters.png");
        if (!quartersTile)
            return nullptr;
        click(*quartersTile);
        std::shared_ptr<ui::MoveAndScaleController> stage;
        waitFor([&] { return (stage = picker->moveAndScaleController()) != nullptr; });
        settle();
        return stage;
    }

    testsupport::TempDir dir_;
    std::optional<fs::path> library_;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ImagePickerController> picker;
    std::shared_ptr<ui::View> anchor;
    std::shared_ptr<ui::PopoverController> popover;
};

TEST_F(ImagePickerWindowTest, AClickedPictureIsMovedScaledAndChosen) {
    ASSERT_NO_FATAL_FAILURE(open());
    expectScreenshotMatchesRender();

    auto stage = openStage();
    ASSERT_TRUE(stage) << "a click on the thumbnail opened Move and Scale";
    auto cropView = stage->cropView();
    ASSERT_EQ(cropView->crop()->rect(), gfx::Rect(100, 0, 400, 400));
    expectScreenshotMatchesRender();

    // A drag 40 points to the right: the picture follows (1.25 pixels a point).
    const ui::Point middle = cropView->windowRect().center();
    auto drag = then(at(*cropView, middle), {"mousedown", "1"});
    for (int step = 1; step <= 4; ++step) {
        drag = then(drag, {"sleep", "0.02"});
        drag = then(drag, at(*cropView, ui::Point(middle.x + 10 * step, middle.y)));
    }
    xdotool(then(drag, {"mouseup", "1"}));
    ASSERT_TRUE(waitFor([&] { return cropView->crop()->rect().x() == 50; })) << cropView->crop()->rect().x();

    // The wheel turned away over the window's top left corner enlarges the
    // picture about that spot.
    xdotool(then(at(*cropView, cropView->windowRect().origin + ui::Point(1, 1)), {"click", "4"}));
    ASSERT_TRUE(waitFor([&] { return cropView->crop()->scale() > cropView->crop()->minimumScale(); }));
    settle();
    expectScreenshotMatchesRender();
    const gfx::Rect shown = cropView->crop()->rect();
    EXPECT_LT(shown.width(), 400);
    EXPECT_NEAR(shown.x(), 50, 2);
    EXPECT_NEAR(shown.y(), 0, 2);

    auto choose = barButton("Choose");
    ASSERT_TRUE(choose);
    click(*choose);
    ASSERT_TRUE(waitFor([&] { return recorder->picked.size() == 1; }));
    const auto& result = recorder->picked.front();
    EXPECT_EQ(result.cropRect, shown);
    ASSERT_TRUE(result.editedImage);
    const int side = result.editedImage->pixelWidth();
    EXPECT_EQ(side, int(std::lround(shown.width())));
    // Its top left is the red quarter, its bottom right the yellow one.
    EXPECT_EQ(result.editedImage->pixelAt(0, 0), 0xffd03030u);
    EXPECT_EQ(result.editedImage->pixelAt(side - 1, side - 1), 0xffe0c020u);
}

TEST_F(ImagePickerWindowTest, CancelGoesBackAndABrokenFileIsReported) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(openStage());
    auto cancel = barButton("Cancel");
    ASSERT_TRUE(cancel);
    click(*cancel);
    ASSERT_TRUE(waitFor([&] { return picker->topViewController() == picker->listController(); }));
    settle();
    EXPECT_FALSE(picker->isNavigationBarHidden());
    EXPECT_TRUE(recorder->picked.empty());
    EXPECT_EQ(recorder->cancelled, 0);

    auto broken = tile("broken.jpg");
    ASSERT_TRUE(broken);
    click(*broken);
    ASSERT_TRUE(waitFor([] { return ui::AlertView::visibleAlerts().size() == 1; }));
    auto alert = ui::AlertView::visibleAlerts().front();
    EXPECT_EQ(alert->title(), "Cannot Open Picture");
    EXPECT_EQ(alert->message(), "\u201cbroken.jpg\u201d is not a picture that can be opened.");
    settle();
    expectScreenshotMatchesRender();
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitFor([] { return ui::AlertView::visibleAlerts().empty(); }));
    EXPECT_FALSE(picker->moveAndScaleController());

    // The list's Cancel closes the picker through its delegate.
    auto listCancel = barButton("Cancel");
    ASSERT_TRUE(listCancel);
    click(*listCancel);
    ASSERT_TRUE(waitFor([&] { return recorder->cancelled == 1; }));
    EXPECT_TRUE(recorder->picked.empty());
}

// On a tablet the picker is in a popover beside what opened it; the stage
// shows in the same popover, and choosing there closes it.
TEST_F(ImagePickerWindowTest, OnATabletThePopoverShowsTheStageAndGoesWithTheChoice) {
    ASSERT_NO_FATAL_FAILURE(open(ui::DeviceKind::Tablet));
    ASSERT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->panelFrame().height(), 460 + 16);
    EXPECT_FALSE(popover->panelFrame().intersects(anchor->convertRectToView(anchor->bounds(), nullptr)));
    expectScreenshotMatchesRender();

    auto stage = openStage();
    ASSERT_TRUE(stage) << "a click on the thumbnail opened Move and Scale";
    auto cropView = stage->cropView();
    EXPECT_TRUE(cropView->isDescendantOf(popover->contentViewController()->view().get()));
    EXPECT_EQ(cropView->windowRect().width(), 320);
    expectScreenshotMatchesRender();

    // A drag 80 points to the left shows the picture's right edge.
    const ui::Point middle = cropView->windowRect().center();
    auto drag = then(at(*cropView, middle), {"mousedown", "1"});
    for (int step = 1; step <= 4; ++step) {
        drag = then(drag, {"sleep", "0.02"});
        drag = then(drag, at(*cropView, ui::Point(middle.x - 20 * step, middle.y)));
    }
    xdotool(then(drag, {"mouseup", "1"}));
    ASSERT_TRUE(waitFor([&] { return cropView->crop()->rect().x() == 200; })) << cropView->crop()->rect().x();

    auto choose = barButton("Choose");
    ASSERT_TRUE(choose);
    click(*choose);
    ASSERT_TRUE(waitFor([&] { return recorder->picked.size() == 1 && !popover->isPopoverVisible(); }));
    EXPECT_EQ(recorder->picked.front().cropRect, gfx::Rect(200, 0, 400, 400));
    // A quarter of it comes from the left of the picture, the rest from its right.
    const auto& edited = *recorder->picked.front().editedImage;
    EXPECT_EQ(edited.pixelAt(99, 0), 0xffd03030u);
    EXPECT_EQ(edited.pixelAt(100, 0), 0xff3050d0u);
    EXPECT_EQ(edited.pixelAt(399, 399), 0xffe0c020u);
    settle();
    expectScreenshotMatchesRender();
}

} // namespace
