/*
 * End-to-end tests of uploading to a fake analytics service running in the process. They cover the
 * start, pause and end reports, which answers let a start upload take the saved sessions, the
 * additional-info upload, canned answers read from a property list, redirects, limits on events,
 * and recovery of a session from a killed process. start points the library at the fake and starts
 * a session. waitForReports then runs the main loop until the fake has decoded enough reports and
 * no upload is in flight, so each check reads a finished exchange. Saved sessions are seeded with
 * savedRecord, a minimal finished session, and counted with saved().
 */
#include "analytics/TallyoHTTPResponse.h"
#include "analytics/TallyoSessionStore.h"
#include "analytics/TallyoUploader.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/PropertyList.h"
#include "platform/net/NetworkSettings.h"
#include "tests/analytics/TallyoFixture.h"
#include "tests/support/FakeAnalyticsService.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace analytics {
namespace {

using testsupport::DecodedReport;
using testsupport::FakeAnalyticsService;
using testsupport::HttpReply;

class TallyoServiceTest : public TallyoFixture {
protected:
    // Runs the main loop until the fake holds `count` reports and the upload
    // has come back.
    bool waitForReports(const FakeAnalyticsService& fake, std::size_t count) {
        // Both conditions are needed: the fake can hold a report before the library has handled
        // the answer, and checks on saved sessions depend on that handling. The wait is bounded by
        // the 15 passed to runUntil.
        return fnd::RunLoop::main().runUntil(
            [&] { return fake.reportCount() >= count && !Tallyo::isUploading(); }, 15);
    }
    // The default key contains spaces, and the first report's apiKey shows them removed.
    void start(const FakeAnalyticsService& fake, const std::string& key = "ABCDE FGHIJ KLMNO PQRST") {
        Tallyo::setServerURL(fake.url());
        Tallyo::startSession(key);
    }
    static std::size_t saved() { return TallyoSessionStore::savedSessions().size(); }
    // A record of a finished session, as one is saved.
    static fnd::Data savedRecord() { return TallyoSession("KEY", "0.9").data(); }
};

TEST_F(TallyoServiceTest, StartPauseAndEndReportsWithTheDeviceKeptAcrossRuns) {
    FakeAnalyticsService fake;
    // The tablet configuration gives the 768 by 1024 screen checked below. The device and screen
    // are reset at the end of the test.
    dev::Device::configureTablet();
    start(fake);
    ASSERT_TRUE(waitForReports(fake, 1));
    const DecodedReport first = fake.reports().at(0);
    EXPECT_EQ(first.format, 22);
    EXPECT_EQ(first.agentVersion, 95);
    EXPECT_EQ(first.platform, 8);
    EXPECT_EQ(first.apiKey, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(first.imageCacheTime, 0);
    EXPECT_TRUE(first.imageIds.empty());
    ASSERT_EQ(first.identifiers.size(), 1u); // nothing derived from the hardware
    EXPECT_EQ(first.identifiers[0].kind, 3);
    EXPECT_EQ(first.identifiers[0].status, 1);
    // On the first run, the session start equals the first-use time.
    EXPECT_EQ(first.sessionStart, first.firstUse);
    EXPECT_EQ(first.property("scr.width"), "768");
    EXPECT_EQ(first.property("scr.height"), "1024");
    EXPECT_EQ(first.property("device.os.version"), dev::Device::current().systemVersion());
    EXPECT_FALSE(first.property("device.model.1").empty());
    EXPECT_TRUE(first.sessions.empty());
    EXPECT_TRUE(TallyoSessionStore::sentSession());
    const auto upload = fake.uploads().at(0);
    EXPECT_EQ(upload.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(upload.header("Cookie"), "");

    Tallyo::logEvent("Opened", {{"Filter", 2}});
    // 7.5 seconds of virtual time shows up as a length of 7500 in the pause report.
    advance(7.5);
    // Resigning active pauses the session and uploads it with its event count and network. No
    // background task is left open afterwards.
    ui::Application::shared().launch();
    ui::Application::shared().resignActive();
    ASSERT_TRUE(waitForReports(fake, 2));
    const DecodedReport pause = fake.reports().at(1);
    ASSERT_EQ(pause.sessions.size(), 1u);
    EXPECT_EQ(pause.sessions.at(0).length, 7500);
    EXPECT_EQ(pause.sessions.at(0).start, first.sessionStart);
    EXPECT_EQ(pause.identifiers[0].status, 2);
    EXPECT_EQ(pause.sessions.at(0).countOf("Opened"), 1);
    EXPECT_EQ(pause.sessions.at(0).network, 2); // Wi-Fi
    EXPECT_EQ(ui::Application::shared().backgroundTaskCount(), 0u);

    ui::Application::shared().becomeActive();
    advance(2);
    // The end pauses the session as the application leaves the front (a
    // report of its own), then ends it.
    ui::Application::shared().terminate();
    ASSERT_TRUE(waitForReports(fake, 4));
    // 7.5 plus 2 seconds gives 9500 in both the pause report and the end report.
    EXPECT_EQ(fake.reports().at(2).sessions.at(0).length, 9500);
    EXPECT_EQ(fake.reports().at(3).sessions.at(0).length, 9500);
    EXPECT_EQ(saved(), 1u); // the ended session waits for the next start
    // The fake counts sessions it has already seen in an earlier report. The pause and end reports
    // after the first pause repeat that session, which makes 2.
    EXPECT_EQ(fake.duplicateSessionCount(), 2u);

    relaunch();
    start(fake);
    ASSERT_TRUE(waitForReports(fake, 5));
    const DecodedReport second = fake.reports().at(4);
    EXPECT_EQ(second.identifiers[0].status, 2);
    // The identifier's uid and the first-use time persist across runs. The saved ended session
    // goes out with the new start report, counts as a third duplicate, and leaves the store empty.
    EXPECT_EQ(second.identifiers[0].uid, first.identifiers[0].uid);
    EXPECT_EQ(second.firstUse, first.firstUse);
    ASSERT_EQ(second.sessions.size(), 1u);
    EXPECT_EQ(second.sessions[0].start, first.sessionStart);
    EXPECT_EQ(saved(), 0u);
    EXPECT_EQ(fake.duplicateSessionCount(), 3u);
    EXPECT_TRUE(fake.malformed().empty());
    // Restoring the default device and screen keeps the tablet configuration out of later tests.
    dev::Device::current() = dev::Device();
    dev::Screen::main() = dev::Screen();
}

TEST_F(TallyoServiceTest, OnlyASuccessfulStartUploadTakesTheSavedSessions) {
    // Answers 200 through 399 count as success. 400, 500 and a dropped connection leave the saved
    // session in place and mark no internet. Each case gets a fresh reset and its own home
    // directory under dir_, so cases share no files.
    const struct {
        const char* what;
        HttpReply reply;
        bool taken;
    } cases[] = {
        {"200", HttpReply::text("", 200), true},  {"399", HttpReply::text("", 399), true},
        {"400", HttpReply::text("", 400), false}, {"500", HttpReply::text("busy", 500), false},
        {"dropped", HttpReply::drop(), false},
    };
    for (const auto& c : cases) {
        FakeAnalyticsService fake;
        fake.setReply(c.reply);
        TallyoTestApi::reset();
        ASSERT_TRUE(fnd::AppHome::setPath(dir_.path() / c.what));
        TallyoSessionStore::setFileKey("KEY");
        TallyoSessionStore::setSavedSessions({savedRecord()});
        start(fake, "KEY");
        // The test waits for the upload to end rather than for a report, since it must not depend
        // on the fake ever holding one.
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([] { return !Tallyo::isUploading(); }, 15)) << c.what;
        EXPECT_EQ(saved(), c.taken ? 0u : 1u) << c.what;
        EXPECT_EQ(current()->internetAvailable(), c.taken) << c.what;
        EXPECT_EQ(TallyoSessionStore::sentSession(), c.taken) << c.what;
    }
}

TEST_F(TallyoServiceTest, PauseAndEndAnswersKeepTheSavedSessions) {
    FakeAnalyticsService fake;
    start(fake, "KEY");
    ASSERT_TRUE(waitForReports(fake, 1));
    // The session is seeded after the start upload, so only the pause and end uploads can see it.
    TallyoSessionStore::setSavedSessions({savedRecord()});
    Tallyo::pauseSession();
    ASSERT_TRUE(waitForReports(fake, 2));
    Tallyo::endSession();
    ASSERT_TRUE(waitForReports(fake, 3));
    // Both reports carry the saved session and the current one. Yet the store keeps the saved
    // session and adds the ended one: these answers do not clear saved sessions.
    EXPECT_EQ(fake.reports().at(1).sessions.size(), 2u);
    EXPECT_EQ(fake.reports().at(2).sessions.size(), 2u);
    EXPECT_EQ(saved(), 2u); // the saved one and the ended one
}

// The upload for a web view goes over HTTP like the others (there is no web
// view here): the saved sessions only, and its answer changes nothing.
TEST_F(TallyoServiceTest, AdditionalInfoSendsTheSavedSessionsAndKeepsThem) {
    FakeAnalyticsService fake;
    start(fake, "KEY");
    ASSERT_TRUE(waitForReports(fake, 1));
    TallyoSessionStore::setSavedSessions({savedRecord()});
    TallyoUploader::sendSessionsToServerForAdditionalInfo();
    ASSERT_TRUE(waitForReports(fake, 2));
    const DecodedReport report = fake.reports().at(1);
    ASSERT_EQ(report.sessions.size(), 1u); // not the current session
    EXPECT_EQ(report.sessions[0].appVersion, "0.9");
    EXPECT_EQ(fake.uploads().at(1).header("Content-Type"), "application/octet-stream");
    // The store still holds the session, and internetAvailable stays as the start upload left it.
    EXPECT_EQ(saved(), 1u);
    EXPECT_TRUE(current()->internetAvailable());
}

TEST_F(TallyoServiceTest, ASessionSavedWhileTheStartUploadRunsIsKept) {
    FakeAnalyticsService fake;
    // The 0.5 delay keeps the start upload open while another session is saved. Only the session
    // present when the report was built is sent, and the later one stays in the store.
    fake.setReply(HttpReply::text("", 200).withDelay(0.5));
    TallyoSessionStore::setFileKey("KEY");
    TallyoSessionStore::setSavedSessions({savedRecord()});
    start(fake, "KEY");
    TallyoSessionStore::addToSavedSessions(TallyoSession("KEY", "2.0"));
    ASSERT_TRUE(waitForReports(fake, 1));
    EXPECT_EQ(fake.reports().at(0).sessions.size(), 1u);
    EXPECT_EQ(saved(), 1u); // saved while the answer was on its way: not sent, so kept
}

TEST_F(TallyoServiceTest, NothingGoesOutWithoutAServiceOrWithACannedAnswer) {
    FakeAnalyticsService fake;
    const auto canned = dir_.path() / "answer.plist";
    // A canned answer set through setSavedResponseURL stands in for the network. Start and pause
    // then send no request and leave no background task open.
    ASSERT_TRUE(fnd::PropertyList::writeFile(canned,
                                             fnd::Value(fnd::Dictionary{{"statusCode", 200}, {"body", "ok"}}),
                                             fnd::PropertyListFormat::Xml));
    Tallyo::setSavedResponseURL("file://" + canned.string());
    start(fake, "KEY");
    Tallyo::pauseSession();
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(fake.server().requestCount(), 0u);
    EXPECT_EQ(ui::Application::shared().backgroundTaskCount(), 0u);

    relaunch();
    Tallyo::setServerURL("http://reports.example.com/aas.do"); // refused: clear HTTP off this machine
    Tallyo::startSession("KEY");
    Tallyo::pauseSession();
    // With no accepted server URL, pausing starts no upload.
    EXPECT_FALSE(Tallyo::isUploading());
    EXPECT_EQ(fake.server().requestCount(), 0u);
    EXPECT_EQ(saved(), 1u); // the first launch's session, recovered, waits
}

// A kept answer's body, written as text or as bytes, is read as its bytes.
TEST_F(TallyoServiceTest, ACannedAnswerKeepsItsBody) {
    const std::string longText(300, 'x');
    // The cases are short text, 300 characters of text, and data with a zero byte inside, which
    // must come back as exactly three bytes.
    const std::vector<std::pair<fnd::Value, std::string>> cases = {
        {fnd::Value("ok"), "ok"},
        {fnd::Value(longText), longText},
        {fnd::Value(fnd::Data{'a', 0, 'b'}), std::string("a\0b", 3)},
    };
    const auto canned = dir_.path() / "answer.plist";
    for (const auto& [body, bytes] : cases) {
        SCOPED_TRACE(bytes.substr(0, 8));
        ASSERT_TRUE(fnd::PropertyList::writeFile(
            canned, fnd::Value(fnd::Dictionary{{"statusCode", 201}, {"body", body}}),
            fnd::PropertyListFormat::Xml));
        const auto response = TallyoHTTPResponse::readFromURL("file://" + canned.string());
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusCode(), 201);
        EXPECT_EQ(std::string(response->body().begin(), response->body().end()), bytes);
    }
}

TEST_F(TallyoServiceTest, RedirectsAreFollowedOnlyToTheSameHostOverHttps) {
    // A self-signed identity, with its certificate made the trusted authority, lets the fake serve
    // https. The authority is cleared at the end of the test.
    const testsupport::TlsIdentity identity = testsupport::TlsIdentity::selfSigned(dir_.path());
    net::setCertificateAuthorityFile(identity.certificateFile);
    FakeAnalyticsService secure(identity);
    FakeAnalyticsService plain;
    // /moved redirects back to the same secure server. /leave redirects to the plain fake, which
    // must never receive a request; the saved session stays and internet is marked unavailable.
    secure.server().on("POST", "/moved", HttpReply::redirect(secure.url(), 307));
    secure.server().on("POST", "/leave", HttpReply::redirect(plain.url(), 307));

    TallyoSessionStore::setFileKey("KEY");
    TallyoSessionStore::setSavedSessions({savedRecord()});
    Tallyo::setServerURL(secure.server().url("/leave"));
    Tallyo::startSession("KEY");
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([] { return !Tallyo::isUploading(); }, 15));
    EXPECT_EQ(plain.server().requestCount(), 0u);
    EXPECT_EQ(saved(), 1u);
    EXPECT_FALSE(current()->internetAvailable());

    relaunch();
    Tallyo::setServerURL(secure.server().url("/moved"));
    Tallyo::startSession("KEY");
    ASSERT_TRUE(waitForReports(secure, 1));
    EXPECT_EQ(saved(), 0u);
    net::setCertificateAuthorityFile("");
}

// The child half of the killed-process test: runs only when the parent
// starts this binary for it.
TEST_F(TallyoServiceTest, ChildRunsUntilKilled) {
    // Only the parent's fork branch sets this variable, so in a normal run this test skips.
    const char* home = std::getenv("TALLYO_CHILD_HOME");
    if (!home)
        GTEST_SKIP() << "runs as the child of KilledProcessSessionIsRecoveredAtTheNextStart";
    ASSERT_TRUE(fnd::AppHome::setPath(home));
    std::filesystem::remove_all(dir_.path()); // this process never cleans up after itself
    Tallyo::startSession("KEY");
    Tallyo::logEvent("BeforeTheKill", {{"Step", 1}});
    // The session is paused before the ready file is written, so by the time the parent kills the
    // child, the session it expects to recover has been paused. The child then waits for the
    // signal forever.
    advance(3);
    Tallyo::pauseSession();
    testsupport::writeFile(std::filesystem::path(home) / "ready", "1");
    for (;;)
        ::pause();
}

TEST_F(TallyoServiceTest, KilledProcessSessionIsRecoveredAtTheNextStart) {
    // The child sets its home, silences its output and re-executes this binary with a filter that
    // selects only the child test. _exit(127) runs only if execl fails, and it skips the parent's
    // test state and destructors.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("TALLYO_CHILD_HOME", homePath().c_str(), 1);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execl("/proc/self/exe", "analytics_tests", "--gtest_filter=TallyoServiceTest.ChildRunsUntilKilled",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The child's file is no event of this loop: look for it every few milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool ready = false;
    // The loop polls until the file appears or 30 seconds pass. The kill is sent either way so the
    // child never outlives the test, and waitpid reaps it so WIFSIGNALED can confirm it died by
    // the signal.
    while (!(ready = fnd::FileManager::exists(homePath() / "ready")) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(ready);
    ASSERT_TRUE(WIFSIGNALED(status));

    FakeAnalyticsService fake;
    // This process's start must send the killed session with its event and parameter, the value 1
    // coming back as text, and leave the store empty.
    start(fake, "KEY");
    ASSERT_TRUE(waitForReports(fake, 1));
    const DecodedReport report = fake.reports().at(0);
    ASSERT_EQ(report.sessions.size(), 1u);
    const auto& recovered = report.sessions[0];
    EXPECT_EQ(recovered.countOf("BeforeTheKill"), 1);
    ASSERT_NE(recovered.event("BeforeTheKill"), nullptr);
    EXPECT_EQ(recovered.event("BeforeTheKill")->parameters,
              (std::vector<std::pair<std::string, std::string>>{{"Step", "1"}}));
    EXPECT_EQ(saved(), 0u);
}

TEST_F(TallyoServiceTest, LimitsAndCutsReachTheService) {
    FakeAnalyticsService fake;
    start(fake, "KEY");
    ASSERT_TRUE(waitForReports(fake, 1));
    // The event with 11 parameters must not be recorded at all, and the log is expected to be
    // marked incomplete.
    fnd::Dictionary eleven;
    for (int i = 0; i < 11; ++i)
        eleven.set("k" + std::to_string(i), "v");
    Tallyo::logEvent("TooMany", eleven);
    // Names are cut to 255 bytes: 300 'n' become 255. 254 'e' plus the four bytes after them would
    // make 258, and the cut drops all four bytes rather than keep part of them, leaving 254.
    Tallyo::logEvent(std::string(300, 'n'));
    Tallyo::logEvent(std::string(254, 'e') + "\xF0\x9F\x8E\x82");
    // A null exception is reported with the detail "nil".
    Tallyo::logErrorWithException("E1", "first", nullptr);
    Tallyo::pauseSession();
    ASSERT_TRUE(waitForReports(fake, 2));
    const testsupport::DecodedSession record = fake.reports().at(1).sessions.at(0);
    EXPECT_FALSE(record.countOf("TooMany"));
    EXPECT_FALSE(record.eventLogComplete);
    EXPECT_EQ(record.events.size(), 2u);
    EXPECT_EQ(record.events[0].name, std::string(255, 'n'));
    EXPECT_EQ(record.events[1].name, std::string(254, 'e'));
    EXPECT_EQ(record.totalErrors, 1);
    EXPECT_EQ(record.errors.at(0).detail, "nil");
}

} // namespace
} // namespace analytics
