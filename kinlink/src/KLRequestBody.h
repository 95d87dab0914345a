#pragma once

#include "kinlink/src/KLRequest.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

#include <optional>
#include <string>
#include <string_view>

namespace kinlink {

class KLLogger;

// The multipart form body of a request: form fields, images (as PNG) and
// raw data, one part each, every part logged to a logger the caller gives.
// Each body has a boundary of its own, 32 random hexadecimal digits after a
// fixed prefix, so no value can end a part early by chance; a part whose
// text still holds it is refused. The body ends with the closing delimiter
// ("--boundary--") that multipart parsers expect. An empty body has no
// bytes at all.
class KLRequestBody {
public:
    KLRequestBody();
    // A body with the boundary given (for tests that compare bytes).
    explicit KLRequestBody(std::string boundary);

    const std::string& boundary() const { return boundary_; }
    // "multipart/form-data; boundary=<boundary>": the request's Content-Type.
    std::string mimeContentType() const;

    // Each appends one part and logs it ("\n    key:\tvalue",
    // "<Image - N kB>", "<Data - N kB>") when a logger is given. False (and
    // nothing appended) when the key or a text holds the boundary or a line
    // break.
    bool appendWithKey(std::string_view key, std::string_view formValue, KLLogger* logger);
    bool appendWithKey(std::string_view key, const gfx::Image& imageValue, KLLogger* logger);
    bool appendWithKey(std::string_view key, const fnd::Data& dataValue, KLLogger* logger);
    // The part for a request parameter of any kind.
    bool appendWithKey(std::string_view key, const KLRequestParameterValue& value, KLLogger* logger);

    bool empty() const { return data_.empty(); }
    // The whole body, the closing delimiter included.
    fnd::Data data() const;

private:
    bool appendFilePart(std::string_view key, std::string_view contentType, const std::uint8_t* bytes,
                        std::size_t size);
    // The opening boundary before the first part, then `text`.
    void appendUTF8(std::string_view text);
    void appendRecordBoundary();
    bool acceptable(std::string_view text) const;

    std::string boundary_;
    fnd::Data data_;
};

// A connection's record of one added request: the request, its completion
// handler and its name in a batch.
struct KLRequestMetadata {
    std::shared_ptr<KLRequest> request;
    KLRequestHandler completionHandler;
    std::optional<std::string> batchEntryName;

    // Calls the handler (when there is one) with the connection, result and error.
    void invokeCompletionHandler(KLRequestConnection& connection, const KLGraphItem& result,
                                 const std::optional<fnd::Error>& error) const;
    std::string description() const;
};

} // namespace kinlink
