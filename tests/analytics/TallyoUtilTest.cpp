#include "analytics/TallyoUtil.h"

#include "analytics/TallyoAutoIncrement.h"
#include "platform/device/Device.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "tests/support/analytics/TallyoTestApi.h"
#include "tests/support/foundation/ScopedLogCapture.h"

#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <zlib.h>

namespace analytics {
namespace {

class TallyoUtilTest : public ::testing::Test {
protected:
    void TearDown() override {
        TallyoTestApi::resetUtil();
        dev::Device::current() = dev::Device();
        ui::Application::shared().setStatusBarOrientation(1);
    }
};

fnd::Data bytesOf(std::string_view text) {
    return fnd::Data(text.begin(), text.end());
}

TEST_F(TallyoUtilTest, ChecksumIsTheCrc32OfZlib) {
    EXPECT_EQ(TallyoUtil::dataChecksum(fnd::Data()), 0u);
    EXPECT_EQ(TallyoUtil::dataChecksum(bytesOf("123456789")), 0xCBF43926u);
    // Every length around the 8-byte stride, and a long buffer, against zlib.
    std::mt19937 random(7);
    fnd::Data buffer(1 << 20);
    for (auto& b : buffer)
        b = static_cast<std::uint8_t>(random());
    for (std::size_t length : {1, 7, 8, 9, 15, 16, 17, 255, 4099, 1 << 20}) {
        const auto expected = static_cast<std::uint32_t>(crc32(0, buffer.data(), static_cast<uInt>(length)));
        EXPECT_EQ(TallyoUtil::dataChecksum(buffer.data(), length), expected) << length;
    }
}

TEST_F(TallyoUtilTest, SystemVersionNumberIsComputedOnceAndKept) {
    const std::pair<const char*, int> cases[] = {{"5.0", 50000}, {"5.0.1", 50001}, {"6.1.3", 60103},
                                                 {"7", 70000},   {"10.2", 100200}, {"", 0}};
    for (const auto& [text, number] : cases)
        EXPECT_EQ(TallyoUtil::systemVersionNumber(text), number) << text;

    dev::Device::current().setSystemVersion("6.1");
    EXPECT_EQ(TallyoUtil::getSystemVersionAsAnInteger(), 60100);
    dev::Device::current().setSystemVersion("5.0");
    EXPECT_EQ(TallyoUtil::getSystemVersionAsAnInteger(), 60100);
    TallyoTestApi::resetUtil();
    EXPECT_EQ(TallyoUtil::getSystemVersionAsAnInteger(), 50000);
}

TEST_F(TallyoUtilTest, CountersNumberEachKindFromOneUntilReset) {
    TallyoAutoIncrement& counters = TallyoAutoIncrement::instance();
    counters.resetAll();
    EXPECT_EQ(counters.nextCountFor(TallyoAutoIncrement::Errors), 1);
    EXPECT_EQ(counters.nextCountFor(TallyoAutoIncrement::Errors), 2);
    EXPECT_EQ(counters.nextCountFor(TallyoAutoIncrement::Events), 1);
    counters.resetAll();
    EXPECT_EQ(counters.nextCountFor(TallyoAutoIncrement::Errors), 1);
    counters.resetAll();
}

TEST_F(TallyoUtilTest, CaughtExceptionsAreLoggedOnlyWithBothSwitchesOn) {
    auto raise = [] { throw std::runtime_error("disk on fire"); };
    fnd::ScopedLogCapture capture;
    TallyoUtil::guarded(raise);
    TallyoUtil::setDebugLogEnabled(true);
    TallyoUtil::guarded(raise);
    EXPECT_TRUE(capture.entries().empty());

    TallyoUtil::setShowErrorInLogEnabled(true);
    TallyoUtil::guarded(raise);
    EXPECT_TRUE(capture.contains("Tallyo: Caught Exception in Tallyo Analytics Code"));
    EXPECT_TRUE(capture.contains("Tallyo: Name:std::runtime_error Reason:disk on fire"));
    TallyoUtil::guarded([] { throw fnd::Error("Shelf", 7, std::string("gone")); });
    EXPECT_TRUE(capture.contains("Tallyo: Code:7 Domain:Shelf"));
    TallyoUtil::guarded([] { throw 42; });
    EXPECT_TRUE(capture.contains("Tallyo: int"));
}

TEST_F(TallyoUtilTest, KeysAppearInLogsByTheirFirstFourCharacters) {
    EXPECT_EQ(TallyoUtil::maskedKey("ABCDEFGHIJKLMNOPQRST"), "ABCD…");
    EXPECT_EQ(TallyoUtil::maskedKey("AB"), "AB…");
}

TEST_F(TallyoUtilTest, OrientationHelpersFollowTheNameOrTheStatusBar) {
    EXPECT_EQ(TallyoUtil::getOrientationStrFromInterfaceOrientation(3), "landscapeRight");
    EXPECT_EQ(TallyoUtil::getOrientationStrFromInterfaceOrientation(5), std::nullopt);
    EXPECT_TRUE(TallyoUtil::canvasInLandscape("LANDSCAPELEFT"));
    EXPECT_FALSE(TallyoUtil::canvasInLandscape("portrait"));
    EXPECT_EQ(TallyoUtil::getCanvasOrientation(), "portrait");
    EXPECT_EQ(TallyoUtil::screenBounds(), (gfx::Rect{0, 0, 320, 480.1}));

    ui::Application::shared().setStatusBarOrientation(4);
    EXPECT_EQ(TallyoUtil::getCanvasOrientation(), "landscapeLeft");
    EXPECT_EQ(TallyoUtil::screenBounds(), (gfx::Rect{0, 0, 480.1, 320}));
    EXPECT_EQ(TallyoUtil::screenBounds("portraitUpsideDown"), (gfx::Rect{0, 0, 320, 480.1}));
}

TEST_F(TallyoUtilTest, TextAndByteHelpers) {
    EXPECT_EQ(TallyoUtil::encodeToPercentEscapeString("a b&c=d/é!"), "a%20b%26c%3Dd%2F%C3%A9%21");
    EXPECT_EQ(TallyoUtil::decodeFromPercentEscapeString("a%20b%26%C3%A9"), "a b&é");
    EXPECT_EQ(TallyoUtil::convertStrToNum(" 12.5 "), 12.5);
    EXPECT_EQ(TallyoUtil::convertStrToNum("12x"), std::nullopt);

    std::string header, keyValues;
    EXPECT_EQ(TallyoUtil::createParamKeysDictFromUrlParams("page", &header, &keyValues), std::nullopt);
    EXPECT_EQ(header, "page");
    const auto params = TallyoUtil::createParamKeysDictFromUrlParams("page?a=1&b&a=3", &header, &keyValues);
    EXPECT_EQ(header, "page");
    EXPECT_EQ(keyValues, "a=1&b&a=3");
    EXPECT_EQ(params, (fnd::Dictionary{{"a", "3"}, {"b", ""}}));

    using Range = std::pair<std::size_t, std::size_t>;
    EXPECT_EQ(TallyoUtil::tallyoRangeOfData(bytesOf("z"), bytesOf("abcz")), (Range{3, 1}));
    EXPECT_EQ(TallyoUtil::tallyoRangeOfData(bytesOf("bc"), bytesOf("abcz")), (Range{1, 2}));
    EXPECT_EQ(TallyoUtil::tallyoRangeOfData(bytesOf("q"), bytesOf("abcz")), (Range{0, 0}));
    EXPECT_EQ(TallyoUtil::tallyoRangeOfData(fnd::Data(), bytesOf("abcz")), (Range{0, 0}));
}

} // namespace
} // namespace analytics
