#include "tests/support/FakeAnalyticsService.h"

#include <algorithm>

namespace testsupport {

namespace {

constexpr const char* kReportPath = "/aas.do";

} // namespace

FakeAnalyticsService::FakeAnalyticsService() : server_(std::make_unique<HttpTestServer>()) {
    server_->on("POST", kReportPath, [this](const HttpRequestRecord& request) { return receive(request); });
}

FakeAnalyticsService::FakeAnalyticsService(const TlsIdentity& tls)
    : server_(std::make_unique<HttpTestServer>(tls)) {
    server_->on("POST", kReportPath, [this](const HttpRequestRecord& request) { return receive(request); });
}

std::string FakeAnalyticsService::url() const {
    return server_->url(kReportPath);
}

void FakeAnalyticsService::setReply(HttpReply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
}

HttpReply FakeAnalyticsService::receive(const HttpRequestRecord& request) {
    std::string error;
    auto report = decodeTallyoReport(request.body, &error);
    std::lock_guard lock(mutex_);
    if (!report) {
        malformed_.push_back(error);
        return reply_;
    }
    const DecodedIdentifier* device = report->deviceIdentifier();
    for (const DecodedSession& session : report->sessions) {
        std::string key = report->apiKey + "|" + (device ? device->uid : std::string()) + "|" +
                          std::to_string(session.start);
        if (std::find(sessionKeys_.begin(), sessionKeys_.end(), key) != sessionKeys_.end())
            ++duplicates_;
        else
            sessionKeys_.push_back(std::move(key));
    }
    reports_.push_back(std::move(*report));
    return reply_;
}

std::vector<DecodedReport> FakeAnalyticsService::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

std::size_t FakeAnalyticsService::reportCount() const {
    std::lock_guard lock(mutex_);
    return reports_.size() + malformed_.size();
}

std::vector<std::string> FakeAnalyticsService::malformed() const {
    std::lock_guard lock(mutex_);
    return malformed_;
}

std::size_t FakeAnalyticsService::duplicateSessionCount() const {
    std::lock_guard lock(mutex_);
    return duplicates_;
}

std::size_t FakeAnalyticsService::distinctSessionCount() const {
    std::lock_guard lock(mutex_);
    return sessionKeys_.size();
}

std::vector<HttpRequestRecord> FakeAnalyticsService::uploads() const {
    return server_->requests();
}

} // namespace testsupport
