#pragma once

#include "platform/foundation/Date.h"
#include "platform/net/HeaderList.h"
#include "platform/net/URL.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// One cookie as a server set it.
struct HTTPCookie {
    std::string name;
    std::string value;
    std::string domain;   // lower-case, without a leading "."
    bool hostOnly = true; // sent to `domain` only, not to its sub-domains
    std::string path = "/";
    std::optional<fnd::Date> expiresDate; // none: a session cookie
    bool secure = false;
    bool httpOnly = false;

    // Parses one Set-Cookie value received from `url` (RFC 6265): Domain
    // must cover the URL's host and may not be a bare top-level name, Path
    // defaults to the URL's directory, Max-Age wins over Expires, and a
    // Secure cookie is only accepted over https. nullopt when rejected.
    // `now` dates Max-Age; the result may already be expired (that deletes).
    static std::optional<HTTPCookie> parse(std::string_view setCookie, const URL& url, fnd::Date now);

    bool isExpired(fnd::Date now) const { return expiresDate && *expiresDate <= now; }
    // Whether the cookie goes with a request to `url`.
    bool matches(const URL& url) const;
};

// The process's cookies, kept in memory for the life of the process (session
// and persistent cookies alike; nothing is written to disk). "Now" is the
// environment's clock (fnd::now()), so tests control expiry. Safe from any
// thread.
class HTTPCookieStorage {
public:
    static HTTPCookieStorage& shared();

    // Stores the cookies of every Set-Cookie field of a response from `url`.
    void setCookiesFromResponseHeaders(const HeaderList& headers, const URL& url);
    // Stores (or, when expired, deletes) one cookie.
    void setCookie(const HTTPCookie& cookie);
    void deleteCookie(const HTTPCookie& cookie);
    // The unexpired cookies for `url`, longer paths first.
    std::vector<HTTPCookie> cookiesForURL(const URL& url) const;
    // "name=value; name2=value2" for a request to `url`; empty when none.
    std::string cookieHeaderForURL(const URL& url) const;
    std::vector<HTTPCookie> cookies() const;
    void removeAllCookies();

    // Caps against a server flooding the store: the oldest cookies go first.
    static constexpr std::size_t kMaximumCookieCount = 1000;
    static constexpr std::size_t kMaximumCookieSize = 4096; // name + value bytes

private:
    struct Entry {
        HTTPCookie cookie;
        std::uint64_t order;
    };
    void removeExpiredLocked(fnd::Date now) const;

    mutable std::mutex mutex_;
    mutable std::vector<Entry> entries_;
    std::uint64_t nextOrder_ = 1;
};

} // namespace net
