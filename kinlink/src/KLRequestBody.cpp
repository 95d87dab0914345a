/*
 * Builds a multipart/form-data body in one byte buffer. Each appendWithKey overload checks its key
 * and content, writes a part header and the content, then a separator. The first write also emits
 * the opening delimiter, and data() turns the trailing separator into the closing delimiter, so
 * callers append all parts, read data() last and send mimeContentType() as the header. The
 * boundary is random unless given, and any part whose key or content contains it is refused with
 * false, leaving the body unchanged. KLRequestMetadata pairs a request with its handler and batch
 * name.
 */
#include "kinlink/src/KLRequestBody.h"

#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLUtility.h"

#include <cstdio>

namespace kinlink {

namespace {

constexpr std::string_view kBoundaryPrefix = "KinlinkFormBoundary";

// A fixed prefix plus 16 random hex characters makes content holding the boundary unlikely;
// acceptable() refuses the rare part that does.
std::string randomBoundary() {
    return std::string(kBoundaryPrefix) + KLUtility::randomHexString(16);
}

// Whole kilobytes, rounded down: 1536 bytes log as "1 kB" and 500 bytes as "0 kB".
std::string kilobytes(std::size_t bytes) {
    return std::to_string(bytes / 1024) + " kB";
}

} // namespace

KLRequestBody::KLRequestBody() : boundary_(randomBoundary()) {}

KLRequestBody::KLRequestBody(std::string boundary) : boundary_(std::move(boundary)) {}

std::string KLRequestBody::mimeContentType() const {
    return "multipart/form-data; boundary=" + boundary_;
}

bool KLRequestBody::acceptable(std::string_view text) const {
    return text.find(boundary_) == std::string_view::npos;
}

void KLRequestBody::appendUTF8(std::string_view text) {
    // The opening delimiter is written lazily on the first append, so a body with no parts stays
    // empty.
    if (data_.empty()) {
        const std::string opening = "--" + boundary_ + "\r\n";
        data_.insert(data_.end(), opening.begin(), opening.end());
    }
    data_.insert(data_.end(), text.begin(), text.end());
}

void KLRequestBody::appendRecordBoundary() {
    appendUTF8("\r\n--" + boundary_ + "\r\n");
}

bool KLRequestBody::appendWithKey(std::string_view key, std::string_view formValue, KLLogger* logger) {
    // A key with CR, LF or a quote would break out of the quoted name in the header, and content
    // holding the boundary would end the part early; either one refuses the part before anything
    // is written.
    if (!acceptable(key) || key.find_first_of("\r\n\"") != std::string_view::npos || !acceptable(formValue))
        return false;
    appendUTF8("Content-Disposition: form-data; name=\"" + std::string(key) + "\"\r\n\r\n");
    appendUTF8(formValue);
    appendRecordBoundary();
    if (logger)
        logger->appendString("\n    " + std::string(key) + ":\t" + std::string(formValue));
    return true;
}

bool KLRequestBody::appendFilePart(std::string_view key, std::string_view contentType,
                                   const std::uint8_t* bytes, std::size_t size) {
    if (!acceptable(key) || key.find_first_of("\r\n\"") != std::string_view::npos ||
        !acceptable(std::string_view(reinterpret_cast<const char*>(bytes), size)))
        return false;
    // The key doubles as the filename.
    appendUTF8("Content-Disposition: form-data; name=\"" + std::string(key) + "\"; filename=\"" +
               std::string(key) + "\"\r\nContent-Type: " + std::string(contentType) + "\r\n\r\n");
    data_.insert(data_.end(), bytes, bytes + size);
    appendRecordBoundary();
    return true;
}

bool KLRequestBody::appendWithKey(std::string_view key, const gfx::Image& imageValue, KLLogger* logger) {
    // The image is encoded to PNG first, so the boundary check runs on the encoded bytes.
    const std::vector<std::uint8_t> png = imageValue.pngData();
    if (!appendFilePart(key, "image/png", png.data(), png.size()))
        return false;
    if (logger)
        logger->appendString("\n    " + std::string(key) + ":\t<Image - " + kilobytes(png.size()) + ">");
    return true;
}

bool KLRequestBody::appendWithKey(std::string_view key, const fnd::Data& dataValue, KLLogger* logger) {
    if (!appendFilePart(key, "content/unknown", dataValue.data(), dataValue.size()))
        return false;
    if (logger)
        logger->appendString("\n    " + std::string(key) + ":\t<Data - " + kilobytes(dataValue.size()) + ">");
    return true;
}

bool KLRequestBody::appendWithKey(std::string_view key, const KLRequestParameterValue& value,
                                  KLLogger* logger) {
    if (const std::string* text = std::get_if<std::string>(&value))
        return appendWithKey(key, std::string_view(*text), logger);
    if (const gfx::ImagePtr* image = std::get_if<gfx::ImagePtr>(&value))
        return *image && appendWithKey(key, **image, logger);
    return appendWithKey(key, std::get<fnd::Data>(value), logger);
}

fnd::Data KLRequestBody::data() const {
    if (data_.empty())
        return {};
    // Each part ends with the separator "\r\n--B\r\n"; the last one becomes
    // the closing delimiter "\r\n--B--\r\n".
    fnd::Data body(data_.begin(), data_.end() - 2);
    // With boundary B and one part, the buffer ends "\r\n--B\r\n"; after two bytes are dropped,
    // appending "--\r\n" gives "\r\n--B--\r\n".
    body.insert(body.end(), {'-', '-', '\r', '\n'});
    return body;
}

void KLRequestMetadata::invokeCompletionHandler(KLRequestConnection& connection, const KLGraphItem& result,
                                                const std::optional<fnd::Error>& error) const {
    // A metadata entry without a handler drops the result silently.
    if (completionHandler)
        completionHandler(connection, result, error);
}

std::string KLRequestMetadata::description() const {
    char address[32], handler[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    // The handler prints as the address of the stored std::function, or as a null pointer when
    // empty, not as the function it wraps.
    std::snprintf(handler, sizeof handler, "%p",
                  completionHandler ? static_cast<const void*>(&completionHandler) : nullptr);
    return std::string("<KLRequestMetadata: ") + address +
           ", batchEntryName: " + batchEntryName.value_or("(null)") + ", completionHandler: " + handler +
           ", request: " + (request ? request->description() : "(null)") + ">";
}

} // namespace kinlink
