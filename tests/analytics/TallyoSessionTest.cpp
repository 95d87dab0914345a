#include "analytics/TallyoOptions.h"
#include "analytics/TallyoProtocolData.h"
#include "analytics/TallyoReport.h"
#include "analytics/TallyoSessionStore.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/TimeZone.h"
#include "tests/analytics/TallyoFixture.h"
#include "tests/support/TallyoReportDecoder.h"

#include <stdexcept>
#include <thread>

namespace analytics {
namespace {

class TallyoSessionTest : public TallyoFixture {
protected:
    void SetUp() override {
        TallyoFixture::SetUp();
        session_ = TallyoSession::createActiveTallyoSession("KEY");
    }

    static fnd::Dictionary parameters(int count) {
        fnd::Dictionary p;
        for (int i = 0; i < count; ++i)
            p.set("p" + std::to_string(i), i);
        return p;
    }

    // The session's record as the service reads it.
    testsupport::DecodedSession decoded() const {
        std::string error;
        const fnd::Data report = TallyoReport::dataForSessions({session_->data()});
        const auto read = testsupport::decodeTallyoReport(
            std::string_view(reinterpret_cast<const char*>(report.data()), report.size()), &error);
        EXPECT_TRUE(read) << error;
        return read && read->sessions.size() == 1 ? read->sessions[0] : testsupport::DecodedSession();
    }

    std::shared_ptr<TallyoSession> session_;
};

TEST_F(TallyoSessionTest, EventsAreRecordedWithinTheirLimits) {
    struct Case {
        const char* what;
        std::function<void(TallyoSession&)> record;
        std::size_t counted, logged;
        bool complete;
    };
    const Case cases[] = {
        {"ten parameters", [](TallyoSession& s) { s.recordEvent("E", parameters(10)); }, 1, 1, true},
        {"eleven parameters", [](TallyoSession& s) { s.recordEvent("E", parameters(11)); }, 0, 0, false},
        {"an empty name", [](TallyoSession& s) { s.recordEvent("", {}); }, 0, 0, false},
        {"a 101st name",
         [](TallyoSession& s) {
             for (int i = 0; i < 101; ++i)
                 s.recordEvent("N" + std::to_string(i), {});
             s.recordEvent("N0", {});
         },
         100, 101, false},
        {"a 1001st event",
         [](TallyoSession& s) {
             for (int i = 0; i < 1001; ++i)
                 s.recordEvent("Same", {});
         },
         1, 1000, false},
        {"logging off",
         [](TallyoSession& s) {
             s.setEventLoggingEnabled(false);
             s.recordEvent("E", {});
         },
         1, 0, false},
    };
    for (const Case& c : cases) {
        auto session = std::make_shared<TallyoSession>("KEY", "1.0");
        c.record(*session);
        EXPECT_EQ(session->eventCounts().size(), c.counted) << c.what;
        EXPECT_EQ(session->eventLog().size(), c.logged) << c.what;
        EXPECT_EQ(session->eventLogComplete(), c.complete) << c.what;
    }
    // The name counted before the limit keeps counting, the 101st never does.
    auto session = std::make_shared<TallyoSession>("KEY", "1.0");
    for (int i = 0; i < 101; ++i)
        session->recordEvent("N" + std::to_string(i), {});
    session->recordEvent("N0", {});
    EXPECT_EQ(session->eventCounts().get("N0").asInteger(), 2);
    EXPECT_FALSE(session->eventCounts().contains("N100"));
}

TEST_F(TallyoSessionTest, TimedEventsEndByNameOrAtEachPause) {
    session_->recordEvent("Load", {}, true);
    session_->recordEvent("Load", {}, true);
    session_->recordEvent("Edit", {}, true);
    session_->recordEvent("Tap", {});
    advance(2);
    session_->endTimedEvent("Load", nullptr);
    session_->endTimedEvent("Tap", nullptr);
    advance(3);
    session_->endTimedEvent("Load", nullptr); // already ended: left alone
    session_->endSessionAndSend(false, false);
    advance(4);
    session_->endSessionAndSend(false, false); // the automatic end moves to the later pause

    const auto events = session_->eventLog();
    EXPECT_EQ(events[0].duration(), 2000);
    EXPECT_EQ(events[1].duration(), 2000);
    EXPECT_FALSE(events[0].automaticallyEnded());
    EXPECT_TRUE(events[2].automaticallyEnded());
    EXPECT_EQ(events[2].duration(), 9000);
    EXPECT_EQ(events[3].duration(), 0);

    const fnd::Dictionary ended{{"Result", "saved"}};
    session_->recordEvent("Save", {{"Result", "pending"}}, true);
    session_->endTimedEvent("Save", &ended);
    EXPECT_EQ(session_->eventLog().back().parameters(), ended);
}

TEST_F(TallyoSessionTest, ErrorsAreCountedAndTheFirstTenKept) {
    const std::runtime_error failure("disk full");
    const fnd::Error error("Shelf", 3,
                           fnd::Dictionary{{"NSLocalizedDescription", "Shelf broke"},
                                           {"NSLocalizedFailureReason", "too heavy"}});
    session_->recordErrorWithException("save", "saving", &failure);
    session_->recordErrorWithException("save", "saving", nullptr);
    session_->recordErrorWithError("load", "loading", &error);
    for (int i = 0; i < 8; ++i)
        session_->recordErrorWithExceptionString("more", "m", "d");
    EXPECT_EQ(session_->totalErrorCount(), 11);
    const auto errors = session_->errors();
    ASSERT_EQ(errors.size(), 10u);
    EXPECT_EQ(errors[0].number, 1);
    EXPECT_EQ(errors[9].number, 10);
    EXPECT_EQ(errors[0].detail, "std::runtime_error: disk full");
    EXPECT_EQ(errors[1].detail, "nil");
    EXPECT_EQ(errors[2].detail, "Shelf broke: too heavy");
    // Errors are archived at once.
    auto kept = TallyoSession::fromArchivedData(
        *fnd::FileManager::readFile(TallyoSessionStore::currentSessionFilePath()));
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)->errors(), errors);
}

TEST_F(TallyoSessionTest, AttributesKeepTheirDefinedForms) {
    for (const auto& [given, gender] :
         std::vector<std::pair<const char*, int>>{{"m", 1}, {"f", 0}, {"M", -1}, {"", -1}}) {
        session_->setGender(given);
        EXPECT_EQ(session_->gender(), gender) << given;
    }
    for (int age : {0, 151, -3}) {
        session_->setAge(age);
        EXPECT_EQ(session_->age(), std::nullopt) << age;
    }
    session_->setAge(30); // in 2026: 1 January 1996, local midnight
    fnd::DateFormatter local("yyyy-MM-dd HH:mm", "en_US_POSIX", *fnd::TimeZone::named("Europe/Prague"));
    ASSERT_TRUE(session_->age());
    EXPECT_EQ(local.string(*session_->age()), "1996-01-01 00:00");

    session_->setLatitude(50.0876543, -14.4212345, -3.0f, 4.0049f);
    EXPECT_DOUBLE_EQ(session_->latitude(), 50.087);
    EXPECT_DOUBLE_EQ(session_->longitude(), -14.421);
    EXPECT_FLOAT_EQ(session_->accuracy(), 3.502f);
    EXPECT_EQ(session_->userID(), "");
}

TEST_F(TallyoSessionTest, RecordCarriesTheSessionAsTheServiceReadsIt) {
    session_->setUserID("u-7");
    session_->recordEvent("abc", {{"Filter", 3}, {"On", true}});
    advance(30 * 86400.0); // 2 592 000 000 ms: past what 32 bits hold
    session_->recordEvent(std::string(300, 'x'), {});
    session_->recordEvent(std::string(255, 'a') + "b", {});
    session_->recordEvent(std::string(254, 'a') + "\xF0\x9F\x98\x80",
                          {}); // the emoji would straddle unit 255
    std::string euros;
    for (int i = 0; i < 255; ++i)
        euros += "\xE2\x82\xAC";
    session_->recordEvent(euros, {});
    session_->recordEvent("bad\xFFutf", {});

    testsupport::DecodedSession record = decoded();
    EXPECT_EQ(record.serializationVersion, 1);
    EXPECT_EQ(record.length, -1);
    EXPECT_EQ(record.gender, 0xFF);
    EXPECT_FALSE(record.age);
    EXPECT_EQ(record.user, "u-7");
    EXPECT_EQ(record.locale, "en_US");
    EXPECT_EQ(record.timeZone, "Europe/Prague");
    EXPECT_EQ(record.network, 0); // no network watch started
    EXPECT_TRUE(record.locationPresent);
    ASSERT_EQ(record.events.size(), 6u);
    EXPECT_EQ(record.events[0].parameters,
              (std::vector<std::pair<std::string, std::string>>{{"Filter", "3"}, {"On", "1"}}));
    EXPECT_EQ(record.events[1].offset, 2592000000LL);
    EXPECT_EQ(record.events[1].name, std::string(255, 'x'));
    EXPECT_EQ(record.events[2].name, std::string(255, 'a'));
    EXPECT_EQ(record.events[3].name, std::string(254, 'a'));
    EXPECT_EQ(record.events[4].name, euros);
    EXPECT_EQ(record.events[5].name, "bad\xEF\xBF\xBDutf");
    EXPECT_EQ(record.events[1].number, record.events[0].number + 1);
}

TEST_F(TallyoSessionTest, ArchiveKeepsTheSessionAndRefusesWhatItCannotRead) {
    session_->setUserID("u-7");
    session_->setAge(40);
    session_->recordEvent("Load", {{"Filter", 1}}, true);
    session_->recordErrorWithExceptionString("id", "message", "detail");
    advance(5);
    session_->pauseSession();
    auto restored = TallyoSession::fromArchivedData(session_->archivedData());
    ASSERT_TRUE(restored);
    EXPECT_EQ((*restored)->data(), session_->data());
    EXPECT_EQ((*restored)->pauseTime(), session_->pauseTime());

    fnd::ArchivedObject newer(TallyoSession::kClassName);
    newer.encodeInt32("serializationVersion", 2);
    EXPECT_FALSE(TallyoSession::fromArchivedData(
        *fnd::KeyedArchiver::archivedData(std::make_shared<fnd::ArchivedObject>(newer))));
    fnd::ArchivedObject wrong(TallyoSession::kClassName);
    wrong.encodeString("startTime", "yesterday");
    EXPECT_FALSE(TallyoSession::fromArchivedData(
        *fnd::KeyedArchiver::archivedData(std::make_shared<fnd::ArchivedObject>(wrong))));
    EXPECT_FALSE(TallyoSession::fromArchivedData(fnd::Data{'b', 'p', 'l', 'i', 's', 't'}));
}

TEST_F(TallyoSessionTest, LoggingFromManyThreadsLosesNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                Tallyo::logEvent("T", fnd::Dictionary{{"thread", t}, {"i", i}});
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(session_->eventCounts().get("T").asInteger(), 800);
    const auto events = session_->eventLog();
    ASSERT_EQ(events.size(), 800u);
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_EQ(events[i].eventLogId(), events[i - 1].eventLogId() + 1);
}

TEST(TallyoProtocolDataTest, StringsAreCutToWholeCharacters) {
    auto encoded = [](std::string_view text) {
        fnd::Data out;
        TallyoProtocolData::appendString(text, out);
        return out;
    };
    EXPECT_EQ(encoded("abc"), (fnd::Data{0x00, 0x03, 'a', 'b', 'c'}));
    const fnd::Data letters = encoded(std::string(300, 'q'));
    EXPECT_EQ(letters.size(), 2u + 255u);
    EXPECT_EQ(letters[1], 0xFF);
    std::string threeByte;
    for (int i = 0; i < 255; ++i)
        threeByte += "\xE2\x82\xAC";
    EXPECT_EQ(encoded(threeByte).size(), 2u + 765u);
    EXPECT_EQ(encoded(threeByte)[0], 0x02);
    EXPECT_EQ(encoded(threeByte)[1], 0xFD);
    // 253 letters and two emoji (2 units each) make 257 units: the second
    // emoji would end at unit 257, the first at 255.
    const std::string emoji = "\xF0\x9F\x98\x80";
    EXPECT_EQ(TallyoProtocolData::limitStringLength(std::string(253, 'a') + emoji + emoji),
              std::string(253, 'a') + emoji);
    EXPECT_EQ(TallyoProtocolData::limitStringLength(std::string(254, 'a') + emoji + "z"),
              std::string(254, 'a'));
}

TEST(TallyoProtocolDataTest, NumbersAreBigEndian) {
    fnd::Data out;
    TallyoProtocolData::appendByte(-1, out);
    TallyoProtocolData::appendInt(-2, out);
    TallyoProtocolData::appendLong(0x0102030405060708LL, out);
    TallyoProtocolData::appendFloat(1.0f, out);
    TallyoProtocolData::appendDouble(-2.0, out);
    TallyoProtocolData::appendTimestamp(std::nullopt, out);
    EXPECT_EQ(out, (fnd::Data{0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4, 5, 6, 7, 8, 0x3F, 0x80, 0, 0,
                              0xC0, 0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0}));
    EXPECT_EQ(TallyoProtocolData::timestamp(fnd::Date::fromUnixTime(-1.5)), -1500);
    EXPECT_EQ(TallyoProtocolData::timeIntervalFrom(fnd::Date(10), std::nullopt), 0);
}

} // namespace
} // namespace analytics
