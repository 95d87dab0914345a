/*
 * Builds and describes Graph and REST requests. Every creator goes through the parameterless
 * create(), which seeds the migration bundle. It then goes through the private create(), which
 * adds the session, the caller's parameters and the method. The public creators then set a path, a
 * REST method or a graph object. The factories take their session from openActiveSession.
 * requestForNextPage turns a page's next link back into a request, but only after checking it
 * against the configured Graph base URL. serializeURL and description render requests as text, and
 * startWithCompletionHandler hands a request to a fresh connection.
 */
#include "kinlink/src/KLRequest.h"

#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLError.h"
#include "kinlink/src/KLGraphObject.h"
#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLRequestConnection.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLSettings.h"
#include "kinlink/src/KLUtility.h"
#include "platform/net/URL.h"

#include <algorithm>
#include <cstdio>

namespace kinlink {

namespace {

// Formats a pointer with %p for description(); snprintf truncates to the 32-byte buffer rather
// than writing past it.
std::string addressText(const void* p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", p);
    return buffer;
}

// Every factory below takes its session from here, so a request made while no session is open
// carries whatever activeSessionIfOpen returns in that case.
std::shared_ptr<KLSession> openActiveSession() {
    return KLSession::activeSessionIfOpen();
}

} // namespace

// ---------------------------------------------------------------- parameters

KLRequestParameters::KLRequestParameters(std::initializer_list<std::pair<std::string, std::string>> strings) {
    // Goes through set(), so a key repeated in the list keeps its first position and its last
    // value: {{"a","1"},{"a","2"}} holds one entry, a=2.
    for (const auto& [key, value] : strings)
        set(key, value);
}

// A linear search keeps insertion order: replacing a value leaves the key where it was, so
// create() can seed migration_bundle first and a caller can still override it in place.
void KLRequestParameters::set(std::string key, KLRequestParameterValue value) {
    for (Entry& entry : entries_)
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    entries_.emplace_back(std::move(key), std::move(value));
}

// Erases every entry with the key; because set() never stores a key twice, this removes at most
// one, and an absent key changes nothing.
void KLRequestParameters::remove(std::string_view key) {
    std::erase_if(entries_, [&](const Entry& entry) { return entry.first == key; });
}

// The pointer points into the entry vector, so it stays valid only until the parameters next
// change, since a set() that appends may move the entries.
const KLRequestParameterValue* KLRequestParameters::find(std::string_view key) const {
    for (const Entry& entry : entries_)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

// Returns a copy, so the text outlives later changes to the parameters.
std::optional<std::string> KLRequestParameters::string(std::string_view key) const {
    const KLRequestParameterValue* value = find(key);
    if (!value || !std::holds_alternative<std::string>(*value))
        return std::nullopt;
    return std::get<std::string>(*value);
}

// ---------------------------------------------------------------- creation

std::shared_ptr<KLRequest> KLRequest::create() {
    // make_shared is what lets startWithCompletionHandler call shared_from_this later; the bundle
    // is set before anything else, so it is always the first entry.
    auto request = std::make_shared<KLRequest>();
    request->parameters_.set("migration_bundle", std::string(kMigrationBundle));
    return request;
}

std::shared_ptr<KLRequest> KLRequest::create(std::shared_ptr<KLSession> session, std::string graphPath,
                                             KLRequestParameters parameters,
                                             std::optional<std::string> httpMethod) {
    // The private create() handles session, parameters and method, and only the path is added
    // here; restMethod_ stays unset.
    std::shared_ptr<KLRequest> request =
        create(std::move(session), std::move(parameters), std::move(httpMethod));
    request->graphPath_ = std::move(graphPath);
    return request;
}

std::shared_ptr<KLRequest> KLRequest::createForPost(std::shared_ptr<KLSession> session, std::string graphPath,
                                                    std::shared_ptr<KLGraphObject> graphObject) {
    // setGraphObject forces the method to POST, whatever the default GET from create() was.
    std::shared_ptr<KLRequest> request = create(std::move(session), std::move(graphPath));
    request->setGraphObject(std::move(graphObject));
    return request;
}

std::shared_ptr<KLRequest> KLRequest::createRest(std::shared_ptr<KLSession> session, std::string restMethod,
                                                 KLRequestParameters parameters,
                                                 std::optional<std::string> httpMethod) {
    std::shared_ptr<KLRequest> request =
        create(std::move(session), std::move(parameters), std::move(httpMethod));
    request->restMethod_ = std::move(restMethod);
    return request;
}

std::shared_ptr<KLRequest> KLRequest::create(std::shared_ptr<KLSession> session,
                                             KLRequestParameters parameters,
                                             std::optional<std::string> httpMethod) {
    std::shared_ptr<KLRequest> request = create();
    request->session_ = std::move(session);
    // Each caller pair is layered over the seeded bundle through set(); a caller's own
    // migration_bundle replaces the value but keeps the first position.
    for (auto& [key, value] : parameters)
        request->parameters_.set(key, value);
    // Without a method, the request keeps its member default of GET.
    if (httpMethod)
        request->httpMethod_ = std::move(*httpMethod);
    return request;
}

void KLRequest::setGraphObject(std::shared_ptr<KLGraphObject> object) {
    graphObject_ = std::move(object);
    httpMethod_ = "POST";
}

void KLRequest::setState(LegacyRequestState state) {
    state_ = state;
    if (stateObserver_) {
        // The observer is copied first so that it may call setStateObserver while running, even to
        // clear itself, without destroying the function object that is executing.
        StateObserver observer = stateObserver_;
        observer(*this);
    }
}

// ---------------------------------------------------------------- factories

std::shared_ptr<KLRequest> KLRequest::requestForMe() {
    return create(openActiveSession(), "me");
}

std::shared_ptr<KLRequest> KLRequest::requestForMyFriends() {
    return create(openActiveSession(), "me/friends", {{"fields", "id,name,username,first_name,last_name"}});
}

std::shared_ptr<KLRequest> KLRequest::requestForUploadPhoto(gfx::ImagePtr photo) {
    KLRequestParameters parameters;
    // An image value makes this a file part, which serializeURL skips and only a POST body
    // carries, hence the explicit POST.
    parameters.set("picture", std::move(photo));
    return create(openActiveSession(), "me/photos", std::move(parameters), "POST");
}

std::shared_ptr<KLRequest> KLRequest::requestForGraphPath(std::string graphPath) {
    return create(openActiveSession(), std::move(graphPath));
}

std::shared_ptr<KLRequest>
KLRequest::requestForPostWithGraphPath(std::string graphPath, std::shared_ptr<KLGraphObject> graphObject) {
    return createForPost(openActiveSession(), std::move(graphPath), std::move(graphObject));
}

std::shared_ptr<KLRequest> KLRequest::requestForPostStatusUpdate(std::string message) {
    return requestForPostStatusUpdate(std::move(message), std::nullopt, {});
}

std::shared_ptr<KLRequest> KLRequest::requestForPostStatusUpdate(std::string message,
                                                                 const std::optional<KLGraphItem>& place,
                                                                 const std::vector<KLGraphItem>& tags) {
    KLRequestParameters parameters{{"message", std::move(message)}};
    // An absent place adds no key at all rather than an empty one.
    if (place)
        parameters.set("place", KLUtility::stringKLIDFromObject(*place));
    std::string tagText;
    // Joins the tag ids with commas and no leading comma: ids 1 and 2 give "1,2", and no tags give
    // empty text, so no tags key is sent.
    for (std::size_t i = 0; i < tags.size(); ++i)
        tagText += (i ? "," : "") + KLUtility::stringKLIDFromObject(tags[i]);
    if (!tagText.empty())
        parameters.set("tags", std::move(tagText));
    return create(openActiveSession(), "me/feed", std::move(parameters), "POST");
}

std::shared_ptr<KLRequest> KLRequest::requestWithGraphPath(std::string graphPath,
                                                           KLRequestParameters parameters,
                                                           std::optional<std::string> httpMethod) {
    return create(openActiveSession(), std::move(graphPath), std::move(parameters), std::move(httpMethod));
}

std::shared_ptr<KLRequest> KLRequest::requestForPlacesSearchAtCoordinate(double latitude, double longitude,
                                                                         int radiusInMeters, int resultsLimit,
                                                                         const std::string& searchText) {
    char center[96];
    // %lf prints six decimals, so 51.5 and -0.1 become "51.500000,-0.100000".
    std::snprintf(center, sizeof center, "%lf,%lf", latitude, longitude);
    KLRequestParameters parameters{{"type", "place"},
                                   {"limit", std::to_string(resultsLimit)},
                                   {"center", center},
                                   {"distance", std::to_string(radiusInMeters)}};
    // Empty search text sends no q parameter.
    if (!searchText.empty())
        parameters.set("q", searchText);
    return create(openActiveSession(), "search", std::move(parameters));
}

fnd::Error KLPagingLimits::listTooLongError() {
    return fnd::Error(klErrorDomain(), KLLibraryErrorListTooLong);
}

std::shared_ptr<KLRequest> KLRequest::requestForNextPage(std::string_view nextLink,
                                                         std::shared_ptr<KLSession> session) {
    // Both URLs are parsed so that components are compared, not string prefixes; if either fails
    // to parse, the link is refused.
    std::optional<net::URL> link = net::URL::parse(nextLink);
    std::optional<net::URL> base = net::URL::parse(KLConfiguration::current()->graphBaseURL);
    // Scheme, host and port must all equal the base's, and a link carrying user info or a fragment
    // is refused outright, with a single developer log entry.
    if (!link || !base || link->scheme() != base->scheme() || link->host() != base->host() ||
        link->effectivePort() != base->effectivePort() || !link->userInfo().empty() || link->hasFragment()) {
        KLLogger::singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors,
                                     "KLRequest: a next link that leaves the Graph service is not followed");
        return nullptr;
    }
    // The base path is made to end in '/': a base path of "" or "/" gives prefix "/", and link
    // path "/me/friends" yields graph path "me/friends". The required slash also keeps "/v2x/me"
    // from passing a base of "/v2". A path equal to the prefix alone names nothing and is refused.
    std::string prefix = base->path();
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    const std::string& path = link->path();
    if (!path.starts_with(prefix) || path.size() == prefix.size()) {
        KLLogger::singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors,
                                     "KLRequest: a next link that leaves the Graph service is not followed");
        return nullptr;
    }
    KLRequestParameters parameters;
    // Query pairs become string parameters in query order, and a migration_bundle in the link
    // replaces the seeded one. access_token is skipped, so a token carried in the link never
    // becomes a parameter.
    for (const auto& [key, value] : KLUtility::dictionaryByParsingURLQueryPart(link->query()))
        if (key != "access_token")
            parameters.set(key, value.asString());
    return create(std::move(session), path.substr(prefix.size()), std::move(parameters));
}

// ---------------------------------------------------------------- the rest

std::string KLRequest::serializeURL(std::string_view baseURL, const KLRequestParameters& parameters,
                                    std::string_view httpMethod) {
    std::string url(baseURL);
    // The '?' or '&' is chosen by whether the base already holds a query, before any parameter is
    // seen; if every parameter is a file, the URL ends with that separator.
    url += baseURL.find('?') != std::string_view::npos ? '&' : '?';
    bool first = true;
    for (const auto& [key, value] : parameters) {
        // Files never go into a URL; with GET the file has no other place to go, hence the log
        // entry.
        if (isAttachment(value)) {
            if (httpMethod == "GET")
                KLLogger::singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors,
                                             "can not use GET to upload a file");
            continue;
        }
        if (!first)
            url += '&';
        first = false;
        url += key;
        url += '=';
        // std::get cannot throw here because files were skipped above; only values are
        // URL-encoded, and keys are appended as they are.
        url += KLUtility::stringByURLEncodingString(std::get<std::string>(value));
    }
    return url;
}

std::shared_ptr<KLRequestConnection> KLRequest::startWithCompletionHandler(KLRequestHandler handler) {
    // shared_from_this needs this request to be owned by a shared_ptr, which every create()
    // guarantees.
    auto connection = KLRequestConnection::create();
    connection->addRequest(shared_from_this(), std::move(handler));
    connection->start();
    return connection;
}

std::string KLRequest::description() const {
    // Addresses identify the request and session objects rather than their contents; a null
    // session prints as the %p text of a null pointer.
    std::string text = "<KLRequest: " + addressText(this) + ", session: " + addressText(session_.get());
    if (graphPath_)
        text += ", graphPath: " + *graphPath_;
    if (graphObject_) {
        text += ", graphObject: " + fnd::Value(graphObject_->jsonObject()).description();
        // The id is appended after the JSON only when the object's id value is not null.
        KLGraphItem id = graphObject_->objectForKey("id");
        if (!id.value().isNull())
            text += " (id=" + id.value().description() + ")";
    }
    if (restMethod_)
        text += ", restMethod: " + *restMethod_;
    text += ", HTTPMethod: " + httpMethod_ + ", parameters: {";
    bool first = true;
    for (const auto& [key, value] : parameters_) {
        text += first ? "" : ", ";
        first = false;
        text += key + " = ";
        // File values print as placeholders, so image and byte contents never enter the text.
        if (const std::string* s = std::get_if<std::string>(&value))
            text += *s;
        else if (std::holds_alternative<gfx::ImagePtr>(value))
            text += "<image>";
        else
            text += "<data>";
    }
    return text + "}>";
}

} // namespace kinlink
