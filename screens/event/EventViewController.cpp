#include "screens/event/EventViewController.h"

#include "analytics/Tallyo.h"
#include "model/AlertStates.h"
#include "model/Backups.h"
#include "model/Contact.h"
#include "model/ContactDetails.h"
#include "model/ContactsMap.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Settings.h"
#include "model/TextHelpers.h"
#include "model/ZoveVize.h"
#include "platform/contacts/AddressBook.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/ImageResources.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "screens/event/EventPhotoEditor.h"
#include "screens/event/EventSheets.h"
#include "screens/event/EventTableSources.h"
#include "screens/event/EventViewControllerParts.h"
#include "widgets/ButtonStyle.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/NavigationBarTitle.h"
#include "widgets/PlaceholderTextView.h"

namespace morvaines {

EventViewController::EventViewController(std::shared_ptr<ZoveVize> book)
    : ui::TableViewController(ui::TableViewStyle::Grouped),
      book_(book ? std::move(book) : ZoveVize::sharedBookPointer()), info_(std::make_unique<ContactInfo>()) {
    commonInit();
}

EventViewController::~EventViewController() = default;

void EventViewController::commonInit() {
    moc_ = data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::MainQueue);
    moc_->setName("EventViewController");
    moc_->setPersistentStoreCoordinator(book_->mainThreadContext()->persistentStoreCoordinator());
    moc_->setMergePolicy(data::MergePolicy::Overwrite);
    names_ = RepeatRuleNames::current();
    setContentSizeForViewInPopover(gfx::Size(320, 460));
}

std::shared_ptr<EventViewController> EventViewController::initWithEvent(const std::shared_ptr<Event>& event,
                                                                        std::shared_ptr<ZoveVize> book) {
    if (!event)
        return nullptr;
    auto screen = std::make_shared<EventViewController>(std::move(book));
    screen->event_ = std::dynamic_pointer_cast<Event>(screen->moc_->objectWithID(event->objectID()));
    if (!screen->event_)
        return nullptr;
    screen->contact_ = screen->event_->contact();
    screen->recordOriginals();
    return screen;
}

std::shared_ptr<EventViewController>
EventViewController::initAddForCustomEvent(std::shared_ptr<ZoveVize> book) {
    auto screen = std::make_shared<EventViewController>(std::move(book));
    screen->addMode_ = true;
    screen->addCustom_ = true;
    auto made = Event::createEventInManagedObjectContext(*screen->moc_);
    if (!made)
        return nullptr;
    auto event = *made;
    const MorvainesDate today = MorvainesDate::nowTrimmedAsMorvainesDate();
    event->setRepeat(0);
    event->view()->setEventType(EventTypeCustom);
    event->setDate(today.integerValue());
    event->setRepeatOrdinal(static_cast<int>(today.day()));
    event->setRepeatDay(0);
    event->setRepeatMonth(static_cast<int>(today.month()));
    screen->event_ = event;
    screen->originalEventType_ = EventTypeCustom;
    return screen;
}

std::shared_ptr<EventViewController>
EventViewController::initAddForContact(const std::shared_ptr<Contact>& contact, const std::string& firstName,
                                       const std::string& lastName, const std::string& eventName,
                                       int eventType, int sourceType, std::shared_ptr<ZoveVize> book) {
    auto screen = std::make_shared<EventViewController>(std::move(book));
    screen->addMode_ = true;
    data::ManagedObjectContext& moc = *screen->moc_;
    if (contact) {
        screen->contact_ = std::dynamic_pointer_cast<Contact>(moc.objectWithID(contact->objectID()));
        if (!screen->contact_)
            return nullptr;
        screen->contact_->setSource(sourceType);
    } else {
        screen->brandNewContact_ = true;
        auto made = Contact::createContactWithSource(ContactSourceManual, moc);
        if (!made)
            return nullptr;
        screen->contact_ = *made;
        screen->contact_->setFirstName(firstName);
        screen->contact_->setLastName(lastName);
        // A typed-in person keeps the caller's code until it is saved.
        screen->contact_->setSource(sourceType);
    }
    auto made = Event::createEventInManagedObjectContext(moc);
    if (!made)
        return nullptr;
    auto event = *made;
    const MorvainesDate today = MorvainesDate::nowTrimmedAsMorvainesDate();
    event->view()->setEventType(eventType);
    event->view()->setName(eventName);
    event->setDate(today.integerValue());
    event->setRepeatOrdinal(static_cast<int>(today.day()));
    event->setRepeatDay(0);
    event->setRepeatMonth(static_cast<int>(today.month()));
    screen->event_ = event;
    screen->originalEventType_ = eventType;
    screen->originalEventName_ = eventName;
    screen->originalDate_ = today;
    screen->contact_->addEventsObject(event);
    screen->originalBirthdayExists_ = screen->contact_->birthday().has_value();
    screen->originalAnniversaryExists_ = screen->contact_->anniversary().has_value();
    return screen;
}

void EventViewController::recordOriginals() {
    auto row = event_->view();
    originalEventType_ = row ? row->eventType().value_or(0) : 0;
    originalEventName_ = row ? row->name().value_or("") : "";
    originalDate_ = MorvainesDate::morvainesDataWithInteger(event_->date().value_or(0));
    if (contact_) {
        originalBirthdayExists_ = contact_->birthday().has_value();
        originalAnniversaryExists_ = contact_->anniversary().has_value();
    } else if (originalEventType_ == EventTypeCustom) {
        originalRepeat_ = event_->repeat().value_or(0);
        originalRepeatDay_ = event_->repeatDay().value_or(0);
        originalRepeatMonth_ = event_->repeatMonth().value_or(0);
        originalRepeatOrdinal_ = event_->repeatOrdinal().value_or(0);
    }
}

std::shared_ptr<EventViewController> EventViewController::self() {
    return std::static_pointer_cast<EventViewController>(shared_from_this());
}

bool EventViewController::tablet() const {
    return dev::isPad();
}

bool EventViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const {
    return tablet() || o == ui::InterfaceOrientation::Portrait;
}

int EventViewController::rowEventType() {
    return event_ ? event_->eventTypeOfView() : 0;
}

std::string EventViewController::rowName() {
    auto row = event_ ? event_->view() : nullptr;
    return row ? row->name().value_or("") : "";
}

bool EventViewController::ownEvent() {
    return addCustom_ || rowEventType() == EventTypeCustom;
}

fnd::Dictionary EventViewController::settings() const {
    return book_->settings();
}

// --- Loading --------------------------------------------------------------------------------------------

void EventViewController::loadView() {
    auto table = std::make_shared<GroupedTableView>(dev::Screen::main().applicationFrame(),
                                                    ui::TableViewStyle::Grouped);
    table->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->setAllowsSelectionDuringEditing(true);
    setTableView(table);
    chooseTableSource(isEditing());
}

void EventViewController::chooseTableSource(bool editing) {
    if (!editing)
        tableSource_ = std::make_shared<EventInfoTableSource>(*this);
    else if (addMode_)
        tableSource_ = std::make_shared<EventAddTableSource>(*this);
    else
        tableSource_ = std::make_shared<EventEditTableSource>(*this);
    if (auto table = tableView()) {
        table->setDataSource(tableSource_);
        table->setDelegate(tableSource_);
    }
}

void EventViewController::setEditing(bool editing, bool animated) {
    chooseTableSource(editing);
    ui::TableViewController::setEditing(editing, animated);
}

void EventViewController::viewDidLoad() {
    analytics::Tallyo::logEvent("EventViewController_Load");
    retrieveExtraInfo();
    setEditing(addMode_, false);
    std::string title;
    if (addMode_ && addCustom_)
        title = fnd::localizedString("EventView_ScreenTitle_NewCustomEvent", "New Event");
    else if (addMode_)
        title = fnd::localizedString("EventView_ScreenTitle_NewEvent", "New Event");
    else
        title = fnd::localizedString("EventView_ScreenTitle", "Info");
    setTitle(title);
    auto titleView = std::make_shared<NavigationBarTitle>();
    titleView->setTitle(title);
    titleView->sizeToFit();
    navigationItem().setTitleView(titleView);
    // The screen's own back button (info mode) and Cancel (editing) stand
    // where the bar's back button would.
    navigationItem().setHidesBackButton(true);
    chooseImages();
    putInEditState(isEditing(), false);
    observeNotifications();
}

void EventViewController::observeNotifications() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto onMain = [weak](void (EventViewController::*handler)()) {
        return [weak, handler](const fnd::Notification&) {
            fnd::DispatchQueue::main()->async([weak, handler] {
                if (auto self = std::static_pointer_cast<EventViewController>(weak.lock()))
                    ((*self).*handler)();
            });
        };
    };
    auto& center = fnd::NotificationCenter::defaultCenter();
    observers_.emplace_back(center, dev::kApplicationSignificantTimeChangeNotification, nullptr,
                            onMain(&EventViewController::dateChanged));
    observers_.emplace_back(center, kMOCResetNotification, nullptr, onMain(&EventViewController::mocReset));
}

void EventViewController::chooseImages() {
    const bool plainPicture =
        !contact_ || rowEventType() == EventTypeHoliday || rowEventType() == EventTypeCustom;
    photo_.choose(EventPhotoEditor::framed(
                      eventImage(plainPicture ? "BlankImage_EventTemplate" : "BlankImage_ContactTemplate",
                                 gfx::Size(88, 88)),
                      6),
                  storedPicture(*book_, contact_.get(), *event_, addMode_));
}

// --- Modes ----------------------------------------------------------------------------------------------

void EventViewController::putInEditState(bool editing, bool animated) {
    auto table = tableView();
    setEditing(editing, animated);
    if (editing) {
        if (!addMode_) {
            recordOriginals();
            photo_.beginEditing(*event_);
            readOnlyBookOfDeletion_.reset();
            if (event_->source() == ContactSourceAddressBook)
                if (auto addressBook = contacts::AddressBook::create())
                    readOnlyBookOfDeletion_ = readOnlyBookOfCard(true, **addressBook);
        }
        table->setTableHeaderView(editTableHeaderView());
        setRightButton(true);
        if (!addMode_)
            reloadAllSections(true);
        setLeftButton(true, animated);
    } else {
        table->setTableHeaderView(infoTableHeaderView());
        setRightButton(false);
        if (systemHasExtendedLayout() && !animated)
            table->reloadData();
        else
            reloadAllSections(true);
        setLeftButton(false, animated);
    }
    if (animated && imageButton_) {
        const double w = photo_.image ? photo_.image->size().width : 88;
        const double from = editing ? (w - 16) / w : w / (w - 16);
        imageButton_->setTransform(gfx::AffineTransform::scaling(from, from));
        auto button = imageButton_;
        ui::animate(0.3, [button] { button->setTransform(gfx::AffineTransform::identity()); });
        ui::addFadeTransition(*table->layer(), 0.25);
    }
}

void EventViewController::setRightButton(bool editing) {
    auto button = std::make_shared<ui::Button>();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    if (editing) {
        button->setTitle(fnd::localizedString("Save", "Save"));
        setMorvainesButtonStyle(*button,
                                tablet() ? ButtonStylePopoverDoneButtonItem : ButtonStyleDarkDoneButtonItem);
        button->addAction(
            [weak](ui::Control&) {
                if (auto self = std::static_pointer_cast<EventViewController>(weak.lock()))
                    self->savePressed();
            },
            ui::ControlEvent::TouchUpInside);
    } else {
        button->setTitle(fnd::localizedString("Edit", "Edit"));
        setMorvainesButtonStyle(*button, ButtonStyleButtonItem);
        button->addAction(
            [weak](ui::Control&) {
                if (auto self = std::static_pointer_cast<EventViewController>(weak.lock()))
                    self->editPressed();
            },
            ui::ControlEvent::TouchUpInside);
    }
    sizeToFitForMorvaines(*button);
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withCustomView(button), false);
}

void EventViewController::setLeftButton(bool editing, bool animated) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    navigationItem().setLeftBarButtonItem(nullptr, animated);
    std::shared_ptr<ui::Button> button;
    if (editing) {
        button = std::make_shared<ui::Button>();
        button->setTitle(fnd::localizedString("Cancel", "Cancel"));
        setMorvainesButtonStyle(*button, ButtonStyleButtonItem);
        button->addAction(
            [weak](ui::Control&) {
                if (auto self = std::static_pointer_cast<EventViewController>(weak.lock()))
                    self->cancelPressed();
            },
            ui::ControlEvent::TouchUpInside);
    } else if (!tablet()) {
        std::string backTitle;
        if (auto navigation = navigationController()) {
            const auto& stack = navigation->viewControllers();
            for (std::size_t i = 1; i < stack.size(); ++i)
                if (stack[i].get() == this)
                    backTitle = stack[i - 1]->title();
        }
        if (backTitle.empty())
            return;
        button = std::make_shared<ui::Button>();
        button->setTitle(backTitle);
        setMorvainesButtonStyle(*button, ButtonStyleBackButtonItem);
        button->addAction(
            [weak](ui::Control&) {
                if (auto self = std::static_pointer_cast<EventViewController>(weak.lock()))
                    self->backPressed();
            },
            ui::ControlEvent::TouchUpInside);
    }
    if (!button)
        return;
    sizeToFitForMorvaines(*button);
    navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(button), animated);
}

void EventViewController::reloadAllSections(bool batch) {
    auto table = tableView();
    if (!batch || !table->window()) {
        table->reloadData();
        return;
    }
    // Every section shown goes and every section of the mode's source comes.
    std::set<int> shown, coming;
    for (int s = 0; s < table->numberOfSections(); ++s)
        shown.insert(s);
    for (int s = 0; s < tableSource_->numberOfSectionsInTableView(*table); ++s)
        coming.insert(s);
    table->beginUpdates();
    table->deleteSections(shown, ui::TableViewRowAnimation::Fade);
    table->insertSections(coming, ui::TableViewRowAnimation::Fade);
    table->endUpdates();
}

void EventViewController::editPressed() {
    analytics::Tallyo::logEvent("EventViewController_EditPressed");
    putInEditState(!isEditing(), true);
}

void EventViewController::backPressed() {
    auto keepAlive = shared_from_this();
    if (auto d = delegate_.lock())
        d->eventViewControllerDidFinish(*this);
}

// --- Switches ---------------------------------------------------------------------------------------------

void EventViewController::alertSwitchValueChanged(ui::Switch& sender) {
    sender.setEnabled(false);
    const int n = static_cast<int>(sender.tag() - kEarlyAlertSwitchTag) + 1;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    std::weak_ptr<ui::View> weakSwitch = sender.shared_from_this();
    fnd::DispatchQueue::main()->async([weak, weakSwitch, n] {
        auto self = std::static_pointer_cast<EventViewController>(weak.lock());
        if (self && self->event_ && n >= 1 && n <= 3) {
            Event& event = *self->event_;
            const std::string key = "Alert" + std::to_string(n) + "_" +
                                    std::to_string(static_cast<int>(event.alertSettingType())) +
                                    "_EventEnabled";
            const bool byDefault = settingBool(self->settings(), key);
            const bool current = n == 1 ? event.alert1() : n == 2 ? event.alert2() : event.alert3();
            const bool state = !current;
            const std::optional<int> setting = state == byDefault ? -1 : (state ? 1 : 0);
            if (n == 1)
                event.setAlert1Setting(setting);
            else if (n == 2)
                event.setAlert2Setting(setting);
            else
                event.setAlert3Setting(setting);
        }
        fnd::DispatchQueue::main()->async([weakSwitch] {
            if (auto sw = weakSwitch.lock())
                static_cast<ui::Control&>(*sw).setEnabled(true);
        });
    });
}

void EventViewController::repeatChanged(ui::Switch& sender) {
    event_->setRepeat(sender.isOn() ? 1 : 0);
    sender.setEnabled(false);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    std::weak_ptr<ui::View> weakSwitch = sender.shared_from_this();
    fnd::DispatchQueue::main()->async([weak, weakSwitch] {
        if (auto self = std::static_pointer_cast<EventViewController>(weak.lock())) {
            auto table = self->tableView();
            ui::addFadeTransition(*table->layer(), 0.1);
            table->reloadRows({ui::IndexPath(0, 1)}, ui::TableViewRowAnimation::None);
        }
        if (auto sw = weakSwitch.lock())
            static_cast<ui::Control&>(*sw).setEnabled(true);
    });
}

void EventViewController::addToAddressBookChanged(ui::Switch& sender) {
    addToAddressBook_ = sender.isOn();
    if (contact_)
        contact_->setSource(addToAddressBook_ ? ContactSourceAddressBook : ContactSourceManual);
    event_->setAlert1Setting(-1);
    event_->setAlert2Setting(-1);
    event_->setAlert3Setting(-1);
    tableView()->reloadSections({3}, ui::TableViewRowAnimation::None);
}

// --- Text ----------------------------------------------------------------------------------------------

void EventViewController::textFieldDidEndEditing(ui::TextField& field) {
    const std::string text = trimmedText(field.text());
    if (field.tag() == kFirstNameFieldTag) {
        if (ownEvent() || rowEventType() == EventTypeHoliday || !contact_)
            event_->view()->setName(text);
        else
            contact_->setFirstName(text);
    } else if (field.tag() == kLastNameFieldTag && contact_) {
        contact_->setLastName(text);
    }
}

bool EventViewController::textFieldShouldReturn(ui::TextField& field) {
    if (field.tag() == kFirstNameFieldTag &&
        !(ownEvent() || rowEventType() == EventTypeHoliday || !contact_)) {
        if (auto header = tableView()->tableHeaderView())
            if (auto next = header->viewWithTag(kLastNameFieldTag))
                if (next->becomeFirstResponder())
                    return true;
    }
    field.resignFirstResponder();
    return true;
}

void EventViewController::textViewDidChange(ui::TextView& view) {
    event_->notesHelperSet(view.text());
}

// --- Sheets and the type screen
// ------------------------------------------------------------------------------

void EventViewController::setSheetInsets(double sheetHeight) {
    findAndResignFirstResponder(*view());
    if (tablet())
        return;
    auto table = tableView();
    gfx::EdgeInsets insets = table->contentInset();
    insets.bottom = sheetHeight;
    table->setContentInset(insets);
    auto selected = table->indexPathForSelectedRow();
    if (!selected)
        return;
    const gfx::Rect cell = table->rectForRowAtIndexPath(*selected);
    const gfx::Rect visible(table->contentOffset().x, table->contentOffset().y, table->bounds().width(),
                            table->bounds().height() - sheetHeight);
    if (!visible.contains(gfx::Point(cell.x(), cell.y())) || cell.maxY() > visible.maxY()) {
        const double y = cell.y() - (table->bounds().height() - sheetHeight - cell.height()) + 4;
        table->setContentOffset(gfx::Point(0, y), false);
    }
}

void EventViewController::clearSheetInsets() {
    auto table = tableView();
    if (auto selected = table->indexPathForSelectedRow())
        table->deselectRowAtIndexPath(*selected, true);
    if (tablet())
        return;
    ui::animate(0.25, [table] {
        gfx::EdgeInsets insets = table->contentInset();
        insets.bottom = 0;
        table->setContentInset(insets);
    });
}

void EventViewController::datePickerWillShow(double sheetHeight) {
    setSheetInsets(sheetHeight);
}

void EventViewController::datePickerSheetValueChanged(const MorvainesDate& date) {
    auto table = tableView();
    auto selected = table->indexPathForSelectedRow();
    if (!selected)
        return;
    event_->setDate(date.integerValue());
    if (auto cell = table->cellForRowAtIndexPath(*selected))
        updateDateCell(*cell, date);
}

void EventViewController::datePickerSheetDidDismiss() {
    clearSheetInsets();
}

void EventViewController::repeatPickerWillShow(double sheetHeight) {
    setSheetInsets(sheetHeight);
}

void EventViewController::repeatPickerSheetValueChanged(int month, int day, int ordinal) {
    auto table = tableView();
    auto selected = table->indexPathForSelectedRow();
    if (!selected)
        return;
    event_->setRepeatMonth(month);
    event_->setRepeatDay(day);
    event_->setRepeatOrdinal(ordinal);
    if (auto cell = table->cellForRowAtIndexPath(*selected))
        updateRepeatCell(*cell);
}

void EventViewController::repeatPickerSheetDidDismiss() {
    clearSheetInsets();
}

void EventViewController::eventTypeViewControllerDidFinish(int eventType, const std::string& eventName) {
    event_->view()->setName(eventName);
    event_->view()->setEventType(eventType);
    if (auto cell = tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)); cell && cell->detailTextLabel())
        cell->detailTextLabel()->setText(typeRowText(eventType, eventName));
    eventTypeViewControllerDidCancel();
}

void EventViewController::eventTypeViewControllerDidCancel() {
    auto keepAlive = shared_from_this();
    if (tablet()) {
        if (auto navigation = navigationController())
            navigation->popViewController(true);
    } else {
        dismissViewController(true);
    }
    if (auto selected = tableView()->indexPathForSelectedRow())
        tableView()->deselectRowAtIndexPath(*selected, true);
}

// --- Notifications
// ----------------------------------------------------------------------------------------------

void EventViewController::dateChanged() {
    MorvainesDate::updateNowTrimmed();
    tableView()->reloadData();
}

void EventViewController::mocReset() {
    auto keepAlive = shared_from_this();
    if (addMode_) {
        if (auto d = addDelegate_.lock()) {
            d->eventViewControllerDidCancel(*this);
            return;
        }
    }
    backPressed();
}

} // namespace morvaines
