#pragma once

#include "platform/foundation/Error.h"
#include "platform/ui/WebView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// One step of a browser: the answer to a GET of `url`, redirects not followed.
struct BrowserHop {
    int status = 0;
    std::string location; // resolved against the URL
    std::string body;
    std::optional<fnd::Error> error;
};

// Fetches on a queue of its own and waits (any thread, the main one too).
BrowserHop fetchOneHop(const std::string& url, double timeoutSeconds = 5);

// What a browser does with a URL it is given: it follows the redirects of
// http and https pages; a redirect to another scheme is where it hands over
// to an application. Answers that URL, or nothing when the pages ended on a
// page (or failed). `visited` gets every http(s) URL loaded.
std::optional<std::string> followInBrowser(const std::string& url,
                                           std::vector<std::string>* visited = nullptr);

// A web view that shows its pages in place, fetched over HTTP: every
// redirect target goes to its delegate's should-start-load hook first.
std::shared_ptr<ui::WebView> makeHeadlessWebView();

} // namespace testsupport
