// The image picker from the event screen on a tablet: in a popover from the
// photo button, through "Move and Scale" to the header.

#include "platform/device/Device.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageCropView.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/ImagePickerListController.h"
#include "platform/ui/MoveAndScaleController.h"
#include "platform/ui/PopoverController.h"
#include "tests/screens/event/EventScreenFixture.h"
#include "tests/support/ui/ApplicationTestApi.h"

using morvaines::EventViewController;
namespace fs = std::filesystem;

namespace {

class PhotoPickerTabletTest : public eventtest::EventScreenFixture {
protected:
    void SetUp() override {
        EventScreenFixture::SetUp();
        // The folders in use before the test are kept so TearDown can put them back; without this,
        // later tests in the same process would still read pictures from this test's temporary
        // Pictures folder.
        library_ = ui::ImagePickerController::folderForSource(ui::ImagePickerSourceType::PhotoLibrary);
        camera_ = ui::ImagePickerController::folderForSource(ui::ImagePickerSourceType::Camera);
        fs::create_directories(pictures_);
        ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::PhotoLibrary, pictures_);
        // The camera source gets no folder, and only the library folder holds the picture written
        // by the test.
        ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::Camera, std::nullopt);
    }
    // Open panels such as a popover left by a failed assertion are removed first, then the picker
    // folders are restored, and only then does the base fixture tear down.
    void TearDown() override {
        ui::ApplicationTestApi::removeAllPanels();
        ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::PhotoLibrary, library_);
        ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::Camera, camera_);
        EventScreenFixture::TearDown();
    }

    // dir_ comes from the base fixture, which is fully constructed before this member is
    // initialised, so the path can be built here.
    const fs::path pictures_ = dir_.path() / "Pictures";
    std::optional<fs::path> library_, camera_;
};

TEST_F(PhotoPickerTabletTest, ThePickerOpensInAPopoverFromThePhotoButtonAndItsChoiceFillsTheHeader) {
    dev::Device::configureTablet(1);
    // Left half red, right half blue: the square cut from the right shows blue.
    std::vector<std::uint32_t> pixels(600 * 400);
    // Pixel i lies in column i % 600, so columns 0 to 299 get the red value and columns 300 to 599
    // the blue one; for example i = 1250 is column 50 and red.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i % 600 < 300 ? 0xffd03030u : 0xff3050d0u;
    ASSERT_TRUE(gfx::Image::create(600, 400, std::move(pixels))->writePNG(pictures_ / "halves.png"));
    auto event =
        addPerson(morvaines::ContactSourceManual, morvaines::EventTypeBirthday, "Ann", "Lee", 19900420);
    save();
    showEvent(event);
    ASSERT_TRUE(driver_.tapTitle("Edit"));
    auto button =
        std::dynamic_pointer_cast<ui::Button>(driver_.findByTag(EventViewController::kPhotoButtonTag));
    ASSERT_TRUE(button);
    // Kept so the end of the test can show that choosing a picture replaced this image.
    const auto placeholder = button->imageForState(ui::ControlState::Normal);

    ASSERT_TRUE(driver_.tap(button));
    runUntilIdle();
    ASSERT_TRUE(driver_.tapTitle("Choose Photo"));
    // Lets the action sheet go and the popover finish presenting before the visible popovers are
    // counted.
    advance(1);
    auto popovers = ui::PopoverController::visiblePopovers();
    ASSERT_EQ(popovers.size(), 1u);
    auto picker =
        std::dynamic_pointer_cast<ui::ImagePickerController>(popovers.front()->contentViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker, screen_->imagePicker());
    EXPECT_EQ(popovers.front()->popoverContentSize(), ui::Size(320, 460));
    // Beside the photo button, pointing at it.
    const ui::Rect buttonOnScreen = button->convertRectToView(button->bounds(), nullptr);
    EXPECT_FALSE(popovers.front()->panelFrame().intersects(buttonOnScreen));

    // The thumbnail, then the stage inside the popover; the square moved
    // to the picture's right edge.
    ASSERT_TRUE(driver_.tapAccessibilityLabel("halves.png"));
    advance(1);
    auto stage = picker->moveAndScaleController();
    ASSERT_TRUE(stage);
    // Lays out the Move and Scale stage so the crop view has its final size before its width and
    // centre are read.
    driver_.layout();
    auto cropView = stage->cropView();
    EXPECT_EQ(cropView->windowRect().width(), 320);
    const ui::Point middle = testsupport::TestDriver::screenFrame(*cropView).center();
    // Drags 100 points to the left from a point 100 left of the centre, which moves the picture
    // left and the square to the right. The expected square runs from x 200 to 600, so its centre
    // column 400 is in the blue half while its left quarter (200 to 299) is red.
    ASSERT_TRUE(driver_.pan(cropView, {{middle.x - 100, middle.y}, {middle.x - 200, middle.y}}));
    EXPECT_EQ(cropView->crop()->rect(), gfx::Rect(200, 0, 400, 400));

    ASSERT_TRUE(driver_.tapTitle("Choose"));
    advance(1);
    // Choosing closes the popover, and the screen no longer holds a picker.
    EXPECT_TRUE(ui::PopoverController::visiblePopovers().empty()) << "choosing closed the popover";
    EXPECT_FALSE(screen_->imagePicker());
    // The rebuilt header's button shows the framed square: blue all over its middle.
    driver_.layout();
    // The header is rebuilt after the choice, so the button is looked up again instead of reusing
    // the earlier pointer.
    button = std::dynamic_pointer_cast<ui::Button>(driver_.findByTag(EventViewController::kPhotoButtonTag));
    ASSERT_TRUE(button);
    auto shown = button->imageForState(ui::ControlState::Normal);
    ASSERT_TRUE(shown);
    EXPECT_NE(shown, placeholder);
    EXPECT_EQ(shown, screen_->editedImage());
    // Only the centre pixel is sampled, because the square's left edge is red. Blue was written as
    // 0xd0 (about 0.82) and red as 0x30 (about 0.19), which the 0.7 and 0.3 thresholds separate.
    const gfx::Color centre = shown->colorAt(shown->pixelWidth() / 2, shown->pixelHeight() / 2);
    EXPECT_GT(centre.blue, 0.7);
    EXPECT_LT(centre.red, 0.3);
}

} // namespace
