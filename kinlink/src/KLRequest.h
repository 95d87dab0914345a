#pragma once

#include "kinlink/src/KLGraphItem.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/net/URLResponse.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kinlink {

class KLGraphObject;
class KLRequest;
class KLRequestConnection;
class KLSession;

// A parameter's value: text, an image (sent as PNG) or bytes. Images and
// bytes travel only as file parts of a POST body.
using KLRequestParameterValue = std::variant<std::string, gfx::ImagePtr, fnd::Data>;

// How far a list answered in pages ("next" links) is followed: far beyond
// any real list (a friends list holds a few thousand people), and a stop for
// a service whose pages never end. A list that reaches a bound is not taken
// as whole: it fails with listTooLongError().
struct KLPagingLimits {
    std::size_t pages = 2000;
    std::size_t entries = 50000;

    // Whether the page after `pagesRead` pages holding `entriesRead`
    // entries may be asked for.
    bool allowsNextPage(std::size_t pagesRead, std::size_t entriesRead) const {
        return pagesRead < pages && entriesRead < entries;
    }
    // The library's error KLLibraryErrorListTooLong (it reads for people as
    // a list that did not end).
    static fnd::Error listTooLongError();
};

inline bool isAttachment(const KLRequestParameterValue& value) {
    return !std::holds_alternative<std::string>(value);
}

// A request's parameters in the order they were set; setting a key again
// replaces its value in place.
class KLRequestParameters {
public:
    using Entry = std::pair<std::string, KLRequestParameterValue>;

    KLRequestParameters() = default;
    KLRequestParameters(std::initializer_list<std::pair<std::string, std::string>> strings);

    void set(std::string key, KLRequestParameterValue value);
    void remove(std::string_view key);
    const KLRequestParameterValue* find(std::string_view key) const;
    // The text of a string parameter; nullopt for an absent or file one.
    std::optional<std::string> string(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
};

// The older road for results: a delegate told by the connection instead of
// a handler when its request is the connection's only one. Every message
// is optional.
class KLRequestDelegate {
public:
    virtual ~KLRequestDelegate() = default;
    virtual void requestLoading(KLRequest&) {}
    virtual void requestDidReceiveResponse(KLRequest&, const net::URLResponse&) {}
    virtual void requestDidFailWithError(KLRequest&, const fnd::Error&) {}
    virtual void requestDidLoad(KLRequest&, const KLGraphItem&) {}
    virtual void requestDidLoadRawResponse(KLRequest&, const fnd::Data&) {}
};

// Where a request of the older road stands.
enum LegacyRequestState : unsigned {
    KLRequestStateIdle = 0,
    KLRequestStateLoading = 1,
    KLRequestStateComplete = 2
};

// What a connection hands each request's handler: the connection, the
// request's result (a graph-object proxy; null with an error) and the error.
using KLRequestHandler = std::function<void(KLRequestConnection&, const KLGraphItem& result,
                                            const std::optional<fnd::Error>& error)>;

// One call to the social network: a Graph API path with parameters and an
// HTTP method (optionally a graph object posted as form fields), or a method
// of the older REST API. It carries the session whose token authorises it;
// a connection (KLRequestConnection) sends it.
class KLRequest : public std::enable_shared_from_this<KLRequest> {
public:
    static constexpr const char* kMigrationBundle = "klsdk:20130120";

    // Every request starts with "migration_bundle" = "klsdk:20130120"; the
    // caller's parameters go on top (and may replace it). The method is
    // "GET" unless given.
    static std::shared_ptr<KLRequest> create();
    static std::shared_ptr<KLRequest> create(std::shared_ptr<KLSession> session, std::string graphPath,
                                             KLRequestParameters parameters = {},
                                             std::optional<std::string> httpMethod = std::nullopt);
    static std::shared_ptr<KLRequest> createForPost(std::shared_ptr<KLSession> session, std::string graphPath,
                                                    std::shared_ptr<KLGraphObject> graphObject);
    static std::shared_ptr<KLRequest> createRest(std::shared_ptr<KLSession> session, std::string restMethod,
                                                 KLRequestParameters parameters = {},
                                                 std::optional<std::string> httpMethod = std::nullopt);

    // --- Factories over the active session when it is open (else none)
    static std::shared_ptr<KLRequest> requestForMe();
    static std::shared_ptr<KLRequest> requestForMyFriends();
    static std::shared_ptr<KLRequest> requestForUploadPhoto(gfx::ImagePtr photo);
    static std::shared_ptr<KLRequest> requestForGraphPath(std::string graphPath);
    static std::shared_ptr<KLRequest> requestForPostWithGraphPath(std::string graphPath,
                                                                  std::shared_ptr<KLGraphObject> graphObject);
    static std::shared_ptr<KLRequest> requestForPostStatusUpdate(std::string message);
    // "place" is the place's id text; "tags" the tags' ids joined by ","
    // (left out when that gives no text).
    static std::shared_ptr<KLRequest> requestForPostStatusUpdate(std::string message,
                                                                 const std::optional<KLGraphItem>& place,
                                                                 const std::vector<KLGraphItem>& tags);
    static std::shared_ptr<KLRequest> requestWithGraphPath(std::string graphPath,
                                                           KLRequestParameters parameters,
                                                           std::optional<std::string> httpMethod);
    static std::shared_ptr<KLRequest> requestForPlacesSearchAtCoordinate(double latitude, double longitude,
                                                                         int radiusInMeters, int resultsLimit,
                                                                         const std::string& searchText);
    // The request for a page's "next" link, with `session`: only a link to
    // the Graph service itself (its scheme, host, port and path) is
    // followed, its path and query becoming the request's; any other link
    // gives nothing. A token in the link is not sent.
    static std::shared_ptr<KLRequest> requestForNextPage(std::string_view nextLink,
                                                         std::shared_ptr<KLSession> session);

    // "<base>?<pairs>" ("&" when the base has a query already): every
    // parameter that is not a file, value URL-encoded, in order. Files are
    // left out (logged for GET: "can not use GET to upload a file").
    static std::string serializeURL(std::string_view baseURL, const KLRequestParameters& parameters,
                                    std::string_view httpMethod = "GET");

    // Sends this request alone on a new connection and returns it.
    std::shared_ptr<KLRequestConnection> startWithCompletionHandler(KLRequestHandler handler);

    std::string description() const;

    // --- Properties
    const std::shared_ptr<KLSession>& session() const { return session_; }
    void setSession(std::shared_ptr<KLSession> session) { session_ = std::move(session); }
    const std::optional<std::string>& graphPath() const { return graphPath_; }
    void setGraphPath(std::optional<std::string> path) { graphPath_ = std::move(path); }
    const std::optional<std::string>& restMethod() const { return restMethod_; }
    void setRestMethod(std::optional<std::string> method) { restMethod_ = std::move(method); }
    bool isRestRequest() const { return restMethod_.has_value(); }
    const std::string& httpMethod() const { return httpMethod_; }
    void setHTTPMethod(std::string method) { httpMethod_ = std::move(method); }
    const KLRequestParameters& parameters() const { return parameters_; }
    KLRequestParameters& parameters() { return parameters_; }
    const std::shared_ptr<KLGraphObject>& graphObject() const { return graphObject_; }
    // Also makes the method "POST" (a null object too).
    void setGraphObject(std::shared_ptr<KLGraphObject> object);

    // --- The older road
    std::shared_ptr<KLRequestDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KLRequestDelegate> delegate) { delegate_ = std::move(delegate); }
    LegacyRequestState state() const { return state_; }
    // Tells the state observer, when one is set.
    void setState(LegacyRequestState state);
    bool isLoading() const { return state_ == KLRequestStateLoading; }
    using StateObserver = std::function<void(KLRequest&)>;
    void setStateObserver(StateObserver observer) { stateObserver_ = std::move(observer); }
    const std::optional<fnd::Error>& error() const { return error_; }
    void setError(std::optional<fnd::Error> error) { error_ = std::move(error); }
    bool sessionDidExpire() const { return sessionDidExpire_; }
    void setSessionDidExpire(bool expired) { sessionDidExpire_ = expired; }
    const std::string& url() const { return url_; }
    void setURL(std::string url) { url_ = std::move(url); }
    const fnd::Data& responseText() const { return responseText_; }
    void setResponseText(fnd::Data data) { responseText_ = std::move(data); }

private:
    // A request with the session, parameters and method, of no path yet.
    static std::shared_ptr<KLRequest> create(std::shared_ptr<KLSession> session,
                                             KLRequestParameters parameters,
                                             std::optional<std::string> httpMethod);

    std::weak_ptr<KLRequestDelegate> delegate_;
    std::string url_;
    fnd::Data responseText_;
    LegacyRequestState state_ = KLRequestStateIdle;
    StateObserver stateObserver_;
    std::optional<fnd::Error> error_;
    bool sessionDidExpire_ = false;
    std::shared_ptr<KLGraphObject> graphObject_;
    KLRequestParameters parameters_;
    std::shared_ptr<KLSession> session_;
    std::optional<std::string> graphPath_;
    std::optional<std::string> restMethod_;
    std::string httpMethod_ = "GET";
};

} // namespace kinlink
