/*
 * Lists the holiday groups from the main-thread context, one section per group type. Each
 * section's rows are reordered by shown name and cached in shown_, and each row shows how many
 * holidays are chosen through its group. A tap pushes the holiday picker for that group, with this
 * page as the picker's delegate; when the picker finishes, the row is reloaded and the picker
 * popped. Store saves from any thread are relayed to the main queue to refresh the badges of the
 * visible rows. Group pictures for visible rows that are not cached yet go to a queue that runs
 * one operation at a time; dragging or leaving cancels that queue.
 */
#include "screens/settings/SettingsHolidaysViewController.h"

#include "analytics/Tallyo.h"
#include "model/Event.h"
#include "model/EventImages.h"
#include "model/Holiday.h"
#include "model/HolidayChoice.h"
#include "model/HolidayGroup.h"
#include "model/ModelTypes.h"
#include "model/TextHelpers.h"
#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/device/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "screens/settings/HolidayGroupImageOperation.h"
#include "screens/settings/SettingsImages.h"
#include "screens/settings/SettingsPage.h"
#include "widgets/ButtonStyle.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/MorvainesImageHandling.h"
#include "widgets/NavigationBarTitle.h"

namespace morvaines {

namespace {

// The name under which this page logs store errors.
constexpr const char* kHolidaysClassName = "SettingsHolidaysViewController";
// The phone's bar picture over the page in a navigation controller of its own.
constexpr double kHolidaysBarLeftCap = 360;

// The placeholders of a group's picture, loaded once for every page.
const gfx::ImagePtr& sharedLoadingImage() {
    // A function-local static is built on its first call only, and C++ makes that first build
    // happen once even when two threads call together.
    static const gfx::ImagePtr image = bundleImage("main", "BlankImage_Loading_031.png");
    return image;
}
const gfx::ImagePtr& sharedBlankImage() {
    static const gfx::ImagePtr image = bundleImage("main", "BlankImage_Event_031.png");
    return image;
}

} // namespace

// A null services falls back to a default-made one, so services_ is never null. book_ can read it
// here because the header declares services_ before book_, and members start in declaration order.
SettingsHolidaysViewController::SettingsHolidaysViewController(
    std::shared_ptr<const SettingsServices> services)
    : CoreDataTableViewController(ui::TableViewStyle::Grouped),
      services_(services ? std::move(services) : std::make_shared<const SettingsServices>()),
      book_(services_->bookOrShared()), imageQueue_("SettingsHolidaysViewController images"),
      imageCache_(std::make_shared<HolidayGroupImageCache>()) {
    // The queue runs one operation at a time; each call to startDownloadingImages queues a single
    // operation holding every request of that call.
    imageQueue_.setMaxConcurrentOperationCount(1);
    // The popover takes the width shared by the settings pages and a fixed height of 460.
    setContentSizeForViewInPopover(gfx::Size(kSettingsPopoverWidth, 460));
}

SettingsHolidaysViewController::~SettingsHolidaysViewController() {
    // Picture operations still waiting are dropped with the page.
    imageQueue_.cancelAllOperations();
}

// --- life-cycle ---------------------------------------------------------------------------------

void SettingsHolidaysViewController::loadView() {
    loadSettingsTable(*this);
}

void SettingsHolidaysViewController::viewDidLoad() {
    analytics::Tallyo::logEvent("SettingsHolidaysViewController_Load");
    CoreDataTableViewController::viewDidLoad();
    // The page keeps its own pointers to the shared placeholders.
    loadingImage_ = sharedLoadingImage();
    blankImage_ = sharedBlankImage();
    auto navigation = navigationController();
    // The delegate sets the settings list's push (no delegate) apart from the other two ways in.
    // The bar keeps its look if the picture does not load.
    if (!dev::isPad() && !delegate_.expired() && navigation) {
        if (gfx::ImagePtr bar = bundleImage("main", "NavigationBar_iPhone.png"))
            navigation->navigationBar()->setBackgroundImage(bar->stretchable(kHolidaysBarLeftCap, 0));
    }
    // The page's own title, so the fetched results controller leaves it.
    setTitle(fnd::localizedString("Settings_Holidays_ScreenTitle", "Holidays"));
    setNavigationBarTitle(*this, title());
    // More than one controller on the stack means the page was pushed, so it gets the settings
    // back button. As the root it gets Cancel instead, which only tells the delegate.
    if (navigation && navigation->viewControllers().size() > 1) {
        installSettingsBackButton(*this);
    } else {
        navigationItem().setLeftBarButtonItem(
            morvainesBarButtonItem(fnd::localizedString("Cancel", "Cancel"), ButtonStyleButtonItem,
                                   settingsPageAction(*this, &SettingsHolidaysViewController::cancelPressed)),
            true);
    }
    setupFetchedResultsController();
    // The observer holds the page weakly: if the page is gone by the time the main-queue block
    // runs, that block does nothing.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Saves come from any thread; the counts are read on the main one.
    saved_ = fnd::ScopedObservation(
        fnd::NotificationCenter::defaultCenter(), data::kContextDidSaveNotification, nullptr,
        [weak](const fnd::Notification&) {
            fnd::DispatchQueue::main()->async([weak] {
                // The cast is sound because the weak pointer was taken from this page itself.
                if (auto self = std::static_pointer_cast<SettingsHolidaysViewController>(weak.lock()))
                    self->dataModelSaved();
            });
        });
}

void SettingsHolidaysViewController::viewWillAppear(bool animated) {
    // Picture work from an earlier showing is dropped; viewDidAppear starts it again for the rows
    // then visible.
    imageQueue_.cancelAllOperations();
    // The base class's viewWillAppear runs inside the settings page's own appearance steps,
    // through this callback.
    settingsPageWillAppear(*this, [&] { CoreDataTableViewController::viewWillAppear(animated); });
    // The help header is built again on every appearance.
    createHelpHeaderView(*tableView(), settingsImage("SettingsHelp_Holidays.png"),
                         fnd::localizedString("Settings_Holidays_Help",
                                              "Choose holidays from various countries and "
                                              "religions to include in Morvaines+."));
}

void SettingsHolidaysViewController::viewDidAppear(bool animated) {
    CoreDataTableViewController::viewDidAppear(animated);
    // Pictures are asked for only once the page is on screen, when the visible cells are known.
    startDownloadingImages();
}

bool SettingsHolidaysViewController::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation o) const {
    return settingsPageRotates(o);
}

void SettingsHolidaysViewController::setupFetchedResultsController() {
    data::FetchRequest request(kHolidayGroupEntity);
    // Sorting by "type" first keeps each section's groups together, since "type" is also the
    // section key below. The descending "homeCountry" puts a group with it set before those
    // without in the fetched order; within that, groups sort by name, ignoring case and following
    // the locale.
    request.sortDescriptors = {
        data::SortDescriptor("type"), data::SortDescriptor("homeCountry", false),
        data::SortDescriptor("name", true, data::SortDescriptor::Comparison::LocalizedCaseInsensitive)};
    setFetchedResultsController(std::make_shared<data::FetchedResultsController>(
        std::move(request), book_->mainThreadContext(), "type"));
}

// --- the table ----------------------------------------------------------------------------------

std::shared_ptr<HolidayGroup>
SettingsHolidaysViewController::groupAtIndexPath(const ui::IndexPath& ip) const {
    // No controller, a negative index or a section past the fetched ones gives nullptr.
    const auto& frc = fetchedResultsController();
    if (!frc || ip.section < 0 || ip.row < 0 || std::size_t(ip.section) >= frc->sections().size())
        return nullptr;
    const auto section = std::size_t(ip.section);
    const auto& fetched = frc->sections()[section].objects;
    // shown_ grows on demand up to the section asked for; it is mutable because this method is
    // const.
    if (shown_.size() <= section)
        shown_.resize(section + 1);
    ShownSection& shown = shown_[section];
    // The vectors are compared pointer by pointer, so the sort runs again only when the fetched
    // objects or their order change. For example, fetched [A, B] shown as [B, A] stays cached
    // until a fetch gives a different list.
    if (shown.fetched != fetched) {
        shown.fetched = fetched;
        shown.groups.clear();
        for (const auto& object : fetched)
            shown.groups.push_back(std::dynamic_pointer_cast<HolidayGroup>(object));
        sortHolidayGroupsByShownName(shown.groups);
    }
    // A row past the section's end gives nullptr.
    return std::size_t(ip.row) < shown.groups.size() ? shown.groups[std::size_t(ip.row)] : nullptr;
}

void SettingsHolidaysViewController::controllerDidChangeContent(data::FetchedResultsController&) {
    // Changes that arrive while tracking is suspended, or before the view loads, do not reload the
    // table.
    if (!suspendAutomaticTrackingOfChangesInManagedObjectContext() && isViewLoaded())
        tableView()->reloadData();
}

int SettingsHolidaysViewController::chosenCount(const std::string& groupKey) {
    // The store counts the matching events without fetching them. On failure the error is logged
    // and the badge shows 0.
    auto counted = book_->mainThreadContext()->countForFetchRequest(
        data::FetchRequest(kEventEntity, chosenHolidaysOfGroupPredicate(groupKey)));
    logCoreDataError(kHolidaysClassName, counted, "tableView:cellForRowAtIndexPath:");
    return counted ? static_cast<int>(*counted) : 0;
}

std::optional<std::string> SettingsHolidaysViewController::titleForHeaderInSection(ui::TableView&,
                                                                                   int section) {
    // By the section's place, as the groups' types are 0 and 1.
    if (section == kCountriesSection)
        return fnd::localizedString("Settings_Holidays_CountriesSection", "Countries");
    if (section == kReligionsAndOtherSection)
        return fnd::localizedString("Settings_Holidays_ReligionsAndOtherSection", "Religions & Other");
    // Any section other than these two has no title.
    return std::nullopt;
}

std::shared_ptr<ui::View> SettingsHolidaysViewController::viewForHeaderInSection(ui::TableView& table,
                                                                                 int section) {
    return groupedSectionHeader(table, section);
}

std::optional<double> SettingsHolidaysViewController::heightForHeaderInSection(ui::TableView& table,
                                                                               int section) {
    return groupedSectionHeaderHeight(table, section);
}

std::shared_ptr<ui::View> SettingsHolidaysViewController::viewForFooterInSection(ui::TableView& table,
                                                                                 int section) {
    return groupedSectionFooter(table, section);
}

std::optional<double> SettingsHolidaysViewController::heightForFooterInSection(ui::TableView& table,
                                                                               int section) {
    return groupedSectionFooterHeight(table, section);
}

std::shared_ptr<ui::TableViewCell>
SettingsHolidaysViewController::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    // A new cell is made on every call, so a row with no group comes out blank.
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Value1);
    auto group = groupAtIndexPath(ip);
    if (!group)
        return cell;
    const std::string key = group->key().value_or("");
    cell->textLabel()->setText(holidaysTableText(key));
    cell->setBadgeCount(chosenCount(key));
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    // The row picture is read from the "holidays" bundle at once; the queue does not load it.
    cell->imageView()->setImage(bundleImage("holidays", holidayGroupPictureName(key, 1) + ".png"));
    return cell;
}

// Gives one entry per holiday, in sortedHolidays order, so the picker can pair the keys with the
// holidays by position.
std::vector<std::string> SettingsHolidaysViewController::otherGroupKeys(HolidayGroup& group) {
    const std::string groupKey = group.key().value_or("");
    auto context = book_->mainThreadContext();
    std::vector<std::string> keys;
    for (const auto& holiday : group.sortedHolidays()) {
        auto events = context->executeFetchRequest(
            data::FetchRequest(kEventEntity, holidayEventsPredicate(holiday->key().value_or(""))));
        std::string other;
        if (!events) {
            // A failed fetch is logged and leaves that holiday's entry empty, so the picker treats
            // it as free.
            logCoreDataError(kHolidaysClassName, events, "tableView:didSelectRowAtIndexPath:");
        } else if (!events->empty()) {
            // An event without a group counts as this group's: the holiday stays free here.
            auto last = std::dynamic_pointer_cast<Event>(events->back());
            // Only the last fetched event decides. For group "X", a last event chosen through "Y"
            // gives "Y", while one chosen through "X" or through no group gives "".
            const std::string chosenThrough = last ? last->holidayGroup().value_or("") : "";
            if (chosenThrough != groupKey)
                other = chosenThrough;
        }
        keys.push_back(std::move(other));
    }
    return keys;
}

void SettingsHolidaysViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto group = groupAtIndexPath(ip);
    auto navigation = navigationController();
    // A tap counts only while this page is on top of a navigation controller; otherwise the row is
    // just deselected and nothing opens.
    if (!group || !navigation || navigation->topViewController().get() != this) {
        table.deselectRowAtIndexPath(ip, true);
        return;
    }
    const std::string key = group->key().value_or("");
    // Both the holidays and their other-group keys come from sortedHolidays, so they line up
    // position by position.
    auto picker = std::make_shared<SettingsHolidayPickerViewController>(services_, group->sortedHolidays(),
                                                                        otherGroupKeys(*group), key);
    // The picker holds its delegate weakly, so it does not keep this page alive.
    picker->setDelegate(
        std::dynamic_pointer_cast<SettingsHolidayPickerViewControllerDelegate>(shared_from_this()));
    // The group's name as the rows show it, in the user's language.
    picker->navigationItem().setTitle(fnd::localizedString(key, group->name().value_or(key), "Holidays"));
    navigation->pushViewController(picker, true);
}

// --- the picker's answers -------------------------------------------------------------------------

void SettingsHolidaysViewController::settingsHolidayPickerViewControllerDidFinish(
    SettingsHolidayPickerViewController& picker) {
    // Holds the page for the whole call, while the picker is popped and the buttons change.
    auto keep = shared_from_this();
    auto table = tableView();
    // The tapped row is reloaded so its badge shows the new count, then selected again without
    // animation so it stays marked.
    if (auto selected = table->indexPathForSelectedRow()) {
        table->reloadRows({*selected}, ui::TableViewRowAnimation::None);
        table->selectRowAtIndexPath(*selected, false, ui::TableViewScrollPosition::None);
    }
    popSettingsPage(picker);
    // The buttons change only on the first save, and only when a delegate opened the page; the
    // settings list's push keeps its back button.
    if (holidaysPicked_ || delegate_.expired())
        return;
    holidaysPicked_ = true;
    // On an iPad the right button is removed; a phone gets Done, which reports the finish to the
    // delegate.
    if (dev::isPad()) {
        navigationItem().setRightBarButtonItem(nullptr, true);
    } else {
        navigationItem().setRightBarButtonItem(
            morvainesBarButtonItem(
                fnd::localizedString("Done", "Done"), ButtonStyleDarkDoneButtonItem,
                settingsPageAction(*this, &SettingsHolidaysViewController::doneWithHolidaysPressed)),
            true);
    }
    // Nothing to cancel any more: the holidays are saved.
    navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(std::make_shared<ui::View>()));
}

void SettingsHolidaysViewController::settingsHolidayPickerViewControllerDidCancel(
    SettingsHolidayPickerViewController& picker) {
    popSettingsPage(picker);
}

// --- buttons ------------------------------------------------------------------------------------------

void SettingsHolidaysViewController::backPressed() {
    // As the back button's action, the page pops itself.
    popSettingsPage(*this);
}

void SettingsHolidaysViewController::cancelPressed() {
    // Holds the page while the delegate reacts, in case the delegate drops its last reference.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock())
        d->settingsHolidaysViewControllerDidCancel(*this);
}

void SettingsHolidaysViewController::doneWithHolidaysPressed() {
    auto keep = shared_from_this();
    // Tells the delegate that holidays were picked and the page is done.
    if (auto d = delegate_.lock())
        d->settingsHolidaysViewControllerDidFinish(*this);
}

void SettingsHolidaysViewController::donePressed() {
    // Closes the settings as a whole.
    postSettingClose(*this);
}

// --- counts after a save ------------------------------------------------------------------------------

void SettingsHolidaysViewController::dataModelSaved() {
    // Saves that arrive before the view loads are ignored; the rows read their counts when first
    // made.
    if (!isViewLoaded())
        return;
    auto table = tableView();
    // Only visible cells are updated; other rows get a fresh count when their cell is made.
    for (const auto& shown : table->visibleCells()) {
        auto cell = std::dynamic_pointer_cast<GroupedTableViewCell>(shown);
        const auto at = table->indexPathForCell(*shown);
        auto group = at ? groupAtIndexPath(*at) : nullptr;
        if (!cell || !group)
            continue;
        cell->setBadgeCount(chosenCount(group->key().value_or("")));
        // The badge change fades in for kBadgeFadeDuration seconds.
        ui::addFadeTransition(*cell->layer(), kBadgeFadeDuration);
    }
}

// --- the group pictures -------------------------------------------------------------------------------

void SettingsHolidaysViewController::startDownloadingImages() {
    // Any earlier batch is dropped first, so only the current visible rows are queued.
    imageQueue_.cancelAllOperations();
    if (!isViewLoaded())
        return;
    auto table = tableView();
    std::vector<HolidayGroupImageOperationData> requests;
    for (const auto& cell : table->visibleCells()) {
        const auto at = table->indexPathForCell(*cell);
        auto group = at ? groupAtIndexPath(*at) : nullptr;
        if (!group)
            continue;
        const std::string key = group->key().value_or("");
        // Only groups missing from the cache are asked for; if every visible group is cached, no
        // operation is queued.
        if (!imageCache_->object(key))
            requests.push_back({key, cell->imageView()});
    }
    if (!requests.empty())
        imageQueue_.addOperation(
            std::make_shared<HolidayGroupImageOperation>(std::move(requests), imageCache_));
}

void SettingsHolidaysViewController::processImageView(ui::ImageView& imageView,
                                                      const std::string& holidayGroupKey) {
    // A cached picture is shown at once; otherwise the view is tagged with the group key and shows
    // the loading placeholder until the picture arrives.
    if (gfx::ImagePtr cached = imageCache_->object(holidayGroupKey)) {
        imageView.setImage(cached);
        return;
    }
    setMorvainesOperationID(imageView, holidayGroupKey);
    imageView.setImage(loadingImage_);
}

void SettingsHolidaysViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
    // Picture work stops while the user drags.
    imageQueue_.cancelAllOperations();
}

void SettingsHolidaysViewController::scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) {
    // When the drag ends with deceleration, the pictures wait for scrollViewDidEndDecelerating.
    if (!willDecelerate)
        startDownloadingImages();
}

void SettingsHolidaysViewController::scrollViewDidEndDecelerating(ui::ScrollView&) {
    startDownloadingImages();
}

void SettingsHolidaysViewController::scrollViewDidEndScrollingAnimation(ui::ScrollView&) {
    // A scroll made by code ends here rather than through the drag callbacks, so pictures are
    // asked for here as well.
    startDownloadingImages();
}

} // namespace morvaines
