#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// One part of a multipart/form-data body.
struct FormPart {
    std::string name;
    std::optional<std::string> filename;
    std::optional<std::string> contentType;
    std::string data;
};

// The boundary of a "multipart/form-data; boundary=..." Content-Type.
std::optional<std::string> multipartBoundary(std::string_view contentType);

// The parts of a body written with `boundary`, read as RFC 2046 says and
// also without the closing delimiter; nothing when the body is malformed
// (no opening delimiter, a part without its blank line or its name).
std::optional<std::vector<FormPart>> parseMultipartForm(std::string_view body, std::string_view boundary);

// The first part of that name.
const FormPart* findPart(const std::vector<FormPart>& parts, std::string_view name);

} // namespace testsupport
