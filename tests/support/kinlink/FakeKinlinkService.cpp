/*
 * Fakes the kinlink HTTPS service: an HttpTestServer with a self-signed certificate hands requests
 * to receive, which routes by host and path to the graph, batch, token-extension, login and dialog
 * handlers or to the picture answers. Tests fill an in-memory model of users, tokens, grants,
 * friends, places, pictures and faults through setters guarded by mutex_, and read back what
 * requests did: graph calls, batch count, activity uploads and deleted test users. configureClient
 * points the kinlink client at the server and trusts its certificate; restoreClient undoes that.
 * Each handler builds an Answer, which receive turns into a text reply or a redirect carrying any
 * delay.
 */
#include "tests/support/kinlink/FakeKinlinkService.h"

#include "kinlink/src/JSON/KLJSON.h"
#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/Image.h"
#include "platform/net/NetworkSettings.h"
#include "platform/net/URL.h"
#include "tests/support/kinlink/MultipartForm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace testsupport {

namespace {

// A value the codec cannot write becomes the text "null" instead of failing the request.
std::string jsonText(const fnd::Value& value) {
    kinlink::KLJSON json;
    fnd::Result<std::string> text = json.stringWithFragment(value);
    return text ? *text : std::string("null");
}

// Every parsed value is flattened to its string form, so later lookups compare plain text.
std::map<std::string, std::string> queryOf(std::string_view query) {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : kinlink::KLUtility::dictionaryByParsingURLQueryPart(query))
        out[key] = value.asString();
    return out;
}

// Only a header of the form "Bearer <token>" with a non-empty token yields a value; "Bearer "
// alone (seven characters) and any other scheme give no token.
std::optional<std::string> bearerToken(const HttpRequestRecord& request) {
    const std::string header = request.header("Authorization");
    if (!header.starts_with("Bearer ") || header.size() == 7)
        return std::nullopt;
    return header.substr(7);
}

// Anything that is neither http nor https counts as custom, including an empty string.
bool isCustomScheme(std::string_view url) {
    return !url.starts_with("http://") && !url.starts_with("https://");
}

} // namespace

// The certificate names kCdnHost, so clients that resolve that host to this server accept its TLS
// handshake once trustService has installed the certificate file.
FakeKinlinkService::FakeKinlinkService(const std::filesystem::path& folder) {
    TlsIdentity identity = TlsIdentity::selfSigned(folder, {kCdnHost});
    certificateFile_ = identity.certificateFile;
    server_ = std::make_unique<HttpTestServer>(identity);
    // The fallback captures this, which is why the destructor stops the server first.
    server_->setFallback([this](const HttpRequestRecord& request) { return receive(request); });
}

// Stopping here, before the members are destroyed, keeps the server thread from calling receive on
// a half-destroyed object.
FakeKinlinkService::~FakeKinlinkService() {
    server_->stop();
}

// The client's base address is the server's root, and the CDN host is listed as a content-delivery
// domain so the client fetches picture redirects from it.
void FakeKinlinkService::configureClient() {
    kinlink::KLConfiguration configuration = kinlink::KLConfiguration::underAddress(url(""));
    configuration.contentDeliveryDomains = {kCdnHost};
    kinlink::KLConfiguration::set(configuration);
    trustService();
}

void FakeKinlinkService::trustService() {
    net::setCertificateAuthorityFile(certificateFile_);
    net::setResolveOverrides({std::string(kCdnHost) + ":" + std::to_string(server_->port()) + ":127.0.0.1"});
}

// Resets the client configuration and clears both network settings that configureClient and
// trustService installed.
void FakeKinlinkService::restoreClient() {
    kinlink::KLConfiguration::set(kinlink::KLConfiguration());
    net::setCertificateAuthorityFile({});
    net::setResolveOverrides({});
}

std::string FakeKinlinkService::url(std::string_view pathAndQuery) const {
    return server_->url(pathAndQuery);
}

std::string FakeKinlinkService::graphBaseURL() const {
    return url("/graph");
}

std::string FakeKinlinkService::cdnURL(std::string_view name) const {
    return "https://" + std::string(kCdnHost) + ":" + std::to_string(server_->port()) + "/cdn/" +
           std::string(name);
}

// ---------------------------------------------------------------- the model

void FakeKinlinkService::addUser(const std::string& id, const std::string& name) {
    std::lock_guard lock(mutex_);
    users_[id] = name;
}

// The caller must hold mutex_; the serial makes every token distinct even when one user gets
// several.
std::string FakeKinlinkService::newTokenLocked(const std::string& userID) {
    // Long and random-looking, as real tokens are; never a guessable value.
    const int serial = nextToken_++;
    // For serial 3 and user "u" the token is "KLT3x" followed by the first 24 hex digits of the
    // SHA-256 of "u3".
    std::string token = "KLT" + std::to_string(serial) + "x" +
                        kinlink::KLUtility::sha256Hex(userID + std::to_string(serial)).substr(0, 24);
    tokens_[token] = userID;
    return token;
}

std::string FakeKinlinkService::issueToken(const std::string& userID) {
    std::lock_guard lock(mutex_);
    return newTokenLocked(userID);
}

// Expiry only marks the token; it stays mapped to its user, so userOfToken still answers while
// graph and extendToken refuse it.
void FakeKinlinkService::expireToken(const std::string& token) {
    std::lock_guard lock(mutex_);
    expiredTokens_.insert(token);
}

// Expired tokens are still found here.
std::optional<std::string> FakeKinlinkService::userOfToken(const std::string& token) const {
    std::lock_guard lock(mutex_);
    auto it = tokens_.find(token);
    return it == tokens_.end() ? std::nullopt : std::optional(it->second);
}

void FakeKinlinkService::grant(const std::string& userID, const std::vector<std::string>& permissions) {
    std::lock_guard lock(mutex_);
    // Grants accumulate: repeated calls add to the set and never remove a permission.
    grants_[userID].insert(permissions.begin(), permissions.end());
}

std::set<std::string> FakeKinlinkService::grants(const std::string& userID) const {
    std::lock_guard lock(mutex_);
    auto it = grants_.find(userID);
    return it == grants_.end() ? std::set<std::string>{} : it->second;
}

void FakeKinlinkService::setFriends(const std::string& userID, fnd::Array friends) {
    std::lock_guard lock(mutex_);
    friends_[userID] = std::move(friends);
}

// A size of 0 becomes 1, so page() always makes progress.
void FakeKinlinkService::setPageSize(std::size_t size) {
    std::lock_guard lock(mutex_);
    pageSize_ = std::max<std::size_t>(1, size);
}

void FakeKinlinkService::setBrowserUser(std::optional<std::string> userID) {
    std::lock_guard lock(mutex_);
    browserUser_ = std::move(userID);
}

void FakeKinlinkService::setLoginError(std::optional<std::pair<std::string, std::string>> error) {
    std::lock_guard lock(mutex_);
    loginError_ = std::move(error);
}

void FakeKinlinkService::setFeedDialogEnd(std::optional<std::string> target) {
    std::lock_guard lock(mutex_);
    feedDialogEnd_ = std::move(target);
}

void FakeKinlinkService::setPicture(const std::string& userID, std::string bytes) {
    std::lock_guard lock(mutex_);
    pictures_[userID] = std::move(bytes);
}

std::map<std::string, std::string> FakeKinlinkService::testUsers() const {
    std::lock_guard lock(mutex_);
    return testUsers_;
}

std::vector<std::string> FakeKinlinkService::deletedTestUsers() const {
    std::lock_guard lock(mutex_);
    return deletedTestUsers_;
}

// A picture set with setPicture is returned as is, whatever the size; otherwise a square PNG of
// size by size pixels is drawn, which needs a positive size (callers here clamp it to 8..200).
std::string FakeKinlinkService::pictureBytes(const std::string& userID, int size) const {
    std::lock_guard lock(mutex_);
    if (auto it = pictures_.find(userID); it != pictures_.end())
        return it->second;
    // A head and shoulders on a muted colour of the user's own.
    static constexpr std::uint32_t kBackgrounds[] = {0xFF8FA3C8u, 0xFFB59A86u, 0xFF8DB39Bu, 0xFFA892B8u};
    // A string hash (h * 31 + byte) picks one of four backgrounds, so one user always gets the
    // same colour: for "a" the hash is 97 and 97 % 4 selects the second entry.
    std::uint32_t hash = 0;
    for (char c : userID)
        hash = hash * 31u + static_cast<unsigned char>(c);
    const std::uint32_t background = kBackgrounds[hash % 4];
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size, background);
    const double s = size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Coordinates are measured from each pixel's centre (+0.5): the head is centred at
            // half the width and 0.38 of the height, the body at half the width and 1.05 of the
            // height, so only its top shows.
            const double dx = x + 0.5 - s / 2, headY = y + 0.5 - s * 0.38, bodyY = y + 0.5 - s * 1.05;
            // The head is a circle of radius 0.2 times the size.
            const bool head = dx * dx + headY * headY < (s * 0.2) * (s * 0.2);
            // The body is an ellipse with semi-axes 0.4 times the size across and about 0.447
            // times the size down, the square roots of 0.16 and 0.2.
            const bool body = dx * dx / (s * s * 0.16) + bodyY * bodyY / (s * s * 0.2) < 1;
            if (head || body)
                pixels[static_cast<std::size_t>(y) * size + x] = 0xFFF2F2F2u;
        }
    gfx::ImagePtr image =
        gfx::Image::create(size, size, std::move(pixels), 1, gfx::Image::Orientation::Up, false);
    // The whole drawing and encoding run under mutex_, so other requests wait for it.
    const std::vector<std::uint8_t> png = image->pngData();
    return std::string(png.begin(), png.end());
}

void FakeKinlinkService::setFrictionlessRecipients(std::vector<std::string> ids) {
    std::lock_guard lock(mutex_);
    frictionlessRecipients_ = std::move(ids);
}

// Ready-made faults for setFault; each sets only the fields it needs and leaves the rest at the
// Fault defaults.
FakeKinlinkService::Fault FakeKinlinkService::serverError() {
    Fault fault;
    fault.status = 500;
    fault.body = R"({"error":{"code":1,"message":"An unknown error occurred"}})";
    return fault;
}

// A 200 status with a body cut off mid-object, for testing how the client handles unparseable
// JSON.
FakeKinlinkService::Fault FakeKinlinkService::malformedJSON() {
    Fault fault;
    fault.status = 200;
    fault.body = R"({"data":[{"id":"1","name":)";
    return fault;
}

// Only a delay is set and the status stays 0, so graph does not replace the answer and just holds
// back the normal one.
FakeKinlinkService::Fault FakeKinlinkService::slow(double seconds) {
    Fault fault;
    fault.delay = seconds;
    return fault;
}

// Makes page() write its next link on another host instead of this server.
FakeKinlinkService::Fault FakeKinlinkService::foreignNextLink() {
    Fault fault;
    fault.foreignNextLink = true;
    return fault;
}

// Makes page() wrap around the list and always give a next link.
FakeKinlinkService::Fault FakeKinlinkService::endless() {
    Fault fault;
    fault.endless = true;
    return fault;
}

// Keyed by the graph path without its query, e.g. "me/friends"; a new fault for the same path
// replaces the old one.
void FakeKinlinkService::setFault(const std::string& graphPath, Fault fault) {
    std::lock_guard lock(mutex_);
    faults_[graphPath] = std::move(fault);
}

void FakeKinlinkService::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void FakeKinlinkService::setActivitiesStatus(int status) {
    std::lock_guard lock(mutex_);
    activitiesStatus_ = status;
}

std::vector<fnd::Array> FakeKinlinkService::activityUploads() const {
    std::lock_guard lock(mutex_);
    return activityUploads_;
}

namespace {
// The picture the service gives a user's friend: a small blue square.
const std::string kFriendPicture("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00"
            "\x00\x08\x08\x02\x00\x00\x00\x4b\x6d\x29\xdc\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63"
            "\xb0\x8d\x5a\x81\x15\x31\x0c\x2d\x09\x00\x0e\xd9\x4f\xc1\xcd\x69\x9c\x8d\x00\x00\x00\x00"
            "\x49\x45\x4e\x44\xae\x42\x60\x82",
            74);
} // namespace

// Searches the friend lists of every user; it reads friends_ without locking, and graph calls it
// while already holding mutex_.
bool FakeKinlinkService::isFriend(const std::string& id) const {
    for (const auto& [user, friends] : friends_)
        for (const fnd::Value& entry : friends)
            if (entry["id"].isString() && entry["id"].asString() == id)
                return true;
    return false;
}

fnd::Array FakeKinlinkService::friendsOf(const std::string& userID) const {
    std::lock_guard lock(mutex_);
    auto found = friends_.find(userID);
    return found == friends_.end() ? fnd::Array{} : found->second;
}

std::vector<std::string> FakeKinlinkService::graphCalls() const {
    std::lock_guard lock(mutex_);
    return graphCalls_;
}

std::size_t FakeKinlinkService::batchCount() const {
    std::lock_guard lock(mutex_);
    return batches_;
}

// ---------------------------------------------------------------- answering

FakeKinlinkService::Answer FakeKinlinkService::json(const fnd::Value& value, int status) {
    return Answer{status, "application/json", jsonText(value), 0, {}};
}

// Builds {"error":{"message":…,"type":"OAuthException","code":…}}, adding "error_subcode" only
// when one is given.
FakeKinlinkService::Answer FakeKinlinkService::graphError(int status, int code, std::optional<int> subcode,
                                                          const std::string& message) {
    fnd::Dictionary error{{"message", message}, {"type", "OAuthException"}, {"code", code}};
    if (subcode)
        error.set("error_subcode", *subcode);
    return json(fnd::Dictionary{{"error", error}}, status);
}

// Routes on the Host header and path; CDN paths are matched first so they never fall into the
// graph routes, and anything unmatched gets a plain 404.
HttpReply FakeKinlinkService::receive(const HttpRequestRecord& request) {
    Answer answer;
    if (request.header("Host").starts_with(kCdnHost) && request.path.starts_with("/cdn/picture/")) {
        // A user's picture: "<id>-<size>.png".
        std::string name = request.path.substr(13);
        name = name.substr(0, name.find('.'));
        const std::size_t dash = name.rfind('-');
        // The size follows the last dash, so "42-100" gives user "42" and size 100; with no dash
        // the whole name is the user and the size is 50, and atoi of a non-number gives 0, which
        // the clamp raises to 8.
        const int size = dash == std::string::npos ? 50 : std::atoi(name.c_str() + dash + 1);
        answer =
            Answer{200, "image/png", pictureBytes(name.substr(0, dash), std::clamp(size, 8, 200)), 0, {}};
    } else if (request.header("Host").starts_with(kCdnHost) && request.path.starts_with("/cdn/")) {
        // A picture of a content-delivery host: a few PNG-looking bytes.
        answer = Answer{200, "image/png", "\x89PNG\r\n\x1a\n" + request.path, 0, {}};
    } else if (request.path == "/graph" && request.method == "POST") {
        answer = batch(request);
    } else if (request.path.starts_with("/graph/")) {
        // Parts with a file name go to files, the rest to form; a body that is not multipart or
        // does not parse leaves both maps empty.
        std::map<std::string, std::string> form, files;
        if (std::optional<std::string> boundary = multipartBoundary(request.header("Content-Type")))
            if (auto parts = parseMultipartForm(request.body, *boundary))
                for (const FormPart& part : *parts)
                    (part.filename ? files : form)[part.name] = part.data;
        // The target minus its "/graph/" prefix keeps the query, which graph splits off itself.
        answer = graph(request.method, request.target.substr(7), bearerToken(request), form, files);
    } else if (request.path == "/rest/method/auth.extendSSOAccessToken") {
        answer = extendToken(bearerToken(request));
    } else if (request.path == "/dialog/oauth") {
        answer = loginPage(request);
    } else if (request.path == "/dialog/feed" || request.path == "/dialog/apprequests") {
        // Both dialogs take mutex_ because they advance nextPost_ and read the recipients and the
        // feed-dialog override.
        std::lock_guard lock(mutex_);
        // The post number is taken and advanced even when a later branch replaces the target.
        std::string target = "klconnect://success?post_id=" + std::to_string(nextPost_++);
        if (request.path == "/dialog/apprequests") {
            fnd::Array recipients(frictionlessRecipients_.begin(), frictionlessRecipients_.end());
            // The request number is nextPost_ after the increment above, one more than the
            // discarded post number, and the recipients go as a URL-encoded JSON array of ids.
            target = "klconnect://success?request=" + std::to_string(nextPost_) +
                     "&frictionless_recipients=" +
                     kinlink::KLUtility::stringByURLEncodingString(jsonText(fnd::Value(recipients)));
        } else if (feedDialogEnd_) {
            // The override set with setFeedDialogEnd applies only to the feed dialog.
            target = *feedDialogEnd_;
        }
        answer = Answer{302, "text/html", {}, 0, target};
    } else {
        answer = Answer{404, "text/plain", "not found", 0, {}};
    }
    // An Answer with a location becomes a redirect with that status, and one without becomes a
    // text reply; the delay is copied in either case.
    HttpReply reply = answer.location.empty()
                          ? HttpReply::text(answer.body, answer.status, answer.contentType)
                          : HttpReply::redirect(answer.location, answer.status);
    reply.delay = answer.delay;
    return reply;
}

// Handles one graph request, from a plain request or a batch entry: records it, applies any fault,
// serves routes that need no token, checks the token and then answers the user's own paths.
FakeKinlinkService::Answer FakeKinlinkService::graph(const std::string& method,
                                                     const std::string& relativeURL,
                                                     const std::optional<std::string>& token,
                                                     const std::map<std::string, std::string>& form,
                                                     const std::map<std::string, std::string>& files) {
    // Without a '?' the path is the whole string and the query is empty.
    const std::size_t q = relativeURL.find('?');
    const std::string path = relativeURL.substr(0, q);
    const std::map<std::string, std::string> query =
        q == std::string::npos ? std::map<std::string, std::string>{} : queryOf(relativeURL.substr(q + 1));
    // The lock is held for the rest of the call, so the helpers called below (newTokenLocked,
    // isFriend, page, placesAround, appTokenRoute) must not take mutex_ again.
    std::lock_guard lock(mutex_);
    graphCalls_.push_back(method + " " + path);

    Fault fault;
    if (auto it = faults_.find(path); it != faults_.end())
        fault = it->second;
    // A fault with a status replaces the answer, for every request or, with laterPagesOnly, only
    // for requests carrying an "after" cursor, i.e. pages after the first; a fault without a
    // status falls through and contributes only its delay, pagination flags and next-link host.
    if (fault.status != 0 && (!fault.laterPagesOnly || query.count("after")))
        return Answer{fault.status, fault.contentType, fault.body, fault.delay, {}};

    // The application's own requests need no user.
    if (path == kAppID && method == "GET")
        return json(
            fnd::Dictionary{{"supports_attribution", false}, {"supports_implicit_sdk_logging", true}});
    // Every uploaded events file is kept, even when the configured status then fails the request;
    // a file that is not JSON is kept as an empty array.
    if (path == std::string(kAppID) + "/activities" && method == "POST") {
        if (auto file = files.find("custom_events_file"); file != files.end()) {
            kinlink::KLJSON json;
            fnd::Result<fnd::Value> events = json.objectWithString(file->second);
            activityUploads_.push_back(events ? events->asArray() : fnd::Array{});
        }
        if (activitiesStatus_ != 200)
            return graphError(activitiesStatus_, 100, std::nullopt, "Invalid parameter");
        return json(fnd::Dictionary{{"success", true}});
    }

    // A picture needs no token: a redirect to the content-delivery host.
    if (method == "GET" && path.ends_with("/picture") && path.find('/') == path.size() - 8) {
        const std::string id = path.substr(0, path.size() - 8);
        // Unknown ids that appear in some user's friend list get a fixed PNG instead of an error.
        if (!users_.count(id) && !testUsers_.count(id)) {
            // A friend of a user (no user of the service here): a small blue square.
            if (isFriend(id))
                return Answer{200, "image/png", kFriendPicture, 0, {}};
            return graphError(404, 803, std::nullopt,
                              "Some of the aliases you requested do not exist: " + id);
        }
        // The size asked for ("width"), else a small one.
        const int size = query.count("width") ? std::clamp(std::atoi(query.at("width").c_str()), 8, 200) : 50;
        // Answered with a redirect to the CDN picture, e.g. width 500 is clamped to 200 and gives
        // "picture/42-200.png".
        return Answer{
            302, "text/html", {}, fault.delay, cdnURL("picture/" + id + "-" + std::to_string(size) + ".png")};
    }
    // The application token "<app id>|<secret>" first gets the application-only routes; anything
    // those do not handle falls through to the user-token checks below.
    if (token && *token == std::string(kAppID) + "|" + kAppSecret)
        if (std::optional<Answer> answer = appTokenRoute(method, path, query, form))
            return *answer;

    // The checks run in order: no token, then an expired one, then an unknown one, so an expired
    // token gets the expiry error with subcode 463.
    if (!token)
        return graphError(400, 2500, std::nullopt, "An active access token must be used");
    if (expiredTokens_.count(*token))
        return graphError(401, 190, 463, "Error validating access token: Session has expired");
    auto owner = tokens_.find(*token);
    if (owner == tokens_.end())
        return graphError(400, 190, std::nullopt, "Invalid OAuth access token.");
    const std::string& user = owner->second;

    Answer answer;
    if (path == "me") {
        // users_[user] yields an empty name for a token whose user was never added.
        answer = json(fnd::Dictionary{{"id", user}, {"name", users_[user]}});
    } else if (path == "me/permissions") {
        fnd::Dictionary granted;
        // Each granted permission becomes a key with value 1 inside a single dictionary in "data".
        for (const std::string& p : grants_[user])
            granted.set(p, 1);
        answer = json(fnd::Dictionary{{"data", fnd::Array{granted}}});
    } else if (path == "me/friends") {
        // Friends come back paginated, honouring any fault's endless and foreign-link flags.
        answer = page(friends_[user], path, query, fault);
    } else if (path == "search" && method == "GET" && query.count("type") && query.at("type") == "place") {
        answer = page(placesAround(query), path, query, fault);
    } else if (path == "me/apprequestformerrecipients") {
        fnd::Array data;
        for (const std::string& id : frictionlessRecipients_)
            data.push_back(fnd::Dictionary{{"recipient_id", id}});
        answer = json(fnd::Dictionary{{"data", data}});
    } else if (path == "me/feed" && method == "POST") {
        // The post id is "<user>_<n>" from the same counter the dialogs use, and the message
        // defaults to empty.
        answer = json(fnd::Dictionary{{"id", user + "_" + std::to_string(nextPost_++)},
                                      {"message", form.count("message") ? form.at("message") : ""}});
    } else {
        answer = graphError(404, 803, std::nullopt, "Unknown path components: /" + path);
    }
    // Only answers reaching the end of graph carry the fault's delay; the early returns for the
    // application's own paths carry none.
    answer.delay = fault.delay;
    return answer;
}

// Serves one page of all, starting at index "after", and adds a next link while more items remain.
FakeKinlinkService::Answer FakeKinlinkService::page(const fnd::Array& all, const std::string& path,
                                                    std::map<std::string, std::string> query,
                                                    const Fault& fault) const {
    // A "limit" below 1 becomes 1 and the page is never larger than pageSize_; a non-numeric limit
    // or after makes stol throw.
    const std::size_t limit = query.count("limit")
                                  ? static_cast<std::size_t>(std::max(1L, std::stol(query.at("limit"))))
                                  : pageSize_;
    const std::size_t pageLimit = std::min(limit, pageSize_);
    // With page size 2 and five items: no cursor gives items 0 and 1, then after=2 gives 2 and 3,
    // then after=4 gives item 4 and no next link, since 4 + 1 is not less than 5.
    const std::size_t after =
        query.count("after") ? static_cast<std::size_t>(std::stol(query.at("after"))) : 0;
    fnd::Array items;
    // An endless list wraps with i % size, so every page is full; an empty list gives an empty
    // page even when endless.
    if (fault.endless)
        for (std::size_t i = after; !all.empty() && items.size() < pageLimit; ++i)
            items.push_back(all[i % all.size()]);
    else
        for (std::size_t i = after; i < all.size() && items.size() < pageLimit; ++i)
            items.push_back(all[i]);
    fnd::Dictionary answerBody{{"data", items}};
    // A cursor at or past the end gives an empty page with no paging; an endless list always gets
    // a next link.
    if (fault.endless || after + items.size() < all.size()) {
        query["limit"] = std::to_string(pageLimit);
        query["after"] = std::to_string(after + items.size());
        // The next link repeats the query with limit and after replaced, e.g.
        // ".../graph/me/friends?after=2&limit=2"; keys come out in sorted order.
        std::string next =
            (fault.foreignNextLink ? std::string("https://elsewhere.example/graph") : graphBaseURL()) + "/" +
            path + "?";
        bool first = true;
        for (const auto& [key, value] : query) {
            // The access token is never copied into the next link.
            if (key == "access_token")
                continue;
            next += (first ? "" : "&") + key + "=" + kinlink::KLUtility::stringByURLEncodingString(value);
            first = false;
        }
        answerBody.set("paging", fnd::Dictionary{{"next", next}});
    }
    return json(answerBody);
}

// Filters places_ by great-circle distance from "center" and by a case-insensitive substring of
// the name.
fnd::Array FakeKinlinkService::placesAround(const std::map<std::string, std::string>& query) const {
    double latitude = 0, longitude = 0;
    // A missing or unparseable centre stays at latitude 0, longitude 0.
    if (auto center = query.find("center"); center != query.end())
        std::sscanf(center->second.c_str(), "%lf,%lf", &latitude, &longitude);
    // The distance is in metres, 1000 when not given; a non-numeric value makes stod throw.
    const double distance = query.count("distance") ? std::stod(query.at("distance")) : 1000;
    const std::string text = query.count("q") ? fnd::lowercased(query.at("q")) : std::string();
    fnd::Array found;
    for (const fnd::Value& place : places_) {
        const fnd::Value& location = place["location"];
        // Metres between two points on a sphere of the earth's radius.
        constexpr double kRadians = 3.14159265358979323846 / 180, kEarthRadius = 6371000;
        const double dLat = (location["latitude"].asReal() - latitude) * kRadians;
        const double dLon = (location["longitude"].asReal() - longitude) * kRadians;
        const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                         std::cos(latitude * kRadians) * std::cos(location["latitude"].asReal() * kRadians) *
                             std::sin(dLon / 2) * std::sin(dLon / 2);
        // The haversine formula: a = sin²(Δlat/2) + cos(lat1)·cos(lat2)·sin²(Δlon/2), and the
        // distance is 2R·atan2(√a, √(1−a)).
        const double metres = 2 * kEarthRadius * std::atan2(std::sqrt(a), std::sqrt(1 - a));
        if (metres > distance)
            continue;
        if (!text.empty() && fnd::lowercased(place["name"].asString()).find(text) == std::string::npos)
            continue;
        found.push_back(place);
    }
    return found;
}

void FakeKinlinkService::setPlaces(fnd::Array places) {
    std::lock_guard lock(mutex_);
    places_ = std::move(places);
}

// Routes that take the application's token: creating test users, querying test accounts and
// deleting a test user; it returns nothing for any other path so graph can go on, and is called
// with mutex_ held.
std::optional<FakeKinlinkService::Answer>
FakeKinlinkService::appTokenRoute(const std::string& method, const std::string& path,
                                  const std::map<std::string, std::string>& query,
                                  const std::map<std::string, std::string>& form) {
    // A form field wins over a query parameter of the same name; a key missing from both gives an
    // empty string.
    auto param = [&](const char* key) {
        if (auto it = form.find(key); it != form.end())
            return it->second;
        auto it = query.find(key);
        return it == query.end() ? std::string() : it->second;
    };
    if (path == std::string(kAppID) + "/accounts/test-users" && method == "POST") {
        // Creation needs both installed=true and method=post, whether given in the form or the
        // query.
        if (param("installed") != "true" || param("method") != "post")
            return graphError(400, 100, std::nullopt, "Invalid parameter");
        // The id is "9000" followed by the counter, e.g. counter 3 gives "90003"; an empty name
        // becomes "Test User <id>".
        const std::string id = "9000" + std::to_string(nextTestUser_++);
        const std::string name = param("name").empty() ? "Test User " + id : param("name");
        testUsers_[id] = name;
        users_[id] = name;
        const std::string permissions = param("permissions");
        // Splits the comma list, so "email,user_friends" grants two permissions; an empty list
        // grants none.
        for (std::size_t start = 0; start < permissions.size();) {
            const std::size_t comma = std::min(permissions.find(',', start), permissions.size());
            grants_[id].insert(permissions.substr(start, comma - start));
            start = comma + 1;
        }
        return json(fnd::Dictionary{{"id", id}, {"access_token", newTokenLocked(id)}});
    }
    if (path == "fql" && method == "GET") {
        kinlink::KLJSON codec;
        // The query only has to be JSON with string fields "test_accounts" and "users"; their
        // contents are not otherwise read.
        fnd::Result<fnd::Value> q = codec.objectWithString(param("q"));
        if (!q || !(*q)["test_accounts"].isString() || !(*q)["users"].isString())
            return graphError(400, 601, std::nullopt, "Parser error: unexpected end of query");
        fnd::Array accounts, users;
        for (const auto& [id, name] : testUsers_) {
            std::string token;
            // Takes the last unexpired token for the user in token order, or an empty string if
            // there is none.
            for (const auto& [t, owner] : tokens_)
                if (owner == id && !expiredTokens_.count(t))
                    token = t;
            accounts.push_back(fnd::Dictionary{{"id", id}, {"access_token", token}});
            users.push_back(fnd::Dictionary{{"uid", id}, {"name", name}});
        }
        return json(fnd::Dictionary{
            {"data", fnd::Array{fnd::Dictionary{{"name", "test_accounts"}, {"fql_result_set", accounts}},
                                fnd::Dictionary{{"name", "users"}, {"fql_result_set", users}}}}});
    }
    // Any GET with method=delete on a single-segment path counts as a delete request.
    if (method == "GET" && param("method") == "delete" && path.find('/') == std::string::npos) {
        // The path is recorded before the lookup, so deletes of unknown ids appear in
        // deletedTestUsers too.
        deletedTestUsers_.push_back(path);
        // An unknown id answers "false" with status 200; a known one is removed from the test
        // users and the users and answers "true".
        if (testUsers_.erase(path) == 0)
            return Answer{200, "text/javascript", "false", 0, {}};
        users_.erase(path);
        return Answer{200, "text/javascript", "true", 0, {}};
    }
    return std::nullopt;
}

// Handles a multipart POST to "/graph" with a JSON array in its "batch" part, running each entry
// through graph or extendToken and answering an array of {"code", "body"}.
FakeKinlinkService::Answer FakeKinlinkService::batch(const HttpRequestRecord& request) {
    {
        // Only the counter is updated under the lock, because graph and extendToken take mutex_
        // themselves and std::mutex cannot be locked twice by one thread.
        std::lock_guard lock(mutex_);
        ++batches_;
    }
    std::optional<std::string> boundary = multipartBoundary(request.header("Content-Type"));
    std::optional<std::vector<FormPart>> parts =
        boundary ? parseMultipartForm(request.body, *boundary) : std::nullopt;
    const FormPart* batchPart = parts ? findPart(*parts, "batch") : nullptr;
    // Both a "batch" part and a "batch_app_id" part are required, though the app id's value is
    // never checked.
    if (!parts || !batchPart || !findPart(*parts, "batch_app_id"))
        return graphError(400, 100, std::nullopt, "The batch parameter is required");
    kinlink::KLJSON json;
    fnd::Result<fnd::Value> entries = json.objectWithString(batchPart->data);
    if (!entries || !entries->isArray())
        return graphError(400, 100, std::nullopt, "The batch parameter must be a JSON array");
    fnd::Array results;
    double delay = 0;
    // Each entry is handled on its own: its token comes only from its own "access_token" field,
    // never from the request's header.
    for (const fnd::Value& entry : entries->asArray()) {
        const std::string relativeURL = entry["relative_url"].asString();
        std::optional<std::string> token;
        if (entry["access_token"].isString())
            token = entry["access_token"].asString();
        Answer answer;
        if (relativeURL.starts_with("method/auth.extendSSOAccessToken")) {
            answer = extendToken(token);
        } else {
            std::map<std::string, std::string> form, files;
            // The entry's "body" is URL-query encoded, e.g. "message=hi", and becomes the form.
            for (const auto& [key, value] :
                 kinlink::KLUtility::dictionaryByParsingURLQueryPart(entry["body"].asString()))
                form[key] = value.asString();
            const std::string attached = entry["attached_files"].asString();
            // "attached_files" lists part names separated by commas; names with no matching part
            // are skipped.
            for (std::size_t start = 0; start < attached.size();) {
                const std::size_t comma = attached.find(',', start);
                const std::string name =
                    attached.substr(start, comma == std::string::npos ? comma : comma - start);
                if (const FormPart* file = findPart(*parts, name))
                    files[file->name] = file->data;
                start = comma == std::string::npos ? attached.size() : comma + 1;
            }
            // A missing "method" field reaches graph as its string form, which matches none of the
            // method-specific routes.
            answer = graph(entry["method"].asString(), relativeURL, token, form, files);
        }
        // The batch is held back by the longest delay among its entries.
        delay = std::max(delay, answer.delay);
        // Only status and body are kept, so an entry answered with a redirect, such as a picture,
        // comes back as code 302 with an empty body.
        results.push_back(fnd::Dictionary{{"code", answer.status}, {"body", answer.body}});
    }
    Answer answer = FakeKinlinkService::json(fnd::Value(results));
    answer.delay = delay;
    return answer;
}

// Exchanges a valid, unexpired token for a new one for the same user; the old token stays valid.
FakeKinlinkService::Answer FakeKinlinkService::extendToken(const std::optional<std::string>& token) {
    std::lock_guard lock(mutex_);
    auto owner = token ? tokens_.find(*token) : tokens_.end();
    // A missing, unknown or expired token all give the same invalid-token error; the short-circuit
    // keeps *token from being read when there is none.
    if (owner == tokens_.end() || expiredTokens_.count(*token))
        return graphError(400, 190, std::nullopt, "Invalid OAuth access token.");
    const std::string fresh = newTokenLocked(owner->second);
    // The expiry is 60 days (5,184,000 seconds) after the current whole second, e.g. a clock at
    // 1000.7 gives 5185000.
    const double expiresAt = std::floor(fnd::now().unixTime()) + 60 * 86400;
    return json(fnd::Dictionary{{"access_token", fresh}, {"expires_at", static_cast<long long>(expiresAt)}});
}

// Answers the OAuth dialog: checks client_id and redirect_uri, then redirects with a configured
// error, or with a fresh token for the browser user, or shows a password form when neither is set.
FakeKinlinkService::Answer FakeKinlinkService::loginPage(const HttpRequestRecord& request) {
    const std::map<std::string, std::string> query = queryOf(request.query);
    const std::string redirect = query.count("redirect_uri") ? query.at("redirect_uri") : "";
    // The expected scheme is "kl" followed by the app id; a redirect only needs to start with it.
    const std::string expectedScheme = "kl" + std::string(kAppID);
    // Only the application's own way back: its scheme, or a loopback address.
    const bool allowed = redirect.starts_with(expectedScheme) || redirect == "klconnect://success" ||
                         redirect.starts_with("http://127.0.0.1:");
    // A bad client id or redirect gets an HTML 400 page instead of a redirect.
    if (query.count("client_id") == 0 || query.at("client_id") != kAppID || !allowed)
        return Answer{400, "text/html", "<p>Invalid redirect_uri or client_id</p>", 0, {}};
    // The lock is taken only after validation, which needs no shared state.
    std::lock_guard lock(mutex_);
    // An answer goes in the fragment to an application's scheme and in the
    // query to a loopback address (a fragment never reaches a server).
    const char separator = isCustomScheme(redirect) ? '#' : '?';
    std::string answer;
    // A configured error wins over a signed-in browser user.
    if (loginError_) {
        answer = "error=" + loginError_->first + "&error_code=" + loginError_->second;
    } else if (browserUser_) {
        // Every scope in the comma list is granted to the browser user before the token is made,
        // so the token's user already holds them.
        if (query.count("scope")) {
            std::string scope = query.at("scope");
            for (std::size_t start = 0; start <= scope.size();) {
                const std::size_t comma = scope.find(',', start);
                grants_[*browserUser_].insert(
                    scope.substr(start, comma == std::string::npos ? comma : comma - start));
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        }
        // The token is new on every login; expires_in is one second short of 60 days.
        answer = "access_token=" + newTokenLocked(*browserUser_) + "&expires_in=5183999";
    } else {
        // With no browser user and no error the dialog stops at a bare form and never redirects.
        return Answer{200, "text/html", "<form method=\"post\"><input name=\"password\"></form>", 0, {}};
    }
    // The state is echoed URL-encoded after the answer, whether that is the token or the error.
    if (query.count("state"))
        answer += "&state=" + kinlink::KLUtility::stringByURLEncodingString(query.at("state"));
    return Answer{302, "text/html", {}, 0, redirect + separator + answer};
}

} // namespace testsupport
