#pragma once

#include "platform/foundation/Value.h"
#include "tests/support/HttpTestServer.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

// The Kinlink service on 127.0.0.1 over https, with a certificate the
// client is told to trust (never verification turned off). It keeps users,
// their friends and their grants per application, issues tokens (sent in the
// "Authorization" header or a batch entry's "access_token"), and answers:
//   /graph/me, /graph/me/permissions, /graph/me/friends and
//   /graph/search?type=place (paged, "next" links back to itself),
//   /graph/<id>/picture (a small PNG, for anyone), /graph/me/apprequestformerrecipients,
//   /graph/<app>?fields=... (the app settings), /graph/<app>/activities (app
//   events and the install ping), POST /graph (a batch, run entry by entry),
//   /rest/method/auth.extendSSOAccessToken, /dialog/oauth (the login page:
//   the browser's user is logged in and grants the scope), /dialog/feed and
//   /dialog/apprequests (end on "klconnect://..."), and /cdn/<name> under the
//   host name "cdn.test"; /graph/<id>/picture (a redirect to the user's
//   picture, a PNG on "cdn.test"); with the application's token
//   ("4242|<secret>"): POST /graph/4242/accounts/test-users, /graph/fql (the
//   application's test users) and /graph/<id>?method=delete.
// Failure modes: an expired token (401, code 190, subcode 463), and per
// Graph path a status, a body, a content type, a delay, a "next" link that
// leaves the host or pages without end.
class FakeKinlinkService {
public:
    static constexpr const char* kAppID = "4242";
    static constexpr const char* kCdnHost = "cdn.test";
    static constexpr const char* kAppSecret = "fake-app-secret-4242";

    explicit FakeKinlinkService(const std::filesystem::path& folder);
    ~FakeKinlinkService();

    // Points the library at this service: its base URLs, its certificate as
    // the one authority trusted, "cdn.test" as a content-delivery host.
    void configureClient();
    // Only the network's part of that: its certificate trusted, "cdn.test"
    // resolved (the application points its Kinlink client here itself).
    void trustService();
    // Gives the library and the network layer their defaults back.
    static void restoreClient();

    HttpTestServer& server() { return *server_; }
    std::string url(std::string_view pathAndQuery) const;
    std::string graphBaseURL() const;
    std::string cdnURL(std::string_view name) const;

    // --- The model
    void addUser(const std::string& id, const std::string& name);
    // A new token of the user for the application.
    std::string issueToken(const std::string& userID);
    // From now on the token is answered as expired.
    void expireToken(const std::string& token);
    std::optional<std::string> userOfToken(const std::string& token) const;
    void grant(const std::string& userID, const std::vector<std::string>& permissions);
    std::set<std::string> grants(const std::string& userID) const;
    void setFriends(const std::string& userID, fnd::Array friends);
    fnd::Array friendsOf(const std::string& userID) const;
    // Whether `id` is a friend of one of the users.
    bool isFriend(const std::string& id) const;
    // At most this many items a page (of friends and of places).
    void setPageSize(std::size_t size);
    // The places "search?type=place" finds: those within "distance" metres
    // of "center" whose name holds "q" (any case); each has "location"
    // {"latitude", "longitude"}.
    void setPlaces(fnd::Array places);
    // Who is logged in at the login page in the browser (nothing: a login
    // form is shown, no answer).
    void setBrowserUser(std::optional<std::string> userID);
    // The login page answers with this error ("error", "error_code").
    void setLoginError(std::optional<std::pair<std::string, std::string>> error);
    void setFrictionlessRecipients(std::vector<std::string> ids);
    // Where the feed dialog's page ends instead of "klconnect://success?post_id=N"
    // (nothing: that).
    void setFeedDialogEnd(std::optional<std::string> target);
    // The bytes the content-delivery host serves as the user's picture
    // (unless set: a PNG of a head and shoulders on a colour of the user's,
    // of the width asked for, else 50 pixels).
    void setPicture(const std::string& userID, std::string bytes);
    // The application's test users now (id -> name).
    std::map<std::string, std::string> testUsers() const;
    // Deletions of test users asked for, in order (ids).
    std::vector<std::string> deletedTestUsers() const;

    // --- Failure modes of one Graph path ("me/friends")
    struct Fault {
        int status = 0; // 0: the usual answer
        std::string body;
        std::string contentType = "application/json";
        double delay = 0;
        bool foreignNextLink = false;
        // The failing status only for the pages after the first.
        bool laterPagesOnly = false;
        // Every page has a "next" link: after the last item the list starts
        // again (an empty list gives empty pages), without end.
        bool endless = false;
    };
    static Fault serverError();
    static Fault malformedJSON();
    static Fault slow(double seconds);
    static Fault foreignNextLink();
    static Fault endless();
    void setFault(const std::string& graphPath, Fault fault);
    void clearFaults();
    // The status the activities upload answers with (200 unless set).
    void setActivitiesStatus(int status);

    // --- What it received
    // The events of each app-events upload, as sent (custom_events_file).
    std::vector<fnd::Array> activityUploads() const;
    // Graph requests run, in order ("GET me/friends"), batch entries included.
    std::vector<std::string> graphCalls() const;
    std::vector<HttpRequestRecord> requests() const { return server_->requests(); }
    std::size_t batchCount() const;

private:
    struct Answer {
        int status = 200;
        std::string contentType = "application/json";
        std::string body;
        double delay = 0;
        std::string location; // of a redirect
    };
    HttpReply receive(const HttpRequestRecord& request);
    // A Graph call, from the wire or a batch entry.
    Answer graph(const std::string& method, const std::string& relativeURL,
                 const std::optional<std::string>& token, const std::map<std::string, std::string>& form,
                 const std::map<std::string, std::string>& files);
    Answer batch(const HttpRequestRecord& request);
    Answer loginPage(const HttpRequestRecord& request);
    Answer extendToken(const std::optional<std::string>& token);
    // A page of `all` as "limit" and "after" ask (at most the page size),
    // with a "next" link back to `path` while more follow (as the fault says).
    Answer page(const fnd::Array& all, const std::string& path, std::map<std::string, std::string> query,
                const Fault& fault) const;
    fnd::Array placesAround(const std::map<std::string, std::string>& query) const;
    // The routes answered with the application's own token; nullopt for others.
    std::optional<Answer> appTokenRoute(const std::string& method, const std::string& path,
                                        const std::map<std::string, std::string>& query,
                                        const std::map<std::string, std::string>& form);
    std::string pictureBytes(const std::string& userID, int size) const;
    static Answer json(const fnd::Value& value, int status = 200);
    static Answer graphError(int status, int code, std::optional<int> subcode, const std::string& message);
    std::string newTokenLocked(const std::string& userID);

    std::unique_ptr<HttpTestServer> server_;
    std::string certificateFile_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> users_;  // id -> name
    std::map<std::string, std::string> tokens_; // token -> user id
    std::set<std::string> expiredTokens_;
    std::map<std::string, std::set<std::string>> grants_; // user id -> permissions for the app
    std::map<std::string, fnd::Array> friends_;
    fnd::Array places_;
    std::size_t pageSize_ = 100;
    std::optional<std::string> browserUser_;
    std::optional<std::pair<std::string, std::string>> loginError_;
    std::vector<std::string> frictionlessRecipients_;
    std::map<std::string, Fault> faults_;
    int activitiesStatus_ = 200;
    std::vector<fnd::Array> activityUploads_;
    std::vector<std::string> graphCalls_;
    std::size_t batches_ = 0;
    int nextToken_ = 1;
    int nextPost_ = 1;
    std::optional<std::string> feedDialogEnd_;
    std::map<std::string, std::string> pictures_;
    std::map<std::string, std::string> testUsers_; // id -> name
    std::vector<std::string> deletedTestUsers_;
    int nextTestUser_ = 1;
};

} // namespace testsupport
