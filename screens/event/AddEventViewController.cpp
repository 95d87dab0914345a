/*
 * Lets the user type a name to find a contact in the book, create a new person, or pick one of the
 * options that filter_ allows. Each text field edit runs search, which fetches matching Contact
 * objects into searchResults_ and sets searching_. afterSearch then reloads the table on the main
 * queue. Section 0 holds the row under the overlaid text field, plus a "Create" row while
 * searching. Section 1 shows either the results or optionRows. Choosing a row builds the next
 * screen through the screens_ factories and pushes it. Those screens report back through the
 * delegate methods at the end, which pop back to this screen or tell delegate_ that the screen
 * finished.
 */
#include "screens/event/AddEventViewController.h"

#include "analytics/Tallyo.h"
#include "kinlink/src/KLSession.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/KinlinkFriends.h"
#include "model/ModelTypes.h"
#include "model/TextHelpers.h"
#include "model/ZoveVize.h"
#include "platform/contacts/AddressBook.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/device/Screen.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/ImageResources.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "screens/event/EventViewController.h"
#include "screens/event/EventViewControllerParts.h"
#include "screens/event/KinlinkService.h"
#include "screens/settings/ListLoadImageOperation.h"
#include "screens/settings/SettingsContactsSyncViewController.h"
#include "screens/settings/SettingsKinlinkSyncViewController.h"
#include "screens/settings/SettingsServices.h"
#include "widgets/ButtonStyle.h"
#include "widgets/ErrorAlert.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/MorvainesImageHandling.h"

#include <algorithm>

namespace morvaines {

namespace {

const gfx::Color kFieldTextColor(0.213, 0.213, 0.218);

// Looks up a localized string, with the English text as the fallback.
std::string text(const char* key, const char* english) {
    return fnd::localizedString(key, english);
}

// Widens an int to the 64-bit value used by format and predicate arguments.
fnd::Value number(int n) {
    return fnd::Value(static_cast<std::int64_t>(n));
}

// On a parse failure the predicate is one that is always false, so the search matches nothing
// rather than every contact.
data::PredicatePtr parsed(std::string_view format, fnd::Array args) {
    // The formats are this file's own: a failure is a fault of this file.
    auto predicate = data::Predicate::parse(format, std::move(args));
    return predicate ? *predicate : data::Predicate::falsePredicate();
}

// Fills the size into the family name: "images/main/BlankImage_Loading_%03d" with 39 becomes
// "images/main/BlankImage_Loading_039". The image is loaded at the main screen's scale.
gfx::ImagePtr rowImage(const char* family, int size) {
    return gfx::loadImageResource(fnd::formatString(family, {fnd::Value(static_cast<std::int64_t>(size))}),
                                  dev::Screen::main().scale());
}

// The pictures every add-event screen shares, loaded once per process.
const gfx::ImagePtr& sharedLoadingImage() {
    // Function-local statics load each picture on the first call only, and every screen then
    // shares them.
    static const gfx::ImagePtr image = rowImage("images/main/BlankImage_Loading_%03d", 39);
    return image;
}
const gfx::ImagePtr& sharedBlankImage() {
    static const gfx::ImagePtr image = rowImage("images/main/BlankImage_Contact_%03d", 39);
    return image;
}

// True when any of the contact's events has a view whose name matches exactly. Events without a
// view are skipped.
bool hasRowNamed(Contact& contact, const std::string& name) {
    for (const auto& event : contact.events()) {
        auto view = event->view();
        if (view && view->name() == name) {
            return true;
        }
    }
    return false;
}

} // namespace

AddEventViewController::Screens AddEventViewController::Screens::standard() {
    Screens screens;
    screens.makeAddEventScreen =
        [](std::shared_ptr<Contact> contact, const std::string& first, const std::string& last,
           const std::string& name, int type, int source,
           std::weak_ptr<EventViewControllerAddDelegate> delegate) -> std::shared_ptr<ui::ViewController> {
        // A custom event gets the custom add screen only when there is no contact. A custom type
        // with a contact goes through the contact path.
        auto screen = type == EventTypeCustom && !contact
                          ? EventViewController::initAddForCustomEvent()
                          : EventViewController::initAddForContact(contact, first, last, name, type, source);
        // The factory may return null; push ignores a null screen.
        if (screen)
            screen->setAddDelegate(std::move(delegate));
        return screen;
    };
    // The settings' sync screens, answering this screen: the choice of the
    // Contacts sources on its book, and the Kinlink friends sync on it.
    auto opener = [](AddEventViewController& screen) {
        // Uses shared_from_this, so the screen must be owned by a shared_ptr. The sync screen's
        // delegate becomes this screen, which gets its finish and cancel callbacks below.
        return std::static_pointer_cast<AddEventViewController>(screen.shared_from_this());
    };
    screens.makeContactsSyncScreen =
        [opener](AddEventViewController& screen) -> std::shared_ptr<ui::ViewController> {
        auto services = std::make_shared<SettingsServices>();
        // The sync screens work on the same book this screen searches.
        services->book = screen.book_;
        auto page = std::make_shared<SettingsContactsSyncViewController>(std::move(services));
        page->setDelegate(opener(screen));
        return page;
    };
    screens.makeKinlinkSyncScreen =
        [opener](AddEventViewController& screen) -> std::shared_ptr<ui::ViewController> {
        auto services = std::make_shared<SettingsServices>();
        services->book = screen.book_;
        auto sync = std::make_shared<SettingsKinlinkSyncViewController>(std::move(services));
        sync->setDelegate(opener(screen));
        return sync;
    };
    return screens;
}

AddEventViewController::AddEventViewController(int filter, std::shared_ptr<ZoveVize> book)
    : book_(book ? std::move(book) : ZoveVize::sharedBookPointer()), filter_(filter),
      imageQueue_(std::make_shared<fnd::OperationQueue>()), screens_(Screens::standard()) {
    // One picture load runs at a time.
    imageQueue_->setMaxConcurrentOperationCount(1);
    loadingImage_ = sharedLoadingImage();
    blankImage_ = sharedBlankImage();
}

// --- Searching ------------------------------------------------------------------------

data::PredicatePtr AddEventViewController::searchPredicate(std::string_view typed) {
    // The base clause keeps only contacts that are not missing and not hidden, and whose source is
    // the address book, manual or Kinlink.
    std::vector<data::PredicatePtr> parts{parsed(
        "(missing == NO && hidden == NO && (source == %d || source == %d || source == %d))",
        {number(ContactSourceAddressBook), number(ContactSourceManual), number(ContactSourceKinlink)})};
    std::string words(typed);
    // Backslashes and single quotes are dropped before splitting: "O'Neil" is searched as "ONeil".
    std::erase_if(words, [](char c) { return c == '\\' || c == '\''; });
    for (const std::string& word : fnd::splitByWhitespace(words)) {
        if (!word.empty()) {
            // Each word must begin the first or the last name, ignoring case and diacritics, and
            // all words are ANDed. Example: "ann sm" matches Annabel Smithers.
            parts.push_back(parsed("((firstName BEGINSWITH[cd] %@) OR (lastName BEGINSWITH[cd] %@))",
                                   {fnd::Value(word), fnd::Value(word)}));
        }
    }
    return data::Predicate::andPredicate(std::move(parts));
}

std::optional<std::pair<std::string, std::string>> AddEventViewController::splitName(std::string_view typed) {
    // Examples: "Mary Jane Smith" gives ("Mary Jane", "Smith"); "Cher" gives ("Cher", ""); blank
    // input gives nullopt.
    const std::vector<std::string> parts = fnd::splitByWhitespace(fnd::trimWhitespaceAndNewlines(typed));
    if (parts.empty()) {
        return std::nullopt;
    }
    if (parts.size() == 1) {
        return std::pair{parts[0], std::string()};
    }
    std::string first = parts[0];
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
        first += " " + parts[i];
    }
    return std::pair{first, parts.back()};
}

std::pair<int, std::string> AddEventViewController::eventTypeForContact(Contact& contact, int filter) {
    bool birthday = false, anniversary = false;
    for (const auto& event : contact.events()) {
        const int type = event->eventTypeOfView();
        birthday = birthday || type == EventTypeBirthday;
        anniversary = anniversary || type == EventTypeAnniversary;
    }
    // With no birthday, the birthday is offered. The exception is filter 2 with no anniversary
    // either, which gets the anniversary.
    if (!birthday) {
        if (filter == 2 && !anniversary) {
            return {EventTypeAnniversary, kABPersonAnniversaryLabel};
        }
        return {EventTypeBirthday, kBirthdayLabel};
    }
    // With a birthday but no anniversary, the anniversary is offered whatever the filter.
    if (!anniversary) {
        return {EventTypeAnniversary, kABPersonAnniversaryLabel};
    }
    std::string label = kABPersonOtherLabel;
    const std::string other = text("OtherLabel", "Other");
    // With both present, a custom date is labelled. The other-label is used if it is free, then
    // "Other 2", "Other 3" and so on. The loop stops at "Other 100" whether or not that name is
    // taken.
    for (int n = 2; hasRowNamed(contact, label) && n <= 100; ++n) {
        label = other + " " + std::to_string(n);
    }
    return {EventTypeContactDate, label};
}

void AddEventViewController::search(const std::string& typed) {
    // Empty text leaves search mode, so section 1 shows the options again.
    if (typed.empty()) {
        searchResults_.clear();
        searching_ = false;
        return;
    }
    searching_ = true;
    data::FetchRequest request(kContactEntity, searchPredicate(typed));
    const auto order = data::SortDescriptor::Comparison::LocalizedCaseInsensitive;
    // The sort follows the book's name-order setting, so the results list in the order names are
    // shown.
    if (ZoveVize::sortLastNameFirst()) {
        request.sortDescriptors = {{"lastName", true, order}, {"firstName", true, order}};
    } else {
        request.sortDescriptors = {{"firstName", true, order}, {"lastName", true, order}};
    }
    // Results are cleared before the context check. With no context the screen is still searching
    // and shows "No Results".
    searchResults_.clear();
    auto context = book_ ? book_->mainThreadContext() : nullptr;
    if (!context) {
        return;
    }
    auto found = context->executeFetchRequest(request);
    if (!found) {
        // A failed fetch is logged and leaves the results empty.
        logCoreDataError("AddEventViewController", found, "textField:shouldChangeCharactersInRange:");
        return;
    }
    for (const auto& object : *found) {
        // Fetched objects that are not Contact are skipped.
        if (auto contact = std::dynamic_pointer_cast<Contact>(object)) {
            searchResults_.push_back(std::move(contact));
        }
    }
}

void AddEventViewController::afterSearch() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fnd::DispatchQueue::main()->async([weak] {
        auto self = std::static_pointer_cast<AddEventViewController>(weak.lock());
        if (!self) {
            return;
        }
        // Reloading and refocusing run on a later main-queue turn. The weak pointer skips them if
        // the screen is gone by then.
        if (auto table = self->tableView()) {
            table->reloadData();
        }
        if (self->textField_) {
            self->textField_->becomeFirstResponder();
        }
    });
}

bool AddEventViewController::shouldChangeCharactersInRange(ui::TextField& field, ui::TextRange range,
                                                           const std::string& replacement) {
    std::string typed = field.text();
    // The field still holds the old text, so the text after the edit is built here. The range is
    // converted to byte offsets. Example: "Ann" with range {3,0} and replacement "a" searches
    // "Anna".
    const std::size_t from = ui::byteOffset(typed, range.location);
    const std::size_t to = ui::byteOffset(typed, range.end());
    typed.replace(from, to - from, replacement);
    search(typed);
    afterSearch();
    // Returning true lets the field apply the edit itself.
    return true;
}

bool AddEventViewController::textFieldShouldClear(ui::TextField&) {
    search("");
    afterSearch();
    return true;
}

bool AddEventViewController::textFieldShouldReturn(ui::TextField& field) {
    // Return only dismisses the keyboard. It inserts nothing and creates nothing.
    field.resignFirstResponder();
    return false;
}

// --- The view --------------------------------------------------------------------------

void AddEventViewController::viewDidLoad() {
    analytics::Tallyo::logEvent("AddEventViewController_Load");
    GroupedTableScreen::viewDidLoad();
    styleNavigationBar(160);
    if (!isTablet()) {
        // The Cancel button is added only on a phone.
        navigationItem().setLeftBarButtonItem(barButton(text("Cancel", "Cancel"), ButtonStyleButtonItem,
                                                        &AddEventViewController::cancelPressed));
    }
    auto table = tableView();
    if (auto grouped = groupedTable()) {
        grouped->setFooterInItalics(true);
    }
    table->setAllowsSelection(true);

    // The field is a subview of the screen's view, not of a cell. placeTextField keeps it over the
    // first row as the table scrolls.
    textField_ = std::make_shared<ui::TextField>(gfx::Rect(20, 10, table->bounds().width() - 40, 44));
    textField_->setContentVerticalAlignment(ui::ContentVerticalAlignment::Center);
    textField_->setTextColor(kFieldTextColor);
    textField_->setFont(gfx::Font("PTSans-Bold", 18));
    textField_->setPlaceholder(text("AddEvent_NewOrExistingPerson", "New or Existing Person"));
    textField_->setClearButtonMode(ui::TextFieldViewMode::Always);
    textField_->setReturnKeyType(ui::ReturnKeyType::Done);
    textField_->setAutocorrectionType(ui::TextAutocorrectionType::No);
    textField_->setAutocapitalizationType(ui::TextAutocapitalizationType::Words);
    textField_->setText(initialText_);
    textField_->setDelegate(std::dynamic_pointer_cast<ui::TextFieldDelegate>(shared_from_this()));
    view()->addSubview(textField_);
    // Starting with text runs the search at once, so the first display already shows the results.
    if (!initialText_.empty()) {
        search(initialText_);
    }

    // Filter 1 titles the screen for a birthday and filter 2 for an anniversary. Every other value
    // gets the general title.
    switch (filter_) {
    case 1:
        setNavigationTitle(text("AddEvent_AddBirthday", "Add Birthday"));
        break;
    case 2:
        setNavigationTitle(text("AddEvent_AddAnniversary", "Add Anniversary"));
        break;
    default:
        setNavigationTitle(text("AddEvent_AddEvent", "Add Morvaine"));
        break;
    }

    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto& center = fnd::NotificationCenter::defaultCenter();
    // These two observations are made once per load and stay first in observations_.
    // viewWillDisappear relies on that order.
    observations_.emplace_back(
        center, dev::kApplicationWillResignActiveNotification, nullptr, [weak](const fnd::Notification&) {
            if (auto self = std::static_pointer_cast<AddEventViewController>(weak.lock())) {
                // Going inactive cancels the pending picture loads. Becoming active reloads the
                // table, so the visible rows ask for their pictures again.
                self->imageQueue_->cancelAllOperations();
            }
        });
    observations_.emplace_back(
        center, dev::kApplicationDidBecomeActiveNotification, nullptr, [weak](const fnd::Notification&) {
            if (auto self = std::static_pointer_cast<AddEventViewController>(weak.lock())) {
                self->tableView()->reloadData();
            }
        });
}

void AddEventViewController::placeTextField() {
    auto table = tableView();
    if (textField_ && table) {
        // Subtracting the content offset moves the field with the rows. At offset 30 its y is -19.
        textField_->setFrame(gfx::Rect(20, 11 - table->contentOffset().y, table->bounds().width() - 34, 43));
    }
}

void AddEventViewController::scrollViewDidScroll(ui::ScrollView&) {
    placeTextField();
}

void AddEventViewController::viewWillAppear(bool animated) {
    placeTextField();
    auto table = tableView();
    if (auto selected = table->indexPathForSelectedRow()) {
        table->deselectRowAtIndexPath(*selected, true);
    }
    GroupedTableScreen::viewWillAppear(animated);
    if (isTablet()) {
        return;
    }
    // Keyboard observations are phone-only and are added on every appearance. viewWillDisappear
    // removes them again.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto& center = fnd::NotificationCenter::defaultCenter();
    observations_.emplace_back(
        center, ui::kKeyboardDidShowNotification, nullptr, [weak](const fnd::Notification& n) {
            auto self = std::static_pointer_cast<AddEventViewController>(weak.lock());
            const fnd::Value& frame = n.userInfo.get(ui::kKeyboardFrameBeginUserInfoKey);
            if (!self || !frame.isString()) {
                return;
            }
            // The keyboard's height becomes the bottom inset, so the rows can scroll above it.
            const double height = ui::rectFromString(frame.asString()).height();
            auto table = self->tableView();
            ui::EdgeInsets insets = table->contentInset();
            insets.bottom = height;
            table->setContentInset(insets);
            gfx::Rect visible = self->view()->frame();
            visible.size.height -= height;
            // If the field's origin falls in the part covered by the keyboard, the table scrolls
            // back to the top.
            if (!visible.contains(self->textField_->frame().origin)) {
                table->setContentOffset({0, 0}, true);
            }
        });
    observations_.emplace_back(center, ui::kKeyboardWillHideNotification, nullptr,
                               [weak](const fnd::Notification&) {
                                   auto self = std::static_pointer_cast<AddEventViewController>(weak.lock());
                                   if (!self) {
                                       return;
                                   }
                                   auto table = self->tableView();
                                   ui::animate(0.25, [&] { table->setContentInset({}); });
                               });
}

void AddEventViewController::viewWillDisappear(bool animated) {
    GroupedTableScreen::viewWillDisappear(animated);
    // The keyboard observations end with the appearance that made them.
    if (observations_.size() > 2) {
        // Keeps only the two application observations made in viewDidLoad and drops the keyboard
        // ones.
        observations_.resize(2);
    }
}

void AddEventViewController::cancelPressed() {
    // The strong reference keeps the screen alive through the delegate call, which may dismiss it.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) {
        d->addEventViewControllerDidCancel(*this);
    }
}

// --- The table ---------------------------------------------------------------------------

std::vector<std::string> AddEventViewController::optionRows() const {
    const std::string contacts = text("Settings_Contacts_SyncContacts", "Sync Contacts");
    const std::string kinlink = text("Settings_Kinlink_SyncKinlink", "Sync Kinlink");
    const std::string holidays = text("AddEvent_ChooseHolidays", "Choose Holidays");
    const std::string own = text("AddEvent_CreateCustomEvent", "Create Event");
    // Filter 0 offers all four rows, filter 1 the two sync rows and filter 3 only event creation.
    // Any other filter, such as 2, offers none.
    switch (filter_) {
    case 0:
        return {contacts, kinlink, holidays, own};
    case 1:
        return {contacts, kinlink};
    case 3:
        return {own};
    default:
        return {};
    }
}

int AddEventViewController::numberOfSectionsInTableView(ui::TableView&) {
    return 2;
}

int AddEventViewController::numberOfRowsInSection(ui::TableView&, int section) {
    if (section == 0) {
        // Row 0 lies under the text field. While searching, row 1 is the "Create" row.
        return searching_ ? 2 : 1;
    }
    return searching_ ? static_cast<int>(searchResults_.size()) : static_cast<int>(optionRows().size());
}

std::optional<std::string> AddEventViewController::titleForHeaderInSection(ui::TableView&, int section) {
    if (section != 1) {
        return std::nullopt;
    }
    if (searching_) {
        // The header shows only when the section has rows.
        return searchResults_.empty() ? std::nullopt
                                      : std::optional(text("AddEvent_SearchResults", "Search Results"));
    }
    return optionRows().empty() ? std::nullopt
                                : std::optional(text("AddEvent_OtherOptions", "Other Options"));
}

std::optional<std::string> AddEventViewController::titleForFooterInSection(ui::TableView&, int section) {
    if (section != 0) {
        return std::nullopt;
    }
    if (!searching_) {
        return text("AddEvent_TextBoxHelp", "Start typing the first & last name.");
    }
    if (searchResults_.empty()) {
        // The leading newline sets the text one line lower in the footer.
        return "\n" + text("NoResults", "No Results");
    }
    return std::nullopt;
}

std::optional<double> AddEventViewController::heightForFooterInSection(ui::TableView& table, int section) {
    if (section == 0 && !searching_) {
        return 46;
    }
    if (section == 0 && searchResults_.empty()) {
        // The grouped table measures the "No Results" text; the plain footer
        // height of this table is 0, which would hide it.
        auto grouped = groupedTable();
        // The extra 2 points are added to the measured footer height.
        return (grouped ? grouped->sectionFooterHeight(section) : table.sectionFooterHeight()) + 2;
    }
    return GroupedTableScreen::heightForFooterInSection(table, section);
}

std::optional<double> AddEventViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                      const ui::IndexPath& ip) {
    // Search result rows are 52 high; every other row is 44.
    return searching_ && ip.section == 1 ? 52 : 44;
}

std::shared_ptr<ui::TableViewCell> AddEventViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                 const ui::IndexPath& ip) {
    // New cells get a disclosure indicator. Each caller then overrides what it needs, including on
    // reused cells.
    auto reuse = [&](const char* identifier, ui::TableViewCellStyle style) {
        auto cell = std::dynamic_pointer_cast<GroupedTableViewCell>(table.dequeueReusableCell(identifier));
        if (!cell) {
            cell = GroupedTableViewCell::make(style, identifier);
            cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        }
        return cell;
    };
    if (ip.section == 0 && ip.row == 0) {
        auto cell = reuse("SearchCell", ui::TableViewCellStyle::Value1);
        // This row shows nothing of its own. The text field is laid over it.
        cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        return cell;
    }
    if (ip.section == 0) {
        auto cell = reuse("AddEntryCell", ui::TableViewCellStyle::Subtitle);
        cell->textLabel()->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
        cell->textLabel()->setText(
            fnd::formatString(text("AddEvent_CreateX", "Create '%@'"), {fnd::Value(textField_->text())}));
        return cell;
    }
    if (!searching_) {
        auto cell = reuse("OptionCell", ui::TableViewCellStyle::Value1);
        // Option rows are indexed in optionRows order. optionIsKinlink and selectOption rely on
        // that same order.
        cell->textLabel()->setText(optionRows()[static_cast<std::size_t>(ip.row)]);
        // Without the application's Kinlink id there is no Kinlink to sync
        // with: the row says so and can't be chosen.
        const bool unavailable = optionIsKinlink(ip.row) && !kinlinkConfigured();
        cell->setAccessoryType(unavailable ? ui::TableViewCellAccessoryType::None
                                           : ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->setSelectionStyle(unavailable ? ui::TableViewCellSelectionStyle::None
                                            : ui::TableViewCellSelectionStyle::Blue);
        cell->textLabel()->setAlpha(unavailable ? 0.5 : 1);
        cell->detailTextLabel()->setText(unavailable ? text("Settings_Kinlink_NotSetUp", "Not Set Up")
                                                     : std::string());
        // Beside a long title (Czech ones are) the note shrinks before it is cut.
        cell->detailTextLabel()->setAdjustsFontSizeToFitWidth(true);
        cell->detailTextLabel()->setMinimumFontSize(13);
        return cell;
    }

    auto cell = reuse("SearchResultsCell", ui::TableViewCellStyle::Subtitle);
    // The source mark is created once per cell and found again by its tag on reuse. The italic
    // detail font is set only at that creation.
    auto mark = std::dynamic_pointer_cast<ui::ImageView>(cell->contentView()->viewWithTag(kSourceMarkTag));
    if (!mark) {
        mark = std::make_shared<ui::ImageView>(gfx::Rect(54, 29, 16, 16));
        mark->setTag(kSourceMarkTag);
        cell->contentView()->addSubview(mark);
        cell->detailTextLabel()->setFont(gfx::Font("PTSans-Italic", 15));
    }
    Contact& contact = *searchResults_[static_cast<std::size_t>(ip.row)];
    cell->textLabel()->setText(contact.displayName());
    std::string detail;
    // A missing source becomes -1, and it falls into the default branch with any other value.
    switch (contact.source().value_or(-1)) {
    case ContactSourceAddressBook:
        detail = "     " + text("Contact", "Contact");
        mark->setImage(eventscreen::eventImage("SourceIndicator_Contacts.png"));
        break;
    case ContactSourceManual:
        detail = "     Morvaines+";
        mark->setImage(eventscreen::eventImage("SourceIndicator_Morvaines.png"));
        break;
    default:
        detail = "     " + text("Kinlink", "Kinlink");
        mark->setImage(eventscreen::eventImage("SourceIndicator_Kinlink.png"));
        break;
    }
    // Filter 1 checks for an existing birthday and filter 2 for an existing anniversary. Other
    // filters add no note.
    const int existing = filter_ == 1 ? EventTypeBirthday : filter_ == 2 ? EventTypeAnniversary : -1;
    if (existing >= 0) {
        const auto events = contact.events();
        if (std::any_of(events.begin(), events.end(),
                        [&](const auto& e) { return e->eventTypeOfView() == existing; })) {
            detail += " (" + text("EventType_EventExists", "exists") + ")";
        }
    }
    cell->detailTextLabel()->setText(detail);
    processImageView(*cell->imageView(), contact);
    return cell;
}

void AddEventViewController::processImageView(ui::ImageView& imageView, Contact& contact) {
    showContactRowPicture(imageView, contact, book_, kPictureSize, loadingImage_, blankImage_, *imageQueue_);
}

// --- Choosing ------------------------------------------------------------------------------

void AddEventViewController::push(const std::shared_ptr<ui::ViewController>& screen) {
    if (auto navigation = navigationController(); navigation && screen) {
        navigation->pushViewController(screen, true);
    }
}

void AddEventViewController::openEventScreen(std::shared_ptr<Contact> contact, const std::string& first,
                                             const std::string& last, const std::string& name, int type,
                                             int source) {
    if (!screens_.makeAddEventScreen) {
        return;
    }
    auto self = std::dynamic_pointer_cast<EventViewControllerAddDelegate>(shared_from_this());
    push(screens_.makeAddEventScreen(std::move(contact), first, last, name, type, source, self));
}

bool AddEventViewController::optionIsKinlink(int row) const {
    // The Kinlink row is row 1 only for filters 0 and 1. Filter 3's only row is event creation.
    return (filter_ == 0 || filter_ == 1) && row == 1;
}

std::optional<ui::IndexPath> AddEventViewController::willSelectRowAtIndexPath(ui::TableView&,
                                                                              const ui::IndexPath& ip) {
    // Returning nullopt blocks selecting the Kinlink row while Kinlink is not set up, matching how
    // its cell looks.
    if (!searching_ && ip.section == 1 && optionIsKinlink(ip.row) && !kinlinkConfigured()) {
        return std::nullopt;
    }
    return ip;
}

void AddEventViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto keep = shared_from_this();
    if (!searching_) {
        if (ip.section == 1) {
            selectOption(table, ip);
        }
        return;
    }
    if (ip.section == 0 && ip.row == 1) {
        // The "Create" row splits the typed name. Blank text opens nothing. Otherwise a screen for
        // a new person opens, for an anniversary under filter 2 and a birthday under any other
        // filter.
        auto names = splitName(textField_->text());
        if (!names) {
            return;
        }
        const bool anniversary = filter_ == 2;
        openEventScreen(nullptr, names->first, names->second,
                        anniversary ? kABPersonAnniversaryLabel : kBirthdayLabel,
                        anniversary ? EventTypeAnniversary : EventTypeBirthday, EventSourceNone);
        return;
    }
    // The bounds check ignores a row that no longer has a result.
    if (ip.section == 1 && ip.row < static_cast<int>(searchResults_.size())) {
        auto contact = searchResults_[static_cast<std::size_t>(ip.row)];
        auto [type, label] = eventTypeForContact(*contact, filter_);
        // A contact with no source is passed on as manual.
        const int source = contact->source().value_or(ContactSourceManual);
        openEventScreen(contact, "", "", label, type, source);
    }
}

void AddEventViewController::selectOption(ui::TableView& table, const ui::IndexPath& ip) {
    // Filter 3 has a single row, which maps to option 3, event creation. Otherwise the row number
    // is the option: 0 contacts, 1 Kinlink, 2 holidays, 3 event creation.
    const int option = filter_ == 3 ? 3 : ip.row;
    switch (option) {
    case 0:
        openContactsSync(table, ip);
        break;
    case 1:
        table.deselectRowAtIndexPath(ip, true);
        openKinlinkSync();
        break;
    case 2:
        if (screens_.makeHolidaysScreen) {
            push(screens_.makeHolidaysScreen(*this));
        }
        break;
    default:
        openEventScreen(nullptr, "", "", "", EventTypeCustom, EventSourceNone);
        break;
    }
}

void AddEventViewController::openContactsSync(ui::TableView& table, const ui::IndexPath& ip) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto openSync = [weak] {
        if (auto self = std::static_pointer_cast<AddEventViewController>(weak.lock());
            self && self->screens_.makeContactsSyncScreen) {
            self->push(self->screens_.makeContactsSyncScreen(*self));
        }
    };
    // When access has not been decided yet, it is asked for, and failing to create a book shows
    // the alert. When access was already given, the sync screen opens. Every other status shows
    // the alert.
    switch (contacts::AddressBook::authorizationStatus()) {
    case contacts::AuthorizationStatus::NotDetermined: {
        auto book = contacts::AddressBook::create().valueOr(nullptr);
        if (!book) {
            showPrivacyAlert(table, ip);
            return;
        }
        book->requestAccess([weak, openSync, ip](bool granted, const fnd::Error&) {
            // The answer is handled on the main queue. The table is taken from the screen again,
            // because the reference passed to this method is not captured.
            fnd::DispatchQueue::main()->async([weak, openSync, granted, ip] {
                auto self = std::static_pointer_cast<AddEventViewController>(weak.lock());
                if (!self) {
                    return;
                }
                if (granted) {
                    openSync();
                } else {
                    self->showPrivacyAlert(*self->tableView(), ip);
                }
            });
        });
        break;
    }
    case contacts::AuthorizationStatus::Authorized:
        openSync();
        break;
    default:
        showPrivacyAlert(table, ip);
        break;
    }
}

void AddEventViewController::showPrivacyAlert(ui::TableView& table, const ui::IndexPath& ip) {
    auto alert = ui::AlertView::make("",
                                     text("Settings_Contacts_PrivacyHelp",
                                          "To enable access to your Contacts, go to the device's Settings > "
                                          "Privacy > Contacts, and switch Morvaines+ to On."),
                                     {}, text("OK", "OK"));
    alert->show();
    // Deselecting after showing the alert leaves the row unselected behind it.
    table.deselectRowAtIndexPath(ip, true);
}

void AddEventViewController::openKinlinkSync() {
    // Repeats the configuration check, because a caller may arrive here without going through
    // willSelectRowAtIndexPath.
    if (!kinlinkConfigured()) {
        return;
    }
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    openKinlinkForFriendsSync(weak, [weak] {
        if (auto self = std::static_pointer_cast<AddEventViewController>(weak.lock());
            self && self->screens_.makeKinlinkSyncScreen) {
            self->push(self->screens_.makeKinlinkSyncScreen(*self));
        }
    });
}

void AddEventViewController::popBack() {
    if (auto navigation = navigationController()) {
        // Pops everything pushed above this screen and returns to it.
        navigation->popToViewController(shared_from_this(), true);
    }
}

void AddEventViewController::eventViewControllerDidFinishWithEvent(ui::ViewController&,
                                                                   std::shared_ptr<Event> event) {
    // The source comes from the finished event's contact. It is EventSourceNone when there is no
    // event or contact, or the contact has no source.
    int source = EventSourceNone;
    if (event) {
        if (auto contact = event->contact()) {
            source = contact->source().value_or(EventSourceNone);
        }
    }
    analytics::Tallyo::logEvent(fnd::formatString("AddEvent_Add_Source_%01d", {number(source)}));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The delegate is told on a later main-queue turn. If the screen or the delegate is gone by
    // then, nothing happens.
    fnd::DispatchQueue::main()->async([weak, event] {
        auto self = std::static_pointer_cast<AddEventViewController>(weak.lock());
        if (auto d = self ? self->delegate_.lock() : nullptr) {
            d->addEventViewControllerDidFinish(*self, event);
        }
    });
}

void AddEventViewController::eventViewControllerDidCancel(ui::ViewController&) {
    popBack();
}

void AddEventViewController::syncScreenDidFinish() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // A finished sync has no event, so the delegate gets null, also on a later main-queue turn.
    fnd::DispatchQueue::main()->async([weak] {
        auto self = std::static_pointer_cast<AddEventViewController>(weak.lock());
        if (auto d = self ? self->delegate_.lock() : nullptr) {
            d->addEventViewControllerDidFinish(*self, nullptr);
        }
    });
}

void AddEventViewController::syncScreenDidCancel() {
    popBack();
}

void AddEventViewController::settingsContactsSyncViewControllerDidFinish(ui::ViewController&) {
    syncScreenDidFinish();
}

void AddEventViewController::settingsContactsSyncViewControllerDidCancel(ui::ViewController&) {
    syncScreenDidCancel();
}

void AddEventViewController::settingsKinlinkSyncViewControllerDidFinish(ui::ViewController&) {
    // Unlike the Contacts sync path, the Kinlink sync tells the delegate at once rather than on a
    // later queue turn. keep holds the screen alive through that call.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) {
        d->addEventViewControllerDidFinish(*this, nullptr);
    }
}

void AddEventViewController::settingsKinlinkSyncViewControllerDidCancel(ui::ViewController&) {
    syncScreenDidCancel();
}

} // namespace morvaines
