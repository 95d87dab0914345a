/*
 * Tests the library's utility helpers and its logger. Most utility tests are tables: each row
 * feeds one static KLUtility call, and SCOPED_TRACE or the streamed input names the row that
 * failed. Tests that touch process-wide state keep it scoped: environments through
 * ScopedEnvironment, the screen's scale restored by hand, and logging behaviour reset by
 * KLLoggerTest's TearDown. The logger tests check that a logger's behaviour is fixed when it is
 * made, that serial numbers rise by one, that tokens are redacted, that long entries are cut and
 * that timers are used once.
 */
#include "kinlink/src/KLUtility.h"

#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLSettings.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/ui/TableView.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/ScopedEnvironment.h"
#include "tests/support/foundation/ScopedLogCapture.h"

#include <gtest/gtest.h>

namespace {

using kinlink::KLLogger;
using kinlink::KLSettings;
using kinlink::KLUtility;
namespace behavior = kinlink::KLLoggingBehavior;

TEST(KLUtilityTest, QueryParsingAndURLCoding) {
    // Empty pairs from "&&" are skipped, and a key without "=" maps to an empty string. Only the
    // first "=" splits, so "c=x%3Dy=z" gives "x=y=z". A repeated key keeps its first place in key
    // order but its last value, so "a" is "2". A "+" decodes to a space.
    fnd::Dictionary parsed = KLUtility::dictionaryByParsingURLQueryPart("a=1&&b&c=x%3Dy=z&a=2&n=%C5%99+%2B");
    EXPECT_EQ(parsed.keys(), (std::vector<std::string>{"a", "b", "c", "n"}));
    EXPECT_EQ(parsed["a"].asString(), "2");
    EXPECT_EQ(parsed["b"].asString(), "");
    EXPECT_EQ(parsed["c"].asString(), "x=y=z");
    EXPECT_EQ(parsed["n"].asString(), "\xC5\x99 +");

    // Malformed escapes come back unchanged rather than failing: a trailing "%" and "%zz" both
    // stay as written.
    const std::vector<std::pair<std::string, std::string>> decode = {
        {"x+y%20z", "x y z"}, {"%E2%80%99", "\xE2\x80\x99"}, {"100%", "100%"}, {"%zz", "%zz"}};
    for (const auto& [in, out] : decode)
        EXPECT_EQ(KLUtility::stringByURLDecodingString(in), out) << in;

    // Every listed punctuation character is escaped, including "%" and the quotes. A space becomes
    // "%20", not "+", and non-ASCII bytes are escaped one by one. Letters, digits and "-._~" pass
    // through.
    const std::vector<std::pair<std::string, std::string>> encode = {
        {"a b&c", "a%20b%26c"},
        {":!*();@/&?#[]+$,='%\"", "%3A%21%2A%28%29%3B%40%2F%26%3F%23%5B%5D%2B%24%2C%3D%27%25%22"},
        {"\xE2\x80\x99", "%E2%80%99"},
        {"Az09-._~", "Az09-._~"}};
    for (const auto& [in, out] : encode)
        EXPECT_EQ(KLUtility::stringByURLEncodingString(in), out) << in;
}

// The listed publish names are recognised, while read permissions and the empty string are not. An
// empty permission list counts as all-read.
TEST(KLUtilityTest, PermissionsAndSmallHelpers) {
    for (const char* p : {"publish_stream", "publish_actions", "manage_pages", "ads_management",
                          "create_event", "rsvp_event"})
        EXPECT_TRUE(KLUtility::isPublishPermission(p)) << p;
    for (const char* p : {"friends_birthday", "email", "user_events", "read_stream", ""})
        EXPECT_FALSE(KLUtility::isPublishPermission(p)) << p;
    EXPECT_TRUE(KLUtility::areAllPermissionsReadPermissions({}));
    EXPECT_FALSE(KLUtility::areAllPermissionsReadPermissions({"email", "publish_stream"}));
    // addBasicInfoPermission appends "email" only when it is missing, so a list that already has
    // it comes back unchanged.
    EXPECT_EQ(KLUtility::addBasicInfoPermission({"friends_birthday"}),
              (std::vector<std::string>{"friends_birthday", "email"}));
    EXPECT_EQ(KLUtility::addBasicInfoPermission({"email"}), (std::vector<std::string>{"email"}));

    EXPECT_EQ(KLUtility::stringAppBaseUrlFromAppId("123", "free"), "kl123free://authorize");
    EXPECT_EQ(KLUtility::stringAppBaseUrlFromAppId("123", ""), "kl123://authorize");

    // The clock is fixed, so "3600" must give exactly the fixed now plus one hour. "0" and a
    // missing value give no date.
    fnd::ScopedEnvironment env(testsupport::fixedEnvironment());
    EXPECT_FALSE(KLUtility::expirationDateFromExpirationTimeString("0"));
    EXPECT_FALSE(KLUtility::expirationDateFromExpirationTimeString(std::nullopt));
    EXPECT_EQ(KLUtility::expirationDateFromExpirationTimeString("3600"),
              testsupport::fixedNow().addingTimeInterval(3600));
    // Far beyond 32 bits stays far in the future.
    EXPECT_GT(*KLUtility::expirationDateFromExpirationTimeString("63113904000"), fnd::Date(6e10));

    // An id comes from a dictionary's "id" or from a decimal number. The 20-digit number is beyond
    // double precision and must come back with every digit.
    EXPECT_EQ(KLUtility::stringKLIDFromObject(fnd::Value(fnd::Dictionary{{"id", "77"}})), "77");
    EXPECT_EQ(KLUtility::stringKLIDFromObject(fnd::Value(fnd::Decimal{"12345678901234567890"})),
              "12345678901234567890");
    // With no tracking information, the status is unspecified and there is no advertiser id.
    EXPECT_EQ(KLUtility::advertisingTrackingStatus(), kinlink::AdvertisingTrackingUnspecified);
    EXPECT_FALSE(KLUtility::advertiserID());

    EXPECT_EQ(KLUtility::simpleJSONEncode(fnd::Value("x")), "\"x\"");
    EXPECT_EQ(KLUtility::simpleJSONDecode(std::string("[1]"))->asArray().size(), 1u);
    // The capture starts only here, so it holds just the conditional-log message of the malformed
    // "[1," decode, which yields nothing; a missing input yields nothing as well.
    fnd::ScopedLogCapture capture;
    EXPECT_FALSE(KLUtility::simpleJSONDecode(std::string("[1,")));
    EXPECT_TRUE(capture.contains("KLConditionalLog: Shouldn't get a JSON decoding error"));
    EXPECT_FALSE(KLUtility::simpleJSONDecode(std::nullopt));
}

// The one rule for ids that go into an address's path (friend pictures, a
// user's friends, test users): letters, digits and "_", 1 to 128 of them.
// A view centred over a table: across, the middle of the table's bounds;
// down, the middle of the row halfway down the rows that fit whole; in the
// coordinates of the view's superview. Without a superview, (0, 0).
TEST(KLUtilityTest, CentringOverATableFollowsItsRows) {
    // Expected centres are traced from rows. 440/44 gives 10 whole rows, halfway is row 5, so y =
    // 22 + 44*5 = 242. 416/44 gives 9 whole rows and row 4. With no whole row, the first row's
    // middle, 22, is used. The lower table fits 352/32 = 11 rows, giving row 5: y = 64 + 16 + 160
    // and x = 10 + 300/2 = 160.
    struct Case {
        const char* name;
        ui::Rect tableFrame;
        double rowHeight;
        double scrolled;            // the table's content offset
        ui::Point tableInSuperview; // where the table's parent sits in the view's parent
        ui::Point center;
    } cases[] = {
        {"ten whole rows", {0, 0, 320, 440}, 44, 0, {0, 0}, {160, 22 + 44 * 5}},
        {"nine whole rows and a part", {0, 0, 320, 416}, 44, 0, {0, 0}, {160, 22 + 44 * 4}},
        {"one row", {0, 0, 200, 50}, 44, 0, {0, 0}, {100, 22}},
        {"no whole row", {0, 0, 200, 30}, 44, 0, {0, 0}, {100, 22}},
        {"a table lower down", {10, 64, 300, 352}, 32, 0, {0, 0}, {160, 64 + 16 + 32 * 5}},
        {"in another view", {0, 0, 320, 440}, 44, 0, {5, 100}, {165, 100 + 22 + 44 * 5}},
        {"a scrolled table", {0, 0, 320, 440}, 44, 88, {0, 0}, {160, 22 + 44 * 5 - 88}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 1000, 1000));
        // The holder sits at the case's offset inside root, so the table's frame is in holder
        // coordinates. The expected centre therefore adds that offset, e.g. (5, 100).
        auto holder =
            std::make_shared<ui::View>(ui::Rect(c.tableInSuperview.x, c.tableInSuperview.y, 500, 800));
        root->addSubview(holder);
        auto table = std::make_shared<ui::TableView>(c.tableFrame);
        table->setRowHeight(c.rowHeight);
        // Content far taller than the table leaves room to scroll by the case's offset; that
        // offset is subtracted from the expected y.
        table->setContentSize(ui::Size(c.tableFrame.width(), 10000));
        table->setContentOffset(ui::Point(0, c.scrolled));
        holder->addSubview(table);
        auto view = std::make_shared<ui::View>(ui::Rect(0, 0, 20, 20));
        // The view is a child of root, not holder, so its centre is given in root's coordinates.
        root->addSubview(view);
        KLUtility::centerView(*view, *table);
        EXPECT_EQ(view->center(), c.center);
    }
    auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 440));
    auto alone = std::make_shared<ui::View>(ui::Rect(50, 50, 20, 20));
    KLUtility::centerView(*alone, *table);
    EXPECT_EQ(alone->center(), ui::Point(0, 0));
}

// The main screen is shared by the whole process, so its size and scale are saved first and the
// scale is put back at the end. A scale of 2 counts as retina, 1 does not.
TEST(KLUtilityTest, RetinaIsTheDoubleDensityScreen) {
    dev::Screen& screen = dev::Screen::main();
    const ui::Size size = screen.bounds().size;
    const double scale = screen.scale();
    screen.configure(size, 2);
    EXPECT_TRUE(KLUtility::isRetinaDisplay());
    screen.configure(size, 1);
    EXPECT_FALSE(KLUtility::isRetinaDisplay());
    screen.configure(size, scale);
}

// A bundle's text for the user's language from its default table; without a
// bundle, or without the key, the default.
TEST(KLUtilityTest, TextsComeFromTheBundleGiven) {
    // A temporary bundle with English and Czech tables. Before the language changes, the English
    // text is returned. A key missing from the table falls back to the given default, and no
    // bundle at all returns the default too.
    testsupport::TempDir bundle;
    testsupport::writeFile(bundle.path() / "en.lproj" / "Localizable.strings", "\"Done\" = \"Finished\";\n");
    testsupport::writeFile(bundle.path() / "cs.lproj" / "Localizable.strings", "\"Done\" = \"Hotovo\";\n");
    EXPECT_EQ(KLUtility::localizedStringForKey("Done", "Done", bundle.path()), "Finished");
    EXPECT_EQ(KLUtility::localizedStringForKey("Missing", "Default", bundle.path()), "Default");
    EXPECT_EQ(KLUtility::localizedStringForKey("Done", "Done", std::nullopt), "Done");
    // A copy of the current environment with only the languages changed; the scope restores the
    // previous one when the test ends.
    fnd::Environment czech = *fnd::environment();
    czech.languages = {"cs"};
    fnd::ScopedEnvironment inCzech(czech);
    EXPECT_EQ(KLUtility::localizedStringForKey("Done", "Done", bundle.path()), "Hotovo");
}

// An id may go into a path only with letters, digits or "_", from 1 to 128 characters: 128 passes
// and 129 fails. Path separators, query or fragment marks, escapes, spaces, dots, dashes,
// non-ASCII bytes and the empty string are refused.
TEST(KLUtilityTest, OnlyPlainGraphIdsGoIntoPaths) {
    struct Case {
        std::string id;
        bool plain;
    };
    const Case cases[] = {
        {"1001", true},  // the fake service's users and friends
        {"90001", true}, // its test users
        {"me", true},
        {"Ab_9z", true},
        {std::string(128, '7'), true},
        {"", false},
        {std::string(129, '7'), false},
        {"../x", false},
        {"a/b", false},
        {"../2002/x", false},
        {"1001?fields=x", false},
        {"me#", false},
        {"x%2Fy", false},
        {"a b", false},
        {"a.b", false},
        {"a-b", false},
        {"\xc4\x8d", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KLUtility::isPlainGraphID(c.id), c.plain) << c.id;
}

class KLLoggerTest : public ::testing::Test {
protected:
    // Every logger test changes the global logging behaviour, so tear-down puts back developer
    // errors alone.
    void TearDown() override { KLSettings::setLoggingBehavior({behavior::kDeveloperErrors}); }
    fnd::ScopedLogCapture capture;
};

TEST_F(KLLoggerTest, BehavioursDecideAtCreationAndSerialNumbersGrow) {
    KLSettings::setLoggingBehavior({});
    // Made while nothing logs, this logger is inactive with serial 0. It stays silent even after
    // request logging is turned on, because the behaviour is read once at construction.
    KLLogger silent(behavior::kRequests);
    EXPECT_FALSE(silent.isActive());
    EXPECT_EQ(silent.loggerSerialNumber(), 0u);
    KLSettings::setLoggingBehavior({behavior::kRequests});
    silent.appendString("should not appear");
    silent.emitToNSLog();
    EXPECT_TRUE(capture.entries().empty());

    // Active loggers get serial numbers of at least 1111, consecutive for loggers made one after
    // another.
    KLLogger first(behavior::kRequests), second(behavior::kRequests);
    EXPECT_GE(first.loggerSerialNumber(), 1111u);
    EXPECT_EQ(second.loggerSerialNumber(), first.loggerSerialNumber() + 1);
    // "%@" and "%d" each take the next value from the list. A key with an empty value adds
    // nothing, and "Key" becomes two spaces, the key, a colon, a tab, the value and a newline.
    // Emitting prefixes "KLSDKLog: " and empties the contents.
    first.appendFormat("GET %@ (%d)", {fnd::Value("me/friends"), fnd::Value(3)});
    first.appendKey("empty", "");
    first.appendKey("Key", "value");
    first.emitToNSLog();
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].message, "KLSDKLog: GET me/friends (3)  Key:\tvalue\n");
    EXPECT_TRUE(first.contents().empty());
}

TEST_F(KLLoggerTest, SecretsAreRedactedWhateverTheBehaviours) {
    // Registered while nothing logs: still redacted later.
    KLSettings::setLoggingBehavior({});
    KLLogger::registerStringToReplace("SECRET123", std::string("ACCESS_TOKEN_REMOVED"));
    KLSettings::setLoggingBehavior({behavior::kRequests, behavior::kAccessTokens});
    // A registered string is replaced wherever it appears in an entry.
    KLLogger::singleShotLogEntry(behavior::kRequests, "token SECRET123 in text");
    // An access_token value in the query is replaced up to the next "&", and the one in the
    // fragment up to the space; the rest of the URL is kept.
    KLLogger::singleShotLogEntry(behavior::kRequests,
                                 "GET https://h/me?access_token=abc.DEF-1&format=json#access_token=zz9 done");
    // In JSON, the quoted value after the "access_token" key is replaced, escaped quote included,
    // and the other fields stay as they were.
    KLLogger::singleShotLogEntry(behavior::kRequests, R"({"access_token" : "tok\"en", "expires_in":3600})");
    std::vector<fnd::LogEntry> entries = capture.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].message, "KLSDKLog: token ACCESS_TOKEN_REMOVED in text");
    EXPECT_EQ(entries[1].message, "KLSDKLog: GET https://h/me?access_token=ACCESS_TOKEN_REMOVED&format=json"
                                  "#access_token=ACCESS_TOKEN_REMOVED done");
    EXPECT_EQ(entries[2].message,
              R"(KLSDKLog: {"access_token" : "ACCESS_TOKEN_REMOVED", "expires_in":3600})");
    // Unregisters the string so its replacement does not carry into later tests.
    KLLogger::registerStringToReplace("SECRET123", std::nullopt);
}

TEST_F(KLLoggerTest, LongEntriesAreCutAndTimersReport) {
    KLSettings::setLoggingBehavior({behavior::kRequests, behavior::kPerformanceCharacteristics});
    // Entries over 10000 characters are cut to 10000 and marked "TRUNCATED: ", while exactly 10000
    // passes unchanged.
    KLLogger::singleShotLogEntry(behavior::kRequests, std::string(10001, 'x'));
    KLLogger::singleShotLogEntry(behavior::kRequests, std::string(10000, 'y'));
    ASSERT_EQ(capture.entries().size(), 2u);
    EXPECT_EQ(capture.entries()[0].message, "KLSDKLog: TRUNCATED: " + std::string(10000, 'x'));
    EXPECT_EQ(capture.entries()[1].message, "KLSDKLog: " + std::string(10000, 'y'));
    capture.clear();

    // A timed entry whose key has no start time logs nothing. After registerCurrentTime, the entry
    // reports the elapsed time ending in " msec" and uses up the start time.
    KLLogger::singleShotLogEntry(behavior::kPerformanceCharacteristics, 987654, "no start ", {});
    EXPECT_TRUE(capture.entries().empty());
    KLLogger::registerCurrentTime(behavior::kPerformanceCharacteristics, 987654);
    KLLogger::singleShotLogEntry(behavior::kPerformanceCharacteristics, 987654, "took ", {});
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_TRUE(capture.entries()[0].message.starts_with("KLSDKLog: took "));
    EXPECT_TRUE(capture.entries()[0].message.ends_with(" msec"));
    // Used once.
    KLLogger::singleShotLogEntry(behavior::kPerformanceCharacteristics, 987654, "again ", {});
    EXPECT_EQ(capture.entries().size(), 1u);
}

} // namespace
