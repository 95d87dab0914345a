#pragma once

#include "kinlink/src/KLLoginPresenter.h"

namespace kinlink {

// What logins show the user, with the views: URLs go through the
// application (another application, the browser), the login dialog is
// KLLoginDialog.
class KLLoginViews : public KLLoginPresenter {
public:
    // Makes these the logins' presenter (KLSessionLogin::setPresenter),
    // unless one is set already.
    static void install();

    bool canOpenURL(const std::string& url) override;
    bool openURL(const std::string& url) override;
    std::shared_ptr<KLLoginDialog> makeLoginDialog(const std::string& url, const fnd::Dictionary& params,
                                                   std::weak_ptr<KLLoginDialogDelegate> delegate) override;
    void showLoginDialog(const std::shared_ptr<KLLoginDialog>& dialog) override;
};

} // namespace kinlink
