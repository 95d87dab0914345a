#pragma once

// The choice of the Contacts sources the application follows: every address
// book the device's Contacts read (each with its number of people) is a row
// to tick; OK stores the choice in "AddressBookGroups" and runs the Contacts
// sync behind "Please wait...", then tells its delegate (or pops itself when
// it has none). Cancel stores nothing. The list is built once, when the
// screen is made. When the Contacts can't be read at all, there is nothing
// to choose from: the stored choice stays as it is and OK does nothing.

#include "platform/ui/AlertView.h"
#include "screens/settings/SettingsDelegates.h"
#include "screens/settings/SettingsPage.h"

#include <optional>
#include <string>
#include <vector>

namespace morvaines {

// One group of a source; recordID kAllGroupRecordID stands for the whole source.
struct AddressBookGroup {
    static constexpr int kAllGroupRecordID = -1;
    std::optional<std::string> name;
    std::optional<std::string> displayName;
    bool selected = false;
    int recordID = kAllGroupRecordID;
};

// One listed source: its own name, what is shown for it, its type as read
// (flag bits included), its number of people and its groups (the all-group
// first).
struct AddressBookSource {
    std::optional<std::string> name;
    std::optional<std::string> displayName;
    int type = 0;
    int count = 0;
    std::vector<AddressBookGroup> groups;
    int recordID = 0;
    std::string place; // where it lives (contacts::Source::place): what the choice keeps
};

class SettingsContactsSyncViewController : public SettingsPage {
public:
    // After "Please wait..." shows, the choice is stored and the sync runs.
    static constexpr double kSyncDelay = 2.0;

    explicit SettingsContactsSyncViewController(std::shared_ptr<const SettingsServices> services = {});

    std::shared_ptr<SettingsContactsSyncViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SettingsContactsSyncViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // Builds the list from the Contacts and the stored choice.
    void setupSourcesAndGroups();
    const std::vector<AddressBookSource>& sources() const { return sources_; }
    // Whether the Contacts could be read (else there is nothing to choose).
    bool contactsReadable() const { return readable_; }
    // "AddressBookGroups" as OK stores it: the ticked sources and groups,
    // then the stored entries of sources not listed now (an address book
    // that could not be read this time stays chosen).
    fnd::Array chosenGroups() const;

    void syncPressed();
    void cancelPressed();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    std::string className() const override { return "SettingsContactsSyncViewController"; }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&,
                                                             const ui::IndexPath& ip) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;

private:
    void finishSync(bool succeeded);

    std::weak_ptr<SettingsContactsSyncViewControllerDelegate> delegate_;
    std::vector<AddressBookSource> sources_;
    // The stored entries that name no listed source or group, with the
    // listed source they name (-1: none), which replaces them once ticked.
    std::vector<std::pair<int, fnd::Value>> unlistedEntries_;
    bool readable_ = false;
    std::shared_ptr<ui::AlertView> alertView_;
};

} // namespace morvaines
