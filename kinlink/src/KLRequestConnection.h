#pragma once

#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLRequest.h"
#include "kinlink/src/KLRequestBody.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kinlink {

class KLGraphObject;
class KLSession;
class KLURLConnection;

enum RequestConnectionState : int {
    kRequestConnectionStateCreated = 0,
    kRequestConnectionStateSerialized = 1,
    kRequestConnectionStateStarted = 2,
    kRequestConnectionStateCompleted = 3,
    kRequestConnectionStateCancelled = 4,
};

// How a graph object's property becomes form fields.
enum class GraphObjectAction { Unknown, Form };

// The parsed answer of a round trip: one result per request ({"code":
// status, "body": value} each, or whatever a batch element was), or the
// error that the answer as a whole gives.
struct KLParsedResponse {
    fnd::Array results;
    std::optional<fnd::Error> error;
};

// Sends requests to the social network in one round trip and hands each
// request's result or error to its handler. One request travels as a plain
// HTTP request to its own URL; two or more as one batch POST whose form
// field "batch" describes each. The access token of a request travels in
// the "Authorization" header (a batch entry carries its own in the entry),
// never in a URL. Failures become errors of the library's domain; an
// answer that says the session is no longer valid closes it (or renews a
// device-account session); a token extension rides along when the session
// wants one. With a cache identity, answers are kept in the disk cache per
// identity and user.
//
// A connection keeps itself alive from start() until its handlers ran;
// everything happens on the thread that starts it (the main run loop).
class KLRequestConnection : public std::enable_shared_from_this<KLRequestConnection> {
public:
    static constexpr double kDefaultTimeout = 180;
    static constexpr std::size_t kMaxPiggybackRequests = 50;
    static constexpr const char* kNonJSONResultKey = "KINLINK_NON_JSON_RESULT";

    static std::shared_ptr<KLRequestConnection> create(double timeout = kDefaultTimeout);
    struct Tag {};
    KLRequestConnection(Tag, double timeout);
    ~KLRequestConnection();
    KLRequestConnection(const KLRequestConnection&) = delete;
    KLRequestConnection& operator=(const KLRequestConnection&) = delete;

    // Only before start() or cancel() (after them the call ends the process).
    void addRequest(std::shared_ptr<KLRequest> request, KLRequestHandler handler,
                    std::optional<std::string> batchEntryName = std::nullopt);
    void start();
    void startWithCacheIdentity(std::optional<std::string> cacheIdentity, bool skipRoundtripIfCached);
    // Stops a round trip in flight (every handler gets the library's error
    // 1); before start no handler is called.
    void cancel();

    // The request as it would be sent: the one set from outside, else one
    // built from the requests (the invalid-operation check fails without
    // requests, or for a batch without an application id).
    net::URLRequest urlRequest();
    // Sends this request as it is instead (before start only).
    void setUrlRequest(net::URLRequest request);

    const std::vector<KLRequestMetadata>& requests() const { return requests_; }
    RequestConnectionState state() const { return state_; }
    double timeout() const { return timeout_; }
    const std::optional<net::URLResponse>& urlResponse() const { return urlResponse_; }
    bool isResultFromCache() const { return isResultFromCache_; }
    const std::shared_ptr<KLURLConnection>& connection() const { return connection_; }
    const KLLogger& logger() const { return logger_; }
    std::uint32_t requestStartTime() const { return requestStartTime_; }
    const std::shared_ptr<KLRequest>& deprecatedRequest() const { return deprecatedRequest_; }
    const std::optional<net::URLRequest>& internalUrlRequest() const { return internalUrlRequest_; }
    std::string description() const;

    // "KLiOSSDK.3.2.1".
    static const std::string& userAgent();
    // Adds the REST request "auth.extendSSOAccessToken" of the session,
    // whose answer ("access_token", "expires_at") refreshes the session's token.
    static void addRequestToExtendTokenForSession(const std::shared_ptr<KLSession>& session,
                                                  KLRequestConnection& connection);
    // The form fields of a graph object posted to `path`.
    static std::vector<std::pair<std::string, std::string>> processGraphObject(KLGraphObject& object,
                                                                               std::string_view path);

    // Splits an answer body into the results of `requestCount` requests:
    // the body read as UTF-8 (malformed bytes as U+FFFD) and parsed as JSON,
    // text that is not JSON becoming {"KINLINK_NON_JSON_RESULT": text}; one
    // request's result is {"code": status, "body": value}; a batch's answer
    // must be an array (else error 4), each element's "body" text parsed the
    // same way.
    static KLParsedResponse parseResponse(const fnd::Data& body, std::size_t requestCount, int statusCode);

    // --- Convenience starters over the factories of KLRequest
    static std::shared_ptr<KLRequestConnection> startForMeWithCompletionHandler(KLRequestHandler handler);
    static std::shared_ptr<KLRequestConnection>
    startForMyFriendsWithCompletionHandler(KLRequestHandler handler);
    static std::shared_ptr<KLRequestConnection> startForUploadPhoto(gfx::ImagePtr photo,
                                                                    KLRequestHandler handler);
    static std::shared_ptr<KLRequestConnection> startForPostStatusUpdate(std::string message,
                                                                         KLRequestHandler handler);
    static std::shared_ptr<KLRequestConnection>
    startForPostStatusUpdate(std::string message, const std::optional<KLGraphItem>& place,
                             const std::vector<KLGraphItem>& tags, KLRequestHandler handler);
    static std::shared_ptr<KLRequestConnection>
    startForPlacesSearchAtCoordinate(double latitude, double longitude, int radiusInMeters, int resultsLimit,
                                     const std::string& searchText, KLRequestHandler handler);
    static std::shared_ptr<KLRequestConnection> startWithGraphPath(std::string graphPath,
                                                                   KLRequestHandler handler);
    static std::shared_ptr<KLRequestConnection>
    startForPostWithGraphPath(std::string graphPath, std::shared_ptr<KLGraphObject> graphObject,
                              KLRequestHandler handler);
    static std::shared_ptr<KLRequestConnection> startWithGraphPath(std::string graphPath,
                                                                   KLRequestParameters parameters,
                                                                   std::optional<std::string> httpMethod,
                                                                   KLRequestHandler handler);

private:
    net::URLRequest requestWithBatch(double timeout);
    // The application id of a batch: that of the first request's session
    // that has one, else the default one.
    std::string batchAppID() const;
    std::string urlStringForSingleRequest(KLRequest& request, bool forBatch);
    void completeWithResponse(const std::optional<net::URLResponse>& response, const fnd::Data& data,
                              std::optional<fnd::Error> error);
    void completeWithResults(const fnd::Array& results, const std::optional<fnd::Error>& error);
    void completeDeprecatedRequest(const fnd::Array& results, const fnd::Data& data,
                                   const std::optional<fnd::Error>& error);
    void deliver(const KLRequestMetadata& metadata, const KLGraphItem& result,
                 const std::optional<fnd::Error>& itemError, const std::optional<fnd::Error>& unpackedError,
                 std::size_t classificationIndex, bool connectionWide);
    // A library error with the status, the parsed answer and an inner error.
    fnd::Error makeError(int code, int statusCode, const std::optional<fnd::Value>& parsedResponse,
                         const std::optional<fnd::Error>& innerError, const std::string& description) const;
    void logRequest(const net::URLRequest& request, const std::string& formLog,
                    const std::string& attachmentLog, bool explicitRequest);
    void logResponse(const fnd::Array& results, std::size_t dataSize, const std::optional<fnd::Error>& error);

    std::shared_ptr<KLURLConnection> connection_;
    std::vector<KLRequestMetadata> requests_;
    RequestConnectionState state_ = kRequestConnectionStateCreated;
    double timeout_;
    std::optional<net::URLRequest> internalUrlRequest_;
    std::optional<net::URLResponse> urlResponse_;
    std::shared_ptr<KLRequest> deprecatedRequest_;
    KLLogger logger_;
    std::uint32_t requestStartTime_ = 0;
    bool isResultFromCache_ = false;
    // Kept alive from start until the handlers ran; the count of the
    // connections so kept (for tests that wait for every answer).
    void keepRunning(bool running);
    std::shared_ptr<KLRequestConnection> selfWhileRunning_;
    static inline std::atomic<int> running_{0};
    friend struct KLRequestConnectionTestApi;
};

} // namespace kinlink
