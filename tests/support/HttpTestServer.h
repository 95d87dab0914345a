#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// One request as the test server received it.
struct HttpRequestRecord {
    std::string method;
    std::string path;   // decoded, without the query
    std::string target; // as sent: path and query
    std::string query;  // the raw query, without "?"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // raw bytes, multipart bodies included

    // The first field of that name (letter case ignored); empty when absent.
    std::string header(std::string_view name) const;
    // The decoded query parameter; empty when absent.
    std::string param(std::string_view name) const;
};

// A scripted answer.
struct HttpReply {
    enum class Fault {
        None,
        // Sends the status line and head (announcing a body), then closes
        // the connection without a body byte: the client sees the
        // connection lost.
        DropConnection,
        // Sends `body` in `chunkSize` pieces with `chunkInterval` seconds
        // between them.
        SlowBody,
        // Sends `hugeSize` bytes of 'x' (Content-Length announced).
        HugeBody,
        // Sends `body` in chunked transfer encoding (no Content-Length), in
        // `chunkSize` pieces with `chunkInterval` seconds between them.
        ChunkedBody,
    };

    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    double delay = 0; // seconds before the answer starts
    Fault fault = Fault::None;
    double chunkInterval = 0.05;
    std::size_t chunkSize = 1;
    std::size_t hugeSize = 0;

    static HttpReply text(std::string body, int status = 200, std::string contentType = "text/plain");
    static HttpReply redirect(std::string location, int status = 302);
    static HttpReply drop();
    static HttpReply slow(std::string body, double chunkInterval, std::size_t chunkSize = 1);
    static HttpReply huge(std::size_t bytes);
    static HttpReply chunked(std::string body, double chunkInterval = 0, std::size_t chunkSize = 4);
    HttpReply& withHeader(std::string name, std::string value);
    HttpReply& withDelay(double seconds);
};

// A certificate and its private key (PEM files) for an https test server.
struct TlsIdentity {
    std::string certificateFile;
    std::string privateKeyFile;

    // A throw-away self-signed certificate for 127.0.0.1 (valid one day),
    // and for the host names given, written into `folder` with the openssl
    // command-line tool. Clients trust it only when told to (its certificate
    // file is its own authority).
    static TlsIdentity selfSigned(const std::filesystem::path& folder,
                                  const std::vector<std::string>& hostNames = {});
};

// An HTTP/1.1 server (or https, given a TLS identity) on 127.0.0.1 at a free port, answering from a script of
// routes (method and path, query ignored). Unscripted requests get 404.
// Every request is recorded. It runs on its own threads from construction
// to destruction; delays and slow bodies end early when it stops.
class HttpTestServer {
public:
    using Handler = std::function<HttpReply(const HttpRequestRecord&)>;

    HttpTestServer();
    explicit HttpTestServer(const TlsIdentity& tls);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" or "https://…" (no trailing slash).
    std::string baseURL() const;
    // baseURL() + pathAndQuery ("/a?b=c").
    std::string url(std::string_view pathAndQuery) const;

    // Method "*" matches any method. A later script for the same route
    // replaces the earlier one.
    void on(std::string method, std::string path, HttpReply reply);
    void on(std::string method, std::string path, Handler handler);
    // Answers the route's requests with the replies in turn; the last one
    // repeats.
    void onSequence(std::string method, std::string path, std::vector<HttpReply> replies);
    // Answers every request no route matches (instead of 404).
    void setFallback(Handler handler);

    std::vector<HttpRequestRecord> requests() const;
    // Requests for `path` (any method); all requests when empty.
    std::size_t requestCount(std::string_view path = {}) const;
    void clearRequests();

    // Stops serving; the destructor does it too.
    void stop();

private:
    struct Impl;
    void start();
    HttpReply answer(const HttpRequestRecord& record);
    // Waits `seconds` unless the server stops first; false when stopping.
    bool pause(double seconds);

    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    bool tls_ = false;
    mutable std::mutex mutex_;
    std::condition_variable stopCv_;
    bool stopping_ = false;
    std::map<std::pair<std::string, std::string>, Handler> routes_;
    Handler fallback_;
    std::vector<HttpRequestRecord> requests_;
    std::thread thread_;
};

} // namespace testsupport
