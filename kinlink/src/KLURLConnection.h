#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace kinlink {

class KLURLConnection;

// The outcome of a URL connection: an error, or the response (none when
// the disk cache answered at once) and the body.
using KLURLConnectionHandler =
    std::function<void(KLURLConnection&, const std::optional<fnd::Error>& error,
                       const std::optional<net::URLResponse>& response, const fnd::Data& data)>;

// One load over the platform's URL connection, its handler called exactly
// once: with the disk cache's data when skipping the round trip is asked
// for and the cache holds the URL (at once, before create() returns), or
// with the outcome of the load. Every download from a content-delivery host
// is kept in the disk cache; a redirect to a URL the cache holds is answered
// from it ("application/octet-stream"). Loads log under "klurl_connections".
// Callbacks run on the main run loop; the connection keeps itself alive
// while it loads.
class KLURLConnection : public std::enable_shared_from_this<KLURLConnection> {
public:
    // A GET of the URL, answered from the cache when it can be.
    static std::shared_ptr<KLURLConnection> create(const net::URL& url, KLURLConnectionHandler handler);
    static std::shared_ptr<KLURLConnection> create(net::URLRequest request, bool skipRoundTripIfCached,
                                                   KLURLConnectionHandler handler);
    // The same with a bound on the body: an answer that says or turns out to
    // be longer than `maximumBodySize` bytes is stopped there and the
    // handler gets the library's error 4 (a cached body over the bound too).
    static std::shared_ptr<KLURLConnection> create(net::URLRequest request, bool skipRoundTripIfCached,
                                                   std::size_t maximumBodySize,
                                                   KLURLConnectionHandler handler);
    ~KLURLConnection();

    // Stops the load; a handler still waiting gets the library's error 1
    // (cancelled) and nothing else. Nothing happens once it was called.
    void cancel();

    std::uint64_t loggerSerialNumber() const { return loggerSerialNumber_; }
    std::uint32_t requestStartTime() const { return requestStartTime_; }
    const std::optional<net::URLResponse>& response() const { return response_; }
    bool skipRoundtripIfCached() const { return skipRoundtripIfCached_; }
    std::size_t maximumBodySize() const { return maximumBodySize_; }

    // A host equal to one of the configured content-delivery domains or
    // ending in "." and one of them.
    static bool isContentDeliveryURL(const net::URL& url);

    struct Tag {};
    explicit KLURLConnection(Tag) {}

private:
    class Delegate;
    // Calls the handler once and logs the call.
    void finish(const std::optional<fnd::Error>& error, const std::optional<net::URLResponse>& response,
                const fnd::Data& data);
    // Stops the load of a body over the bound and answers the error.
    void failTooLarge();
    static fnd::Error tooLargeError(std::size_t maximumBodySize);

    std::shared_ptr<net::URLConnection> connection_;
    fnd::Data data_;
    KLURLConnectionHandler handler_;
    std::uint64_t loggerSerialNumber_ = 0;
    std::uint32_t requestStartTime_ = 0;
    std::optional<net::URLResponse> response_;
    bool skipRoundtripIfCached_ = false;
    std::size_t maximumBodySize_ = std::numeric_limits<std::size_t>::max();
};

} // namespace kinlink
