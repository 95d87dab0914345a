#pragma once

// Stands for a settings screen that other screens open and that is not
// built yet: the Contacts or Kinlink sync. It
// takes the delegate its real screen takes, keeps it, and is told to finish
// or cancel (its Done and Cancel bar buttons, or finish() and cancel()),
// answering as its real screen does: it calls its delegate's did-finish or
// did-cancel, and its opener dismisses it.

#include "platform/ui/ViewController.h"
#include "screens/settings/SettingsDelegates.h"

#include <functional>
#include <memory>
#include <string>

namespace morvaines {

class SettingsPlaceholderViewController : public ui::ViewController {
public:
    enum class Screen { ContactsSync, KinlinkSync };

    static std::shared_ptr<SettingsPlaceholderViewController>
    contactsSync(std::weak_ptr<SettingsContactsSyncViewControllerDelegate> delegate);
    static std::shared_ptr<SettingsPlaceholderViewController>
    kinlinkSync(std::weak_ptr<SettingsKinlinkSyncViewControllerDelegate> delegate);

    // What the screen tells its delegate.
    using Answer = std::function<void(ui::ViewController&)>;

    // Use the functions above; `delegate` is kept for delegate() only.
    SettingsPlaceholderViewController(Screen screen, std::weak_ptr<void> delegate, Answer didFinish = {},
                                      Answer didCancel = {});

    Screen screen() const { return screen_; }
    // The delegate it was given (null when none, or when it went away).
    std::shared_ptr<void> delegate() const { return delegate_.lock(); }

    // The user is done (saved, or synced).
    void finish();
    // The user cancelled.
    void cancel();

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    std::string className() const override { return "SettingsPlaceholderViewController"; }

private:
    Screen screen_;
    std::weak_ptr<void> delegate_;
    Answer didFinish_;
    Answer didCancel_;
};

} // namespace morvaines
