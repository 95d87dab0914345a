#pragma once

// The freedesktop way of opening URLs: "xdg-open" hands a URL to the
// application the desktop assigns to it, "xdg-mime" tells whether one is
// assigned to a scheme. Both are started with an argument vector, never
// through a shell, so no character of a URL is read as a command.

#include "platform/ui/Application.h"

#include <optional>
#include <string>

namespace ui {

class DesktopURLOpener : public URLOpener {
public:
    // Starts "xdg-open <url>" (found on PATH) and lets it run on; true when
    // it started. URLs without a scheme, or beginning with "-", are refused.
    bool openURL(const std::string& url) override;
    // "xdg-mime query default x-scheme-handler/<scheme>" names an
    // application (http and https always have one: the browser).
    bool canOpenURL(const std::string& url) const override;

    // The URL's scheme in lower case when it has a valid one.
    static std::optional<std::string> schemeOf(const std::string& url);
};

} // namespace ui
