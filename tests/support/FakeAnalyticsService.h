#pragma once

#include "tests/support/HttpTestServer.h"
#include "tests/support/TallyoReportDecoder.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The analytics service on 127.0.0.1: takes report uploads at "/aas.do",
// reads each with the independent report decoder, answers from a script
// (200 unless told otherwise), and counts the sessions it received more than
// once (a session is known by key, device identifier and start time).
class FakeAnalyticsService {
public:
    FakeAnalyticsService();
    // Over https with this identity.
    explicit FakeAnalyticsService(const TlsIdentity& tls);

    // The report URL to give the agent.
    std::string url() const;
    HttpTestServer& server() { return *server_; }

    // Answers every later upload this way (the body is ignored by the agent).
    void setReply(HttpReply reply);

    // Reports read so far, in arrival order; uploads that did not decode are
    // kept with their reasons.
    std::vector<DecodedReport> reports() const;
    std::size_t reportCount() const;
    std::vector<std::string> malformed() const;
    // Sessions received more than once (each repeat counts), and the number of
    // different sessions received.
    std::size_t duplicateSessionCount() const;
    std::size_t distinctSessionCount() const;
    // Every report upload as received (headers, body).
    std::vector<HttpRequestRecord> uploads() const;

private:
    HttpReply receive(const HttpRequestRecord& request);

    std::unique_ptr<HttpTestServer> server_;
    mutable std::mutex mutex_;
    HttpReply reply_ = HttpReply::text("", 200);
    std::vector<DecodedReport> reports_;
    std::vector<std::string> malformed_;
    std::vector<std::string> sessionKeys_;
    std::size_t duplicates_ = 0;
};

} // namespace testsupport
