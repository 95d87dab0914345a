// A fresh picture against its committed one: the same render passes, and a
// screen that differs by one word, or one letter, is refused with a picture
// of where it differs.

#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include <filesystem>

using namespace ui;

namespace {

namespace fs = std::filesystem;

// The working folder changed for a while: a refused comparison writes its
// pictures there.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const fs::path& folder) : before_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~ScopedWorkingFolder() {
        std::error_code ignored;
        fs::current_path(before_, ignored);
    }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    fs::path before_;
};

// One line of text in the middle of a phone's white screen, as an empty
// list's note is drawn; "No Events" is its committed picture.
class GoldenPictureTests : public KeyWindowTest {
protected:
    void SetUp() override {
        KeyWindowTest::SetUp();
        dev::Device::configurePhone(true, 2);
        window->setBackgroundColor(Color::white());
        label->setTextAlignment(gfx::TextAlignment::Center);
        window->addSubview(label);
        ASSERT_TRUE(render("No Events")->writePNG(golden));
    }
    gfx::ImagePtr render(const std::string& text) {
        label->setText(text);
        return renderScreen(2);
    }

    std::shared_ptr<Label> label = std::make_shared<Label>(Rect(20, 200, 280, 40));
    testsupport::TempDir folder;
    const fs::path golden = folder / "note.png";
    // Comparing, never writing the fresh picture as the committed one.
    testsupport::ScopedVariable compare{"MORVAINES_WRITE_RENDERS", std::nullopt};
};

TEST_F(GoldenPictureTests, TheSameRenderMatchesAndWritesNothing) {
    const ScopedWorkingFolder here(folder.path());
    EXPECT_TRUE(testsupport::matchesGolden(*render("No Events"), golden));
    EXPECT_FALSE(fs::exists(folder / "note.actual.png"));
    EXPECT_FALSE(fs::exists(folder / "note.diff.png"));
}

TEST_F(GoldenPictureTests, AWordChangedIsRefusedWhereItDiffers) {
    const ScopedWorkingFolder here(folder.path());
    for (const char* text : {"No Event", "No Evants", "No events", "No Items"}) {
        SCOPED_TRACE(text);
        auto fresh = render(text);
        const auto result = testsupport::matchesGolden(*fresh, golden);
        ASSERT_FALSE(result);
        EXPECT_NE(std::string(result.message()).find("pixels differ"), std::string::npos) << result.message();
        // The fresh picture is kept as it was drawn, the differences marked
        // in red on the label's line only.
        auto kept = gfx::Image::fromFile(folder / "note.actual.png");
        ASSERT_TRUE(kept);
        EXPECT_EQ(testsupport::differingPixels(**kept, *fresh), 0u);
        auto diff = gfx::Image::fromFile(folder / "note.diff.png");
        ASSERT_TRUE(diff);
        int red = 0, outside = 0;
        for (int y = 0; y < (*diff)->pixelHeight(); ++y) {
            for (int x = 0; x < (*diff)->pixelWidth(); ++x) {
                if ((*diff)->pixelAt(x, y) == 0xFFFF0000u) {
                    ++red;
                    outside += (x < 40 || x >= 600 || y < 400 || y >= 480) ? 1 : 0;
                }
            }
        }
        EXPECT_GT(red, 0);
        EXPECT_EQ(outside, 0);
        fs::remove(folder / "note.actual.png");
        fs::remove(folder / "note.diff.png");
    }
}

} // namespace
