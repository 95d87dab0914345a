#include "platform/ui/DesktopURLOpener.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"

namespace ui {

std::optional<std::string> DesktopURLOpener::schemeOf(const std::string& url) {
    // A letter, then letters, digits, "+", "-" and "." (RFC 3986).
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !letter(url[0]))
        return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    return fnd::asciiLowercase(url.substr(0, colon));
}

bool DesktopURLOpener::openURL(const std::string& url) {
    if (!schemeOf(url) || url.find_first_of("\r\n") != std::string::npos)
        return false;
    // The opener returns once the application took the URL; it is reaped then.
    if (fnd::Status started = fnd::startProgram({"xdg-open", url}); !started) {
        fnd::log(fnd::LogLevel::Warning, "xdg-open could not be started to open a URL");
        return false;
    }
    return true;
}

bool DesktopURLOpener::canOpenURL(const std::string& url) const {
    const std::optional<std::string> scheme = schemeOf(url);
    if (!scheme)
        return false;
    if (*scheme == "http" || *scheme == "https")
        return true;
    // A few seconds at most: the answer is one short line.
    auto answer = fnd::runProgram({"xdg-mime", "query", "default", "x-scheme-handler/" + *scheme}, 3, 4096);
    return answer && answer->standardOutput.find(".desktop") != std::string::npos;
}

} // namespace ui
