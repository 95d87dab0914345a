#include "screens/settings/ContactPickerViewController.h"

#include "model/Contact.h"
#include "model/ModelTypes.h"
#include "model/ZoveVize.h"
#include "platform/data/FetchRequest.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Predicate.h"
#include "platform/device/ApplicationNotifications.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/graphics/ImageResources.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "screens/settings/ListLoadImageOperation.h"
#include "screens/settings/SettingsPage.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/NavigationBarTitle.h"

namespace morvaines {

namespace {

// The pictures every picker shares, loaded once per process.
const gfx::ImagePtr& pickerPicture(bool loading) {
    static const gfx::ImagePtr loadingImage =
        gfx::loadImageResource(fnd::formatString("images/main/BlankImage_Loading_%03d",
                                                 {fnd::Value(ContactPickerViewController::kPictureSize)}),
                               dev::Screen::main().scale());
    static const gfx::ImagePtr blankImage =
        gfx::loadImageResource(fnd::formatString("images/main/BlankImage_Contact_%03d",
                                                 {fnd::Value(ContactPickerViewController::kPictureSize)}),
                               dev::Screen::main().scale());
    return loading ? loadingImage : blankImage;
}

data::IndexPath dataPath(const ui::IndexPath& ip) {
    return {static_cast<std::size_t>(ip.section), static_cast<std::size_t>(ip.row)};
}

} // namespace

ContactPickerViewController::ContactPickerViewController(std::shared_ptr<ZoveVize> book)
    : CoreDataTableViewController(ui::TableViewStyle::Plain),
      book_(book ? std::move(book) : ZoveVize::sharedBookPointer()),
      imageQueue_(std::make_shared<fnd::OperationQueue>()) {
    imageQueue_->setMaxConcurrentOperationCount(1);
    setContentSizeForViewInPopover(gfx::Size(kSettingsPopoverWidth, 460));
}

ContactPickerViewController::~ContactPickerViewController() {
    imageQueue_->cancelAllOperations();
}

void ContactPickerViewController::loadView() {
    loadSettingsTable(*this, ui::TableViewStyle::Plain);
}

void ContactPickerViewController::viewDidLoad() {
    CoreDataTableViewController::viewDidLoad();
    tableView()->setRowHeight(kRowHeight);
    tableView()->setSectionFooterHeight(0);
    setTitle(fnd::localizedString("Settings_Contacts_ScreenTitle", "Contacts"));
    setNavigationBarTitle(*this, title());
    installSettingsBackButton(*this);
    setupFetchedResultsController();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto& center = fnd::NotificationCenter::defaultCenter();
    std::weak_ptr<fnd::OperationQueue> queue = imageQueue_;
    willResignActive_ = fnd::ScopedObservation(center, dev::kApplicationWillResignActiveNotification, nullptr,
                                               [queue](const fnd::Notification&) {
                                                   if (auto q = queue.lock())
                                                       q->cancelAllOperations();
                                               });
    didBecomeActive_ = fnd::ScopedObservation(
        center, dev::kApplicationDidBecomeActiveNotification, nullptr, [weak](const fnd::Notification&) {
            if (auto self = std::dynamic_pointer_cast<ui::TableViewController>(weak.lock());
                self && self->isViewLoaded())
                self->tableView()->reloadData();
        });
}

void ContactPickerViewController::setupFetchedResultsController() {
    data::FetchRequest request(kContactEntity,
                               data::Predicate::parse("(missing == NO && hidden == NO && source == %d)",
                                                      {fnd::Value(ContactSourceAddressBook)})
                                   .value());
    const bool byLast = ZoveVize::sortLastNameFirst();
    using Comparison = data::SortDescriptor::Comparison;
    const char* first = byLast ? "lastName" : "firstName";
    const char* second = byLast ? "firstName" : "lastName";
    const char* initial = byLast ? "lastNameInitial" : "firstNameInitial";
    request.sortDescriptors = {data::SortDescriptor(initial, true, Comparison::LocalizedCaseInsensitive),
                               data::SortDescriptor(first, true, Comparison::LocalizedCaseInsensitive),
                               data::SortDescriptor(second, true, Comparison::LocalizedCaseInsensitive)};
    setFetchedResultsController(std::make_shared<data::FetchedResultsController>(
        std::move(request), book_->mainThreadContext(), initial));
}

void ContactPickerViewController::backPressed() {
    popSettingsPage(*this);
}

bool ContactPickerViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const {
    return settingsPageRotates(o);
}

// --- the table ----------------------------------------------------------------------------------

std::shared_ptr<ui::TableViewCell>
ContactPickerViewController::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell =
        std::dynamic_pointer_cast<GroupedTableViewCell>(table.dequeueReusableCell("ContactCellIdentifier"));
    if (!cell)
        cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Subtitle, "ContactCellIdentifier");
    auto contact =
        std::dynamic_pointer_cast<Contact>(fetchedResultsController()->objectAtIndexPath(dataPath(ip)));
    if (!contact)
        return cell;
    cell->textLabel()->setText(contact->displayName());
    showContactRowPicture(*cell->imageView(), *contact, book_, kPictureSize, pickerPicture(true),
                          pickerPicture(false), *imageQueue_);
    return cell;
}

std::optional<std::string> ContactPickerViewController::titleForHeaderInSection(ui::TableView&, int) {
    return std::nullopt;
}

std::optional<double> ContactPickerViewController::heightForHeaderInSection(ui::TableView&, int) {
    return 0;
}

std::optional<double> ContactPickerViewController::heightForFooterInSection(ui::TableView&, int) {
    return 0;
}

std::vector<std::string> ContactPickerViewController::sectionIndexTitlesForTableView(ui::TableView& table) {
    const auto& frc = fetchedResultsController();
    std::size_t count = 0;
    for (const auto& section : frc->sections())
        count += section.numberOfObjects();
    // The index shows only when the rows fill more than the table.
    if (kRowHeight * static_cast<double>(count) < table.frame().size.height)
        return {};
    return CoreDataTableViewController::sectionIndexTitlesForTableView(table);
}

void ContactPickerViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    auto contact =
        std::dynamic_pointer_cast<Contact>(fetchedResultsController()->objectAtIndexPath(dataPath(ip)));
    auto d = delegate();
    if (!contact || !d)
        return;
    d->contactPickerViewControllerDidFinish(*this, contact->objectID(), contact->displayName());
}

} // namespace morvaines
