#pragma once

// The crash-collection and distribution service on 127.0.0.1, for the crash
// and update client's tests: it takes crash uploads, checks their multipart
// framing exactly and reads their XML with a real parser, and answers
// version-list requests from a feed the test sets. Each route answers from a
// script (the service's usual answers unless told otherwise), so a test can
// make it fail: an HTTP error, an answer that comes too late, a malformed
// feed.

#include "tests/support/HttpTestServer.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace testsupport {

// One <crash> element of an upload: each child element's text, by name
// (CDATA sections joined as a reader sees them), and the <uuid> entries.
struct UploadedCrash {
    struct ImageUUID {
        std::string type, arch, uuid;
        bool operator==(const ImageUUID&) const = default;
    };
    std::map<std::string, std::string> fields;
    std::vector<ImageUUID> uuids;
    const std::string& operator[](const std::string& field) const;
};

// One upload that was well formed.
struct CrashUpload {
    HttpRequestRecord request;
    std::string boundary;
    std::string xml;
    std::vector<UploadedCrash> crashes;
};

// One version of the feed.
struct FeedVersion {
    std::string title = "Morvaines+";
    std::string version;
    std::string shortVersion;
    std::string notes;
    double timestamp = 1'770'000'000; // 2026-02-02
    double appSize = 1'572'864;
    bool mandatory = false;
};

class FakeVigilService {
public:
    // The service for the application of `appIdentifier`.
    explicit FakeVigilService(std::string appIdentifier);
    ~FakeVigilService();

    // The base URL to give the client ("http://127.0.0.1:PORT/").
    std::string baseURL() const;
    HttpTestServer& server() { return *server_; }
    const std::string& appIdentifier() const { return appIdentifier_; }

    // --- crash uploads: POST /api/2/apps/<id>/crashes ---
    // Answers later uploads this way (by default 200 with an empty property list).
    void setCrashReply(HttpReply reply);
    std::vector<CrashUpload> uploads() const;
    // Uploads that were not well formed, each with what was wrong.
    std::vector<std::string> malformedUploads() const;
    std::size_t uploadCount() const;

    // --- the version list: GET /api/2/apps/<id> ---
    // Answers later requests with this feed (a JSON list, newest first).
    void setFeed(const std::vector<FeedVersion>& versions);
    // Answers later requests this way.
    void setFeedReply(HttpReply reply);
    std::vector<HttpRequestRecord> feedRequests() const;
    std::size_t feedRequestCount() const;
    // Holds the answers to version-list requests until released (at most
    // half a minute each), so that what the application shows before the
    // answer does not depend on how fast it comes.
    void holdFeedAnswers();
    void releaseFeedAnswers();

    // The JSON text of a feed.
    static std::string feedJSON(const std::vector<FeedVersion>& versions);
    // The upload's checks: the crashes of a well-formed request, else what is wrong.
    static std::variant<CrashUpload, std::string> readUpload(const HttpRequestRecord& request);

private:
    std::string appIdentifier_;
    std::unique_ptr<HttpTestServer> server_;
    mutable std::mutex mutex_;
    std::condition_variable feedReleased_;
    bool holdingFeed_ = false;
    HttpReply crashReply_;
    HttpReply feedReply_;
    std::vector<CrashUpload> uploads_;
    std::vector<std::string> malformed_;
    std::vector<HttpRequestRecord> feedRequests_;
};

} // namespace testsupport
