#include "tests/support/kinlink/MultipartForm.h"

namespace testsupport {

namespace {

// The attributes of a Content-Disposition line ("form-data; name="a";
// filename="b""), each value a quoted string read whole (a value may hold
// "; filename=" itself).
std::optional<std::vector<std::pair<std::string, std::string>>> dispositionAttributes(std::string_view line) {
    constexpr std::string_view prefix = "Content-Disposition: form-data";
    if (!line.starts_with(prefix))
        return std::nullopt;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::size_t at = prefix.size();
    while (at < line.size()) {
        if (line.substr(at, 2) != "; ")
            return std::nullopt;
        at += 2;
        const std::size_t eq = line.find("=\"", at);
        if (eq == std::string_view::npos)
            return std::nullopt;
        const std::size_t close = line.find('"', eq + 2);
        if (close == std::string_view::npos)
            return std::nullopt;
        attributes.emplace_back(std::string(line.substr(at, eq - at)),
                                std::string(line.substr(eq + 2, close - eq - 2)));
        at = close + 1;
    }
    return attributes;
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
            if (line.starts_with("Content-Disposition:")) {
                auto attributes = dispositionAttributes(line);
                if (!attributes)
                    return std::nullopt;
                for (const auto& [attribute, value] : *attributes) {
                    if (attribute == "name") {
                        part.name = value;
                        named = true;
                    } else if (attribute == "filename") {
                        part.filename = value;
                    }
                }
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
