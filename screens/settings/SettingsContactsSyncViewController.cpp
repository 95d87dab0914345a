/*
 * Builds an editable copy of the stored Contacts choice. setupSourcesAndGroups lists each usable
 * Contacts source that has people, with a whole-source entry first and its groups after it, and
 * ticks what the stored array names; stored entries that tick nothing are kept aside. chosenGroups
 * turns the ticks back into that array. syncPressed writes the array and the sync flags into the
 * book's settings and runs the Contacts sync inside a big change, and finishSync closes the
 * progress alert, then tells the delegate or pops the page. Without Contacts access the table has
 * one empty section with a footer, and OK is disabled.
 */
#include "screens/settings/SettingsContactsSyncViewController.h"

#include "analytics/Tallyo.h"
#include "model/AddressBookDisplayName.h"
#include "model/Backups.h"
#include "model/ContactsMap.h"
#include "model/ContactsSync.h"
#include "model/Settings.h"
#include "model/ZoveVize.h"
#include "platform/contacts/AddressBook.h"
#include "platform/device/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/ui/NavigationController.h"
#include "screens/settings/SettingsImages.h"
#include "widgets/ButtonStyle.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/NavigationBarTitle.h"

namespace morvaines {

namespace {

// The stored entry of a whole source (no group name, or an empty one).
bool wholeSourceEntry(const fnd::Value& entry) {
    // A missing or non-string group name counts as a whole-source entry, just as an empty one
    // does.
    const fnd::Value& group = entry[kAddressBookGroupGroupName];
    return !group.isString() || group.asString().empty();
}

bool entryGroupIs(const fnd::Value& entry, const std::optional<std::string>& groupName) {
    const fnd::Value& group = entry[kAddressBookGroupGroupName];
    // A group with no name never matches, and neither does an entry without a non-empty group
    // name.
    return group.isString() && !group.asString().empty() && groupName && group.asString() == *groupName;
}

// Whether the stored entry chooses the listed source (by place; an entry
// stored before places were kept, by type, record id and name).
bool sameSource(const fnd::Value& entry, const AddressBookSource& source) {
    // Only the four identifying fields are copied over; count, display name and groups play no
    // part in the match.
    contacts::Source listed;
    listed.recordID = source.recordID;
    listed.name = source.name;
    listed.type = source.type;
    listed.place = source.place;
    return addressBookGroupEntryChooses(entry, listed);
}

// The entry of a whole source, or of one of its groups.
fnd::Value groupEntry(const AddressBookSource& source, const std::optional<std::string>& groupName) {
    // The type is always stored, while the name, a non-zero record id and a non-empty place are
    // stored only when present. For example, a source with record id 0 and no place gives an entry
    // holding just its type and name.
    fnd::Dictionary entry;
    entry.set(kAddressBookGroupSourceType, source.type);
    if (source.name)
        entry.set(kAddressBookGroupSourceName, *source.name);
    if (source.recordID != 0)
        entry.set(kAddressBookGroupSourceRecordID, source.recordID);
    if (!source.place.empty())
        entry.set(kAddressBookGroupSourcePlace, source.place);
    if (groupName)
        entry.set(kAddressBookGroupGroupName, *groupName);
    return fnd::Value(std::move(entry));
}

} // namespace

SettingsContactsSyncViewController::SettingsContactsSyncViewController(
    std::shared_ptr<const SettingsServices> services)
    : SettingsPage(std::move(services), 416) {
    // The lists are built once, here; Cancel discards edits simply by leaving, and nothing is
    // written back.
    setupSourcesAndGroups();
}

void SettingsContactsSyncViewController::setupSourcesAndGroups() {
    sources_.clear();
    unlistedEntries_.clear();
    const fnd::Dictionary settings = book().settings();
    const fnd::Value* storedValue = settings.find(kSettingAddressBookGroups);
    const bool chosen = storedValue && storedValue->isArray();
    const fnd::Array stored = chosen ? storedValue->asArray() : fnd::Array{};
    // When no array is stored, every listed source and group starts ticked.
    const bool defaultTick = !chosen;

    auto handle = contacts::AddressBook::create();
    readable_ = static_cast<bool>(handle);
    // Without an address book, sources_ and unlistedEntries_ both stay empty and nothing is
    // ticked.
    if (!readable_)
        return;
    const contacts::AddressBook& addressBook = **handle;
    SourceSelection selection{fnd::Value(stored)};
    // entryUsed records which stored entries ticked a listed row; the rest end up in
    // unlistedEntries_.
    std::vector<bool> entryUsed(stored.size(), false);
    for (const contacts::Source& s : addressBook.sources()) {
        // Searchable sources and Kinlink sources get no row at all.
        if ((s.type & contacts::kSourceTypeSearchableMask) || selection.isKinlinkSource(addressBook, s))
            continue;
        AddressBookSource source;
        source.recordID = s.recordID;
        source.name = s.name;
        source.type = s.type;
        source.place = s.place;
        source.count = static_cast<int>(addressBook.peopleInSource(s.recordID).size());
        // A source with no people gets no row either, so its stored entries end up unlisted.
        if (source.count < 1)
            continue;
        // groups.front() stands for the whole source everywhere on this page: the checkmark, a
        // tap, and chosenGroups all read it.
        AddressBookGroup all;
        all.selected = defaultTick;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            // Several stored entries can match one source; each of them is marked used.
            if (sameSource(stored[i], source) && wholeSourceEntry(stored[i])) {
                entryUsed[i] = true;
                all.selected = true;
            }
        }
        source.displayName = addressBookDisplayName(s);
        source.groups.push_back(all);
        for (const contacts::Group& g : addressBook.groupsInSource(s.recordID)) {
            AddressBookGroup group;
            group.recordID = static_cast<int>(g.recordID);
            group.name = g.name;
            group.displayName = g.name;
            group.selected = defaultTick;
            for (std::size_t i = 0; i < stored.size(); ++i)
                if (sameSource(stored[i], source) && entryGroupIs(stored[i], group.name)) {
                    entryUsed[i] = true;
                    group.selected = true;
                }
            source.groups.push_back(group);
        }
        sources_.push_back(std::move(source));
    }
    // A ticked whole source ticks all its groups, so the row's checkmark agrees with them; a
    // source with only its whole entry is left alone.
    for (AddressBookSource& source : sources_)
        if (source.groups.size() > 1 && source.groups.front().selected)
            for (AddressBookGroup& group : source.groups)
                group.selected = true;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (entryUsed[i])
            continue;
        // Holds the index of the first listed source the entry names, for example a group that has
        // since disappeared from a listed source, or -1 when no listed source matches.
        int listed = -1;
        for (std::size_t s = 0; s < sources_.size() && listed < 0; ++s)
            if (sameSource(stored[i], sources_[s]))
                listed = static_cast<int>(s);
        unlistedEntries_.emplace_back(listed, stored[i]);
    }
}

fnd::Array SettingsContactsSyncViewController::chosenGroups() const {
    fnd::Array groups;
    for (const AddressBookSource& source : sources_) {
        for (const AddressBookGroup& group : source.groups) {
            if (!group.selected)
                continue;
            // A ticked whole source is stored as one entry, and its groups are skipped by the
            // break. Otherwise each ticked group is stored, for example just "Work" when only that
            // group was stored before.
            if (group.recordID == AddressBookGroup::kAllGroupRecordID) {
                groups.push_back(groupEntry(source, std::nullopt));
                break;
            }
            groups.push_back(groupEntry(source, group.name));
        }
    }
    // An unlisted entry is kept unless its listed source's whole entry is ticked, since that entry
    // already covers the whole source.
    for (const auto& [listed, entry] : unlistedEntries_)
        if (listed < 0 || !sources_[static_cast<std::size_t>(listed)].groups.front().selected)
            groups.push_back(entry);
    return groups;
}

// --- life-cycle ---------------------------------------------------------------------------------

void SettingsContactsSyncViewController::viewDidLoad() {
    SettingsPage::viewDidLoad();
    // Rows are 52 points high, to fit the name and the contact count.
    tableView()->setRowHeight(52);
    setNavigationBarTitle(*this, fnd::localizedString("Sync", "Sync"));
    navigationItem().setLeftBarButtonItem(
        morvainesBarButtonItem(fnd::localizedString("Cancel", "Cancel"), ButtonStyleButtonItem,
                               action(&SettingsContactsSyncViewController::cancelPressed)),
        true);
    auto ok = morvainesBarButtonItem(fnd::localizedString("OK", "OK"),
                                     dev::isPad() ? ButtonStylePopoverDoneButtonItem
                                                  : ButtonStyleDarkDoneButtonItem,
                                     action(&SettingsContactsSyncViewController::syncPressed));
    // Nothing to choose from: the stored choice stays, and OK is shown disabled.
    setMorvainesBarButtonItemEnabled(*ok, readable_);
    navigationItem().setRightBarButtonItem(ok, false);
}

void SettingsContactsSyncViewController::viewWillAppear(bool animated) {
    SettingsPage::viewWillAppear(animated);
    createHelpHeaderView(
        *tableView(), settingsImage("SettingsHelp_Contacts.png"),
        fnd::localizedString("Settings_ContactsSync_Help",
                             "Choose the Contact sources to sync, and Morvaines+ will create or "
                             "update events accordingly."));
}

// --- the table ----------------------------------------------------------------------------------

int SettingsContactsSyncViewController::numberOfSectionsInTableView(ui::TableView&) {
    // Without Contacts one section says why.
    return readable_ ? static_cast<int>(sources_.size()) : 1;
}

int SettingsContactsSyncViewController::numberOfRowsInSection(ui::TableView&, int) {
    // Without Contacts access the one section has no rows, only the footer.
    return readable_ ? 1 : 0;
}

std::shared_ptr<ui::TableViewCell>
SettingsContactsSyncViewController::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Subtitle);
    // A section outside sources_ gets an empty cell.
    if (ip.section < 0 || ip.section >= static_cast<int>(sources_.size()))
        return cell;
    const AddressBookSource& source = sources_[static_cast<std::size_t>(ip.section)];
    cell->textLabel()->setText(source.displayName.value_or(""));
    cell->detailTextLabel()->setText(
        fnd::formatLocalizedCount("Settings_Sync_XContacts", source.count, "%d contact", "%d contacts",
                                  fnd::kDefaultStringsTable, {fnd::Value(source.count)}));
    cell->setAccessoryType(source.groups.front().selected ? ui::TableViewCellAccessoryType::Checkmark
                                                          : ui::TableViewCellAccessoryType::None);
    return cell;
}

std::optional<std::string> SettingsContactsSyncViewController::titleForFooterInSection(ui::TableView&,
                                                                                       int section) {
    // The footer appears only without Contacts access, and only under section 0.
    if (readable_ || section != 0)
        return std::nullopt;
    return fnd::localizedString("Settings_Contacts_PrivacyHelp",
                                "To enable access to your Contacts, go to the device's Settings > Privacy > "
                                "Contacts, and switch Morvaines+ to On.");
}

void SettingsContactsSyncViewController::didSelectRowAtIndexPath(ui::TableView& table,
                                                                 const ui::IndexPath& ip) {
    // The row is deselected at once, because the choice is shown by the checkmark.
    table.deselectRowAtIndexPath(ip, true);
    if (ip.section < 0 || ip.section >= static_cast<int>(sources_.size()))
        return;
    AddressBookSource& source = sources_[static_cast<std::size_t>(ip.section)];
    // A tap flips the whole source and sets every group to match, so a stored choice of only some
    // groups becomes all or none.
    const bool selected = !source.groups.front().selected;
    for (AddressBookGroup& group : source.groups)
        group.selected = selected;
    // Only the visible cells are updated in place; rows scrolled out of view take their state from
    // cellForRowAtIndexPath later.
    for (const ui::IndexPath& visible : table.indexPathsForVisibleRows())
        if (auto cell = std::dynamic_pointer_cast<GroupedTableViewCell>(table.cellForRowAtIndexPath(visible));
            cell && visible.section < static_cast<int>(sources_.size()))
            cell->setAccessoryType(sources_[static_cast<std::size_t>(visible.section)].groups.front().selected
                                       ? ui::TableViewCellAccessoryType::Checkmark
                                       : ui::TableViewCellAccessoryType::None);
}

// --- OK and Cancel ------------------------------------------------------------------------------

void SettingsContactsSyncViewController::syncPressed() {
    // A choice made from nothing would forget the stored one.
    if (!readable_ || alertView_)
        return;
    // Logs an analytics event for the sync through Tallyo.
    analytics::Tallyo::logEvent("SettingsContactSyncViewController_Sync");
    alertView_ = showSettingsProgressAlert(fnd::localizedString("Settings_Sync_Syncing", "Syncing"));
    // The array is taken when OK is pressed and copied into the delayed block.
    const fnd::Array groups = chosenGroups();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The book is held strongly and the page only weakly, so the sync and its did-end still happen
    // if the page is closed.
    std::shared_ptr<ZoveVize> book = services()->bookOrShared();
    // `this` serves only as the notifications' object and is never dereferenced by the closures.
    const void* sender = this;
    // After kSyncDelay seconds, will-begin is posted on a later main-queue turn, the settings are
    // written, and then the sync runs.
    fnd::DispatchQueue::main()->after(kSyncDelay, [weak, book, groups, sender] {
        fnd::DispatchQueue::main()->async([sender] {
            fnd::NotificationCenter::defaultCenter().post(kMorvainesBigChangeWillBeginNotification, sender);
        });
        book->updateSettings([&groups](fnd::Dictionary& settings) {
            // Stores the chosen array, turns contact sync on and contact event changes off, and
            // marks the contacts as synced.
            settings.set(kSettingAddressBookGroups, fnd::Value(groups));
            settings.set(kSettingContactEventChanges, false);
            settings.set(kSettingContactSyncEnabled, true);
            settings.set(kSettingContactsSynced, true);
        });
        book->syncAddressBook([weak, book, sender](bool succeeded) {
            // The lists come back out of their big change, whatever came of it.
            fnd::DispatchQueue::main()->async([book, sender, succeeded] {
                if (succeeded) {
                    ContactsChangeListener& listener = book->contactsChangeListener();
                    // The change listener is enabled only after a successful sync, and only when
                    // it has an address book to listen to.
                    if (listener.addressBookForChangeListening())
                        listener.enableContacts();
                }
                fnd::NotificationCenter::defaultCenter().post(kMorvainesBigChangeDidEndNotification, sender);
            });
            // A closed page gets no alert, but the big change has already been closed above.
            if (auto self = std::static_pointer_cast<SettingsContactsSyncViewController>(weak.lock()))
                self->finishSync(succeeded);
        });
    });
}

void SettingsContactsSyncViewController::finishSync(bool succeeded) {
    // alertView_ is emptied here, which also lets a later OK press start a new sync.
    if (alertView_)
        alertView_->dismissWithClickedButtonIndex(0, true);
    alertView_.reset();
    if (!succeeded) {
        // After a failure the page stays open with the user's choice, so OK can be pressed again.
        ui::AlertView::make(
            fnd::localizedString("Popup_ErrorTitle", "Error"),
            fnd::localizedString("Settings_ContactSync_SyncError",
                                 "An error was encountered while syncing with Contacts. Please "
                                 "try again later."),
            {}, std::nullopt, {fnd::localizedString("OK", "OK")})
            ->show();
        return;
    }
    // After a success the delegate decides what happens next; without one, the page is popped.
    if (auto d = delegate())
        d->settingsContactsSyncViewControllerDidFinish(*this);
    else
        popSettingsPage(*this);
}

void SettingsContactsSyncViewController::cancelPressed() {
    // Cancel writes nothing, so the stored choice stays exactly as it was.
    if (auto d = delegate())
        d->settingsContactsSyncViewControllerDidCancel(*this);
    else
        popSettingsPage(*this);
}

} // namespace morvaines
