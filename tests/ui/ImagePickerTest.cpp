// The image picker: the geometry of the square a picture is cut to, the
// list of thumbnails, the "Move and Scale" stage and what the delegate gets.

#include "platform/foundation/Environment.h"
#include "platform/graphics/CairoContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageCrop.h"
#include "platform/ui/ImageCropView.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/ImagePickerFolderController.h"
#include "platform/ui/ImagePickerListController.h"
#include "platform/ui/Label.h"
#include "platform/ui/MoveAndScaleController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ThumbnailCache.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/ApplicationTestApi.h"
#include "tests/ui/UiTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <optional>

using namespace ui;
namespace fs = std::filesystem;

namespace {

// A picture whose every pixel tells where it is: red grows to the right,
// green downwards, so a cut-out's corners show which part it came from.
gfx::ImagePtr positionPicture(int w, int h,
                              gfx::Image::Orientation orientation = gfx::Image::Orientation::Up) {
    // The pixel count is multiplied in std::size_t, so the buffer size cannot overflow int for
    // large pictures. Pixels are stored row by row, top row first.
    std::vector<std::uint32_t> pixels(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red runs from 0 at the left column to 255 at the right one. For w = 600, x = 300
            // gives 255 × 300 / 599 ≈ 127.7, which rounds to 128. std::max keeps a one-pixel-wide
            // picture from dividing by zero, and green is worked out the same way down the rows.
            const auto r = std::uint32_t(std::lround(255.0 * x / std::max(w - 1, 1)));
            const auto g = std::uint32_t(std::lround(255.0 * y / std::max(h - 1, 1)));
            // Red goes in bits 16 to 23 and green in bits 8 to 15, which are the two channels
            // expectNear compares.
            pixels[std::size_t(y) * w + x] = 0xff000000u | (r << 16) | (g << 8) | 0x40;
        }
    // The pixels keep their stored layout. With an orientation other than Up, the picture as shown
    // is that layout turned, so it must be read through uprightColor and sized through
    // orientedPixelSize.
    return gfx::Image::create(w, h, std::move(pixels), 1, orientation, false);
}

// The colour of a pixel of the picture as shown.
gfx::Color uprightColor(const gfx::Image& picture, int x, int y) {
    // An Up picture is read directly, and any other is read from its upright() copy. Either way x
    // and y count in the picture as shown, the same space the crop rectangles use.
    return picture.orientation() == gfx::Image::Orientation::Up ? picture.colorAt(x, y)
                                                                : picture.upright()->colorAt(x, y);
}

// Only red and green are compared because they are the channels positionPicture varies with
// position. A match within the tolerance therefore says which spot of the picture a pixel came
// from.
void expectNear(const gfx::Color& got, const gfx::Color& want, double tolerance, const std::string& where) {
    EXPECT_NEAR(got.red, want.red, tolerance) << where;
    EXPECT_NEAR(got.green, want.green, tolerance) << where;
}

TEST(ImageCropTest, StartsOnTheMiddleSquareWithinItsScaleLimits) {
    // Each case gives the starting square and limits for a picture under a 320-point window. The
    // square is the shorter side, centred, and the minimum scale makes it fill the window. The
    // maximum scale shows a fifth of that side in the window, but no fewer than 32 pixels, and
    // never goes below the minimum.
    struct Case {
        const char* name;
        gfx::Size picture;
        gfx::Rect rect;
        double minimumScale, maximumScale;
        int outputSide;
    };
    // Worked through: the wide case has side 400 at x = (600 − 400) / 2 = 100, minimum 320 / 400 =
    // 0.8 and maximum 320 / (400 / 5) = 4. In the tiny case, 320 / 32 = 10 is below the minimum
    // 320 / 30, so both limits are equal.
    const Case cases[] = {
        {"wide", {600, 400}, {100, 0, 400, 400}, 0.8, 4, 400},
        {"tall", {400, 600}, {0, 100, 400, 400}, 0.8, 4, 400},
        {"square", {500, 500}, {0, 0, 500, 500}, 0.64, 3.2, 500},
        // Small pictures stop at 32 pixels across; tinier ones do not scale at all.
        {"small", {120, 90}, {15, 0, 90, 90}, 320.0 / 90, 10, 90},
        {"tiny", {40, 30}, {5, 0, 30, 30}, 320.0 / 30, 320.0 / 30, 30},
        // A photo is handed over no larger than the output's limit.
        {"photo",
         {4000, 3000},
         {500, 0, 3000, 3000},
         320.0 / 3000,
         320.0 / 600,
         ImageCrop::kMaximumOutputSide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument is the window's side in points.
        ImageCrop crop(c.picture, 320);
        EXPECT_EQ(crop.rect(), c.rect);
        // A new crop starts at its minimum scale, with the square exactly filling the window.
        EXPECT_DOUBLE_EQ(crop.scale(), crop.minimumScale());
        EXPECT_DOUBLE_EQ(crop.minimumScale(), c.minimumScale);
        EXPECT_DOUBLE_EQ(crop.maximumScale(), c.maximumScale);
        EXPECT_EQ(crop.outputSide(), c.outputSide);
        // The picture stands where the window shows that square.
        const gfx::Rect frame = crop.pictureFrame({0, 80, 320, 320});
        // The picture is placed so the square's corner lands on the window's corner. For the wide
        // case x = −100 × 0.8 = −80, y = 80 − 0 = 80, and the width is 600 × 0.8 = 480 points.
        EXPECT_DOUBLE_EQ(frame.x(), -c.rect.x() * c.minimumScale);
        EXPECT_DOUBLE_EQ(frame.y(), 80 - c.rect.y() * c.minimumScale);
        EXPECT_DOUBLE_EQ(frame.width(), c.picture.width * c.minimumScale);
    }
}

TEST(ImageCropTest, MovingAndScalingNeverUncoverTheWindow) {
    struct Step {
        const char* name;
        double factor; // 0: a move
        gfx::Point by; // the move, or the focus of the scaling
        gfx::Rect rect;
    };
    // A 600 x 400 picture under a 320-point window: 1.25 pixels a point at first.
    const Step steps[] = {
        {"right follows the finger", 0, {40, 0}, {50, 0, 400, 400}},
        {"no further than the left edge", 0, {400, 0}, {0, 0, 400, 400}},
        {"nor the right edge", 0, {-1000, 0}, {200, 0, 400, 400}},
        {"no room up or down", 0, {0, 100}, {200, 0, 400, 400}},
        {"twice as large about the middle", 2, {160, 160}, {300, 100, 200, 200}},
        {"moves now count half as many pixels", 0, {0, 80}, {300, 50, 200, 200}},
        {"into the bottom right corner", 0, {-1000, -1000}, {400, 200, 200, 200}},
        {"about the window's corner, that spot stays", 1.25, {0, 0}, {400, 200, 160, 160}},
        {"at most five times", 100, {160, 160}, {440, 240, 80, 80}},
        {"at least filling it, kept inside", 0.001, {160, 160}, {200, 0, 400, 400}},
        {"a factor that is no number changes nothing", NAN, {160, 160}, {200, 0, 400, 400}},
    };
    // The steps run in order on one crop, each starting from the rect the previous step left. At
    // scale 0.8, a 40-point move shifts the square 40 × 1.25 = 50 pixels the other way (100 → 50),
    // and moves clamp x to 0…200 and y to 0. Doubling about window point (160, 160) keeps picture
    // point (400, 200) under it: the side halves to 200, and at 0.625 pixels a point x = 400 − 160
    // × 0.625 = 300 and y = 100.
    ImageCrop crop({600, 400}, 320);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // A factor of 0 marks a move. Any other value, NaN included, goes to scaleBy with the
        // point as its focus.
        if (s.factor == 0)
            crop.moveBy(s.by);
        else
            crop.scaleBy(s.factor, s.by);
        // In the later steps, a factor of 100 is held at scale 4: a side of 320 / 4 = 80 about
        // picture point (480, 280) gives (440, 240). A factor of 0.001 is held at 0.8, giving side
        // 400 about that point, which is then pushed back inside to (200, 0).
        EXPECT_EQ(crop.rect(), s.rect);
    }
}

TEST(ImageCropTest, SetRectSquaresAndKeepsTheRectInside) {
    struct Case {
        gfx::Rect given;
        gfx::Rect kept;
    };
    // Sides below 80, the side at maximum scale 4, are raised to it, and sides above 400, the
    // picture's shorter side, are lowered to it. The centre is kept: {20, 10, 300, 200} becomes
    // side 200 at x = 20 + 50 = 70. {−100, −50, 900, 900}, centred at (350, 400), becomes side 400
    // at (150, 200), and y is then clamped to 0.
    const Case cases[] = {
        {{20, 10, 200, 200}, {20, 10, 200, 200}},
        {{20, 10, 300, 200}, {70, 10, 200, 200}},     // the shorter side, about the centre
        {{500, 300, 200, 200}, {400, 200, 200, 200}}, // pushed back inside
        {{0, 0, 10, 10}, {0, 0, 80, 80}},             // no smaller than the limit
        {{-100, -50, 900, 900}, {150, 0, 400, 400}},  // no larger than the picture
    };
    for (const auto& c : cases) {
        // Each case gets a fresh crop, so one case's result does not feed the next.
        ImageCrop crop({600, 400}, 320);
        crop.setRect(c.given);
        EXPECT_EQ(crop.rect(), c.kept) << c.given.x() << "," << c.given.y();
    }
}

TEST(ImageCropTest, TheCutOutShowsTheSquareOfTheUprightPicture) {
    struct Case {
        const char* name;
        gfx::ImagePtr picture;
        gfx::Rect rect;
        int side;
    };
    // The large case's 1000-pixel square comes out 640 pixels across, so each output pixel covers
    // 1000 / 640 = 1.5625 picture pixels.
    const Case cases[] = {
        {"wide, at its own size", positionPicture(600, 400), {200, 100, 200, 200}, 200},
        {"tall, middle square", positionPicture(300, 500), {0, 100, 300, 300}, 300},
        // Stored on its side: the square counts in the picture as shown.
        {"turned", positionPicture(400, 600, gfx::Image::Orientation::Right), {100, 50, 300, 300}, 300},
        {"large, made smaller", positionPicture(1600, 1200), {300, 100, 1000, 1000}, 640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The crop is sized by orientedPixelSize, the picture as shown, so the turned case's rect
        // counts in upright pixels.
        ImageCrop crop(c.picture->orientedPixelSize(), 320);
        crop.setRect(c.rect);
        // If setRect had moved or resized the square, the corner checks below would sample the
        // wrong spot, so the case stops here.
        ASSERT_EQ(crop.rect(), c.rect);
        auto out = crop.crop(c.picture);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->pixelWidth(), c.side);
        ASSERT_EQ(out->pixelHeight(), c.side);
        const int last = c.side - 1;
        // This is picture pixels per output pixel: 200 / 200 = 1 for the wide case and 1000 / 640
        // for the large one.
        const double toPicture = c.rect.width() / c.side;
        for (auto [ox, oy] :
             {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}, {c.side / 2, c.side / 3}}) {
            // Each output pixel's centre, ox + 0.5, is mapped into the picture and truncated. For
            // the large case's last column, 300 + 639.5 × 1.5625 ≈ 1299.2 gives column 1299.
            const int px = int(c.rect.x() + (ox + 0.5) * toPicture);
            const int py = int(c.rect.y() + (oy + 0.5) * toPicture);
            // The tolerance of 3 / 255 leaves room for a few levels of rounding where the output
            // is resampled.
            expectNear(out->colorAt(ox, oy), uprightColor(*c.picture, px, py), 3.0 / 255,
                       std::to_string(ox) + "," + std::to_string(oy));
        }
    }
}

// A camera's picture is shown through a copy halved until it is no longer
// than the limit, each pixel the mean of those it stands for; the square
// still counts in the picture's own pixels.
TEST(MoveAndScaleControllerTest, ALargePictureIsShownThroughAHalvedCopy) {
    // Since 5000 is even, every row starts black and the columns alternate black and white. Any
    // block spanning an even number of columns therefore holds as many of each.
    const int w = 5000, h = 40;
    std::vector<std::uint32_t> stripes(std::size_t(w) * h);
    for (std::size_t i = 0; i < stripes.size(); ++i)
        stripes[i] = i % 2 ? 0xffffffffu : 0xff000000u;
    // The picture is stored with orientation Left, so as shown it is 40 pixels wide and 5000 tall.
    auto stage = std::make_shared<MoveAndScaleController>(
        gfx::Image::create(w, h, std::move(stripes), 1, gfx::Image::Orientation::Left, false), nullptr,
        nullptr);
    auto shown = stage->cropView()->pictureView()->image();
    ASSERT_TRUE(shown);
    // Two halvings give 5000 → 2500 → 1250 and 40 → 20 → 10. Each shown pixel is the mean of a 4 ×
    // 4 block holding two black and two white columns, hence the mid grey at (7, 3).
    EXPECT_EQ(shown->pixelWidth(), 1250);
    EXPECT_EQ(shown->pixelHeight(), 10);
    // The copy keeps the orientation, so it shows turned the same way as the original.
    EXPECT_EQ(shown->orientation(), gfx::Image::Orientation::Left);
    EXPECT_EQ(shown->pixelAt(7, 3), 0xff808080u);
    // The crop only exists once the view has a frame and has laid out, which is why crop() is
    // checked after this.
    stage->view()->setFrame({0, 0, 320, 460});
    stage->view()->layoutIfNeeded();
    ASSERT_TRUE(stage->cropView()->crop());
    // The crop counts in the original's pixels as shown, 40 × 5000, not in the halved copy's
    // pixels.
    EXPECT_EQ(stage->cropView()->crop()->pictureSize(), gfx::Size(h, w));
}

using testsupport::ScopedVariable;

// The picker in a key window, with a library folder of its own.
class ImagePickerTest : public KeyWindowTest {
protected:
    // Records every delegate call: each picked result, and how many times the picker was
    // cancelled.
    struct Recorder : ImagePickerControllerDelegate {
        std::vector<ImagePickerResult> picked;
        int cancelled = 0;
        void imagePickerControllerDidFinishPickingMedia(ImagePickerController&,
                                                        const ImagePickerResult& r) override {
            picked.push_back(r);
        }
        void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancelled; }
    };

    // The source folders are process-wide settings. SetUp saves both, points the library at this
    // test's own folder and gives the camera none, which is what makes the camera unavailable
    // below. TearDown puts both back.
    void SetUp() override {
        KeyWindowTest::SetUp();
        camera_ = ImagePickerController::folderForSource(ImagePickerSourceType::Camera);
        library_ = ImagePickerController::folderForSource(ImagePickerSourceType::PhotoLibrary);
        ImagePickerController::setFolderForSource(ImagePickerSourceType::PhotoLibrary, dir_.path());
        ImagePickerController::setFolderForSource(ImagePickerSourceType::Camera, std::nullopt);
    }
    void TearDown() override {
        ui::ApplicationTestApi::removeAllPanels();
        window.reset();
        ImagePickerController::setFolderForSource(ImagePickerSourceType::Camera, camera_);
        ImagePickerController::setFolderForSource(ImagePickerSourceType::PhotoLibrary, library_);
        KeyWindowTest::TearDown();
    }

    void writePicture(const std::string& name, const gfx::ImagePtr& picture) {
        // The file is written into the library folder, so the picker lists it when shown.
        ASSERT_TRUE(picture->writePNG(dir_ / name));
    }
    // A picker with editing, shown in the window as a phone presents it.
    std::shared_ptr<ImagePickerController> showPicker(bool editing = true) {
        // The picker is presented without animation over a fresh root controller and then laid
        // out, so its list already exists when the test starts. The recorder is its delegate.
        auto picker = std::make_shared<ImagePickerController>();
        picker->setAllowsEditing(editing);
        picker->setDelegate(recorder);
        base = std::make_shared<ViewController>();
        window->setRootViewController(base);
        base->presentViewController(picker, false);
        driver.layout();
        return picker;
    }

    testsupport::TempDir dir_;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<ViewController> base;
    // The folders in effect before the test, which TearDown restores.
    std::optional<fs::path> camera_, library_;
};

TEST_F(ImagePickerTest, PickingAFileHandsOverThePictureAndItsSquare) {
    writePicture("wide.png", positionPicture(600, 400));
    testsupport::writeFile(dir_ / "notes.txt", "not a picture");
    testsupport::writeFile(dir_ / "broken.jpg", "not a picture either");
    // The library is available because it has a folder; the camera has had none since SetUp.
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));

    auto picker = showPicker();
    // Files are listed by name order, and by kind rather than content: broken.jpg is listed though
    // it cannot be read, while notes.txt is not listed.
    EXPECT_EQ(picker->files(), (std::vector<fs::path>{dir_ / "broken.jpg", dir_ / "wide.png"}));

    struct Case {
        const char* name;
        std::optional<gfx::Rect> given;
        gfx::Rect cut;
    };
    // With no rect given, the square is the middle one. A given rect is clamped as setRect does,
    // so {500, −50, 300, 300} moves to x = 600 − 300 = 300, y = 0.
    const Case cases[] = {
        {"by default the middle square", std::nullopt, {100, 0, 400, 400}},
        {"or the square asked for", gfx::Rect(0, 200, 200, 200), {0, 200, 200, 200}},
        {"kept inside the picture", gfx::Rect(500, -50, 300, 300), {300, 0, 300, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that picked[0] is this case's result.
        recorder->picked.clear();
        // A successful pick reaches the delegate exactly once, before pickImageAtPath returns.
        ASSERT_TRUE(picker->pickImageAtPath(dir_ / "wide.png", c.given));
        ASSERT_EQ(recorder->picked.size(), 1u);
        const auto& result = recorder->picked[0];
        EXPECT_EQ(result.originalImage->pixelWidth(), 600);
        EXPECT_EQ(result.cropRect, c.cut);
        ASSERT_TRUE(result.editedImage);
        // The edited image is as wide as the square in pixels, and its top-left pixel matches the
        // square's top-left pixel in the original.
        EXPECT_EQ(result.editedImage->pixelWidth(), int(c.cut.width()));
        expectNear(result.editedImage->colorAt(0, 0),
                   uprightColor(*result.originalImage, int(c.cut.x()), int(c.cut.y())), 3.0 / 255, "corner");
    }

    // Files that are no pictures fail with a message naming them; nobody hears of it.
    recorder->picked.clear();
    // An unreadable file, a file the list leaves out and a file that does not exist all fail the
    // same way, and each error's description contains the file name.
    for (const char* name : {"broken.jpg", "notes.txt", "missing.png"}) {
        auto picked = picker->pickImageAtPath(dir_ / name);
        ASSERT_FALSE(picked) << name;
        EXPECT_NE(picked.error().localizedDescription().find(name), std::string::npos)
            << picked.error().localizedDescription();
    }
    EXPECT_TRUE(recorder->picked.empty());

    // cancel() tells the delegate once.
    picker->cancel();
    EXPECT_EQ(recorder->cancelled, 1);
}

// Where the library's pictures come from without a folder set: the
// desktop's pictures folder when it exists, else the home folder, never none.
TEST_F(ImagePickerTest, TheLibraryIsThePicturesFolderElseTheHomeFolder) {
    // home and config live inside the test's folder, so the real home is never touched.
    const fs::path home = dir_ / "home";
    const fs::path config = dir_ / "config";
    fs::create_directories(config);
    struct Case {
        const char* name;
        const char* variable; // XDG_PICTURES_DIR, relative to the home
        const char* userDirs; // the entry of user-dirs.dirs
        std::vector<const char*> folders;
        const char* library; // relative to the home
    };
    // The cases show the order of precedence: the variable, then user-dirs.dirs, then a folder
    // named Pictures, then home itself. A variable naming a missing folder gives home, not
    // Pictures, even though Pictures exists.
    const Case cases[] = {
        {"the variable's folder", "Fotky", nullptr, {"Fotky", "Pictures"}, "Fotky"},
        {"the folder user-dirs.dirs names",
         nullptr,
         "XDG_PICTURES_DIR=\"$HOME/Obrázky\"",
         {"Obrázky", "Pictures"},
         "Obrázky"},
        {"the usual folder", nullptr, nullptr, {"Pictures"}, "Pictures"},
        {"no pictures folder", nullptr, nullptr, {}, ""},
        {"a named folder that is not there", "Gone", nullptr, {"Pictures"}, ""},
    };
    // The environment is copied once, changed for each case and put back after the loop.
    const auto saved = *fnd::environment();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Home is emptied and rebuilt for each case, so folders from one case cannot satisfy the
        // next.
        fs::remove_all(home);
        fs::create_directories(home);
        for (const char* folder : c.folders)
            fs::create_directories(home / folder);
        // The settings file is removed, then written again only when the case has one; its $HOME
        // refers to the home set below.
        fs::remove(config / "user-dirs.dirs");
        if (c.userDirs)
            testsupport::writeFile(config / "user-dirs.dirs",
                                   std::string("# written by a test\n") + c.userDirs + "\n");
        // Set for this case only; cases without a variable pass std::nullopt.
        ScopedVariable variable("XDG_PICTURES_DIR",
                                c.variable ? std::optional<std::string>((home / c.variable).string())
                                           : std::nullopt);
        // Under the XDG base directory convention, user-dirs.dirs is looked for under
        // XDG_CONFIG_HOME, which here is the test's own config folder.
        ScopedVariable configHome("XDG_CONFIG_HOME", config.string());
        fnd::Environment env = saved;
        // userHome is what the lookup treats as home, both for $HOME and for the fallback.
        env.userHome = home.string();
        fnd::setEnvironment(env);
        // An empty library in a case stands for home itself.
        EXPECT_EQ(ImagePickerController::picturesFolder(), *c.library ? home / c.library : home);
    }
    fnd::setEnvironment(saved);
}

// The list says where its pictures come from, and "Folders" leads to
// another folder: a tap on a folder shows it, "Choose" takes it.
TEST_F(ImagePickerTest, TheListNamesItsFolderAndFoldersLeadToAnother) {
    fs::create_directories(dir_ / "Holidays" / "2025");
    // A hidden folder beside Holidays, which the folder list below leaves out.
    fs::create_directories(dir_ / ".hidden");
    writePicture("wide.png", positionPicture(60, 40));
    writePicture("Holidays/2025/sea.png", positionPicture(60, 40));
    writePicture("Holidays/2025/sand.png", positionPicture(60, 40));
    // Home is set to the test's folder so the label shortens the path to ~.
    auto env = *fnd::environment();
    env.userHome = dir_.path().string();
    fnd::setEnvironment(env);

    auto picker = showPicker();
    auto list = picker->listController();
    // Only the folder's own picture is counted, not those inside Holidays.
    EXPECT_EQ(list->countLabel()->text(), "1 Photo");
    ASSERT_TRUE(list->folderLabel());
    EXPECT_EQ(list->folderLabel()->text(), "in ~");

    // runUntilIdle and layout let the folder controller be pushed and laid out before it is looked
    // up.
    ASSERT_TRUE(driver.tapTitle("Folders"));
    driver.runUntilIdle();
    driver.layout();
    auto folders = std::dynamic_pointer_cast<ImagePickerFolderController>(picker->topViewController());
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->subfolders(), (std::vector<fs::path>{dir_ / "Holidays"}));
    // Tapping a folder changes the same controller's folder and title rather than pushing another
    // one.
    ASSERT_TRUE(driver.tapTitle("Holidays"));
    ASSERT_TRUE(driver.tapTitle("2025"));
    EXPECT_EQ(folders->folder(), dir_ / "Holidays" / "2025");
    EXPECT_EQ(folders->title(), "2025");
    // The enclosing folder leads back up.
    ASSERT_TRUE(driver.tapTitle("Enclosing Folder"));
    EXPECT_EQ(folders->folder(), dir_ / "Holidays");
    ASSERT_TRUE(driver.tapTitle("2025"));
    // Choose returns to the list, and advance(1) lets that transition finish. The list then shows
    // 2025's files sorted by name, and the chosen folder is kept as the library's folder until
    // TearDown restores it.
    ASSERT_TRUE(driver.tapTitle("Choose"));
    driver.runUntilIdle();
    driver.advance(1);
    EXPECT_EQ(picker->topViewController(), list);
    EXPECT_EQ(picker->files(), (std::vector<fs::path>{dir_ / "Holidays" / "2025" / "sand.png",
                                                      dir_ / "Holidays" / "2025" / "sea.png"}));
    EXPECT_EQ(list->countLabel()->text(), "2 Photos");
    EXPECT_EQ(list->folderLabel()->text(), "in ~/Holidays/2025");
    // The next picker opens there.
    EXPECT_EQ(ImagePickerController::folderForSource(ImagePickerSourceType::PhotoLibrary),
              dir_ / "Holidays" / "2025");
}

// With editing off, a tap hands over the picture at once, with no edited image, no crop rect and
// no Move and Scale stage.
TEST_F(ImagePickerTest, WithoutEditingThePictureAloneIsHandedOverAtATap) {
    writePicture("wide.png", positionPicture(60, 40));
    auto picker = showPicker(false);
    ASSERT_TRUE(driver.tapAccessibilityLabel("wide.png"));
    ASSERT_EQ(recorder->picked.size(), 1u);
    EXPECT_EQ(recorder->picked[0].originalImage->pixelWidth(), 60);
    EXPECT_FALSE(recorder->picked[0].editedImage);
    EXPECT_FALSE(recorder->picked[0].cropRect);
    EXPECT_FALSE(picker->moveAndScaleController());
}

TEST_F(ImagePickerTest, MoveAndScaleMovesScalesAndChoosesTheSquareShown) {
    writePicture("a.png", positionPicture(50, 50));
    writePicture("wide.png", positionPicture(600, 400));
    auto picker = showPicker();
    EXPECT_EQ(picker->listController()->title(), "Photos");

    // A tap on a thumbnail opens the stage over the whole picker.
    ASSERT_TRUE(driver.tapAccessibilityLabel("wide.png"));
    // Lets the stage's presentation finish before the stage is looked up.
    advance(1);
    auto stage = picker->moveAndScaleController();
    ASSERT_TRUE(stage);
    // The stage hides the picker's navigation bar; the stage's Cancel shows it again.
    EXPECT_TRUE(picker->isNavigationBarHidden());
    EXPECT_TRUE(driver.findByTitle("Move and Scale"));
    driver.layout();
    auto cropView = stage->cropView();
    // The crop view fills the picker, while the window it cuts out is 320 points across.
    EXPECT_EQ(cropView->frame().size, picker->view()->bounds().size);
    const gfx::Rect window = cropView->windowRect();
    EXPECT_EQ(window.width(), 320);
    // The 600 × 400 picture starts on its middle square at scale 0.8.
    ASSERT_EQ(cropView->crop()->rect(), gfx::Rect(100, 0, 400, 400));
    // The picture covers the window; the rest of the view is dimmed.
    EXPECT_EQ(cropView->pictureView()->frame(), cropView->crop()->pictureFrame(window));

    // A finger dragging 40 points right and 30 down moves the picture with it
    // (1.25 pixels a point; no room up or down at the smallest scale).
    const gfx::Point middle = testsupport::TestDriver::screenFrame(*cropView).center();
    // The drag ends 40 points right of the middle and 30 points down, moving the square 40 × 1.25
    // = 50 pixels left, from x = 100 to 50. At the smallest scale the square is as tall as the
    // picture, so y stays 0.
    ASSERT_TRUE(driver.pan(cropView, {{middle.x + 20, middle.y + 15}, {middle.x + 40, middle.y + 30}}));
    EXPECT_EQ(cropView->crop()->rect(), gfx::Rect(50, 0, 400, 400));

    // Two fingers moving apart to twice their distance double the scale.
    auto touches = [&](std::vector<double> xs, TouchPhase phase, const TouchSet* from) {
        TouchSet set;
        for (double x : xs) {
            Touch t;
            t.phase = phase;
            t.windowLocation = {x, middle.y};
            if (from)
                t.view = (*from)[0].view;
            set.push_back(t);
        }
        return set;
    };
    // Fingers at 140 and 180, 40 points apart, move to 120 and 200, 80 points apart, so the scale
    // goes from 0.8 to 0.8 × 2 = 1.6. The focus sits 160 points into the window over picture point
    // (50 + 160 × 1.25, 200) = (250, 200), which stays put at 0.625 pixels a point. That gives
    // (250 − 100, 200 − 100), so the rect is {150, 100, 200, 200}.
    auto began = touches({140, 180}, TouchPhase::Began, nullptr);
    this->window->sendTouches(TouchPhase::Began, began);
    auto moved = touches({120, 200}, TouchPhase::Moved, &began);
    this->window->sendTouches(TouchPhase::Moved, moved);
    auto ended = touches({120, 200}, TouchPhase::Ended, &began);
    this->window->sendTouches(TouchPhase::Ended, ended);
    EXPECT_DOUBLE_EQ(cropView->crop()->scale(), 1.6);
    EXPECT_EQ(cropView->crop()->rect(), gfx::Rect(150, 100, 200, 200));

    // The wheel turned away enlarges about the pointer, towards it shrinks.
    const double before = cropView->crop()->scale();
    // A scroll with negative y enlarges about the point given, and a large positive one is held at
    // the minimum scale.
    EXPECT_TRUE(cropView->scrollWheel({0, -40}, window.center()));
    EXPECT_GT(cropView->crop()->scale(), before);
    EXPECT_TRUE(cropView->scrollWheel({0, 4000}, window.center()));
    EXPECT_DOUBLE_EQ(cropView->crop()->scale(), cropView->crop()->minimumScale());
    // A last enlargement about a point just inside the window's corner can leave the square's
    // sides between whole pixels, which is why the width check below rounds.
    ASSERT_TRUE(cropView->scrollWheel({0, -40}, window.origin + gfx::Point(1, 1)));
    const gfx::Rect chosen = cropView->crop()->rect();

    // "Choose" hands over the original and the square shown.
    ASSERT_TRUE(driver.tapTitle("Choose"));
    // Choose hands over the square exactly as it was shown, together with the original and the
    // cut-out.
    ASSERT_EQ(recorder->picked.size(), 1u);
    const auto& result = recorder->picked[0];
    EXPECT_EQ(result.cropRect, chosen);
    EXPECT_EQ(result.originalImage->pixelWidth(), 600);
    ASSERT_TRUE(result.editedImage);
    // The cut-out's width is the square's width rounded to whole pixels.
    EXPECT_EQ(result.editedImage->pixelWidth(), int(std::lround(chosen.width())));
    expectNear(result.editedImage->colorAt(0, 0),
               uprightColor(*result.originalImage, int(chosen.x()), int(chosen.y())), 3.0 / 255, "corner");
}

TEST_F(ImagePickerTest, CancelGoesBackToTheListAndABrokenFileIsReportedThere) {
    writePicture("wide.png", positionPicture(600, 400));
    testsupport::writeFile(dir_ / "broken.jpg", "not a picture");
    auto picker = showPicker();

    ASSERT_TRUE(driver.tapAccessibilityLabel("wide.png"));
    advance(1);
    ASSERT_TRUE(picker->moveAndScaleController());
    // The stage's Cancel only closes the stage. The list is back on top with its navigation bar,
    // and the delegate hears nothing.
    ASSERT_TRUE(driver.tapTitle("Cancel"));
    advance(1);
    EXPECT_FALSE(picker->moveAndScaleController());
    EXPECT_EQ(picker->topViewController(), picker->listController());
    EXPECT_FALSE(picker->isNavigationBarHidden());
    EXPECT_TRUE(recorder->picked.empty());
    EXPECT_EQ(recorder->cancelled, 0) << "the stage's Cancel leaves the picker open";

    // The broken file: its thumbnail shows it cannot be read, a tap says why.
    picker->listController()->thumbnails().waitUntilLoaded();
    // Once loading is done, the unreadable file's thumbnail is Failed and the readable one's is
    // Ready.
    EXPECT_EQ(picker->listController()->thumbnails().state(dir_ / "broken.jpg"),
              ThumbnailCache::State::Failed);
    EXPECT_EQ(picker->listController()->thumbnails().state(dir_ / "wide.png"), ThumbnailCache::State::Ready);
    // Tapping the broken file shows an alert instead of the stage, and answering it leaves the
    // picker as it was.
    ASSERT_TRUE(driver.tapAccessibilityLabel("broken.jpg"));
    auto alert = driver.topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Cannot Open Picture");
    EXPECT_EQ(alert->message(), "\u201cbroken.jpg\u201d is not a picture that can be opened.");
    ASSERT_TRUE(driver.answerAlert("OK"));
    EXPECT_FALSE(picker->moveAndScaleController());
    EXPECT_TRUE(recorder->picked.empty());
    // In Czech, the reason too.
    fnd::Environment czech = *fnd::environment();
    // With Czech first among the languages, both the alert's title and its message come in Czech.
    czech.languages = {"cs"};
    fnd::setEnvironment(czech);
    ASSERT_TRUE(driver.tapAccessibilityLabel("broken.jpg"));
    alert = driver.topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Obrázek nelze otevřít");
    EXPECT_EQ(alert->message(), "Soubor \u201ebroken.jpg\u201c není obrázek, který lze otevřít.");
    ASSERT_TRUE(driver.answerAlert("OK"));
    // The fixed test environment is put back before the list's Cancel is tapped.
    fnd::setEnvironment(testsupport::fixedEnvironment());

    // The list's own Cancel is the picker's.
    ASSERT_TRUE(driver.tapTitle("Cancel"));
    // Cancel on the list ends the picker, so the delegate is told once.
    EXPECT_EQ(recorder->cancelled, 1);
}

TEST_F(ImagePickerTest, ThumbnailsAreMadeForTheRowsInSightAndKept) {
    // Eighty pictures: twenty rows of four, about five of them in sight.
    for (int i = 0; i < 80; ++i) {
        // Widths of 8 to 12 vary with i % 5, and the names p00 to p79 sort in the order they are
        // written.
        char name[16];
        std::snprintf(name, sizeof name, "p%02d.png", i);
        writePicture(name, positionPicture(8 + i % 5, 8));
    }
    auto picker = showPicker();
    auto list = picker->listController();
    auto table = list->tableView();
    // Four columns make 80 / 4 = 20 rows.
    EXPECT_EQ(list->columns(), 4);
    EXPECT_EQ(table->numberOfRowsInSection(0), 20);
    list->thumbnails().waitUntilLoaded();
    const auto inSight = table->indexPathsForVisibleRows();
    ASSERT_FALSE(inSight.empty());
    // Only the rows in sight get thumbnails, four to a row since every row is full. The last file,
    // far below, has none yet.
    EXPECT_EQ(list->thumbnails().count(), inSight.size() * 4);
    EXPECT_EQ(list->thumbnails().state(picker->files().back()), ThumbnailCache::State::Missing);
    // A made thumbnail shows on its square, at the thumbnail's size.
    auto tile = std::dynamic_pointer_cast<Button>(driver.findByAccessibilityLabel("p00.png"));
    ASSERT_TRUE(tile);
    ASSERT_TRUE(tile->currentImage());
    // The thumbnail's size in points, whatever the picture's own size.
    EXPECT_EQ(tile->currentImage()->size(), gfx::Size(75, 75));
    // File 9 is in row 9 / 4 = 2 of section 0.
    EXPECT_EQ(list->indexPathForFile(9), IndexPath(0, 2));

    // The last rows: theirs are made when they come into sight.
    table->scrollToRowAtIndexPath(IndexPath(0, 19), TableViewScrollPosition::Bottom, false);
    driver.layout();
    list->thumbnails().waitUntilLoaded();
    EXPECT_EQ(list->thumbnails().state(picker->files().back()), ThumbnailCache::State::Ready);
    EXPECT_EQ(list->thumbnails().state(picker->files().front()), ThumbnailCache::State::Ready);
    EXPECT_LT(list->thumbnails().count(), 80u);
    // The count label, in sight at the bottom, reads 80 Photos.
    EXPECT_TRUE(driver.findByTitle("80 Photos"));
}

class ThumbnailCacheTest : public UiTest {};

TEST_F(ThumbnailCacheTest, KeepsTheMostRecentlyUsedUpToItsCapacity) {
    testsupport::TempDir dir;
    std::vector<fs::path> files;
    for (int i = 0; i < 4; ++i) {
        files.push_back(dir / ("p" + std::to_string(i) + ".png"));
        ASSERT_TRUE(positionPicture(20, 10)->writePNG(files.back()));
    }
    // Thumbnails here are 10 points square, as made->size() shows, and the cache holds at most
    // three, so the fourth request below evicts one.
    ThumbnailCache cache(10, 2, 3);
    std::vector<fs::path> loaded;
    // The handler runs once for each file loaded.
    cache.setLoadedHandler([&](const fs::path& f) { loaded.push_back(f); });
    for (int i = 0; i < 3; ++i)
        cache.request(files[i]);
    // A second request for a file already asked for does not load it again, giving three loads,
    // not four.
    cache.request(files[0]); // once only
    cache.waitUntilLoaded();
    EXPECT_EQ(loaded.size(), 3u);
    // Used in this order, p1 is now the oldest.
    ASSERT_TRUE(cache.thumbnail(files[1]));
    ASSERT_TRUE(cache.thumbnail(files[2]));
    auto made = cache.thumbnail(files[0]);
    ASSERT_TRUE(made);
    // The thumbnail has twice as many pixels across as it has points.
    EXPECT_EQ(made->pixelWidth(), 20);
    EXPECT_EQ(made->size(), gfx::Size(10, 10));
    // Loading p3 into the full cache drops p1, the oldest, and keeps three.
    cache.request(files[3]);
    cache.waitUntilLoaded();
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.state(files[1]), ThumbnailCache::State::Missing);
    EXPECT_EQ(cache.state(files[0]), ThumbnailCache::State::Ready);
    EXPECT_EQ(cache.state(files[3]), ThumbnailCache::State::Ready);
}

} // namespace
