// The Kinlink service the program's settings name: the application's client
// goes there (the friends' pictures too) when the address is https or on
// this machine, and keeps its own service otherwise, since the service gets
// the user's login.

#include "composition/ApplicationServices.h"
#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLSession.h"
#include "model/EventImages.h"
#include "tests/support/foundation/ScopedLogCapture.h"

#include <gtest/gtest.h>

namespace {

class KinlinkServiceSettingsTest : public testing::Test {
protected:
    void TearDown() override {
        kinlink::KLConfiguration::set(kinlink::KLConfiguration());
        kinlink::KLSession::setDefaultAppID(std::nullopt);
    }
};

TEST_F(KinlinkServiceSettingsTest, TheClientGoesToANamedServiceOnlyOverHttpsOrOnThisMachine) {
    const std::string own = kinlink::KLConfiguration().graphBaseURL;
    struct Case {
        const char* address;
        bool taken;
        std::string graph; // the Graph address the client and the pictures use
    };
    for (const Case& c :
         {Case{"https://staging.kinlink.example/", true, "https://staging.kinlink.example/graph"},
          Case{"http://127.0.0.1:8443", true, "http://127.0.0.1:8443/graph"},
          Case{"http://staging.kinlink.example", false, own},
          Case{"https://user:secret@staging.kinlink.example", false, own},
          Case{"not an address", false, own}}) {
        SCOPED_TRACE(c.address);
        TearDown();
        morvaines::ServiceIdentifiers identifiers;
        identifiers.kinlinkServiceURL = c.address;
        identifiers.kinlinkAppID = "4242";
        fnd::ScopedLogCapture logs;
        EXPECT_EQ(morvaines::configureKinlinkService(identifiers), c.taken);
        EXPECT_EQ(kinlink::KLConfiguration::current()->graphBaseURL, c.graph);
        EXPECT_EQ(morvaines::EventImageService::friendPictureBaseURLSetting(), c.graph);
        EXPECT_EQ(kinlink::KLSession::defaultAppID() == "4242", c.taken) << "the id goes with its service";
        EXPECT_EQ(logs.entries().empty(), c.taken);
    }
}

} // namespace
