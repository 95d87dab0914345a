/*
 * Sends one HTTP hop over a libcurl easy handle and turns curl's callbacks into a response, body
 * bytes and a final state, while CurlMulti drives many such transfers on one thread. The
 * constructor snapshots the process-wide resolve overrides and CA file, which one mutex guards,
 * and configures the handle. curl then feeds header lines through onHeader/headLine and body
 * chunks through onWrite. CurlMulti::perform finds each finished transfer through the pointer
 * stored as CURLOPT_PRIVATE and calls complete(), which picks Finished, Redirect or Failed. The
 * driver then takes the response, data or redirect request, and calls checkIdle between polls to
 * enforce the time-out.
 */
#include "platform/net/CurlTransfer.h"

#include "platform/net/CurlLibrary.h"
#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/NetworkSettings.h"
#include "platform/net/URLError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace net {

namespace {

// Guards both settings below. Setters and getters copy under it, so a transfer reads a consistent
// snapshot and later changes reach only transfers created afterwards.
std::mutex gSettingsMutex;
std::vector<std::string> gResolveOverrides;
std::string gCertificateAuthorityFile;

bool hasLineBreak(std::string_view s) {
    // The explicit length 3 makes NUL part of the searched set; a plain literal would stop at its
    // terminator.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string trimmed(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return {};
    std::size_t e = s.find_last_not_of(" \t\r\n");
    // e.g. "  text\r\n" gives b=2 and e=5, so the result is "text"; an all-whitespace input
    // returns empty.
    return std::string(s.substr(b, e - b + 1));
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const URL& a, const URL& b) {
    // The origin is scheme, host and effective port; redirectedRequest uses it to decide whether
    // credentials follow a redirect.
    return a.scheme() == b.scheme() && a.host() == b.host() && a.effectivePort() == b.effectivePort();
}

double effectiveTimeout(const URLRequest& request) {
    double t = request.timeoutInterval();
    // Zero, negative, NaN and infinite intervals fall back to the default, so callers always get a
    // positive, finite number of seconds.
    return (t > 0 && std::isfinite(t)) ? t : URLRequest::kDefaultTimeoutInterval;
}

// The NSURLErrorDomain code and text for a libcurl failure.
std::pair<std::int64_t, const char*> errorForCurlCode(CURLcode code) {
    // Codes not listed map to kURLErrorUnknown; complete() then appends curl's own error-buffer
    // text so that case still says something specific.
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return {kURLErrorTimedOut, "The request timed out."};
    case CURLE_COULDNT_CONNECT:
        return {kURLErrorCannotConnectToHost, "Could not connect to the server."};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return {kURLErrorCannotFindHost, "A server with the specified hostname could not be found."};
    case CURLE_UNSUPPORTED_PROTOCOL:
        return {kURLErrorUnsupportedURL, "unsupported URL"};
    case CURLE_URL_MALFORMAT:
        return {kURLErrorBadURL, "bad URL"};
    case CURLE_FILESIZE_EXCEEDED:
        return {kURLErrorDataLengthExceedsMaximum, "The response is larger than the allowed size."};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return {kURLErrorSecureConnectionFailed,
                "An SSL error has occurred and a secure connection to the server "
                "cannot be made."};
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return {kURLErrorNetworkConnectionLost, "The network connection was lost."};
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return {kURLErrorBadServerResponse, "The server's answer could not be read."};
    default:
        return {kURLErrorUnknown, "The request failed."};
    }
}

} // namespace

void setResolveOverrides(std::vector<std::string> entries) {
    std::lock_guard lock(gSettingsMutex);
    gResolveOverrides = std::move(entries);
}

std::vector<std::string> resolveOverrides() {
    std::lock_guard lock(gSettingsMutex);
    return gResolveOverrides;
}

void setCertificateAuthorityFile(std::string path) {
    std::lock_guard lock(gSettingsMutex);
    gCertificateAuthorityFile = std::move(path);
}

std::string certificateAuthorityFile() {
    std::lock_guard lock(gSettingsMutex);
    return gCertificateAuthorityFile;
}

namespace detail {

void ensureCurlInitialized() {
    // Calling curl() is enough: its first call loads libcurl and runs curl_global_init.
    curl();
}

URLRequest redirectedRequest(const URLRequest& request, const URL& target, int status) {
    URLRequest next = request;
    next.setURL(target);
    const std::string& method = request.httpMethod();
    // e.g. 302 after POST gives GET, 302 after PUT keeps PUT, 303 after PUT gives GET, 303 after
    // HEAD stays HEAD; 307 and 308 never change the method.
    bool toGet =
        (status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST");
    if (toGet) {
        next.setHTTPMethod("GET");
        // The body and the fields that describe it go together, so a converted GET never carries a
        // stale Content-Type or Content-Length.
        next.setHTTPBody(fnd::Data{});
        next.removeValueForHTTPHeaderField("Content-Type");
        next.removeValueForHTTPHeaderField("Content-Length");
    }
    // Credentials set on the original request are not carried to another origin, though the next
    // hop's constructor may still add stored cookies that match the target.
    if (!sameOrigin(request.url(), target)) {
        next.removeValueForHTTPHeaderField("Authorization");
        next.removeValueForHTTPHeaderField("Cookie");
    }
    return next;
}

std::optional<fnd::Error> validateRequest(const URLRequest& request) {
    const URL& url = request.url();
    // The checks run from the URL to the method and then to the fields, and the first failure
    // found is returned.
    if (url.isEmpty() || !url.hasAuthority())
        return makeURLError(kURLErrorBadURL, url, "bad URL");
    if (!url.isHTTPFamily())
        return makeURLError(kURLErrorUnsupportedURL, url, "unsupported URL");
    if (url.host().empty())
        return makeURLError(kURLErrorBadURL, url, "bad URL");
    const std::string& method = request.httpMethod();
    // A line break or space in the method would split the request line, so such a method is
    // refused here instead of being sent.
    if (method.empty() || hasLineBreak(method) || method.find(' ') != std::string::npos)
        return makeURLError(kURLErrorBadURL, url, "The request method is not valid.");
    for (const auto& [name, value] : request.allHTTPHeaderFields()) {
        // A colon in a name would move part of it into the value once the field is written as
        // "name: value".
        if (name.empty() || hasLineBreak(name) || name.find(':') != std::string::npos || hasLineBreak(value))
            return makeURLError(kURLErrorBadURL, url, "A request header field is not valid.");
    }
    return std::nullopt;
}

CurlTransfer::CurlTransfer(URLRequest request) : request_(std::move(request)) {
    // The first transfer triggers libcurl's load and global set-up, which easy_init needs.
    ensureCurlInitialized();
    CURL* easy = curl().easy_init();
    easy_ = easy;
    // The activity clock starts at construction, so a transfer that never hears from the server
    // still times out in checkIdle.
    lastActivity_ = Clock::now();

    URL url = request_.url();
    // The text is kept in a member that lives as long as the easy handle that is given its
    // pointer.
    urlText_ = url.absoluteString();
    if (url.hasFragment()) // the fragment stays with the client
        urlText_.erase(urlText_.find('#'));

    // CURLOPT_PRIVATE carries this pointer back to CurlMulti::perform, which reads it with
    // CURLINFO_PRIVATE to call complete().
    curl().easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl().easy_setopt(easy, CURLOPT_URL, urlText_.c_str());
    // curl writes the text for its last failure into errorBuffer_; complete() shows that text only
    // for otherwise unmapped codes.
    curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer_);
    // Without signals, curl does not use alarms for name-resolution time-outs, which would disturb
    // a multi-threaded process.
    curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Only http and https are accepted, both for the first URL and for any redirect.
    curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L); // redirects are offered to the caller first
    curl().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // The path is copied to a member so its C string outlives the handle's use of it. An empty
    // setting keeps curl's default CA locations; a set one also clears CAPATH so that only that
    // file is consulted.
    caFile_ = certificateAuthorityFile();
    if (!caFile_.empty()) {
        curl().easy_setopt(easy, CURLOPT_CAINFO, caFile_.c_str());
        curl().easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    // An empty string asks curl to offer every encoding it supports and to decode the body, so
    // onWrite sees decoded bytes.
    curl().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl().easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::onWrite);
    curl().easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // Seconds become milliseconds, kept between 1 and 1e9 to fit a long: a 60 s time-out gives
    // 60000, and 0.0004 s gives 1. This bounds only the connect phase; silence after that is
    // caught by checkIdle.
    long timeoutMs = static_cast<long>(std::max(1.0, std::min(effectiveTimeout(request_) * 1000.0, 1e9)));
    curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    // curl refuses a response whose announced size exceeds this; onWrite also counts bytes for
    // bodies sent without a length.
    curl().easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                       static_cast<curl_off_t>(request_.maximumResponseSize()));

    const std::string& method = request_.httpMethod();
    const fnd::Data& body = request_.httpBody();
    // GET and HEAD use curl's own modes, and every other method is named through
    // CURLOPT_CUSTOMREQUEST. A body is attached always for POST and for other methods only when
    // non-empty. e.g. PUT with 10 bytes gets both POSTFIELDS and the custom name, while DELETE
    // with no body gets only the name.
    if (method == "GET") {
        curl().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl().easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (method == "POST" || !body.empty()) {
            curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            // The pointer refers to request_'s body, which this transfer owns for as long as the
            // handle exists.
            curl().easy_setopt(easy, CURLOPT_POSTFIELDS,
                               body.empty() ? "" : reinterpret_cast<const char*>(body.data()));
        }
        if (method != "POST")
            curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request_.allHTTPHeaderFields()) {
        // "name;" is curl's form for sending a field with an empty value; "name:" would remove the
        // field instead.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        headers = curl().slist_append(headers, line.c_str());
    }
    // An empty "Expect:" stops curl from adding Expect: 100-continue to requests with a body,
    // unless the caller set Expect itself.
    if (!hasHeader(request_.allHTTPHeaderFields(), "Expect"))
        headers = curl().slist_append(headers, "Expect:");
    // Stored cookies are added only when the caller allows cookie handling and wrote no Cookie
    // field of its own.
    if (request_.httpShouldHandleCookies() && !hasHeader(request_.allHTTPHeaderFields(), "Cookie")) {
        std::string cookies = HTTPCookieStorage::shared().cookieHeaderForURL(url);
        if (!cookies.empty())
            headers = curl().slist_append(headers, ("Cookie: " + cookies).c_str());
    }
    // The list is kept so the destructor can free it; curl reads it until then.
    headerList_ = headers;
    curl().easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    // Loopback and overridden hosts are this machine: never through a proxy
    // named by the environment.
    bool local = url.host() == "localhost" || url.host() == "::1" || url.host().rfind("127.", 0) == 0;
    curl_slist* resolve = nullptr;
    for (const auto& entry : resolveOverrides()) {
        resolve = curl().slist_append(resolve, entry.c_str());
        if (entry.rfind(url.host() + ":", 0) == 0)
            local = true;
    }
    resolveList_ = resolve;
    if (resolve)
        curl().easy_setopt(easy, CURLOPT_RESOLVE, resolve);
    // An empty proxy string turns proxies off for this handle, overriding proxy environment
    // variables.
    if (local)
        curl().easy_setopt(easy, CURLOPT_PROXY, "");
}

CurlTransfer::~CurlTransfer() {
    // The lists are freed after the handle, because the handle refers to them until its cleanup.
    curl().easy_cleanup(static_cast<CURL*>(easy_));
    curl().slist_free_all(static_cast<curl_slist*>(headerList_));
    curl().slist_free_all(static_cast<curl_slist*>(resolveList_));
}

void CurlTransfer::fail(std::int64_t code, std::string_view description) {
    state_ = State::Failed;
    error_ = makeURLError(code, request_.url(), description);
}

// Returning fewer bytes than curl passed, here 0, makes curl abort the transfer; this is how
// headLine stops an oversized response.
std::size_t CurlTransfer::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    std::size_t n = size * count;
    // Any header or body chunk counts as activity and resets checkIdle's clock.
    transfer->lastActivity_ = Clock::now();
    return transfer->headLine(std::string_view(data, n)) ? n : 0;
}

bool CurlTransfer::headLine(std::string_view line) {
    // Each status line starts a new head. e.g. "HTTP/1.1 404 Not Found" gives 404 from the three
    // characters after the first space; a line with no space gives 0.
    if (line.substr(0, 5) == "HTTP/") {
        // A new head: an interim 1xx answer's fields do not carry over.
        headers_.clear();
        headComplete_ = false;
        std::size_t space = line.find(' ');
        status_ =
            space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        return true;
    }
    std::string text = trimmed(line);
    if (text.empty()) {
        // A blank line after a 1xx head ends only that interim head; the real status line follows.
        if (status_ >= 100 && status_ < 200)
            return true;
        headComplete_ = true;
        // Cookies are stored when each final head ends, redirects included, so they are in place
        // before the caller sees the response.
        if (request_.httpShouldHandleCookies())
            HTTPCookieStorage::shared().setCookiesFromResponseHeaders(headers_, request_.url());
        response_ = URLResponse::http(request_.url(), status_, headers_);
        // A 3xx without Location is not treated as a redirect, and its body is delivered as
        // ordinary data.
        isRedirect_ = isRedirectStatus(status_) && hasHeader(headers_, "Location");
        // An announced Content-Length above the limit aborts the transfer before any body byte
        // arrives. tooLarge_ lets complete() report it as too large, whatever curl's code says.
        if (response_.expectedContentLength() > static_cast<std::int64_t>(request_.maximumResponseSize())) {
            tooLarge_ = true;
            return false;
        }
        return true;
    }
    // A line starting with a space or tab continues the previous field's value, joined with one
    // space. Such a line before any field is parsed as a field of its own.
    if ((line[0] == ' ' || line[0] == '\t') && !headers_.empty()) {
        headers_.back().second += " " + text;
        return true;
    }
    std::size_t colon = text.find(':');
    // Lines without a colon are dropped.
    if (colon != std::string::npos)
        headers_.emplace_back(trimmed(text.substr(0, colon)), trimmed(text.substr(colon + 1)));
    return true;
}

std::size_t CurlTransfer::onWrite(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    std::size_t n = size * count;
    transfer->lastActivity_ = Clock::now();
    // e.g. with a limit of 1000 and 900 bytes received, a chunk of 200 makes 1100, so none of that
    // chunk is kept.
    if (transfer->received_ + n > transfer->request_.maximumResponseSize()) {
        transfer->tooLarge_ = true;
        return 0; // aborts the transfer
    }
    transfer->received_ += n;
    // A redirect's body is held apart so that takeData never hands it out; it reaches pending_
    // only if the redirect turns out unusable.
    fnd::Data& target = transfer->isRedirect_ ? transfer->redirectBody_ : transfer->pending_;
    target.insert(target.end(), data, data + n);
    return n;
}

void CurlTransfer::complete(int curlCode) {
    // Only the first report counts, so a transfer already failed by checkIdle ignores curl's later
    // result.
    if (state_ != State::Running)
        return;
    auto code = static_cast<CURLcode>(curlCode);
    // The size check comes before the curl code, since an abort from a callback also surfaces as a
    // curl error.
    if (tooLarge_ || code == CURLE_FILESIZE_EXCEEDED) {
        fail(kURLErrorDataLengthExceedsMaximum, "The response is larger than the allowed " +
                                                    std::to_string(request_.maximumResponseSize()) +
                                                    " bytes.");
        return;
    }
    if (code != CURLE_OK) {
        auto [urlCode, text] = errorForCurlCode(code);
        std::string description = text;
        if (urlCode == kURLErrorUnknown && errorBuffer_[0])
            description += std::string(" (") + errorBuffer_ + ")";
        fail(urlCode, description);
        return;
    }
    // A success with no final head seen still gets a response, built from the status curl
    // recorded.
    if (!headComplete_) {
        long status = 0;
        curl().easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_RESPONSE_CODE, &status);
        response_ = URLResponse::http(request_.url(), static_cast<int>(status), headers_);
        headComplete_ = true;
    }
    if (isRedirect_) {
        // The Location as the server wrote it, resolved against this URL;
        // else libcurl's reading of it (which also mends stray spaces).
        std::optional<URL> target = request_.url().resolve(headerValue(headers_, "Location"));
        char* redirectUrl = nullptr;
        // curl's redirect URL is consulted only when the raw Location did not resolve.
        if (!target &&
            curl().easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_REDIRECT_URL, &redirectUrl) == CURLE_OK &&
            redirectUrl)
            target = URL::parse(redirectUrl);
        if (target) {
            redirectRequest_ = redirectedRequest(request_, *target, status_);
            state_ = State::Redirect;
            return;
        }
        // A Location that names no URL: the redirect answer is the answer.
        isRedirect_ = false;
        // The held bytes move to pending_ so that takeData delivers them as this response's body.
        pending_.insert(pending_.end(), redirectBody_.begin(), redirectBody_.end());
        redirectBody_.clear();
    }
    state_ = State::Finished;
}

bool CurlTransfer::checkIdle(Clock::time_point now) {
    if (state_ != State::Running)
        return false;
    // e.g. with a 60 s time-out, 61 s of silence fails the transfer, but exactly 60 s does not.
    if (std::chrono::duration<double>(now - lastActivity_).count() <= effectiveTimeout(request_))
        return false;
    fail(kURLErrorTimedOut, "The request timed out.");
    return true;
}

double CurlTransfer::secondsUntilIdleTimeout(Clock::time_point now) const {
    double idle = std::chrono::duration<double>(now - lastActivity_).count();
    // Clamped at 0 so a driver can pass the result straight to CurlMulti::poll.
    return std::max(0.0, effectiveTimeout(request_) - idle);
}

std::optional<URLResponse> CurlTransfer::takeResponse() {
    // responseTaken_ makes the head come out only once; redirects expose their head through
    // redirectResponse() instead.
    if (responseTaken_ || !headComplete_ || isRedirect_ || state_ == State::Redirect)
        return std::nullopt;
    // A failure before the body started still reports no response.
    if (state_ == State::Failed && tooLarge_)
        return std::nullopt;
    responseTaken_ = true;
    return response_;
}

fnd::Data CurlTransfer::takeData() {
    fnd::Data out;
    // Swapping hands over the buffer and leaves pending_ empty for the next chunk.
    out.swap(pending_);
    return out;
}

CurlMulti::CurlMulti() {
    ensureCurlInitialized();
    multi_ = curl().multi_init();
}

CurlMulti::~CurlMulti() {
    curl().multi_cleanup(static_cast<CURLM*>(multi_));
}

void CurlMulti::add(CurlTransfer& transfer) {
    // easyHandle() is the handle whose CURLOPT_PRIVATE points back at this transfer.
    curl().multi_add_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(transfer.easyHandle()));
}

void CurlMulti::remove(CurlTransfer& transfer) {
    curl().multi_remove_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(transfer.easyHandle()));
}

void CurlMulti::perform() {
    auto* multi = static_cast<CURLM*>(multi_);
    int running = 0;
    // multi_perform runs without blocking; finished transfers are then drained from curl's message
    // queue.
    curl().multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl().multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        CurlTransfer* transfer = nullptr;
        // This is the pointer set as CURLOPT_PRIVATE in CurlTransfer's constructor; a handle
        // without it is skipped.
        curl().easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &transfer);
        if (transfer)
            transfer->complete(msg->data.result);
    }
}

void CurlMulti::poll(double seconds) {
    // Capped at one second so the driver regains control at least that often, e.g. 2.5 s waits at
    // most 1000 ms. Negative values poll without waiting.
    int ms = static_cast<int>(std::clamp(seconds * 1000.0, 0.0, 1000.0));
    curl().multi_poll(static_cast<CURLM*>(multi_), nullptr, 0, ms, nullptr);
}

void CurlMulti::wakeup() {
    // multi_wakeup interrupts a multi_poll that is waiting on another thread.
    curl().multi_wakeup(static_cast<CURLM*>(multi_));
}

} // namespace detail
} // namespace net
