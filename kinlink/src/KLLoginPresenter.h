#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

namespace kinlink {

class KLLoginDialog;

// Told the outcome of a login dialog.
class KLLoginDialogDelegate {
public:
    virtual ~KLLoginDialogDelegate() = default;
    virtual void klDialogLogin(const std::string& token, const std::optional<fnd::Date>& expirationDate) = 0;
    virtual void klDialogNotLogin(bool cancelled) = 0;
};

// What a login shows the user: another application or the browser opened
// on a URL, and the login dialog. The library's screens provide it
// (KLLoginViews, in the screens' half of the library), so the requests and
// sessions link no view code; without one a login has only the device's
// account to go to.
class KLLoginPresenter {
public:
    virtual ~KLLoginPresenter() = default;
    // Whether some application takes the URL (its scheme is handled).
    virtual bool canOpenURL(const std::string& url) = 0;
    // Hands the URL to the application that takes it; false when none did.
    virtual bool openURL(const std::string& url) = 0;
    // A login dialog on the page `url` with `params`, answering `delegate`;
    // then shown.
    virtual std::shared_ptr<KLLoginDialog> makeLoginDialog(const std::string& url,
                                                           const fnd::Dictionary& params,
                                                           std::weak_ptr<KLLoginDialogDelegate> delegate) = 0;
    virtual void showLoginDialog(const std::shared_ptr<KLLoginDialog>& dialog) = 0;
};

} // namespace kinlink
