/*
 * Parses Set-Cookie fields into HTTPCookie values using RFC 6265's domain and path rules, and
 * keeps them in one process-wide store guarded by a mutex. CurlTransfer passes each final response
 * head to setCookiesFromResponseHeaders and asks cookieHeaderForURL for each request's Cookie
 * field. Expired cookies are pruned on insert and on each read. Entries keep insertion order,
 * which decides both eviction at the count limit and ties when cookies are ordered for a request.
 */
#include "platform/net/HTTPCookieStorage.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Text.h"
#include "platform/net/CurlLibrary.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>

namespace net {

namespace {

bool isIPAddress(const std::string& host) {
    unsigned char buf[16];
    // A host counts as an IP address only when it parses fully as IPv4 or IPv6; such hosts never
    // domain-match a parent domain.
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// RFC 6265 5.1.3.
bool domainMatches(const std::string& host, const std::string& domain) {
    if (host == domain)
        return true;
    return !isIPAddress(host) && host.size() > domain.size() &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// RFC 6265 5.1.4.
bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath)
        return true;
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0)
        return false;
    // e.g. a cookie path of /docs matches /docs/a but not /docsx, while /docs/ matches /docs/a
    // through its trailing slash.
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

std::string defaultPath(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return "/";
    std::size_t last = path.rfind('/');
    // The result is the directory part of the path: /a/b/c gives /a/b, and /a gives /.
    return last == 0 ? "/" : path.substr(0, last);
}

std::string requestPath(const URL& url) {
    return url.path().empty() ? "/" : url.path();
}

} // namespace

std::optional<HTTPCookie> HTTPCookie::parse(std::string_view setCookie, const URL& url, fnd::Date now) {
    if (url.host().empty())
        return std::nullopt;
    // Only the first segment is the name=value pair; the remaining segments are attributes, whose
    // names are matched case-insensitively.
    auto parts = fnd::splitString(setCookie, ";");
    std::string pair = fnd::trimWhitespace(parts[0]);
    std::size_t eq = pair.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    HTTPCookie cookie;
    cookie.name = fnd::trimWhitespace(pair.substr(0, eq));
    cookie.value = fnd::trimWhitespace(pair.substr(eq + 1));
    // Name and value together are capped in size; an oversized or nameless cookie is dropped.
    if (cookie.name.empty() ||
        cookie.name.size() + cookie.value.size() > HTTPCookieStorage::kMaximumCookieSize)
        return std::nullopt;
    cookie.domain = url.host();
    cookie.path = defaultPath(url.path());

    std::optional<fnd::Date> expires;
    std::optional<fnd::Date> maxAge;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string attr = fnd::trimWhitespace(parts[i]);
        std::size_t aeq = attr.find('=');
        std::string name = fnd::asciiLowercase(fnd::trimWhitespace(attr.substr(0, aeq)));
        std::string value =
            aeq == std::string::npos ? std::string() : fnd::trimWhitespace(attr.substr(aeq + 1));
        if (name == "expires") {
            // curl_getdate reads the date, so parsing an Expires attribute loads libcurl if it is
            // not loaded yet; an unreadable date is ignored.
            time_t t = detail::curl().getdate(value.c_str(), nullptr);
            if (t != -1)
                expires = fnd::Date::fromUnixTime(static_cast<double>(t));
        } else if (name == "max-age") {
            char* end = nullptr;
            long long seconds = std::strtoll(value.c_str(), &end, 10);
            // The whole value must be a decimal number. Zero or a negative value gives a date far
            // in the past, so storing the cookie deletes any stored one with the same key.
            if (!value.empty() && end && *end == '\0')
                maxAge =
                    seconds <= 0 ? fnd::Date(-1e12) : now.addingTimeInterval(static_cast<double>(seconds));
        } else if (name == "domain") {
            std::string domain = fnd::asciiLowercase(value);
            if (!domain.empty() && domain[0] == '.')
                domain.erase(0, 1);
            if (domain.empty())
                continue;
            // No cookies for a whole top-level name ("com"), and only for
            // the host itself or a domain above it.
            if (!domainMatches(url.host(), domain) ||
                (domain.find('.') == std::string::npos && domain != url.host()))
                return std::nullopt;
            cookie.domain = domain;
            // A Domain that names an IP address keeps the cookie to that exact host, while a
            // domain name lets its subdomains match.
            cookie.hostOnly = isIPAddress(domain);
        } else if (name == "path") {
            cookie.path = !value.empty() && value[0] == '/' ? value : defaultPath(url.path());
        } else if (name == "secure") {
            cookie.secure = true;
        } else if (name == "httponly") {
            cookie.httpOnly = true;
        }
    }
    // A Secure cookie received over plain http is rejected outright.
    if (cookie.secure && url.scheme() != "https")
        return std::nullopt;
    // Max-Age wins over Expires whichever comes first in the field; with neither, the date stays
    // empty.
    cookie.expiresDate = maxAge ? maxAge : expires;
    return cookie;
}

bool HTTPCookie::matches(const URL& url) const {
    if (url.host().empty())
        return false;
    if (secure && url.scheme() != "https")
        return false;
    bool domainOk = hostOnly ? url.host() == domain : domainMatches(url.host(), domain);
    return domainOk && pathMatches(requestPath(url), path);
}

HTTPCookieStorage& HTTPCookieStorage::shared() {
    // Allocated once and never deleted.
    static HTTPCookieStorage* storage = new HTTPCookieStorage;
    return *storage;
}

void HTTPCookieStorage::removeExpiredLocked(fnd::Date now) const {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.cookie.isExpired(now); }),
                   entries_.end());
}

void HTTPCookieStorage::setCookiesFromResponseHeaders(const HeaderList& headers, const URL& url) {
    fnd::Date now = fnd::now();
    for (const auto& [field, value] : headers) {
        if (!headerNameEquals(field, "Set-Cookie"))
            continue;
        if (auto cookie = HTTPCookie::parse(value, url, now))
            setCookie(*cookie);
    }
}

void HTTPCookieStorage::setCookie(const HTTPCookie& cookie) {
    fnd::Date now = fnd::now();
    std::lock_guard lock(mutex_);
    // A cookie of the same name, domain and path is replaced.
    auto same = [&](const Entry& e) {
        return e.cookie.name == cookie.name && e.cookie.domain == cookie.domain &&
               e.cookie.path == cookie.path;
    };
    // The removal happens before the expiry check, so storing an expired cookie deletes a live one
    // with the same key.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), same), entries_.end());
    if (cookie.isExpired(now))
        return;
    removeExpiredLocked(now);
    // Expired entries are pruned first; if the store is still at the limit, the oldest inserted
    // entry goes.
    if (entries_.size() >= kMaximumCookieCount)
        entries_.erase(entries_.begin()); // entries stay in insertion order
    entries_.push_back(Entry{cookie, nextOrder_++});
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
    std::lock_guard lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) {
                                      return e.cookie.name == cookie.name &&
                                             e.cookie.domain == cookie.domain && e.cookie.path == cookie.path;
                                  }),
                   entries_.end());
}

std::vector<HTTPCookie> HTTPCookieStorage::cookiesForURL(const URL& url) const {
    fnd::Date now = fnd::now();
    std::lock_guard lock(mutex_);
    removeExpiredLocked(now);
    std::vector<const Entry*> matching;
    for (const auto& entry : entries_) {
        if (entry.cookie.matches(url))
            matching.push_back(&entry);
    }
    // Longer paths come first, then earlier insertions, as RFC 6265 orders the Cookie field; e.g.
    // a /a/b cookie precedes a / one.
    std::stable_sort(matching.begin(), matching.end(), [](const Entry* a, const Entry* b) {
        if (a->cookie.path.size() != b->cookie.path.size())
            return a->cookie.path.size() > b->cookie.path.size();
        return a->order < b->order;
    });
    std::vector<HTTPCookie> out;
    for (const Entry* e : matching)
        out.push_back(e->cookie);
    return out;
}

std::string HTTPCookieStorage::cookieHeaderForURL(const URL& url) const {
    std::string header;
    for (const auto& cookie : cookiesForURL(url)) {
        if (!header.empty())
            header += "; ";
        // The result reads like "a=1; b=2"; an empty string means the request gets no Cookie
        // field.
        header += cookie.name + "=" + cookie.value;
    }
    return header;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookies() const {
    fnd::Date now = fnd::now();
    std::lock_guard lock(mutex_);
    removeExpiredLocked(now);
    std::vector<HTTPCookie> out;
    for (const auto& entry : entries_)
        out.push_back(entry.cookie);
    return out;
}

void HTTPCookieStorage::removeAllCookies() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

} // namespace net
