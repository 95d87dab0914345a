/*
 * Implements the login presenter on top of the application and the login dialog. URL checks and
 * opens go straight to the shared application, and dialogs are made with KLLoginDialog::create and
 * shown at once.
 */
#include "kinlink/src/KLLoginViews.h"

#include "kinlink/src/KLDialog.h"
#include "kinlink/src/KLSessionLogin.h"
#include "platform/ui/Application.h"

namespace kinlink {

// A presenter that is already set is kept, so calling install again replaces nothing.
void KLLoginViews::install() {
    if (!KLSessionLogin::presenter())
        KLSessionLogin::setPresenter(std::make_shared<KLLoginViews>());
}

bool KLLoginViews::canOpenURL(const std::string& url) {
    return ui::Application::shared().canOpenURL(url);
}

bool KLLoginViews::openURL(const std::string& url) {
    return ui::Application::shared().openURL(url);
}

std::shared_ptr<KLLoginDialog> KLLoginViews::makeLoginDialog(const std::string& url,
                                                             const fnd::Dictionary& params,
                                                             std::weak_ptr<KLLoginDialogDelegate> delegate) {
    return KLLoginDialog::create(url, params, std::move(delegate));
}

void KLLoginViews::showLoginDialog(const std::shared_ptr<KLLoginDialog>& dialog) {
    dialog->show();
}

} // namespace kinlink
