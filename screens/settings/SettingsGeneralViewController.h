#pragma once

// The General page: the default greetings for birthdays and anniversaries
// (each row shows its message, else its subject, else "None", and opens
// the greeting's editor), the passcode lock (on or off, opening the
// passcode page) and backup and restore, and three display options (times
// in days only, ages hidden, fun facts on the event screen) as switches.
// Every value is read when its row is drawn; the page draws them again when
// the application becomes active.

#include "screens/settings/SettingsDefaultMessageViewController.h"
#include "screens/settings/SettingsPage.h"

namespace ui {
class Switch;
}

namespace morvaines {

class SettingsGeneralViewController : public SettingsPage,
                                      public SettingsDefaultMessageViewControllerDelegate {
public:
    static constexpr int kMessagesSection = 0;
    static constexpr int kDataSecuritySection = 1;
    static constexpr int kDisplaySection = 2;
    // The editors' tags.
    static constexpr long kBirthdayTag = 0;
    static constexpr long kAnniversaryTag = 1;
    static const gfx::Color kSwitchTint;

    explicit SettingsGeneralViewController(std::shared_ptr<const SettingsServices> services = {});

    // A greeting row's detail: the message, else the subject, else "None".
    static std::string greetingSummary(const fnd::Dictionary& settings, const char* messageKey,
                                       const char* subjectKey);

    void daysOnlyChanged(ui::Switch& sender);
    void hideAgeChanged(ui::Switch& sender);
    void eventInfoChanged(ui::Switch& sender);
    void didBecomeActive();

    void viewDidLoad() override;
    std::string className() const override { return "SettingsGeneralViewController"; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 3; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&,
                                                             const ui::IndexPath& ip) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int section) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;

    void settingsDefaultMessageViewController(SettingsDefaultMessageViewController& editor,
                                              const std::string& text, const std::string& subject) override;
    void settingsDefaultMessageViewControllerDidCancel(SettingsDefaultMessageViewController& editor) override;

private:
    // Whether the row opens something (the passcode and backup pages may be missing).
    bool rowIsEnabled(const ui::IndexPath& ip) const;
    void openEditor(int row);
    void push(const std::shared_ptr<ui::ViewController>& page);
    // Stores a display switch; `bigChange`: the lists redraw every row (on a tablet they show).
    void displayOptionChanged(const char* key, bool on, bool bigChange);
};

} // namespace morvaines
