/*
 * Tests a profile picture view: the image query it builds from its size, the screen scale and the
 * cropping, the check on profile IDs, reading pixel sizes from image headers alone, and loads
 * through the fake service. Natural cropping asks for a named size chosen from the width in
 * pixels, while square cropping asks for an exact width and height in pixels. Setting the ID or
 * the cropping starts a load, isLoading reports it, and a refused answer leaves the earlier
 * picture in the image view. The screen scale is device-wide state, so the parameterised suite
 * puts it back to 1 after each case.
 */
#include "kinlink/src/KLProfilePictureView.h"

#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "tests/kinlink/KinlinkServiceFixture.h"

namespace kltest {
namespace {

using kinlink::KLProfilePictureView;

// One case: the view's width in points, the screen scale, the cropping, and the query string the
// view must build.
struct QueryCase {
    double width;
    double scale;
    kinlink::ProfilePictureCropping cropping;
    const char* query;
};

class KLProfilePictureViewQueryTest : public ::testing::TestWithParam<QueryCase> {
protected:
    // Restores a scale of 1 so that a later test does not inherit the scale of the last case.
    void TearDown() override { dev::Device::configurePhone(false, 1); }
};

TEST_P(KLProfilePictureViewQueryTest, AsksForThePictureThatFitsTheScreen) {
    const QueryCase& c = GetParam();
    // The scale is set before the view is made, because the view reads it when it builds its
    // query.
    dev::Device::configurePhone(false, c.scale);
    auto view = std::make_shared<KLProfilePictureView>(ui::Rect{0, 0, c.width, c.width});
    view->setPictureCropping(c.cropping);
    EXPECT_EQ(view->imageQueryParamString(), c.query);
}

// Natural cases trace the thresholds on width times scale: 50 gives small, 51 and 100 (including
// 50 at scale 2) give normal, and 101 gives large. Square cases ask for pixels: 64 at scale 2
// gives 128, and 32.7 drops its fraction and becomes 32.
INSTANTIATE_TEST_SUITE_P(
    Sizes, KLProfilePictureViewQueryTest,
    ::testing::Values(QueryCase{50, 1, kinlink::ProfilePictureCroppingNatural, "type=small"},
                      QueryCase{50, 2, kinlink::ProfilePictureCroppingNatural, "type=normal"},
                      QueryCase{51, 1, kinlink::ProfilePictureCroppingNatural, "type=normal"},
                      QueryCase{100, 1, kinlink::ProfilePictureCroppingNatural, "type=normal"},
                      QueryCase{101, 1, kinlink::ProfilePictureCroppingNatural, "type=large"},
                      QueryCase{64, 2, kinlink::ProfilePictureCroppingSquare,
                                "width=128&height=128&migration_bundle=klsdk:20130120"},
                      QueryCase{32.7, 1, kinlink::ProfilePictureCroppingSquare,
                                "width=32&height=32&migration_bundle=klsdk:20130120"}));

// Only letters, digits and underscores pass. Empty input, path separators, query and fragment
// marks, spaces, percent escapes and bytes outside that set are refused.
TEST(KLProfilePictureViewIdTest, OnlyLettersDigitsAndUnderscoresAreIds) {
    for (const char* good : {"1001", "jana_novakova", "A9_z"})
        EXPECT_TRUE(KLProfilePictureView::isValidProfileID(good)) << good;
    for (const char* bad : {"", "../x", "1001/friends", "1001?x=1", "me#x", "a b", "%2e%2e", "jan\xc3\xa1"})
        EXPECT_FALSE(KLProfilePictureView::isValidProfileID(bad)) << bad;
    // 129 letters are refused, so the length is bounded as well as the character set.
    EXPECT_FALSE(KLProfilePictureView::isValidProfileID(std::string(129, 'a')));
}

TEST(KLProfilePictureViewIdTest, ReadsThePixelSizeFromTheHeaderAlone) {
    // Each image has width times height pixels (3 × 7 = 21 and 9 × 4 = 36), so the sizes read from
    // the encoded headers can be matched against known values.
    auto png = gfx::Image::create(3, 7, std::vector<std::uint32_t>(21, 0xFF00FF00u))->pngData();
    auto size = KLProfilePictureView::declaredPixelSize(png);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 3);
    EXPECT_EQ(size->height, 7);
    auto jpeg = gfx::Image::create(9, 4, std::vector<std::uint32_t>(36, 0xFF0000FFu))->jpegData(0.8);
    size = KLProfilePictureView::declaredPixelSize(jpeg);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 9);
    EXPECT_EQ(size->height, 4);
    // Four bytes with no image signature give no size, and neither do the first six bytes of a
    // real JPEG, because its size fields come later.
    EXPECT_FALSE(KLProfilePictureView::declaredPixelSize({'n', 'o', 'p', 'e'}));
    std::vector<std::uint8_t> truncated(jpeg.begin(), jpeg.begin() + 6);
    EXPECT_FALSE(KLProfilePictureView::declaredPixelSize(truncated));
}

// A PNG header that declares a size far beyond the bound, with no pixels.
std::string pngDeclaring(std::uint32_t width, std::uint32_t height) {
    // The signature, then the chunk length and type, then each dimension written big-endian a byte
    // at a time (shifts 24, 16, 8, 0), then five fixed bytes. Nothing follows, so only a reader
    // that trusts the header alone gets a size from it.
    std::string bytes = "\x89PNG\r\n\x1a\n";
    bytes += std::string("\0\0\0\x0dIHDR", 8);
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>(v >> shift & 0xFF);
    bytes += std::string("\x08\x06\0\0\0", 5);
    return bytes;
}

class KLProfilePictureViewServiceTest : public KinlinkServiceTest {
protected:
    // Setting the ID on a 64-point view starts the load straight away.
    std::shared_ptr<KLProfilePictureView> makeView(std::optional<std::string> id) {
        auto view = std::make_shared<KLProfilePictureView>(ui::Rect{0, 0, 64, 64});
        view->setProfileID(std::move(id));
        return view;
    }
    // Waits for the picture's load to end.
    bool settle(const KLProfilePictureView& view) {
        // The result of runUntil tells whether loading stopped while the run loop was being
        // driven.
        return runUntil([&] { return !view.isLoading(); });
    }
    // Counts the graph calls that end in "/picture"; the bool from ends_with adds 0 or 1.
    std::size_t pictureCalls() const {
        std::size_t n = 0;
        for (const std::string& call : service->graphCalls())
            n += call.ends_with("/picture");
        return n;
    }
};

// A 64-point view at scale 1 asks for 64 × 64. The answer is exactly as wide as the view, so it is
// fitted rather than centred.
TEST_F(KLProfilePictureViewServiceTest, AValidIdShowsItsPictureAndTheSameSizeAsksNothingMore) {
    auto view = makeView("1001");
    EXPECT_TRUE(view->isLoading());
    ASSERT_TRUE(settle(*view));
    ASSERT_TRUE(view->imageView()->image());
    EXPECT_EQ(view->imageView()->image()->pixelWidth(), 64);
    EXPECT_EQ(service->graphCalls(), std::vector<std::string>{"GET 1001/picture"});
    // As big as the view: fitted; a smaller one is centred.
    EXPECT_EQ(view->imageView()->contentMode(), ui::ContentMode::ScaleAspectFit);
    auto requests = service->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().query, "width=64&height=64&migration_bundle=klsdk:20130120");

    // Laying out again and setting the same ID must start no load, so the picture call count stays
    // at one.
    view->layoutSubviews();
    view->setProfileID("1001");
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(pictureCalls(), 1u);
}

// Each refused ID puts the square placeholder in at once, without loading, and no request reaches
// the service at all.
TEST_F(KLProfilePictureViewServiceTest, AnIdThatIsNoPlainNameIsRefusedWithThePlaceholder) {
    for (const char* bad : {"../x", "1001/friends", "1001?redirect=1"}) {
        auto view = makeView(bad);
        EXPECT_FALSE(view->isLoading()) << bad;
        ASSERT_TRUE(view->imageView()->image()) << bad;
        EXPECT_NE(view->imageView()->image()->name().find("kl_blank_profile_square"), std::string::npos);
    }
    EXPECT_TRUE(service->requests().empty());
}

// Three answers are turned away: a header declaring 100000 × 100000 pixels, a body one byte over
// kMaximumPictureBytes, and an unknown user. Each time the very same image pointer must stay
// shown.
TEST_F(KLProfilePictureViewServiceTest, OversizedAnswersKeepThePictureShownBefore) {
    auto view = makeView("1001");
    ASSERT_TRUE(settle(*view));
    const gfx::ImagePtr shown = view->imageView()->image();
    ASSERT_TRUE(shown);
    service->addUser("1003", "Velký Obrázek");
    service->setPicture("1003", pngDeclaring(100000, 100000));
    service->addUser("1004", "Dlouhé Tělo");
    service->setPicture("1004", std::string(KLProfilePictureView::kMaximumPictureBytes + 1, 'x'));
    for (const char* id : {"1003", "1004", "1009"}) { // 1009: no such user
        view->setProfileID(id);
        ASSERT_TRUE(settle(*view)) << id;
        EXPECT_EQ(view->imageView()->image(), shown) << id;
    }
}

// Natural cropping at 64 points falls in the normal range (51 to 100), so a second picture is
// loaded. It comes back 50 pixels wide, which is smaller than the view, so it is centred.
TEST_F(KLProfilePictureViewServiceTest, NoIdShowsThePlaceholderOfTheCropping) {
    auto view = makeView("1001");
    ASSERT_TRUE(settle(*view));
    view->setPictureCropping(kinlink::ProfilePictureCroppingNatural);
    ASSERT_TRUE(settle(*view));
    ASSERT_TRUE(view->imageView()->image());
    EXPECT_EQ(view->imageView()->image()->pixelWidth(), 50); // "type=normal"
    EXPECT_EQ(view->imageView()->contentMode(), ui::ContentMode::Center);
    // Clearing the ID shows the portrait placeholder of natural cropping without a third call,
    // which is why the count stays at two.
    view->setProfileID(std::nullopt);
    ASSERT_TRUE(view->imageView()->image());
    EXPECT_NE(view->imageView()->image()->name().find("kl_blank_profile_portrait"), std::string::npos);
    EXPECT_EQ(pictureCalls(), 2u);
}

} // namespace
} // namespace kltest
