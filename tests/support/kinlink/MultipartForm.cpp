#include "tests/support/kinlink/MultipartForm.h"

namespace testsupport {

namespace {

// The quoted value of `attribute="..."` in a Content-Disposition line.
std::optional<std::string> quotedAttribute(std::string_view line, std::string_view attribute) {
    const std::string needle = "; " + std::string(attribute) + "=\"";
    const std::size_t start = line.find(needle);
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::size_t from = start + needle.size();
    const std::size_t end = line.find('"', from);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(line.substr(from, end - from));
}

} // namespace

std::optional<std::string> multipartBoundary(std::string_view contentType) {
    if (!contentType.starts_with("multipart/form-data"))
        return std::nullopt;
    const std::size_t at = contentType.find("boundary=");
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string boundary(contentType.substr(at + 9));
    if (const std::size_t semicolon = boundary.find(';'); semicolon != std::string::npos)
        boundary.resize(semicolon);
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    if (boundary.empty())
        return std::nullopt;
    return boundary;
}

std::optional<std::vector<FormPart>> parseMultipartForm(std::string_view body, std::string_view boundary) {
    const std::string opening = "--" + std::string(boundary) + "\r\n";
    const std::string separator = "\r\n--" + std::string(boundary);
    if (!body.starts_with(opening))
        return std::nullopt;
    std::vector<FormPart> parts;
    std::size_t at = opening.size();
    for (;;) {
        const std::size_t headEnd = body.find("\r\n\r\n", at);
        if (headEnd == std::string_view::npos)
            return std::nullopt;
        FormPart part;
        std::string_view head = body.substr(at, headEnd - at);
        bool named = false;
        while (!head.empty()) {
            const std::size_t lineEnd = head.find("\r\n");
            const std::string_view line = head.substr(0, lineEnd);
            if (line.starts_with("Content-Disposition: form-data")) {
                if (std::optional<std::string> name = quotedAttribute(line, "name")) {
                    part.name = *name;
                    named = true;
                }
                part.filename = quotedAttribute(line, "filename");
            } else if (line.starts_with("Content-Type: ")) {
                part.contentType = std::string(line.substr(14));
            }
            head = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
        }
        if (!named)
            return std::nullopt;
        const std::size_t dataStart = headEnd + 4;
        const std::size_t dataEnd = body.find(separator, dataStart);
        if (dataEnd == std::string_view::npos)
            return std::nullopt;
        part.data = std::string(body.substr(dataStart, dataEnd - dataStart));
        parts.push_back(std::move(part));
        std::size_t next = dataEnd + separator.size();
        if (body.substr(next).starts_with("--"))
            return parts; // the closing delimiter
        if (!body.substr(next).starts_with("\r\n"))
            return std::nullopt;
        next += 2;
        if (next == body.size())
            return parts; // a body written without its closing delimiter
        at = next;
    }
}

const FormPart* findPart(const std::vector<FormPart>& parts, std::string_view name) {
    for (const FormPart& part : parts)
        if (part.name == name)
            return &part;
    return nullptr;
}

} // namespace testsupport
