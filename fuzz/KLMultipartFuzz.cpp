// Writes parts made of outside bytes into a multipart body and reads it back
// with an independent reader: every part the writer took comes back whole,
// in order, and the body ends with its closing delimiter.
#include "kinlink/src/KLRequestBody.h"
#include "tests/support/kinlink/MultipartForm.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Parts separated by 0xFF bytes; each "key\0value", a value starting
    // with 0x01 sent as a file.
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF)
            pieces.emplace_back();
        else
            pieces.back() += static_cast<char>(data[i]);
    }
    // A short boundary makes collisions with the values likely.
    kinlink::KLRequestBody body(size % 2 ? "b" : "XyZ");
    std::vector<testsupport::FormPart> written;
    for (const std::string& piece : pieces) {
        const std::size_t nul = piece.find('\0');
        const std::string key = piece.substr(0, nul);
        const std::string value = nul == std::string::npos ? std::string() : piece.substr(nul + 1);
        const bool file = !value.empty() && value[0] == '\x01';
        bool taken = file ? body.appendWithKey(key, fnd::Data(value.begin(), value.end()), nullptr)
                          : body.appendWithKey(key, std::string_view(value), nullptr);
        if (!taken)
            continue;
        testsupport::FormPart part{key, std::nullopt, std::nullopt, value};
        if (file) {
            part.filename = key;
            part.contentType = "content/unknown";
        }
        written.push_back(std::move(part));
    }
    const fnd::Data bytes = body.data();
    const std::string text(bytes.begin(), bytes.end());
    if (written.empty()) {
        if (!text.empty())
            std::abort();
        return 0;
    }
    if (!text.ends_with("\r\n--" + body.boundary() + "--\r\n"))
        std::abort();
    auto parts = testsupport::parseMultipartForm(text, body.boundary());
    if (!parts || parts->size() != written.size())
        std::abort();
    for (std::size_t i = 0; i < written.size(); ++i) {
        const testsupport::FormPart& a = (*parts)[i];
        const testsupport::FormPart& b = written[i];
        if (a.name != b.name || a.data != b.data || a.filename != b.filename || a.contentType != b.contentType)
            std::abort();
    }
    return 0;
}
