#include "crashreport/client/VGVigilManager.h"

#include "platform/foundation/Log.h"
#include "tests/crashreport/client/VigilTestFixture.h"
#include "tests/support/foundation/ScopedLogCapture.h"

namespace vigiltest {
namespace {

using vigil::VGVigilManager;

constexpr const char* kBeta = "00000000000000000000000000000000";
constexpr const char* kLive = "ffffffffffffffffffffffffffffffff";

class LiveDelegate : public vigil::VGVigilDelegate {
public:
    explicit LiveDelegate(bool live) : live_(live) {}
    bool shouldUseLiveIdentifier() override { return live_; }

private:
    bool live_;
};

class VGVigilManagerTest : public VigilFixture {};

TEST_F(VGVigilManagerTest, AnIdentifierIs32LowerCaseHexadecimalDigits) {
    const std::pair<std::string, bool> cases[] = {
        {kAppIdentifier, true},
        {"0123456789ABCDEF0123456789abcdef", false},
        {std::string(31, 'a'), false},
        {std::string(33, 'a'), false},
        {"0123456789abcdeg0123456789abcdef", false},
        {"", false},
    };
    for (const auto& [identifier, valid] : cases)
        EXPECT_EQ(VGVigilManager::checkValidityOfAppIdentifier(identifier), valid) << identifier;
}

TEST_F(VGVigilManagerTest, AStoreBuildUsesTheLiveIdentifierABetaBuildItsOwn) {
    struct Case {
        bool store;
        std::optional<bool> delegateSays;
        const char* expected;
    } cases[] = {{true, false, kLive},
                 {true, std::nullopt, kLive},
                 {false, std::nullopt, kBeta},
                 {false, true, kLive},
                 {false, false, kBeta}};
    for (const Case& c : cases) {
        auto manager = VGVigilManager::create(c.store);
        std::shared_ptr<vigil::VGVigilDelegate> delegate =
            c.delegateSays ? std::make_shared<LiveDelegate>(*c.delegateSays)
                           : std::make_shared<vigil::VGVigilDelegate>();
        manager->configureWithBetaIdentifier(kBeta, kLive, delegate);
        EXPECT_EQ(manager->appIdentifier(), c.expected) << c.store << " " << c.delegateSays.value_or(false);
        EXPECT_TRUE(manager->crashManager() && manager->updateManager());
    }
}

// The crash manager starts at once (it enables the crash reporter), the
// update manager half a second later (its first check a second after that).
TEST_F(VGVigilManagerTest, TheCrashManagerStartsAtOnceTheUpdateManagerHalfASecondLater) {
    auto manager = VGVigilManager::create(false);
    manager->setCrashReporterAccess(reporter_);
    manager->setUpdateURL(service_.baseURL());
    manager->configureWithBetaIdentifier(kAppIdentifier, kLive, std::make_shared<vigil::VGVigilDelegate>());
    manager->startManager();
    EXPECT_EQ(reporter_->enableCount(), 1);
    advance(0.5 + vigil::VGUpdateManager::kCheckDelay - 0.01);
    runUntilIdle();
    EXPECT_EQ(service_.feedRequestCount(), 0u);
    advance(0.01);
    EXPECT_TRUE(waitFor([&] { return service_.feedRequestCount() == 1; }));
}

TEST_F(VGVigilManagerTest, WithAnInvalidIdentifierTheClientStaysInertAndSaysSo) {
    fnd::ScopedLogCapture log;
    auto manager = VGVigilManager::create(false);
    manager->setCrashReporterAccess(reporter_);
    manager->configureWithBetaIdentifier("not an identifier", kLive,
                                         std::make_shared<vigil::VGVigilDelegate>());
    EXPECT_FALSE(manager->crashManager());
    EXPECT_FALSE(manager->updateManager());
    manager->startManager();
    advance(2);
    EXPECT_EQ(reporter_->enableCount(), 0);
    EXPECT_TRUE(log.contains("The app identifier is invalid!"));
}

TEST_F(VGVigilManagerTest, AClientConfiguredButNeverStartedSaysSoOnce) {
    for (const bool started : {false, true}) {
        fnd::ScopedLogCapture log;
        auto manager = VGVigilManager::create(false);
        manager->setCrashReporterAccess(reporter_);
        manager->configureWithIdentifier(kAppIdentifier, std::make_shared<vigil::VGVigilDelegate>());
        if (started)
            manager->startManager();
        runUntilIdle();
        EXPECT_EQ(log.contains("You did not call"), !started);
    }
}

TEST_F(VGVigilManagerTest, TheServiceURLEndsWithASlash) {
    auto manager = VGVigilManager::create(false);
    for (const auto& [given, kept] :
         {std::pair<std::string, std::string>{"https://a.example/x", "https://a.example/x/"},
          {"https://a.example/x/", "https://a.example/x/"}}) {
        manager->setUpdateURL(given);
        EXPECT_EQ(manager->updateURL(), kept);
    }
}

} // namespace
} // namespace vigiltest
