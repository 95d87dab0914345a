#pragma once

#include "kinlink/src/KLGraphItem.h"
#include "kinlink/src/KLLoginView.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kinlink {

class KLProfilePictureView;
class KLUserSettingsViewController;

// What the settings screen tells its (inherited) delegate. Every message is optional.
class KLUserSettingsDelegate : public KLViewControllerDelegate {
public:
    virtual void loginViewControllerWillAttemptToLogUserIn(KLUserSettingsViewController&) {}
    virtual void loginViewControllerDidLogUserIn(KLUserSettingsViewController&) {}
    virtual void loginViewControllerWillLogUserOut(KLUserSettingsViewController&) {}
    virtual void loginViewControllerDidLogUserOut(KLUserSettingsViewController&) {}
    virtual void loginViewControllerReceivedError(KLUserSettingsViewController&, const fnd::Error&) {}
};

// The library's account screen: the Kinlink logo, the user's picture and
// name, a line that says whether the user is logged in, and a Log In / Log
// Out button, drawn from the resource bundle "KLUserSettingsViewResources"
// over the service's blue. It follows the active session's opening and
// closing. It has no Cancel button, and no Done button unless it is
// presented. Main thread only.
class KLUserSettingsViewController : public KLViewController {
public:
    static constexpr double kProfilePictureSize = 64;

    KLUserSettingsViewController();
    ~KLUserSettingsViewController() override;

    const std::shared_ptr<KLProfilePictureView>& profilePicture() const { return profilePicture_; }
    const std::shared_ptr<ui::Label>& connectedStateLabel() const { return connectedStateLabel_; }
    const std::shared_ptr<ui::Button>& loginLogoutButton() const { return loginLogoutButton_; }
    const std::shared_ptr<ui::ImageView>& backgroundImageView() const { return backgroundImageView_; }
    const std::optional<KLGraphItem>& me() const { return me_; }
    // The resource bundle's folder (nullopt when it is missing).
    const std::optional<std::filesystem::path>& bundle() const { return bundle_; }
    const KLLoginPermissions& loginPermissions() const { return loginPermissions_; }
    KLLoginPermissions& loginPermissions() { return loginPermissions_; }
    bool attemptingLogin() const { return attemptingLogin_; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double duration) override;
    std::string className() const override { return "KLUserSettingsViewController"; }

    void updateBackgroundImage(ui::InterfaceOrientation orientation);
    void updateControls();
    void loginLogoutButtonPressed();
    void sessionStateChanged(KLSession& session, KLSessionState state,
                             const std::optional<fnd::Error>& error);

    // A text of the screen from its bundle's tables, else the English default.
    std::string localized(std::string_view key, std::string_view englishDefault) const;

private:
    gfx::ImagePtr bundleImage(const std::string& name) const;
    void stopObserving();

    // The inherited delegate when it is a settings screen's.
    std::shared_ptr<KLUserSettingsDelegate> settingsDelegate() const;

    std::shared_ptr<KLProfilePictureView> profilePicture_;
    std::shared_ptr<ui::Label> connectedStateLabel_;
    std::shared_ptr<ui::Button> loginLogoutButton_;
    std::shared_ptr<ui::ImageView> backgroundImageView_;
    std::optional<KLGraphItem> me_;
    bool fetchingMe_ = false;
    std::optional<std::filesystem::path> bundle_;
    KLLoginPermissions loginPermissions_;
    bool attemptingLogin_ = false;
    fnd::ObserverToken openObserver_ = 0;
    fnd::ObserverToken closedObserver_ = 0;
};

} // namespace kinlink
