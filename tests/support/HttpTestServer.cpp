#include "tests/support/HttpTestServer.h"

// The packaged cpp-httplib library is built with these; the header must see
// the same configuration.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <httplib.h>
#include <stdexcept>

namespace testsupport {

namespace {

// Carries a multipart request's real Content-Type past the library, which
// would otherwise parse the body into parts and keep no raw bytes.
constexpr const char* kOriginalContentType = "X-Test-Server-Original-Content-Type";

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

struct HttpTestServer::Impl {
    std::unique_ptr<httplib::Server> server;
};

TlsIdentity TlsIdentity::selfSigned(const std::filesystem::path& folder,
                                    const std::vector<std::string>& hostNames) {
    TlsIdentity identity{(folder / "cert.pem").string(), (folder / "key.pem").string()};
    std::string names = "IP:127.0.0.1";
    for (const std::string& host : hostNames) {
        if (host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") != std::string::npos)
            throw std::invalid_argument("TlsIdentity: not a host name: " + host);
        names += ",DNS:" + host;
    }
    std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
                          " -subj /CN=127.0.0.1 -addext subjectAltName=" +
                          names + " -keyout '" + identity.privateKeyFile + "' -out '" +
                          identity.certificateFile + "' >/dev/null 2>&1";
    if (folder.string().find('\'') != std::string::npos || std::system(command.c_str()) != 0)
        throw std::runtime_error("TlsIdentity: cannot make a certificate with openssl");
    return identity;
}

std::string HttpRequestRecord::header(std::string_view name) const {
    for (const auto& [field, value] : headers) {
        if (sameName(field, name))
            return value;
    }
    return {};
}

std::string HttpRequestRecord::param(std::string_view name) const {
    httplib::Params params;
    httplib::detail::parse_query_text(query, params);
    auto it = params.find(std::string(name));
    return it == params.end() ? std::string() : it->second;
}

HttpReply HttpReply::text(std::string body, int status, std::string contentType) {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

HttpReply HttpReply::redirect(std::string location, int status) {
    HttpReply reply;
    reply.status = status;
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

HttpReply HttpReply::drop() {
    HttpReply reply;
    reply.fault = Fault::DropConnection;
    return reply;
}

HttpReply HttpReply::slow(std::string body, double chunkInterval, std::size_t chunkSize) {
    HttpReply reply;
    reply.fault = Fault::SlowBody;
    reply.body = std::move(body);
    reply.chunkInterval = chunkInterval;
    reply.chunkSize = std::max<std::size_t>(1, chunkSize);
    return reply;
}

HttpReply HttpReply::huge(std::size_t bytes) {
    HttpReply reply;
    reply.fault = Fault::HugeBody;
    reply.hugeSize = bytes;
    reply.contentType = "application/octet-stream";
    return reply;
}

HttpReply HttpReply::chunked(std::string body, double chunkInterval, std::size_t chunkSize) {
    HttpReply reply = slow(std::move(body), chunkInterval, chunkSize);
    reply.fault = Fault::ChunkedBody;
    return reply;
}

HttpReply& HttpReply::withHeader(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

HttpReply& HttpReply::withDelay(double seconds) {
    delay = seconds;
    return *this;
}

HttpTestServer::HttpTestServer() : impl_(std::make_unique<Impl>()) {
    impl_->server = std::make_unique<httplib::Server>();
    start();
}

HttpTestServer::HttpTestServer(const TlsIdentity& tls) : impl_(std::make_unique<Impl>()), tls_(true) {
    impl_->server =
        std::make_unique<httplib::SSLServer>(tls.certificateFile.c_str(), tls.privateKeyFile.c_str());
    if (!impl_->server->is_valid())
        throw std::runtime_error("HttpTestServer: the TLS identity does not load");
    start();
}

void HttpTestServer::start() {
    httplib::Server& server = *impl_->server;
    // One request per connection: stopping never waits for an idle kept-alive one.
    server.set_keep_alive_max_count(1);
    server.set_read_timeout(2, 0);
    server.set_write_timeout(2, 0);
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        std::string type = req.get_header_value("Content-Type");
        if (type.rfind("multipart/form-data", 0) == 0) {
            // The request object is the library's own non-const one.
            auto& mutableReq = const_cast<httplib::Request&>(req);
            mutableReq.set_header(kOriginalContentType, type);
            auto range = mutableReq.headers.equal_range("Content-Type");
            for (auto it = range.first; it != range.second; ++it)
                it->second = "application/x-test-server-raw";
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        HttpRequestRecord record;
        record.method = req.method;
        record.path = req.path;
        record.target = req.target;
        std::size_t q = req.target.find('?');
        if (q != std::string::npos)
            record.query = req.target.substr(q + 1);
        std::string original = req.get_header_value(kOriginalContentType);
        for (const auto& [name, value] : req.headers) {
            if (sameName(name, kOriginalContentType))
                continue;
            record.headers.emplace_back(name, !original.empty() && sameName(name, "Content-Type") ? original
                                                                                                  : value);
        }
        record.body = req.body;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(record);
        }
        HttpReply reply = answer(record);
        if (reply.delay > 0 && !pause(reply.delay)) {
            res.status = 503;
            return;
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            res.set_header(name.c_str(), value);
        switch (reply.fault) {
        case HttpReply::Fault::None:
            if (!reply.body.empty() || reply.status != 204)
                res.set_content(reply.body, reply.contentType.c_str());
            break;
        case HttpReply::Fault::DropConnection:
            res.set_content_provider(64, reply.contentType.c_str(),
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            break;
        case HttpReply::Fault::SlowBody: {
            auto body = std::make_shared<std::string>(reply.body);
            res.set_content_provider(
                body->size(), reply.contentType.c_str(),
                [this, body, reply](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    if (offset > 0 && !pause(reply.chunkInterval))
                        return false;
                    std::size_t n = std::min(reply.chunkSize, length);
                    return sink.write(body->data() + offset, n);
                });
            break;
        }
        case HttpReply::Fault::ChunkedBody: {
            auto body = std::make_shared<std::string>(reply.body);
            auto sent = std::make_shared<std::size_t>(0);
            res.set_chunked_content_provider(
                reply.contentType.c_str(), [this, body, sent, reply](std::size_t, httplib::DataSink& sink) {
                    if (*sent >= body->size()) {
                        sink.done();
                        return true;
                    }
                    if (*sent > 0 && reply.chunkInterval > 0 && !pause(reply.chunkInterval))
                        return false;
                    std::size_t n = std::min(reply.chunkSize, body->size() - *sent);
                    bool ok = sink.write(body->data() + *sent, n);
                    *sent += n;
                    return ok;
                });
            break;
        }
        case HttpReply::Fault::HugeBody: {
            res.set_content_provider(reply.hugeSize, reply.contentType.c_str(),
                                     [this](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                         {
                                             std::lock_guard lock(mutex_);
                                             if (stopping_)
                                                 return false;
                                         }
                                         static const std::string block(64 * 1024, 'x');
                                         return sink.write(block.data(), std::min(block.size(), length));
                                     });
            break;
        }
        }
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);

    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("HttpTestServer: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { impl_->server->listen_after_bind(); });
    for (int i = 0; i < 500 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

HttpTestServer::~HttpTestServer() {
    stop();
}

void HttpTestServer::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
    }
    stopCv_.notify_all();
    impl_->server->stop();
    if (thread_.joinable())
        thread_.join();
}

bool HttpTestServer::pause(double seconds) {
    std::unique_lock lock(mutex_);
    return !stopCv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping_; });
}

std::string HttpTestServer::baseURL() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::string HttpTestServer::url(std::string_view pathAndQuery) const {
    return baseURL() + std::string(pathAndQuery);
}

void HttpTestServer::on(std::string method, std::string path, HttpReply reply) {
    on(std::move(method), std::move(path), [reply](const HttpRequestRecord&) { return reply; });
}

void HttpTestServer::on(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[{std::move(method), std::move(path)}] = std::move(handler);
}

void HttpTestServer::setFallback(Handler handler) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(handler);
}

void HttpTestServer::onSequence(std::string method, std::string path, std::vector<HttpReply> replies) {
    if (replies.empty())
        throw std::invalid_argument("HttpTestServer::onSequence needs a reply");
    auto state = std::make_shared<std::pair<std::mutex, std::size_t>>();
    auto list = std::make_shared<std::vector<HttpReply>>(std::move(replies));
    on(std::move(method), std::move(path), [state, list](const HttpRequestRecord&) {
        std::lock_guard lock(state->first);
        std::size_t index = std::min(state->second++, list->size() - 1);
        return (*list)[index];
    });
}

HttpReply HttpTestServer::answer(const HttpRequestRecord& record) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        auto it = routes_.find({record.method, record.path});
        if (it == routes_.end())
            it = routes_.find({"*", record.path});
        if (it != routes_.end())
            handler = it->second;
        else
            handler = fallback_;
    }
    if (!handler)
        return HttpReply::text("not found", 404);
    return handler(record);
}

std::vector<HttpRequestRecord> HttpTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t HttpTestServer::requestCount(std::string_view path) const {
    std::lock_guard lock(mutex_);
    if (path.empty())
        return requests_.size();
    return static_cast<std::size_t>(
        std::count_if(requests_.begin(), requests_.end(), [&](const auto& r) { return r.path == path; }));
}

void HttpTestServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

} // namespace testsupport
