/*
 * Sends one or more KLRequest objects as a single HTTP request, turns the response into one result
 * per request, and delivers each result to that request's handler or to the request's delegate.
 * With one request, its URL, form and Authorization header come from that request; with several, a
 * POST carries a JSON "batch" array of relative entries plus numbered file attachments. The
 * connection moves Created → Serialized (after setUrlRequest) → Started → Completed or Cancelled;
 * requests can be added only while Created, and start or cancel only once. While Started, the
 * connection holds a reference to itself and can read and write a disk cache keyed by a cache
 * identity. On completion it classifies errors, closes or renews sessions whose token is invalid,
 * and extends tokens when a session asks for it.
 */
#include "kinlink/src/KLRequestConnection.h"

#include "kinlink/src/JSON/KLJSON.h"
#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLDataDiskCache.h"
#include "kinlink/src/KLError.h"
#include "kinlink/src/KLGraphObject.h"
#include "kinlink/src/KLGraphObjectArray.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLSettings.h"
#include "kinlink/src/KLSystemAccountStoreAdapter.h"
#include "kinlink/src/KLURLConnection.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/Check.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <cstdio>

namespace kinlink {

namespace {

// One name in three places: the parameter that is stripped from URLs and forms, the per-entry
// token field in a batch, and the field read from a token-extension result.
constexpr const char* kAccessTokenKey = "access_token";

// The token a request is sent with: an "access_token" parameter given
// explicitly, else its session's.
std::optional<std::string> tokenOf(const KLRequest& request) {
    // An empty explicit token counts as none. For example, access_token="" with a session token
    // "abc" yields "abc". With neither an explicit token nor a session, the result is nullopt.
    if (std::optional<std::string> given = request.parameters().string(kAccessTokenKey);
        given && !given->empty())
        return given;
    if (request.session())
        return request.session()->accessToken();
    return std::nullopt;
}

// The parameters that travel in the URL and the form: all but the token.
KLRequestParameters withoutToken(const KLRequestParameters& parameters) {
    // This works on a copy, so the request keeps its token. tokenOf can still find the token
    // later, for the Authorization header or a batch entry.
    KLRequestParameters copy = parameters;
    copy.remove(kAccessTokenKey);
    return copy;
}

// The token is registered for replacement in every later log line unless access-token logging is
// enabled. A nullopt token registers nothing.
void registerToken(const std::optional<std::string>& token) {
    if (token && !KLSettings::isLoggingBehaviorEnabled(KLLoggingBehavior::kAccessTokens))
        KLLogger::registerStringToReplace(*token, std::string(KLLogger::kAccessTokenReplacement));
}

// Only ASCII a–z change, so "post" becomes "POST" and other bytes stay as they are. This lets the
// "POST" comparison in requestWithBatch ignore case.
std::string uppercase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Text as JSON (an object or array), else the one-key wrapper around it.
fnd::Value parsedBody(std::string_view text) {
    // Invalid UTF-8 is repaired before parsing, and the wrapper keeps the repaired text. For
    // example, a body of plain "OK" that fails to parse becomes {kNonJSONResultKey: "OK"}.
    KLJSON json;
    const std::string valid = fnd::isValidUtf8(text) ? std::string(text) : fnd::makeValidUtf8(text);
    if (fnd::Result<fnd::Value> parsed = json.objectWithString(valid))
        return std::move(*parsed);
    return fnd::Dictionary{{KLRequestConnection::kNonJSONResultKey, valid}};
}

// Any one of the four keys marks an error. A value that is not a dictionary never counts as an
// error here.
bool isResultErrorDictionary(const fnd::Value& value) {
    if (!value.isDictionary())
        return false;
    const fnd::Dictionary& d = value.asDictionary();
    return d.contains("error") || d.contains("error_code") || d.contains("error_msg") ||
           d.contains("error_reason");
}

// The range is inclusive: 200 and 299 are good, 300 is not.
bool isGoodStatus(std::int64_t status) {
    return status >= 200 && status <= 299;
}

// A value as a form field's text: numbers in full, everything else by its description.
std::string fieldText(const KLGraphItem& item) {
    return item.jsonValue().description();
}

// Graph values are flattened into form fields. An object passed by value is spread into key[inner]
// fields, and only that first level is passed by value. Otherwise the object is sent as its "id",
// else its "url", else nothing. Arrays become key[i] and keep the flag. Strings go as they are, a
// bool number as "1" or "0", other numbers as decimalText, and anything else is dropped. For
// example, "tags" holding objects with id 5 and id 7 gives ("tags[0]","5") and ("tags[1]","7").
void processGraphObjectProperty(const std::string& key, const KLGraphItem& value, bool passByValue,
                                std::vector<std::pair<std::string, std::string>>& fields) {
    if (value.isObject()) {
        KLGraphObject& object = *value.object();
        if (passByValue) {
            for (const std::string& inner : object.keyEnumerator())
                processGraphObjectProperty(key + "[" + inner + "]", object.objectForKey(inner), false,
                                           fields);
            return;
        }
        KLGraphItem id = object.objectForKey("id");
        if (!id.value().isNull()) {
            fields.emplace_back(key, fieldText(id));
            return;
        }
        KLGraphItem url = object.objectForKey("url");
        if (!url.value().isNull())
            fields.emplace_back(key, fieldText(url));
        return;
    }
    if (value.isArray()) {
        KLGraphObjectArray& array = *value.array();
        for (std::size_t i = 0; i < array.count(); ++i)
            processGraphObjectProperty(key + "[" + std::to_string(i) + "]", array.objectAtIndex(i),
                                       passByValue, fields);
        return;
    }
    const fnd::Value& plain = value.value();
    if (plain.isString())
        fields.emplace_back(key, plain.asString());
    else if (plain.isNumber())
        fields.emplace_back(key, plain.isBool() ? (plain.asBool() ? "1" : "0") : plain.decimalText());
}

} // namespace

// ---------------------------------------------------------------- life

std::shared_ptr<KLRequestConnection> KLRequestConnection::create(double timeout) {
    // The connection must be owned by a shared_ptr, because cancel, keepRunning,
    // completeWithResponse and deliver call shared_from_this and start calls weak_from_this.
    // create is the way to get one.
    return std::make_shared<KLRequestConnection>(Tag{}, timeout);
}

// One logger per connection, so a request and its response are logged under the same serial
// number.
KLRequestConnection::KLRequestConnection(Tag, double timeout)
    : timeout_(timeout), logger_(KLLoggingBehavior::kRequests) {}

KLRequestConnection::~KLRequestConnection() = default;

void KLRequestConnection::addRequest(std::shared_ptr<KLRequest> request, KLRequestHandler handler,
                                     std::optional<std::string> batchEntryName) {
    // A request added later would be missing from the URL request that start builds.
    FND_CHECK(state_ == kRequestConnectionStateCreated,
              "Requests must be added before starting or cancelling.");
    // The order of requests_ is the order of the batch entries. Results are matched to requests by
    // this index.
    requests_.push_back(KLRequestMetadata{std::move(request), std::move(handler), std::move(batchEntryName)});
}

const std::string& KLRequestConnection::userAgent() {
    // Built once and shared by every request: the SDK name and version joined by a dot.
    static const std::string agent = std::string("KLiOSSDK") + "." + "3.2.1";
    return agent;
}

std::string KLRequestConnection::description() const {
    // The object's address, printed with %p, fits easily in 32 bytes.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::string text = std::string("<KLRequestConnection: ") + address + ", " +
                       std::to_string(requests_.size()) + " request(s): (\n";
    for (std::size_t i = 0; i < requests_.size(); ++i)
        text += (i ? ",\n" : "") + requests_[i].request->description();
    return text + "\n)>";
}

// The first request whose session has a non-empty app ID wins; after that comes the default app
// ID, and then "". requestWithBatch refuses "" for a batch, and start skips token extension when
// it sees "".
std::string KLRequestConnection::batchAppID() const {
    for (const KLRequestMetadata& metadata : requests_)
        if (metadata.request->session() && !metadata.request->session()->appID().empty())
            return metadata.request->session()->appID();
    return KLSession::defaultAppID().value_or("");
}

// ---------------------------------------------------------------- starting

void KLRequestConnection::start() {
    // Starts with no cache: nothing is read from or written to the disk cache.
    startWithCacheIdentity(std::nullopt, false);
}

void KLRequestConnection::startWithCacheIdentity(std::optional<std::string> cacheIdentity,
                                                 bool skipRoundtripIfCached) {
    // Serialized is allowed so that setUrlRequest followed by start works. Any later state fails
    // the check.
    FND_CHECK(state_ == kRequestConnectionStateCreated || state_ == kRequestConnectionStateSerialized,
              "Cannot call start again after calling start or cancel.");
    // A delegate is used only when the connection holds exactly one request and that request has a
    // delegate. Completion then goes to completeDeprecatedRequest instead of the handlers.
    if (requests_.size() == 1 && requests_.front().request->delegate()) {
        deprecatedRequest_ = requests_.front().request;
        deprecatedRequest_->setState(KLRequestStateLoading);
    }

    std::optional<net::URLRequest> request;
    std::optional<std::string> cacheKey;
    std::string cacheOwner;
    std::optional<fnd::Data> cachedData;
    if (cacheIdentity) {
        request = urlRequest();
        cacheKey = "KLRequestCache://" + *cacheIdentity + "/" + request->url().absoluteString();
        // The first request that has a token picks the cache owner, so cached data is stored and
        // looked up per owner.
        for (const KLRequestMetadata& metadata : requests_)
            if (std::optional<std::string> token = tokenOf(*metadata.request)) {
                cacheOwner = KLDataDiskCache::ownerForToken(token);
                break;
            }
        // The cache is read only when a roundtrip may be skipped. A 200 response is written to the
        // cache either way.
        if (skipRoundtripIfCached)
            if (std::shared_ptr<KLDataDiskCache> cache = KLDataDiskCache::sharedCache())
                cachedData = cache->dataForURL(*cacheKey, cacheOwner);
    } else if (!internalUrlRequest_) {
        // A token extension rides along when a session wants one.
        const bool anyRest = std::any_of(requests_.begin(), requests_.end(), [](const KLRequestMetadata& m) {
            return m.request->isRestRequest();
        });
        // Extension requests are added only when the connection builds its own request, no request
        // uses REST, and a batch app ID exists. Sessions are deduplicated so each one is extended
        // at most once. Adding stops once requests_ reaches kMaxPiggybackRequests, and a single
        // request grows into a batch.
        const std::string appID = batchAppID();
        if (!anyRest && !appID.empty()) {
            std::vector<std::shared_ptr<KLSession>> sessions;
            for (const KLRequestMetadata& metadata : requests_)
                if (metadata.request->session() && std::find(sessions.begin(), sessions.end(),
                                                             metadata.request->session()) == sessions.end())
                    sessions.push_back(metadata.request->session());
            for (const std::shared_ptr<KLSession>& session : sessions)
                if (requests_.size() < kMaxPiggybackRequests && session->shouldExtendAccessToken())
                    addRequestToExtendTokenForSession(session, *this);
        }
    }
    // The request is built after any extension requests are added, so they are included in it.
    if (!request)
        request = urlRequest();

    // The state is set before the cached path, because completeWithResponse requires Started.
    state_ = kRequestConnectionStateStarted;
    requestStartTime_ = KLUtility::currentTimeInMilliseconds();
    // The connection keeps itself alive until completeWithResponse or cancel calls
    // keepRunning(false).
    keepRunning(true);

    // Cached data completes synchronously with no response, so the status stays 200. No delegate
    // loading callback runs on this path.
    if (cachedData) {
        isResultFromCache_ = true;
        completeWithResponse(std::nullopt, *cachedData, std::nullopt);
        return;
    }
    if (deprecatedRequest_)
        if (auto delegate = deprecatedRequest_->delegate())
            delegate->requestLoading(*deprecatedRequest_);
    // The callback holds only a weak reference, so it does not extend the connection's life; the
    // connection's hold on itself does that. If the connection is already gone, the callback does
    // nothing.
    std::weak_ptr<KLRequestConnection> weak = weak_from_this();
    connection_ = KLURLConnection::create(
        *request, false,
        [weak, cacheKey, cacheOwner](KLURLConnection&, const std::optional<fnd::Error>& error,
                                     const std::optional<net::URLResponse>& response, const fnd::Data& data) {
            auto self = weak.lock();
            if (!self)
                return;
            // Only an HTTP 200 response is cached, and it is written before the handlers run.
            if (cacheKey && response && response->isHTTP() && response->statusCode() == 200)
                if (std::shared_ptr<KLDataDiskCache> cache = KLDataDiskCache::sharedCache())
                    cache->setDataForURL(data, *cacheKey, cacheOwner);
            self->completeWithResponse(response, data, error);
        });
}

void KLRequestConnection::cancel() {
    // Keeps the connection alive through this call, because keepRunning(false) may drop the last
    // reference.
    auto alive = shared_from_this();
    if (std::shared_ptr<KLURLConnection> connection = connection_)
        connection->cancel(); // in flight: every handler hears error 1 now
    connection_.reset();
    state_ = kRequestConnectionStateCancelled;
    keepRunning(false);
}

// Repeated calls with the same value do nothing, so running_ changes once per transition. The
// self-reference forms a cycle on purpose while running.
void KLRequestConnection::keepRunning(bool running) {
    if (running == static_cast<bool>(selfWhileRunning_))
        return;
    running_ += running ? 1 : -1;
    selfWhileRunning_ = running ? shared_from_this() : nullptr;
}

// ---------------------------------------------------------------- building the request

net::URLRequest KLRequestConnection::urlRequest() {
    // An explicit request gets only the User-Agent header. It is logged without the body sections.
    if (internalUrlRequest_) {
        internalUrlRequest_->setValue(userAgent(), "User-Agent");
        logRequest(*internalUrlRequest_, {}, {}, true);
        return *internalUrlRequest_;
    }
    return requestWithBatch(timeout_);
}

void KLRequestConnection::setUrlRequest(net::URLRequest request) {
    FND_CHECK(state_ == kRequestConnectionStateCreated || state_ == kRequestConnectionStateSerialized,
              "Cannot set urlRequest after starting or cancelling.");
    // Once Serialized, addRequest fails but start still works.
    state_ = kRequestConnectionStateSerialized;
    internalUrlRequest_ = std::move(request);
}

std::string KLRequestConnection::urlStringForSingleRequest(KLRequest& request, bool forBatch) {
    // This changes the request's own parameters: format and sdk are set again on every call, and
    // the token is registered for log scrubbing before the URL is built.
    request.parameters().set("format", std::string("json"));
    request.parameters().set("sdk", std::string("ios"));
    registerToken(tokenOf(request));
    std::string base;
    // Batch entries get relative URLs. For example, graph path "me/feed" gives "me/feed" in a
    // batch and graphBaseURL + "/me/feed" alone; REST gives "method/" + restMethod. The token
    // never goes into the URL.
    if (request.isRestRequest())
        base = forBatch ? "method/" + *request.restMethod()
                        : KLConfiguration::current()->restBaseURL + *request.restMethod();
    else
        base = forBatch ? request.graphPath().value_or("")
                        : KLConfiguration::current()->graphBaseURL + "/" + request.graphPath().value_or("");
    return KLRequest::serializeURL(base, withoutToken(request.parameters()), request.httpMethod());
}

net::URLRequest KLRequestConnection::requestWithBatch(double timeout) {
    // The check fails when there are no requests.
    KL_CHECK_OPERATION(!requests_.empty(),
                       "KLRequestConnection: Must have at least one request or urlRequest not specified.");
    KLRequestBody body;
    // Form fields and attachments are logged separately, matching the two log sections.
    KLLogger formLog(KLLoggingBehavior::kRequests);
    KLLogger attachmentLog(KLLoggingBehavior::kRequests);
    // A refused part is logged as a developer error and skipped, and the request is still sent
    // without it.
    auto appendPart = [&](const std::string& key, const KLRequestParameterValue& value, KLLogger& log) {
        if (!body.appendWithKey(key, value, &log))
            KLLogger::singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors,
                                         "KLRequestConnection: the part '" + key + "' can't be sent");
    };
    std::optional<net::URL> url;
    std::string method;
    std::optional<std::string> authorization;

    // A single request: plain parameters go into the form only for POST, and for other methods
    // they travel only in the URL. Attachments always go into the body, followed by the graph
    // object's fields. The token goes in an Authorization header.
    if (requests_.size() == 1) {
        KLRequest& request = *requests_.front().request;
        url = net::URL::parse(urlStringForSingleRequest(request, false));
        method = uppercase(request.httpMethod());
        const KLRequestParameters parameters = withoutToken(request.parameters());
        if (method == "POST")
            for (const auto& [key, value] : parameters)
                if (!isAttachment(value))
                    appendPart(key, value, formLog);
        for (const auto& [key, value] : parameters)
            if (isAttachment(value))
                appendPart(key, value, attachmentLog);
        if (request.graphObject() && url)
            for (const auto& [key, value] : processGraphObject(*request.graphObject(), url->path()))
                appendPart(key, value, formLog);
        authorization = tokenOf(request);
    } else {
        // A batch needs an app ID, because batch_app_id is sent as a form field.
        const std::string appID = batchAppID();
        KL_CHECK_OPERATION(!appID.empty(),
                           "KLRequestConnection: At least one request in a batch must have an "
                           "open KLSession, or a default app ID must be specified.");
        fnd::Array entries;
        std::vector<std::pair<std::string, KLRequestParameterValue>> attachments;
        for (const KLRequestMetadata& metadata : requests_) {
            KLRequest& request = *metadata.request;
            fnd::Dictionary entry;
            if (metadata.batchEntryName)
                entry.set("name", *metadata.batchEntryName);
            entry.set("relative_url", urlStringForSingleRequest(request, true));
            entry.set("method", request.httpMethod());
            std::string attachedFiles;
            for (const auto& [key, value] : request.parameters())
                if (isAttachment(value)) {
                    // Attachment names are numbered across the whole batch. For example, two files
                    // in the first request and one in the second give "file0,file1" and "file2".
                    std::string name = "file" + std::to_string(attachments.size());
                    attachedFiles += (attachedFiles.empty() ? "" : ",") + name;
                    attachments.emplace_back(std::move(name), value);
                }
            if (!attachedFiles.empty())
                entry.set("attached_files", attachedFiles);
            // The graph object becomes a URL-encoded "k=v&k2=v2" string in the entry's body.
            // graphPath decides whether the path is an action path.
            if (request.graphObject()) {
                std::string fields;
                for (const auto& [key, value] :
                     processGraphObject(*request.graphObject(), request.graphPath().value_or("")))
                    fields +=
                        (fields.empty() ? "" : "&") + key + "=" + KLUtility::stringByURLEncodingString(value);
                entry.set("body", fields);
            }
            // The entry's own token, inside the body rather than its URL.
            if (std::optional<std::string> token = tokenOf(request))
                entry.set(kAccessTokenKey, *token);
            entries.push_back(std::move(entry));
        }
        KLJSON json;
        // If serialization fails, "[]" is sent as the batch.
        fnd::Result<std::string> batch = json.stringWithObject(fnd::Value(std::move(entries)));
        // The parts go in this order: batch_app_id, batch, then the files named in the entries.
        appendPart("batch_app_id", appID, formLog);
        appendPart("batch", batch ? *batch : std::string("[]"), formLog);
        for (const auto& [name, value] : attachments)
            appendPart(name, value, attachmentLog);
        url = net::URL::parse(KLConfiguration::current()->graphBaseURL);
        method = "POST";
    }

    // A URL that fails to parse becomes an empty URL. The local cache is always bypassed, because
    // caching is handled by KLDataDiskCache instead.
    net::URLRequest request(url.value_or(net::URL()),
                            net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, timeout);
    request.setHTTPMethod(method);
    request.setValue(userAgent(), "User-Agent");
    // Only a single request sends the Authorization header; batch tokens go in the entries.
    if (authorization)
        request.setValue("Bearer " + *authorization, "Authorization");
    // Without any part, for example a GET with no attachments, there is no Content-Type header and
    // no body.
    if (!body.empty()) {
        request.setValue(body.mimeContentType(), "Content-Type");
        request.setHTTPBody(body.data());
    }
    logRequest(request, formLog.contents(), attachmentLog.contents(), false);
    return request;
}

void KLRequestConnection::addRequestToExtendTokenForSession(const std::shared_ptr<KLSession>& session,
                                                            KLRequestConnection& connection) {
    // The handler holds the session weakly, so a pending extension does not keep the session
    // alive.
    std::weak_ptr<KLSession> weakSession = session;
    connection.addRequest(
        KLRequest::createRest(session, "auth.extendSSOAccessToken"),
        [weakSession](KLRequestConnection&, const KLGraphItem& result, const std::optional<fnd::Error>&) {
            std::shared_ptr<KLSession> session = weakSession.lock();
            // On error, deliver passes an empty item, which is not an object, so a failed
            // extension changes nothing.
            if (!session || !result.isObject())
                return;
            const fnd::Value token = result.object()->objectForKey(kAccessTokenKey).value();
            const fnd::Value expiresAt = result.object()->objectForKey("expires_at").value();
            // The token must be a string or absent, and expires_at must be present and non-zero.
            // An absent token still refreshes the expiry, with nullopt passed as the token.
            if (!token.isNull() && !token.isString())
                return;
            if (expiresAt.isNull() || expiresAt.asReal() == 0)
                return;
            session->refreshAccessToken(token.isString() ? std::optional(token.asString()) : std::nullopt,
                                        fnd::Date::fromUnixTime(expiresAt.asReal()));
        });
}

std::vector<std::pair<std::string, std::string>>
KLRequestConnection::processGraphObject(KLGraphObject& object, std::string_view path) {
    // An Open Graph action path: "me/" or "/me/", a ":" after position 3 and no "?" before it.
    bool actionPath = false;
    // For example, "me/app:cook" has its colon at 6, so it is an action path. "me/feed?x=a:b" has
    // "?" before the colon, so it is not. Other paths never are.
    if (path.starts_with("me/") || path.starts_with("/me/")) {
        const std::size_t colon = path.find(':');
        const std::size_t question = path.find('?');
        actionPath = colon != std::string_view::npos && colon > 3 &&
                     (question == std::string_view::npos || question > colon);
    }
    std::vector<std::pair<std::string, std::string>> fields;
    // Only the "image" key of an action path is sent by value. Every other object is sent as its
    // id or url.
    for (const std::string& key : object.keyEnumerator())
        processGraphObjectProperty(key, object.objectForKey(key), actionPath && key == "image", fields);
    return fields;
}

// ---------------------------------------------------------------- completing

KLParsedResponse KLRequestConnection::parseResponse(const fnd::Data& body, std::size_t requestCount,
                                                    int statusCode) {
    // One request, or none, means the whole body is wrapped as {"code": status, "body": value}
    // without any shape check. A batch must be an array; each element's string body is parsed in
    // place, and other elements are kept as they are.
    KLParsedResponse parsed;
    fnd::Value value = parsedBody(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (requestCount <= 1) {
        parsed.results.push_back(fnd::Dictionary{{"code", statusCode}, {"body", std::move(value)}});
        return parsed;
    }
    if (!value.isArray()) {
        parsed.error = fnd::Error(klErrorDomain(), KLLibraryErrorResultShape,
                                  fnd::Dictionary{{KLErrorKey::httpStatusCode(), statusCode}});
        return parsed;
    }
    for (const fnd::Value& element : value.asArray()) {
        if (element.isDictionary() && element["body"].isString()) {
            fnd::Dictionary copy = element.asDictionary();
            copy.set("body", parsedBody(element["body"].stringView()));
            parsed.results.push_back(std::move(copy));
        } else {
            parsed.results.push_back(element);
        }
    }
    return parsed;
}

fnd::Error KLRequestConnection::makeError(int code, int statusCode,
                                          const std::optional<fnd::Value>& parsedResponse,
                                          const std::optional<fnd::Error>& innerError,
                                          const std::string& description) const {
    // The session's info is added only when every request that has a session shares the same one.
    // For example, sessions A, none, A give A's info; A and B give none.
    fnd::Dictionary info{{KLErrorKey::httpStatusCode(), statusCode}};
    if (parsedResponse)
        info.set(KLErrorKey::parsedJSONResponse(), *parsedResponse);
    if (innerError)
        info.set(KLErrorKey::innerError(), innerError->asValue());
    if (!description.empty())
        info.set(fnd::kLocalizedDescriptionKey, description);
    // The session, when every request with one has the same.
    std::shared_ptr<KLSession> session;
    bool same = true;
    for (const KLRequestMetadata& metadata : requests_) {
        const std::shared_ptr<KLSession>& s = metadata.request->session();
        if (!s)
            continue;
        if (session && session != s)
            same = false;
        session = s;
    }
    if (session && same)
        info.set(KLErrorKey::session(), session->errorInfo());
    return fnd::Error(klErrorDomain(), code, std::move(info));
}

void KLRequestConnection::completeWithResponse(const std::optional<net::URLResponse>& response,
                                               const fnd::Data& data, std::optional<fnd::Error> error) {
    // Handlers may release the last reference to the connection, so it is held until the end of
    // this call.
    std::shared_ptr<KLRequestConnection> alive = shared_from_this();
    FND_CHECK(state_ == kRequestConnectionStateStarted,
              "Unexpected state " + std::to_string(state_) + " in completeWithResponse");
    // The state is set to Completed before any handler runs, so no handler can restart this
    // connection.
    state_ = kRequestConnectionStateCompleted;
    // The status stays 200 when there is no response, on the cache path or on a transport error.
    int status = 200;
    if (response) {
        // The transfer speaks only HTTP and HTTPS.
        FND_CHECK(response->isHTTP(), "Expected NSHTTPURLResponse, got " + response->url().absoluteString());
        urlResponse_ = response;
        status = response->statusCode();
        // An image response becomes an error with status 0, unless an error already exists.
        if (!error && response->mimeType().starts_with("image"))
            error =
                makeError(KLLibraryErrorNonTextResponse, 0, std::nullopt, std::nullopt,
                          "Response is a non-text MIME type; endpoints that return images and other binary "
                          "data should be fetched using NSURLRequest and NSURLConnection");
    }
    fnd::Array results;
    // The body is parsed only when there is no error. A shape error from parsing is rebuilt with
    // the HTTP status.
    if (!error) {
        KLParsedResponse parsed = parseResponse(data, requests_.size(), status);
        results = std::move(parsed.results);
        if (parsed.error)
            error = makeError(KLLibraryErrorResultShape, status, std::nullopt, std::nullopt, {});
    }
    // A cached body (no response, some data) skips this check. For example, a 500 status with no
    // prior error becomes KLLibraryErrorHTTP 500, carrying the parsed results.
    if (response || data.empty()) {
        // An error of the library's domain stays; another failure, or an
        // HTTP status outside 2xx, is an HTTP error.
        if ((error && error->domain != klErrorDomain()) || (!error && !isGoodStatus(status))) {
            KLLogger::singleShotLogEntry(KLLoggingBehavior::kRequests,
                                         "Error: HTTP status code: " + std::to_string(status));
            error = makeError(KLLibraryErrorHTTP, status, fnd::Value(results), error, {});
        }
    }
    // A batch of 3 that returns an array of 2 becomes a shape error. One request always yields one
    // result.
    if (!error && results.size() != requests_.size()) {
        KLLogger::singleShotLogEntry(KLLoggingBehavior::kRequests,
                                     "Expected " + std::to_string(requests_.size()) + " results, got " +
                                         std::to_string(results.size()));
        error = makeError(KLLibraryErrorResultShape, status, fnd::Value(results), std::nullopt, {});
    }
    logResponse(results, data.size(), error);
    if (deprecatedRequest_)
        completeDeprecatedRequest(results, data, error);
    else
        completeWithResults(results, error);
    // The connection is released only after every handler or delegate call has been made.
    connection_.reset();
    keepRunning(false);
}

void KLRequestConnection::completeWithResults(const fnd::Array& results,
                                              const std::optional<fnd::Error>& error) {
    // Each request gets its result by index, or null if results ran short, and a copy of any
    // connection-wide error. Checks run in order: error keys on the result, then a non-2xx "code",
    // then error keys in "body". For example, {"code":400,...} gives HTTP error 400, and
    // {"code":200,"body":{"error":...}} gives a result error.
    for (std::size_t i = 0; i < requests_.size(); ++i) {
        const fnd::Value& result = i < results.size() ? results[i] : fnd::Value::null();
        std::optional<fnd::Error> itemError = error;
        KLGraphItem body;
        if (!itemError) {
            // A result that carries an error, in itself or in its body (the
            // service answers some failures with status 200), is one.
            const fnd::Value& resultBody = result["body"];
            const bool hasCode = result.isDictionary() && result.asDictionary().contains("code");
            if (isResultErrorDictionary(result))
                itemError = makeError(KLLibraryErrorResult, 200, result, std::nullopt, {});
            else if (hasCode && !isGoodStatus(result["code"].asInteger()))
                itemError = makeError(KLLibraryErrorHTTP, static_cast<int>(result["code"].asInteger()),
                                      result, std::nullopt, {});
            else if (isResultErrorDictionary(resultBody))
                itemError = makeError(KLLibraryErrorResult, 200, result, std::nullopt, {});
            else if (result.isDictionary())
                body = KLGraphObject::graphObjectWrappingObject(KLGraphItem(resultBody));
        }
        // A batch-wide error shows each handler its own request's part.
        std::optional<fnd::Error> unpacked = itemError;
        // Each request gets its own copy, so narrowing the parsed response to element i does not
        // affect the other handlers.
        if (unpacked) {
            const fnd::Value& parsed = unpacked->userInfo.get(KLErrorKey::parsedJSONResponse());
            if (parsed.isArray())
                unpacked->userInfo.set(KLErrorKey::parsedJSONResponse(), parsed[i]);
        }
        // For a connection-wide error, the index tells the classification which batch element to
        // read. Per-item errors already hold only their own result, so they use 0.
        const bool connectionWide = error.has_value();
        deliver(requests_[i], body, itemError, unpacked, connectionWide ? i : 0, connectionWide);
    }
}

void KLRequestConnection::deliver(const KLRequestMetadata& metadata, const KLGraphItem& result,
                                  const std::optional<fnd::Error>& itemError,
                                  const std::optional<fnd::Error>& unpackedError,
                                  std::size_t classificationIndex, bool connectionWide) {
    // The lambda holds the connection so asynchronous renew callbacks can still pass it to the
    // handler. On error, the handler receives an empty item.
    std::shared_ptr<KLRequestConnection> self = shared_from_this();
    std::shared_ptr<KLSession> session = metadata.request->session();
    auto callHandler = [self, metadata, result](const std::optional<fnd::Error>& error) {
        metadata.invokeCompletionHandler(*self, error ? KLGraphItem() : result, error);
    };
    int code = 0, subcode = 0;
    if (itemError)
        KLErrorUtility::klerrorGetCodeValueForError(*itemError, classificationIndex, &code, &subcode);
    const bool invalidSession =
        itemError && KLErrorUtility::klerrorCategoryFromError(*itemError, code, subcode, nullptr, nullptr) ==
                         KLErrorCategorySessionInvalid;
    const bool systemAccount = session && session->loginType() == KLTokenLoginTypeDeviceAccount;
    std::shared_ptr<KLSystemAccountStoreAdapter> adapter = KLSystemAccountStoreAdapter::sharedInstance();

    // For a system-account session with a connection-wide error and code 200, the system
    // authorization is renewed and the handler then runs, whatever the renewal outcome.
    if (systemAccount && connectionWide && code == 200) {
        adapter->renewSystemAuthorization(
            [callHandler, unpackedError](KLAccountCredentialRenewResult, std::optional<fnd::Error>) {
                callHandler(unpackedError);
            });
        return;
    }
    // Every invalid-session path closes or renews the session and calls the handler exactly once.
    // The path is chosen by the account type and the subcode: 463 with renewal possible without
    // UI, 460, another subcode, or an account that is not a system account.
    if (invalidSession && session) {
        if (systemAccount && subcode == 463 && adapter->canRequestAccessWithoutUI()) {
            adapter->renewSystemAuthorization(
                [callHandler, unpackedError, session, adapter](KLAccountCredentialRenewResult renewed,
                                                               std::optional<fnd::Error>) {
                    // If renewal fails, the session is closed. If it succeeds, a new token is
                    // requested; getting one refreshes the session with a far-future expiry and
                    // hands the handler the error marked for retry.
                    if (renewed != KLAccountCredentialRenewResultRenewed) {
                        session->closeAndClearTokenInformation(unpackedError);
                        callHandler(unpackedError);
                        return;
                    }
                    adapter->requestAccessToKinlinkAccountStore(
                        session, [callHandler, unpackedError, session](std::optional<std::string> token,
                                                                       std::optional<fnd::Error>) {
                            if (token) {
                                session->refreshAccessToken(*token, kKLDistantFuture);
                                callHandler(KLErrorUtility::klerrorForRetry(unpackedError));
                            } else {
                                session->closeAndClearTokenInformation(unpackedError);
                                callHandler(unpackedError);
                            }
                        });
                });
            return;
        }
        if (systemAccount && subcode == 460) {
            // Subcode 460 forces later renewals to block, then the session is closed at once.
            adapter->setForceBlockingRenew(true);
            session->closeAndClearTokenInformation(unpackedError);
            callHandler(unpackedError);
            return;
        }
        if (systemAccount) {
            adapter->renewSystemAuthorization([callHandler, unpackedError, session](
                                                  KLAccountCredentialRenewResult, std::optional<fnd::Error>) {
                session->closeAndClearTokenInformation(unpackedError);
                callHandler(unpackedError);
            });
            return;
        }
        session->closeAndClearTokenInformation(unpackedError);
        callHandler(unpackedError);
        return;
    }
    // A session that wants a longer token gets a separate connection. That connection keeps itself
    // alive while it runs, so dropping extension here is fine.
    if (session && session->shouldExtendAccessToken()) {
        auto extension = create();
        addRequestToExtendTokenForSession(session, *extension);
        extension->start();
    }
    callHandler(unpackedError);
}

void KLRequestConnection::completeDeprecatedRequest(const fnd::Array& results, const fnd::Data& data,
                                                    const std::optional<fnd::Error>& error) {
    // Only the first result's body is used; without one it is null. On success the delegate sees,
    // in order, the response (none when cached), the raw data, then the loaded object. The request
    // handlers are not called on this path.
    KLRequest& request = *deprecatedRequest_;
    std::shared_ptr<KLRequestDelegate> delegate = request.delegate();
    const fnd::Value value =
        !results.empty() && results[0].isDictionary() ? results[0]["body"] : fnd::Value();
    std::optional<fnd::Error> failure = error;
    if (!failure) {
        if (delegate && urlResponse_)
            delegate->requestDidReceiveResponse(request, *urlResponse_);
        if (delegate)
            delegate->requestDidLoadRawResponse(request, data);
        if (isResultErrorDictionary(value))
            failure = makeError(KLLibraryErrorResult, 200, value, std::nullopt, {});
    }
    if (!failure) {
        if (delegate)
            delegate->requestDidLoad(request, KLGraphObject::graphObjectWrappingObject(KLGraphItem(value)));
        request.setState(KLRequestStateComplete);
        return;
    }
    int code = 0, subcode = 0;
    KLErrorUtility::klerrorGetCodeValueForError(*failure, 0, &code, &subcode);
    // An invalid-session error marks the request's session as expired and closes the session,
    // without clearing its token.
    if (KLErrorUtility::klerrorCategoryFromError(*failure, code, subcode, nullptr, nullptr) ==
        KLErrorCategorySessionInvalid) {
        request.setSessionDidExpire(true);
        if (request.session())
            request.session()->close();
    }
    request.setError(failure);
    if (delegate)
        delegate->requestDidFailWithError(request, *failure);
    // The request is marked Complete on both the success and the failure path, after the delegate
    // has been told.
    request.setState(KLRequestStateComplete);
}

// ---------------------------------------------------------------- logging

void KLRequestConnection::logRequest(const net::URLRequest& request, const std::string& formLog,
                                     const std::string& attachmentLog, bool explicitRequest) {
    // An inactive logger writes nothing. The serial number ties this request to its response log.
    if (!logger_.isActive())
        return;
    logger_.appendString("Request <#" + std::to_string(logger_.loggerSerialNumber()) + ">:\n");
    logger_.appendKey("URL", request.url().absoluteString());
    logger_.appendKey("Method", request.httpMethod());
    logger_.appendKey("UserAgent", request.valueForHTTPHeaderField("User-Agent"));
    logger_.appendKey("MIME", request.valueForHTTPHeaderField("Content-Type"));
    if (!explicitRequest) {
        // The size is rounded down to kB, so 1500 bytes log as "1 kB" and 900 bytes as "0 kB".
        if (!request.httpBody().empty())
            logger_.appendKey("Body Size", std::to_string(request.httpBody().size() / 1024) + " kB");
        logger_.appendKey("Body (w/o attachments)", formLog);
        logger_.appendKey("Attachments", attachmentLog);
    }
    logger_.appendString("\n");
    logger_.emitToNSLog();
}

void KLRequestConnection::logResponse(const fnd::Array& results, std::size_t dataSize,
                                      const std::optional<fnd::Error>& error) {
    if (!logger_.isActive())
        return;
    const std::string serial = std::to_string(logger_.loggerSerialNumber());
    // An error logs only its description. Success logs the time since requestStartTime_, the size
    // in kB and all results.
    if (error) {
        logger_.appendString("Response <#" + serial + "> <Error>:\n" + error->localizedDescription() +
                             "\n\n");
    } else {
        logger_.appendString("Response <#" + serial + ">\nDuration: " +
                             std::to_string(KLUtility::currentTimeInMilliseconds() - requestStartTime_) +
                             " msec\nSize: " + std::to_string(dataSize / 1024) + " kB\nResponse Body:\n" +
                             fnd::Value(results).description() + "\n\n");
    }
    logger_.emitToNSLog();
}

// ---------------------------------------------------------------- starters

namespace {
// Each starter builds one request and returns the connection that the request starts.
std::shared_ptr<KLRequestConnection> startAlone(const std::shared_ptr<KLRequest>& request,
                                                KLRequestHandler handler) {
    return request->startWithCompletionHandler(std::move(handler));
}
} // namespace

std::shared_ptr<KLRequestConnection>
KLRequestConnection::startForMeWithCompletionHandler(KLRequestHandler handler) {
    return startAlone(KLRequest::requestForMe(), std::move(handler));
}

std::shared_ptr<KLRequestConnection>
KLRequestConnection::startForMyFriendsWithCompletionHandler(KLRequestHandler handler) {
    return startAlone(KLRequest::requestForMyFriends(), std::move(handler));
}

std::shared_ptr<KLRequestConnection> KLRequestConnection::startForUploadPhoto(gfx::ImagePtr photo,
                                                                              KLRequestHandler handler) {
    return startAlone(KLRequest::requestForUploadPhoto(std::move(photo)), std::move(handler));
}

std::shared_ptr<KLRequestConnection> KLRequestConnection::startForPostStatusUpdate(std::string message,
                                                                                   KLRequestHandler handler) {
    return startAlone(KLRequest::requestForPostStatusUpdate(std::move(message)), std::move(handler));
}

std::shared_ptr<KLRequestConnection>
KLRequestConnection::startForPostStatusUpdate(std::string message, const std::optional<KLGraphItem>& place,
                                              const std::vector<KLGraphItem>& tags,
                                              KLRequestHandler handler) {
    return startAlone(KLRequest::requestForPostStatusUpdate(std::move(message), place, tags),
                      std::move(handler));
}

std::shared_ptr<KLRequestConnection>
KLRequestConnection::startForPlacesSearchAtCoordinate(double latitude, double longitude, int radiusInMeters,
                                                      int resultsLimit, const std::string& searchText,
                                                      KLRequestHandler handler) {
    return startAlone(KLRequest::requestForPlacesSearchAtCoordinate(latitude, longitude, radiusInMeters,
                                                                    resultsLimit, searchText),
                      std::move(handler));
}

std::shared_ptr<KLRequestConnection> KLRequestConnection::startWithGraphPath(std::string graphPath,
                                                                             KLRequestHandler handler) {
    // Empty parameters and no HTTP method; KLRequest then chooses the method.
    return startWithGraphPath(std::move(graphPath), {}, std::nullopt, std::move(handler));
}

std::shared_ptr<KLRequestConnection> KLRequestConnection::startForPostWithGraphPath(
    std::string graphPath, std::shared_ptr<KLGraphObject> graphObject, KLRequestHandler handler) {
    return startAlone(KLRequest::requestForPostWithGraphPath(std::move(graphPath), std::move(graphObject)),
                      std::move(handler));
}

std::shared_ptr<KLRequestConnection>
KLRequestConnection::startWithGraphPath(std::string graphPath, KLRequestParameters parameters,
                                        std::optional<std::string> httpMethod, KLRequestHandler handler) {
    return startAlone(
        KLRequest::requestWithGraphPath(std::move(graphPath), std::move(parameters), std::move(httpMethod)),
        std::move(handler));
}

} // namespace kinlink
