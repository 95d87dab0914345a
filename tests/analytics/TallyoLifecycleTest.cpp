#include "analytics/TallyoAutoIncrement.h"
#include "analytics/TallyoDeviceIdentifier.h"
#include "analytics/TallyoOptions.h"
#include "analytics/TallyoSessionStore.h"
#include "analytics/TallyoUtil.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"
#include "tests/analytics/TallyoFixture.h"
#include "tests/support/analytics/TallyoTestApi.h"
#include "tests/support/foundation/ScopedLogCapture.h"
#include "tests/support/ui/ApplicationTestApi.h"

#include <random>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace analytics {
namespace {

using TallyoLifecycleTest = TallyoFixture;

fnd::Data record(std::uint8_t tag) {
    return fnd::Data{tag, tag, tag};
}

TEST_F(TallyoLifecycleTest, AReturnWithinTheContinueTimeKeepsTheSession) {
    const struct {
        double away;
        bool continues;
    } cases[] = {{10.0, true}, {10.0015, false}};
    for (const auto& c : cases) {
        relaunch();
        Tallyo::startSession("KEY" + std::to_string(c.away));
        const auto first = current();
        Tallyo::logEvent("Before");
        ui::Application::shared().launch();
        ui::Application::shared().resignActive();
        advance(c.away);
        ui::Application::shared().becomeActive();
        Tallyo::logEvent("After");

        EXPECT_EQ(current() == first, c.continues) << c.away;
        EXPECT_EQ(TallyoSessionStore::savedSessions().size(), c.continues ? 0u : 1u) << c.away;
        if (c.continues) {
            EXPECT_EQ(first->totalPauseIntervalMillis(), 10000);
            EXPECT_EQ(first->eventLog().back().eventLogId(), 2);
        } else {
            // A new session, whose event numbers start again.
            EXPECT_EQ(current()->eventLog().front().eventLogId(), 1);
        }
        ui::ApplicationTestApi::reset();
    }
}

TEST_F(TallyoLifecycleTest, LengthMeasuresToTheLastPauseOrEnd) {
    Tallyo::startSession("KEY");
    const auto session = current();
    Tallyo::resumeSession(); // the first activation: nothing to resume
    EXPECT_EQ(session->sessionLength(), -1);
    EXPECT_EQ(session->totalPauseIntervalMillis(), 0);
    advance(4);
    Tallyo::pauseSession();
    advance(3);
    Tallyo::resumeSession();
    advance(5);
    EXPECT_EQ(session->sessionLength(), 4000);
    EXPECT_EQ(session->totalPauseIntervalMillis(), 3000);
    Tallyo::endSession();
    EXPECT_EQ(session->sessionLength(), 12000);
    EXPECT_EQ(current(), nullptr);
    EXPECT_EQ(TallyoSessionStore::savedSessions(), std::vector<fnd::Data>{session->data()});
    EXPECT_FALSE(fnd::FileManager::exists(TallyoSessionStore::currentSessionFilePath()));
}

TEST_F(TallyoLifecycleTest, StartingIsGuarded) {
    Tallyo::logEvent("Early");
    Tallyo::setAge(30);
    Tallyo::setAppVersion("7.0");
    Tallyo::startSession("AB CD\tEF");
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->apiKey(), "ABCD\tEF");
    EXPECT_EQ(TallyoSessionStore::fileKey(), "ABCD\tEF");
    EXPECT_TRUE(current()->eventLog().empty());
    EXPECT_TRUE(current()->age());
    EXPECT_EQ(current()->appVersion(), "7.0");
    EXPECT_TRUE(current()->sessionReportsOnPauseEnabled());

    fnd::ScopedLogCapture log;
    const auto first = current();
    Tallyo::startSession("OTHER");
    Tallyo::setAppVersion("8.0");
    EXPECT_TRUE(log.contains(
        "Tallyo: startSession has been called already. It should only be called once. Returning."));
    EXPECT_TRUE(log.contains("Tallyo: Please call setAppVersion before startSession."));
    EXPECT_EQ(current(), first);
    EXPECT_EQ(current()->appVersion(), "7.0");
}

TEST_F(TallyoLifecycleTest, KeysAppearInDebugLinesByTheirFirstFourCharacters) {
    Tallyo::setDebugLogEnabled(true);
    fnd::ScopedLogCapture log;
    Tallyo::startSession("SECRETKEY0123456789Z");
    EXPECT_TRUE(log.contains("apiKey[SECR…]"));
    for (const auto& entry : log.entries())
        EXPECT_EQ(entry.message.find("SECRETKEY"), std::string::npos) << entry.message;
}

TEST_F(TallyoLifecycleTest, SavedSessionsArePrunedOldestFirst) {
    TallyoSessionStore::setFileKey("KEY");
    std::vector<fnd::Data> fifty;
    for (int i = 0; i < 50; ++i)
        fifty.push_back(record(static_cast<std::uint8_t>(i)));
    TallyoSessionStore::setSavedSessions(fifty);
    const auto session = std::make_shared<TallyoSession>("KEY", "1.0");
    TallyoSessionStore::addToSavedSessions(*session);
    auto saved = TallyoSessionStore::savedSessions();
    ASSERT_EQ(saved.size(), 50u);
    EXPECT_EQ(saved.front(), record(1));
    EXPECT_EQ(saved.back(), session->data());

    Tallyo::setMaxSessionsSaved(3);
    TallyoSessionStore::addToSavedSessions(*session);
    saved = TallyoSessionStore::savedSessions();
    EXPECT_EQ(saved, (std::vector<fnd::Data>{fifty.back(), session->data(), session->data()}));
}

TEST_F(TallyoLifecycleTest, FilesLiveInTheDataFolderUnderTheirKeptNames) {
    TallyoSessionStore::setFileKey("KEY");
    const auto folder = homePath() / "Library" / "TallyoFiles";
    const std::string hash = std::to_string(TallyoSessionStore::stringHash("KEY"));
    EXPECT_EQ(TallyoSessionStore::sessionsFilePath(), folder / (".tallyoStored" + hash + "_95.archive"));
    EXPECT_EQ(TallyoSessionStore::initialTimestampFilePath(),
              folder / (".initialTimestamp" + hash + ".archive"));

    // A file of the older name is used, and kept being written, as it is.
    const auto old = folder / ("tallyoStored" + hash + "_95.archive");
    ASSERT_TRUE(fnd::FileManager::createDirectory(folder));
    ASSERT_TRUE(fnd::FileManager::atomicWrite(old, fnd::Data()));
    TallyoSessionStore::setSavedSessions({record(7)});
    EXPECT_EQ(TallyoSessionStore::sessionsFilePath(), old);
    EXPECT_EQ(TallyoSessionStore::savedSessions(), std::vector<fnd::Data>{record(7)});
    EXPECT_FALSE(fnd::FileManager::exists(folder / (".tallyoStored" + hash + "_95.archive")));

    struct stat info {};
    ASSERT_EQ(::stat(old.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A system of version 5.0 keeps them in Caches, without the backup mark.
    dev::Device::current().setSystemVersion("5.0");
    TallyoTestApi::resetUtil();
    EXPECT_EQ(TallyoSessionStore::filePathDirectory(), homePath() / "Library" / "Caches");
    EXPECT_FALSE(TallyoUtil::addSkipBackupAttributeToItemAtURL(old));
    dev::Device::current() = dev::Device();
    TallyoTestApi::resetUtil();
}

TEST_F(TallyoLifecycleTest, ALeftOverSessionFileIsRecoveredOrDropped) {
    TallyoSessionStore::setFileKey("KEY");
    // Unreadable: deleted, and a new session starts normally.
    TallyoSessionStore::writeCurrentSession(fnd::Data{1, 2, 3});
    auto session = TallyoSession::createActiveTallyoSession("KEY");
    EXPECT_TRUE(TallyoSessionStore::savedSessions().empty());
    EXPECT_TRUE(TallyoSession::fromArchivedData(*TallyoSessionStore::readCurrentSession()));

    // Readable: it becomes a saved session, marked crashed.
    session->recordEvent("Left", {});
    session->saveToDisk();
    const fnd::Data leftRecord = session->data();
    TallyoSession::createActiveTallyoSession("KEY");
    EXPECT_EQ(TallyoSessionStore::savedSessions(), std::vector<fnd::Data>{leftRecord});
    EXPECT_NE(current(), session);
}

TEST_F(TallyoLifecycleTest, FirstUseIsKeptOnceMade) {
    TallyoSessionStore::setFileKey("KEY");
    ASSERT_TRUE(fnd::FileManager::createDirectory(TallyoSessionStore::filePathDirectory()));
    ASSERT_TRUE(fnd::FileManager::atomicWrite(TallyoSessionStore::initialTimestampFilePath(),
                                              *fnd::KeyedArchiver::archivedData(fnd::Value("not a date"))));
    const auto session = TallyoSession::createActiveTallyoSession("KEY");
    EXPECT_EQ(TallyoSessionStore::initialTimestamp(), session->startTime());
    advance(60);
    EXPECT_EQ(TallyoSessionStore::initialTimestamp(), session->startTime());
}

TEST_F(TallyoLifecycleTest, DeviceIdentifierIsKeptPrivatelyWithItsChecksum) {
    const auto first = TallyoDeviceIdentifier::getCFUUIDBasedUIDAndStatus();
    EXPECT_EQ(first.status, TallyoDeviceIdentifier::Missing);
    EXPECT_EQ(first.uid.size(), 38u);
    EXPECT_EQ(first.uid.substr(0, 2), "ID");
    const auto again = TallyoDeviceIdentifier::getCFUUIDBasedUIDAndStatus();
    EXPECT_EQ(again.status, TallyoDeviceIdentifier::Valid);
    EXPECT_EQ(again.uid, first.uid);
    const auto path = TallyoDeviceIdentifier::storagePath();
    EXPECT_EQ(path, homePath() / "Library" / "Pasteboards" / TallyoDeviceIdentifier::kPasteboardName);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string kept = testsupport::readFile(path);
    testsupport::writeFile(path, kept.substr(0, 38) + "00000000");
    const auto tampered = TallyoDeviceIdentifier::getCFUUIDBasedUIDAndStatus();
    EXPECT_EQ(tampered.status, TallyoDeviceIdentifier::BadChecksum);
    EXPECT_NE(tampered.uid, first.uid);
    testsupport::writeFile(path, "short");
    EXPECT_EQ(TallyoDeviceIdentifier::getCFUUIDBasedUIDAndStatus().status, TallyoDeviceIdentifier::BadLength);
    EXPECT_EQ(TallyoDeviceIdentifier::getCFUUIDBasedUIDAndStatus().status, TallyoDeviceIdentifier::Valid);
}

// The remainder the identifier's bits leave, by long division, as a second
// reading of the checksum rule.
std::uint32_t checksumByDivision(std::string_view text) {
    constexpr std::uint64_t divisor = 0xB2733599;
    const std::size_t bits = text.size() * 8;
    std::uint64_t rest = 0;
    for (std::size_t i = 0; i + 1 < bits; ++i)
        rest = ((rest << 1) | ((static_cast<unsigned char>(text[i / 8]) >> (7 - i % 8)) & 1)) % divisor;
    const std::uint64_t lastBit = static_cast<unsigned char>(text.back()) & 1;
    return static_cast<std::uint32_t>(2 * rest + lastBit - divisor);
}

TEST(TallyoDeviceIdentifierTest, ChecksumIsTheDivisionRemainder) {
    EXPECT_EQ(
        TallyoDeviceIdentifier::generateCFUUIDBasedUIDChecksum("ID00000000-0000-0000-0000-000000000000"),
        0x85CB69D3u);
    EXPECT_EQ(
        TallyoDeviceIdentifier::generateCFUUIDBasedUIDChecksum("IDFFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"),
        0x78F03B07u);
    EXPECT_EQ(TallyoDeviceIdentifier::generateCFUUIDBasedUIDChecksum("abcd"), 0xAEEF2DCBu);
    EXPECT_EQ(TallyoDeviceIdentifier::generateCFUUIDBasedUIDChecksum("abc"), 0u);
    std::mt19937 random(3);
    for (int i = 0; i < 200; ++i) {
        std::string text(4 + random() % 60, ' ');
        for (char& c : text)
            c = static_cast<char>(random());
        EXPECT_EQ(TallyoDeviceIdentifier::generateCFUUIDBasedUIDChecksum(text), checksumByDivision(text));
    }
    const std::string uid = TallyoDeviceIdentifier::generateCFUUIDBasedUID();
    char expected[9];
    std::snprintf(expected, sizeof expected, "%08X",
                  TallyoDeviceIdentifier::generateCFUUIDBasedUIDChecksum(uid));
    EXPECT_EQ(TallyoDeviceIdentifier::getCFUUIDBasedUIDWithChecksum(uid), uid + expected);
}

} // namespace
} // namespace analytics
