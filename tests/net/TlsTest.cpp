#include "platform/net/NetworkSettings.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::HttpReply;

// An https server with a throw-away self-signed certificate for 127.0.0.1.
class TlsTest : public ::testing::Test {
protected:
    void TearDown() override {
        net::setCertificateAuthorityFile({});
        net::setResolveOverrides({});
    }

    fnd::Error fetch(const std::string& url, bool* ok = nullptr) {
        auto data = net::URLConnection::sendSynchronousRequest(net::URLRequest(*net::URL::parse(url)));
        if (ok)
            *ok = data.ok();
        return data ? fnd::Error() : data.error();
    }

    testsupport::TempDir dir;
    testsupport::TlsIdentity identity = testsupport::TlsIdentity::selfSigned(dir.path());
    testsupport::HttpTestServer server{identity};
};

TEST_F(TlsTest, UntrustedCertificateFailsTheSecureConnection) {
    server.on("GET", "/secret", HttpReply::text("secret"));
    bool ok = true;
    EXPECT_EQ(fetch(server.url("/secret"), &ok).code, net::kURLErrorSecureConnectionFailed);
    EXPECT_FALSE(ok);

    auto recorder = std::make_shared<nettest::Recorder>();
    net::URLConnection::create(nettest::request(server, "/secret"), recorder);
    ASSERT_TRUE(nettest::runUntilDone(*recorder));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"fail -1200"}));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(TlsTest, TrustedAuthorityIsAcceptedOnlyForTheHostItNames) {
    server.on("GET", "/secret", HttpReply::text("secret"));
    net::setCertificateAuthorityFile(identity.certificateFile);
    bool ok = false;
    fetch(server.url("/secret"), &ok);
    EXPECT_TRUE(ok);

    // The same server and authority under a name the certificate does not carry.
    std::string port = std::to_string(server.port());
    net::setResolveOverrides({"impostor.test:" + port + ":127.0.0.1"});
    EXPECT_EQ(fetch("https://impostor.test:" + port + "/secret", &ok).code,
              net::kURLErrorSecureConnectionFailed);
    EXPECT_FALSE(ok);
}

TEST_F(TlsTest, PlainServerSpokenToOverHttpsFails) {
    testsupport::HttpTestServer plain;
    EXPECT_EQ(fetch("https://127.0.0.1:" + std::to_string(plain.port()) + "/").code,
              net::kURLErrorSecureConnectionFailed);
}

} // namespace
