#include "model/TextHelpers.h"

#include "model/MorvainesDate.h"
#include "platform/calendarstore/Calendar.h"
#include "platform/data/Model.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/ScopedLogCapture.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <regex>
#include <set>

using namespace morvaines;

namespace {

class TextHelpersTest : public ::testing::Test {
protected:
    void SetUp() override { fnd::setEnvironment(testsupport::fixedEnvironment()); }
    void TearDown() override {
        fnd::UserDefaults::standard().removeObject("AppleLanguages");
        fnd::setEnvironment(testsupport::fixedEnvironment());
    }

    static void useLocale(const std::string& language, const std::string& locale) {
        fnd::Environment env = testsupport::fixedEnvironment();
        env.languages = {language};
        env.locale = locale;
        fnd::setEnvironment(env);
    }
};

} // namespace

TEST_F(TextHelpersTest, LanguageCodeIsTakenOnceFromTheLanguageList) {
    useLocale("en-GB", "en_GB");
    EXPECT_EQ(currentLanguageCode(), "EN");
    fnd::UserDefaults::standard().set("AppleLanguages", fnd::Array{fnd::Value("de-DE")});
    EXPECT_EQ(currentLanguageCode(), "EN") << "a later change is not seen";

    useLocale("en", "en_US"); // a new process environment
    EXPECT_EQ(currentLanguageCode(), "DE") << "the user defaults' list comes first";
    fnd::UserDefaults::standard().set("AppleLanguages", fnd::Array{fnd::Value("pt-BR")});
    useLocale("en", "en_US");
    EXPECT_EQ(currentLanguageCode(), "PT");
}

TEST_F(TextHelpersTest, CzechWords) {
    struct Case {
        unsigned n;
        const char* day;
        const char* month;
    } cases[] = {
        {0, "den", "měsíc"},  {1, "den", "měsíc"},  {2, "dny", "měsíce"},
        {4, "dny", "měsíce"}, {5, "dnů", "měsíců"}, {21, "dnů", "měsíců"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(czechDayWord(c.n), c.day) << c.n;
        EXPECT_EQ(czechMonthWord(c.n), c.month) << c.n;
    }
    EXPECT_EQ(czechMonthNameLocative(1), "lednu");
    EXPECT_EQ(czechMonthNameLocative(7), "červenci");
    EXPECT_EQ(czechMonthNameLocative(12), "prosinci");
    EXPECT_EQ(czechMonthNameLocative(0), "");
    EXPECT_EQ(czechMonthNameLocative(13), "");
}

TEST_F(TextHelpersTest, OrdinalsPerLanguage) {
    struct Case {
        const char* language;
        int n;
        const char* expected;
    } cases[] = {
        {"en", 0, "0"},       {"en", 1, "1st"},     {"en", 2, "2nd"},     {"en", 3, "3rd"},
        {"en", 4, "4th"},     {"en", 11, "11th"},   {"en", 12, "12th"},   {"en", 13, "13th"},
        {"en", 20, "20th"},   {"en", 21, "21st"},   {"en", 22, "22nd"},   {"en", 100, "100th"},
        {"en", 101, "101st"}, {"en", 111, "111th"}, {"en", 112, "112th"}, {"en", 122, "122nd"},
        {"en", -3, "-3"},     {"de", 3, "3."},      {"de", 0, "0"},       {"es", 13, "13er"},
        {"es", 1, "1er"},     {"es", 2, "2º"},      {"es", 0, "0"},       {"it", 2, "2°"},
        {"ja", 2, "2目"},     {"nl", 5, "5e"},      {"fr", 5, "5"},       {"ru", 5, "5"},
        {"cs", 5, "5"},       {"pt-BR", 3, "3rd"},
    };
    for (const Case& c : cases) {
        useLocale(c.language, "en_US");
        EXPECT_EQ(ordinalString(c.n), c.expected) << c.language << " " << c.n;
    }
}

TEST_F(TextHelpersTest, DatesAreWrittenAsTheLocaleWritesTheirSkeletons) {
    // English as it always read; Czech with its day dots, the month in the
    // genitive inside a date and on its own in the nominative.
    const MorvainesDate sunday(2026, 3, 15), friday(2026, 4, 3), birthday(1990, 1, 15);
    struct Case {
        const char* skeleton;
        MorvainesDate date;
        const char* english;
        const char* czech;
    } cases[] = {
        {kWeekdayDayMonthSkeleton, sunday, "Sunday, March 15", "neděle 15. března"},
        {kWeekdayDayMonthYearSkeleton, friday, "Friday, April 3, 2026", "pátek 3. dubna 2026"},
        {kDayMonthSkeleton, sunday, "March 15", "15. března"},
        {kDayMonthYearSkeleton, birthday, "January 15, 1990", "15. ledna 1990"},
        {kNumericDayMonthSkeleton, birthday, "1/15", "15. 1."},
        {kNumericDayMonthYearSkeleton, birthday, "1/15/90", "15. 1. 90"},
        {kMonthYearSkeleton, sunday, "March 2026", "březen 2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skeleton);
        useLocale("en", "en_US");
        EXPECT_EQ(fnd::DateFormatter::localizedString(c.date.date(), c.skeleton), c.english);
        useLocale("cs", "cs_CZ");
        EXPECT_EQ(fnd::DateFormatter::localizedString(c.date.date(), c.skeleton), c.czech);
    }
}

TEST_F(TextHelpersTest, NewUUIDStrings) {
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string uuid = newUUIDString();
        ASSERT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

// A failure's log line says in words what happened and what the user can
// do, then where in the code it happened with the error's domain and code
// (once): never a selector in front or a "???" for what the error lacks.
TEST_F(TextHelpersTest, LogCoreDataErrorSaysWhatHappenedAndWhatToDo) {
    fnd::ScopedLogCapture capture;
    logCoreDataError("ZoveVize", nullptr, "saveBook");
    EXPECT_TRUE(capture.entries().empty());

    struct Case {
        fnd::Error error;
        const char* selector;
        std::string line;
    };
    const Case cases[] = {
        {fnd::Error(data::kStoreErrorDomain, data::StoreSqlError,
                    fnd::Dictionary{{"NSLocalizedDescription", fnd::Value("The save failed.")},
                                    {"NSLocalizedFailureReason", fnd::Value("disk full")}}),
         "saveBook",
         "The save failed (disk full). Check that the disk has room and that the application's folder can be "
         "written; if it keeps failing, restore a backup (Settings > General > Backup & Restore). (at "
         "ZoveVize saveBook; MorvainesStoreErrorDomain error 6)"},
        {fnd::Error(data::kStoreErrorDomain, data::StoreCorrupt, "The store file is damaged"), "loadStore",
         "The store file is damaged. Restore the newest backup (Settings > General > Backup & Restore). (at "
         "ZoveVize loadStore; MorvainesStoreErrorDomain error 4)"},
        // A full disk is no damage: no backup is to take the store's place.
        {fnd::Error(data::kStoreErrorDomain, data::StoreDiskFull, "commit: database or disk is full"),
         "saveBook",
         "commit: database or disk is full. Free some room on the disk. (at ZoveVize saveBook; "
         "MorvainesStoreErrorDomain error 13)"},
        {fnd::Error(calstore::kErrorDomain, calstore::kErrorNoCalendar,
                    std::string("No calendar can take the events.")),
         "updateCalendarInOperation:remove:",
         "No calendar can take the events. Choose a calendar that can be written in Settings > Calendar "
         "Sync, "
         "or turn the copy to the calendar off there. (at ZoveVize updateCalendarInOperation:remove:; "
         "EKErrorDomain error 1)"},
        {fnd::FileManager::errorFor(ENOSPC, "/home/u/file", "write"), "backupWorker:",
         "Could not write \"/home/u/file\": No space left on device. Free some room on the disk. (at "
         "ZoveVize "
         "backupWorker:; FileError error 28)"},
        {fnd::Error("OtherDomain", 7,
                    fnd::Dictionary{{"NSLocalizedDescription", fnd::Value("The fetch failed")},
                                    {"NSLocalizedRecoverySuggestion", fnd::Value("Try it tomorrow")}}),
         "fetch", "The fetch failed. Try it tomorrow. (at ZoveVize fetch; OtherDomain error 7)"},
        {fnd::Error("OtherDomain", 9), "fetch",
         "The operation couldn't be completed. (OtherDomain error 9.) If it happens again, report it with "
         "this log. (at ZoveVize fetch)"},
        {fnd::Error(data::kStoreErrorDomain, data::StoreUnknownEntity, "No entity Foo"), "fetch",
         "No entity Foo. If it happens again, report it with this log. (at ZoveVize fetch; "
         "MorvainesStoreErrorDomain error 10)"},
    };
    for (const Case& c : cases) {
        logCoreDataError("ZoveVize", &c.error, c.selector);
        ASSERT_FALSE(capture.entries().empty());
        EXPECT_EQ(capture.entries().back().message, c.line);
        EXPECT_EQ(capture.entries().back().level, fnd::LogLevel::Error);
    }
    for (const auto& entry : capture.entries()) {
        EXPECT_EQ(entry.message.find("???"), std::string::npos) << entry.message;
        EXPECT_NE(entry.message.front(), '[') << entry.message;
    }
}

TEST_F(TextHelpersTest, StringHelpers) {
    EXPECT_EQ(firstLetterUppercase(""), "");
    EXPECT_EQ(firstLetterUppercase("a"), "A");
    EXPECT_EQ(firstLetterUppercase("élan vital"), "Élan vital");
    EXPECT_EQ(canonicalVersion("\xC3\x89MILE"), "e\xCC\x81mile");
    EXPECT_EQ(canonicalVersion("e\xCC\x81mile"), canonicalVersion("\xC3\xA9mile"));

    EXPECT_EQ(addressBookLabel("_$!<Home>!"), "Home");
    EXPECT_EQ(addressBookLabel("first kiss"), "First kiss");
    useLocale("cs", "cs_CZ");
    EXPECT_EQ(addressBookLabel("_$!<Work>!"), "Práce");

    EXPECT_EQ(morvainesRestoreCompare("2024-05-01_10-00", "2024-05-02_09-00"), 1);
    EXPECT_EQ(morvainesRestoreCompare("2024-05-02_09-00.backup", "2024-05-01_10-00-auto.backup"), -1);
    EXPECT_EQ(morvainesRestoreCompare("2024-05-01_10-00-auto", "2024-05-01_10-00.x"), 0);
    EXPECT_EQ(morvainesRestoreCompare("short", "2024-05-01_10-00"), -1) << "no read past a short name";
}

TEST(WriteImagePNGToCaches, WritesPlainNamesAndRefusesPaths) {
    testsupport::TempDir home;
    ASSERT_TRUE(fnd::AppHome::setPath(home.path()));
    auto picture = gfx::Image::create(2, 1, {0xff00ff00u, 0x80000000u});
    ASSERT_TRUE(picture);

    writeImagePNGToCaches(*picture, "photo_1");
    auto written = gfx::Image::fromFile(fnd::AppHome::caches() / "photo_1.png").valueOr(nullptr);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->pixelWidth(), 2);

    fnd::ScopedLogCapture capture;
    for (const char* name : {"../escape", "a/b", "..", ""})
        writeImagePNGToCaches(*picture, name);
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Library" / "escape.png"));
    EXPECT_FALSE(std::filesystem::exists(fnd::AppHome::caches() / "a"));
    EXPECT_EQ(capture.entries().size(), 4u);
}

TEST_F(TextHelpersTest, AlertLinesByLanguage) {
    EXPECT_EQ(alertLineText(0, "10:00 AM"), "Day of @ 10:00 AM");
    EXPECT_EQ(alertLineText(1, "6:00 PM"), "1 day before @ 6:00 PM");
    EXPECT_EQ(alertLineText(14, "6:00 PM"), "14 days before @ 6:00 PM");
    EXPECT_EQ(alertTimeText(18, 0), "6:00\u202fPM");
    useLocale("cs", "cs_CZ");
    EXPECT_EQ(alertLineText(1, "18:00"), "1 den předem v 18:00");
    EXPECT_EQ(alertLineText(3, "18:00"), "3 dny předem v 18:00");
    EXPECT_EQ(alertLineText(7, "18:00"), "7 dnů předem v 18:00");
    EXPECT_EQ(alertTimeText(9, 5), "9:05");
}
