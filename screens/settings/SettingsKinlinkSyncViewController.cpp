#include "screens/settings/SettingsKinlinkSyncViewController.h"

#include "analytics/Tallyo.h"
#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLSession.h"
#include "model/Backups.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventImages.h"
#include "model/EventView.h"
#include "model/TextHelpers.h"
#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/device/ApplicationNotifications.h"
#include "platform/device/Device.h"
#include "platform/device/ScopedBackgroundTask.h"
#include "platform/device/Screen.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/graphics/ImageResources.h"
#include "platform/graphics/PictureFraming.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "screens/settings/SettingsImages.h"
#include "widgets/ButtonStyle.h"
#include "widgets/ErrorAlert.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/KinlinkMatchButton.h"
#include "widgets/MorvainesActionSheet.h"
#include "widgets/MorvainesImageHandling.h"
#include "widgets/NavigationBarTitle.h"

namespace morvaines {

namespace {

constexpr double kPictureFade = 0.175;

// The pictures every sync screen shares, loaded once per process.
const gfx::ImagePtr& friendRowPicture(bool loading) {
    static const gfx::ImagePtr loadingImage = gfx::loadImageResource(
        fnd::formatString("images/main/BlankImage_Loading_%03d",
                          {fnd::Value(SettingsKinlinkSyncViewController::kPictureSize)}),
        dev::Screen::main().scale());
    static const gfx::ImagePtr blankImage = gfx::loadImageResource(
        fnd::formatString("images/main/BlankImage_Contact_%03d",
                          {fnd::Value(SettingsKinlinkSyncViewController::kPictureSize)}),
        dev::Screen::main().scale());
    return loading ? loadingImage : blankImage;
}

// One picture to load, and the view that waits for it (not owned: views
// are only touched on the main thread).
struct KinlinkImageOperationData {
    std::shared_ptr<KinlinkFriend> friendToLoad;
    std::string kinlinkID;
    std::weak_ptr<ui::ImageView> imageView;
};

// Loads a batch of friends' pictures in order, framed 61 points square, and
// gives each to its view on the main queue while the view still waits for
// that friend. Stops when cancelled, before each picture.
class KinlinkImageOperation : public fnd::Operation {
public:
    KinlinkImageOperation(std::shared_ptr<ZoveVize> book, std::vector<KinlinkImageOperationData> imagesToLoad)
        : book_(std::move(book)), imagesToLoad_(std::move(imagesToLoad)) {}

    void main() override {
        const double scale = dev::Screen::main().scale();
        for (const KinlinkImageOperationData& entry : imagesToLoad_) {
            if (isCancelled())
                return;
            if (morvainesOperationID(std::weak_ptr<const ui::View>(entry.imageView)) != entry.kinlinkID)
                continue;
            bool keep = true;
            // The Graph service the friends came from.
            const gfx::ImagePtr picture = book_->imageService().downloadFriendPicture(
                entry.kinlinkID, keep, kinlink::KLConfiguration::current()->graphBaseURL);
            const gfx::ImagePtr framed =
                picture ? gfx::framedImage(picture, SettingsKinlinkSyncViewController::kPictureSize, 6,
                                           gfx::Color::black(0.25), scale)
                        : nullptr;
            if (!framed)
                continue;
            fnd::DispatchQueue::main()->async([entry, framed, keep] {
                auto view = entry.imageView.lock();
                if (!view || morvainesOperationID(*view) != entry.kinlinkID)
                    return;
                view->setImage(framed);
                // A passing failure is tried again when the scrolling next rests.
                if (keep)
                    entry.friendToLoad->thumbnail = framed;
                if (auto parent = view->superview())
                    ui::addFadeTransition(*parent->layer(), kPictureFade);
            });
        }
    }

private:
    std::shared_ptr<ZoveVize> book_;
    std::vector<KinlinkImageOperationData> imagesToLoad_;
};

std::string formattedFriendDate(const MorvainesDate& date) {
    const fnd::Date instant = date.dateAtNoon();
    return fnd::DateFormatter::localizedString(
        instant, date.year() == DateNoYear ? kNumericDayMonthSkeleton : kNumericDayMonthYearSkeleton);
}

} // namespace

SettingsKinlinkSyncViewController::SettingsKinlinkSyncViewController(
    std::shared_ptr<const SettingsServices> services)
    : SettingsPage(std::move(services), 592), imageQueue_(std::make_shared<fnd::OperationQueue>()) {
    setContentSizeForViewInPopover(gfx::Size(kSettingsPopoverWidth, 592));
    imageQueue_->setMaxConcurrentOperationCount(1);
    localContext_ =
        data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::MainQueue);
    localContext_->setPersistentStoreCoordinator(book().mainThreadContext()->persistentStoreCoordinator());
    localContext_->setMergePolicy(data::MergePolicy::MergeByPropertyStoreTrump);
}

SettingsKinlinkSyncViewController::~SettingsKinlinkSyncViewController() {
    imageQueue_->cancelAllOperations();
    if (request_)
        request_->cancel();
}

// --- life-cycle ---------------------------------------------------------------------------------

void SettingsKinlinkSyncViewController::viewDidLoad() {
    SettingsPage::viewDidLoad();
    setNavigationBarTitle(*this, fnd::localizedString("Sync", "Sync"));
    navigationItem().setLeftBarButtonItem(
        morvainesBarButtonItem(fnd::localizedString("Cancel", "Cancel"), ButtonStyleButtonItem,
                               action(&SettingsKinlinkSyncViewController::cancelPressed)),
        true);
    navigationItem().setRightBarButtonItem(
        morvainesBarButtonItem(fnd::localizedString("OK", "OK"),
                               dev::isPad() ? ButtonStylePopoverDoneButtonItem
                                            : ButtonStyleDarkDoneButtonItem,
                               action(&SettingsKinlinkSyncViewController::savePressed)),
        false);
    std::weak_ptr<fnd::OperationQueue> queue = imageQueue_;
    willResignActive_ = fnd::ScopedObservation(fnd::NotificationCenter::defaultCenter(),
                                               dev::kApplicationWillResignActiveNotification, nullptr,
                                               [queue](const fnd::Notification&) {
                                                   if (auto q = queue.lock())
                                                       q->cancelAllOperations();
                                               });
    observeDidBecomeActive(&SettingsKinlinkSyncViewController::reloadTable);
}

void SettingsKinlinkSyncViewController::viewWillAppear(bool animated) {
    SettingsPage::viewWillAppear(animated);
    if (const auto& detach = services()->detachMenuPan; detach && navigationController())
        detach(*this);
    createHelpHeaderView(
        *tableView(), settingsImage("SettingsHelp_Kinlink.png"),
        fnd::localizedString("Settings_KinlinkSync_Help",
                             "Check the friends you would like to sync.  Only friends with "
                             "birthdays or friends matched to a contact birthday will appear in "
                             "your Morvaines+ list of events."));
}

void SettingsKinlinkSyncViewController::viewDidAppear(bool animated) {
    SettingsPage::viewDidAppear(animated);
    if (syncStarted_)
        return;
    syncStarted_ = true;
    showNetworkActivity(true);
    alertView_ =
        showSettingsProgressAlert(fnd::localizedString("Settings_Kinlink_Connecting", "Connecting"),
                                  std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()),
                                  fnd::localizedString("Cancel", "Cancel"));
    alertView_->setTag(kConnectingAlertTag);
    fnd::DispatchQueue::main()->after(kRequestDelay,
                                      action(&SettingsKinlinkSyncViewController::sendKinlinkFriendRequest));
}

void SettingsKinlinkSyncViewController::viewWillDisappear(bool animated) {
    SettingsPage::viewWillDisappear(animated);
    // A page closed while it still connects takes its alert and its request
    // with it (the alert's own Cancel is not what closed it).
    if (auto alert = std::exchange(alertView_, nullptr))
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    if (auto request = std::exchange(request_, nullptr)) {
        request->cancel();
        showNetworkActivity(false);
    }
}

void SettingsKinlinkSyncViewController::reloadTable() {
    if (isViewLoaded())
        tableView()->reloadData();
}

void SettingsKinlinkSyncViewController::showNetworkActivity(bool show) {
    ui::Application::shared().setNetworkActivityIndicatorVisible(show);
}

void SettingsKinlinkSyncViewController::sendKinlinkFriendRequest() {
    if (!alertView_)
        return;
    std::shared_ptr<kinlink::KLSession> session = kinlink::KLSession::activeSessionIfOpen();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto answered = [weak](fnd::Result<fnd::Array> entries) {
        auto self = std::static_pointer_cast<SettingsKinlinkSyncViewController>(weak.lock());
        if (!self)
            return;
        self->showNetworkActivity(false);
        self->request_.reset();
        if (!entries) {
            // "Connecting" stays up: its Cancel leaves.
            displayAlertForError(self, entries.error(), true);
            return;
        }
        self->prepareKinlinkData(*entries);
    };
    if (!session) {
        answered(fnd::Error("Kinlink", 4,
                            fnd::localizedString("Settings_KinlinkSync_NotConnected",
                                                 "Kinlink is not connected. Connect with Kinlink, then sync "
                                                 "again.")));
        return;
    }
    request_ = KinlinkFriendsRequest::start(std::move(session), answered);
}

void SettingsKinlinkSyncViewController::prepareKinlinkData(const fnd::Array& entries) {
    const KinlinkFriendList all = kinlinkFriendsFromGraph(entries);
    matchKinlinkFriends(*localContext_, all);
    KinlinkFriendLists lists = splitKinlinkFriends(all, ZoveVize::sortLastNameFirst());
    friends_ = std::move(lists.friends);
    newlyFoundFriends_ = std::move(lists.newlyFoundFriends);
    tableView()->reloadData();
    startDownloadingImages();
    if (auto alert = std::exchange(alertView_, nullptr))
        alert->dismissWithClickedButtonIndex(alert->firstOtherButtonIndex(), true);
    ui::addFadeTransition(*tableView()->layer(), 0.25);
}

void SettingsKinlinkSyncViewController::didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) {
    if (alert.tag() != kConnectingAlertTag || buttonIndex != alert.cancelButtonIndex() ||
        alertView_.get() != &alert)
        return;
    alertView_.reset();
    if (auto request = std::exchange(request_, nullptr))
        request->cancel();
    imageQueue_->cancelAllOperations();
    if (auto d = delegate())
        d->settingsKinlinkSyncViewControllerDidCancel(*this);
    else
        popSettingsPage(*this);
    showNetworkActivity(false);
}

void SettingsKinlinkSyncViewController::cancelPressed() {
    if (saving_)
        return;
    if (auto d = delegate())
        d->settingsKinlinkSyncViewControllerDidCancel(*this);
    else
        popSettingsPage(*this);
}

// --- the table ----------------------------------------------------------------------------------

std::shared_ptr<KinlinkFriend> SettingsKinlinkSyncViewController::friendAt(const ui::IndexPath& ip) const {
    const KinlinkFriendList* list = ip.section == kNewFriendsSection ? &newlyFoundFriends_
                                    : ip.section == kFriendsSection  ? &friends_
                                                                     : nullptr;
    if (!list || ip.row < 0 || ip.row >= static_cast<int>(list->size()))
        return nullptr;
    return (*list)[static_cast<std::size_t>(ip.row)];
}

int SettingsKinlinkSyncViewController::numberOfSectionsInTableView(ui::TableView&) {
    return 3;
}

int SettingsKinlinkSyncViewController::numberOfRowsInSection(ui::TableView&, int section) {
    if (section == kSelectSection)
        return 2;
    return static_cast<int>(section == kNewFriendsSection ? newlyFoundFriends_.size() : friends_.size());
}

std::optional<double> SettingsKinlinkSyncViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                                 const ui::IndexPath& ip) {
    return ip.section == kSelectSection ? 44 : kFriendRowHeight;
}

std::optional<std::string> SettingsKinlinkSyncViewController::titleForHeaderInSection(ui::TableView&,
                                                                                      int section) {
    if (newlyFoundFriends_.empty() || section == kSelectSection)
        return std::nullopt;
    return section == kNewFriendsSection
               ? fnd::localizedString("Settings_KinlinkSync_NewFriends", "New Friends")
               : fnd::localizedString("Settings_KinlinkSync_ExistingFriends", "Existing Friends");
}

std::shared_ptr<ui::TableViewCell>
SettingsKinlinkSyncViewController::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    if (ip.section == kSelectSection) {
        auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Default);
        cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
        cell->textLabel()->setText(ip.row == 0 ? fnd::localizedString("SelectAll", "Select All")
                                               : fnd::localizedString("DeselectAll", "Deselect All"));
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<GroupedTableViewCell>(table.dequeueReusableCell("KinlinkSyncCell"));
    if (!cell) {
        cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Subtitle, "KinlinkSyncCell");
        cell->setTopImageAnchorMargin(6);
        auto button = std::make_shared<KinlinkMatchButton>();
        button->setTag(kMatchButtonTag);
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        std::weak_ptr<ui::TableViewCell> weakCell = cell;
        button->addAction(
            [weak, weakCell](ui::Control&) {
                auto self = std::static_pointer_cast<SettingsKinlinkSyncViewController>(weak.lock());
                auto owner = weakCell.lock();
                if (!self || !owner)
                    return;
                if (auto path = self->tableView()->indexPathForCell(*owner))
                    if (auto f = self->friendAt(*path))
                        self->matchPressed(f);
            },
            ui::ControlEvent::TouchUpInside);
        cell->contentView()->addSubview(button);
    }
    if (auto f = friendAt(ip))
        updateFriendCell(*cell, *f);
    return cell;
}

void SettingsKinlinkSyncViewController::updateFriendCell(GroupedTableViewCell& cell, const KinlinkFriend& f) {
    cell.textLabel()->setText(f.displayName());
    auto button =
        std::dynamic_pointer_cast<KinlinkMatchButton>(cell.contentView()->viewWithTag(kMatchButtonTag));
    if (button) {
        const bool matched = f.matchedName.has_value();
        button->setMatched(matched);
        button->setMatchIcon(
            settingsImage(matched ? "ButtonIcon_KinlinkMatched.png" : "ButtonIcon_KinlinkNotMatched.png"));
        button->setMatchTitle(matched
                                  ? *f.matchedName
                                  : fnd::localizedString("Settings_KinlinkSync_NoContactMatch", "No Match"));
        const gfx::Size fits = button->sizeThatFits(gfx::Size(200, 24));
        button->setFrame(gfx::Rect(73, 35, fits.width, 42));
        button->setNeedsDisplay();
    }
    auto detail = cell.detailTextLabel();
    if (!f.date && !f.linkedContactDate) {
        detail->setText(fnd::localizedString("Settings_KinlinkSync_NoBirthday", "No Birthday"));
        detail->setAlpha(0.5);
    } else {
        std::string text = formattedFriendDate(f.linkedContactDate ? *f.linkedContactDate : *f.date);
        if (!f.date && f.linkedContactDate && f.isMatched())
            text = fnd::formatString(
                fnd::localizedString("Settings_KinlinkSync_DateFromContact", "%@ (from Contacts)"),
                {fnd::Value(text)});
        detail->setText(text);
        detail->setAlpha(1);
    }
    cell.setAccessoryType(f.selected ? ui::TableViewCellAccessoryType::Checkmark
                                     : ui::TableViewCellAccessoryType::None);
    cell.contentView()->setAlpha(f.selected ? 1 : 0.35);
    if (button) {
        button->setEnabled(f.selected);
        button->setAlpha(f.selected ? 1 : 0);
    }
    processImageView(*cell.imageView(), f);
}

void SettingsKinlinkSyncViewController::processImageView(ui::ImageView& view, const KinlinkFriend& f) {
    setMorvainesOperationID(view, f.kinlinkID);
    view.setImage(f.thumbnail ? f.thumbnail : friendRowPicture(true));
}

void SettingsKinlinkSyncViewController::startDownloadingImages() {
    imageQueue_->cancelAllOperations();
    if (!isViewLoaded())
        return;
    std::vector<KinlinkImageOperationData> batch;
    auto table = tableView();
    for (const ui::IndexPath& ip : table->indexPathsForVisibleRows()) {
        auto f = friendAt(ip);
        auto cell = table->cellForRowAtIndexPath(ip);
        if (!f || f->thumbnail || !cell)
            continue;
        auto view = cell->imageView();
        setMorvainesOperationID(*view, f->kinlinkID);
        batch.push_back({f, f->kinlinkID, view});
    }
    if (!batch.empty())
        imageQueue_->addOperation(
            std::make_shared<KinlinkImageOperation>(services()->bookOrShared(), std::move(batch)));
}

void SettingsKinlinkSyncViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
    imageQueue_->cancelAllOperations();
}

void SettingsKinlinkSyncViewController::scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) {
    if (!willDecelerate)
        startDownloadingImages();
}

void SettingsKinlinkSyncViewController::scrollViewDidEndDecelerating(ui::ScrollView&) {
    startDownloadingImages();
}

void SettingsKinlinkSyncViewController::scrollViewDidEndScrollingAnimation(ui::ScrollView&) {
    startDownloadingImages();
}

void SettingsKinlinkSyncViewController::didSelectRowAtIndexPath(ui::TableView& table,
                                                                const ui::IndexPath& ip) {
    if (ip.section == kSelectSection) {
        const bool select = ip.row == 0;
        for (const auto* list : {&friends_, &newlyFoundFriends_})
            for (const auto& f : *list)
                f->selected = select;
        for (const ui::IndexPath& visible : table.indexPathsForVisibleRows())
            if (auto cell =
                    std::dynamic_pointer_cast<GroupedTableViewCell>(table.cellForRowAtIndexPath(visible)))
                if (auto f = friendAt(visible))
                    updateFriendCell(*cell, *f);
    } else if (auto f = friendAt(ip)) {
        f->selected = !f->selected;
        if (auto cell = std::dynamic_pointer_cast<GroupedTableViewCell>(table.cellForRowAtIndexPath(ip)))
            updateFriendCell(*cell, *f);
    }
    table.deselectRowAtIndexPath(ip, true);
}

// --- matching by hand ---------------------------------------------------------------------------

void SettingsKinlinkSyncViewController::matchPressed(const std::shared_ptr<KinlinkFriend>& f) {
    analytics::Tallyo::logEvent("SettingsKinlinkSyncViewController_MatchPressed");
    friendToMatch_ = f;
    if (!f->isMatched()) {
        openContactPicker();
        return;
    }
    auto sheet = std::make_shared<MorvainesActionSheet>(
        "", std::dynamic_pointer_cast<ui::ActionSheetDelegate>(shared_from_this()),
        fnd::localizedString("Cancel", "Cancel"),
        fnd::localizedString("Settings_KinlinkSync_Unmatch", "Unmatch"),
        std::vector<std::string>{fnd::localizedString("Settings_KinlinkSync_NewMatch", "New Match")});
    if (!dev::isPad())
        sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    sheet->showInView(view());
}

void SettingsKinlinkSyncViewController::openContactPicker() {
    auto nav = navigationController();
    if (!nav)
        return;
    auto picker = std::make_shared<ContactPickerViewController>(services()->bookOrShared());
    picker->setDelegate(std::dynamic_pointer_cast<ContactPickerViewControllerDelegate>(shared_from_this()));
    nav->pushViewController(picker, true);
}

void SettingsKinlinkSyncViewController::willDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) {
    if (!friendToMatch_ || buttonIndex == sheet.cancelButtonIndex()) {
        friendToMatch_.reset();
        return;
    }
    if (buttonIndex != sheet.destructiveButtonIndex()) {
        openContactPicker();
        return;
    }
    analytics::Tallyo::logEvent("SettingsKinlinkSyncViewController_Unmatch");
    if (auto contact =
            std::dynamic_pointer_cast<Contact>(localContext_->objectWithID(friendToMatch_->matchedContactID));
        contact && contact->source().value_or(-1) == ContactSourceAddressBook &&
        !services()->bookOrShared()->doesContactHaveDatesInAddressBooks(*contact)) {
        for (const auto& event : contact->events()) {
            contact->removeEventsObject(event);
            if (auto row = event->view())
                localContext_->deleteObject(row);
            localContext_->deleteObject(event);
        }
        contact->setHidden(true);
    }
    friendToMatch_->matchedContactID = {};
    friendToMatch_->matchedName.reset();
    friendToMatch_->noAutomatch = true;
    friendToMatch_->linkedContactDate.reset();
    tableView()->reloadData();
    friendToMatch_.reset();
}

void SettingsKinlinkSyncViewController::contactPickerViewControllerDidFinish(
    ContactPickerViewController&, const data::ManagedObjectID& contactID, const std::string& displayName) {
    analytics::Tallyo::logEvent("SettingsKinlinkSyncViewController_MatchManual");
    if (friendToMatch_) {
        // A contact belongs to one friend: whoever held it, in either list, lets go.
        for (const auto* list : {&friends_, &newlyFoundFriends_})
            for (const auto& other : *list)
                if (other != friendToMatch_ && other->matchedContactID == contactID) {
                    other->matchedContactID = {};
                    other->matchedName.reset();
                    other->linkedContactDate.reset();
                }
        friendToMatch_->matchedContactID = contactID;
        friendToMatch_->matchedName = displayName;
        friendToMatch_->noAutomatch = true;
        auto contact = std::dynamic_pointer_cast<Contact>(localContext_->objectWithID(contactID));
        friendToMatch_->linkedContactDate = contact ? contact->birthday() : std::nullopt;
        friendToMatch_.reset();
    }
    tableView()->reloadData();
    if (auto nav = navigationController())
        nav->popToViewController(shared_from_this(), true);
}

void SettingsKinlinkSyncViewController::contactPickerViewControllerDidCancel(ContactPickerViewController&) {
    friendToMatch_.reset();
    if (auto nav = navigationController())
        nav->popToViewController(shared_from_this(), true);
}

// --- OK -----------------------------------------------------------------------------------------

void SettingsKinlinkSyncViewController::savePressed() {
    if (saving_ || alertView_)
        return;
    saving_ = true;
    imageQueue_->cancelAllOperations();
    backgroundTask_ = std::make_shared<dev::ScopedBackgroundTask>();
    alertView_ = showSettingsProgressAlert(fnd::localizedString("Settings_Sync_Syncing", "Syncing"));
    const void* sender = this;
    fnd::DispatchQueue::main()->async([sender] {
        fnd::NotificationCenter::defaultCenter().post(kMorvainesBigChangeWillBeginNotification, sender);
    });
    fnd::DispatchQueue::main()->after(kSaveDelay, action(&SettingsKinlinkSyncViewController::saveToZoveVize));
}

void SettingsKinlinkSyncViewController::saveToZoveVize() {
    ZoveVize& store = book();
    if (!friends_.empty())
        analytics::Tallyo::logEvent(
            "SettingsKinlinkSyncViewController_SyncSave",
            fnd::Dictionary{{"FriendCount", static_cast<std::int64_t>(friends_.size())}});
    writeKinlinkFriends(store, *localContext_, {friends_, newlyFoundFriends_});
    const fnd::Status saved = saveKinlinkFriends(store, *localContext_);
    if (!saved) {
        // Nothing was kept: the flags stay, the screen stays, the user knows.
        endSave();
        saving_ = false;
        ui::AlertView::make(
            fnd::localizedString("Popup_ErrorTitle", "Error"),
            fnd::localizedString("Settings_KinlinkSync_SaveError",
                                 "The friends' birthdays could not be saved. Nothing was changed."),
            {}, std::nullopt, {fnd::localizedString("OK", "OK")})
            ->show();
        return;
    }
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fnd::DispatchQueue::main()->after(kFinishDelay, [weak] {
        auto self = std::static_pointer_cast<SettingsKinlinkSyncViewController>(weak.lock());
        if (!self)
            return;
        self->endSave();
        if (auto d = self->delegate())
            d->settingsKinlinkSyncViewControllerDidFinish(*self);
        else
            popSettingsPage(*self);
    });
}

void SettingsKinlinkSyncViewController::endSave() {
    const void* sender = this;
    fnd::DispatchQueue::main()->async([sender] {
        fnd::NotificationCenter::defaultCenter().post(kMorvainesBigChangeDidEndNotification, sender);
    });
    if (auto alert = std::exchange(alertView_, nullptr))
        alert->dismissWithClickedButtonIndex(0, true);
    backgroundTask_.reset();
}

} // namespace morvaines
