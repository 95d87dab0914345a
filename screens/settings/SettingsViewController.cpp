#include "screens/settings/SettingsViewController.h"

#include "analytics/Tallyo.h"
#include "model/CalendarExport.h"
#include "model/ZoveVize.h"
#include "platform/calendarstore/EventStore.h"
#include "platform/contacts/AddressBook.h"
#include "platform/device/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "screens/settings/SettingsGeneralViewController.h"
#include "screens/settings/SettingsImages.h"
#include "screens/settings/SettingsNotificationsViewController.h"
#include "widgets/ButtonStyle.h"
#include "widgets/GraphicsHelpers.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/NavigationBarTitle.h"
#include "widgets/WidgetImages.h"

namespace morvaines {

namespace {

// The pages the root opens: its own two, and those of the services.
enum class RootPage { Notifications, Contacts, Kinlink, Holidays, General, CalendarSync, Support, About };

struct RootRow {
    RootPage page;
    const char* textKey;
    const char* english;
    const char* icon;
};

const RootRow kRootRows[3][4] = {
    {{RootPage::Notifications, "Settings_Notifications_ScreenTitle", "Notifications",
      "SettingsIcon_Notifications.png"},
     {RootPage::Contacts, "Settings_Contacts_ScreenTitle", "Contacts", "SettingsIcon_Contacts.png"},
     {RootPage::Kinlink, "Kinlink", "Kinlink", "SettingsIcon_Kinlink.png"},
     {RootPage::Holidays, "Settings_Holidays_ScreenTitle", "Holidays", "SettingsIcon_Holidays.png"}},
    {{RootPage::General, "Settings_General_ScreenTitle", "General", "SettingsIcon_General.png"},
     {RootPage::CalendarSync, "Settings_Main_CalendarSync", "Calendar Sync", "SettingsIcon_Calendar.png"}},
    {{RootPage::Support, "Settings_Support_ScreenTitle", "Support", "SettingsIcon_Logo.png"},
     {RootPage::About, "Settings_About_ScreenTitle", "About", "SettingsIcon_Logo.png"}},
};
constexpr int kRootRowCounts[3] = {4, 2, 2};

// The maker's name, shown as it is in every language.
constexpr const char* kMakerName = "Tarnwick Code";
constexpr double kRowHeight = 44;
constexpr double kLogoIndentation = 88;
// The phone's settings bar picture and its stretchable part.
constexpr double kNavigationBarLeftCap = 9;

const RootRow* rootRowAt(const ui::IndexPath& ip) {
    if (ip.section < 0 || ip.section > 2 || ip.row < 0 || ip.row >= kRootRowCounts[ip.section])
        return nullptr;
    return &kRootRows[ip.section][ip.row];
}

double popoverHeight(const ZoveVize& book) {
    return book.iCloudAvailable() ? 517 : 473;
}

} // namespace

SettingsViewController::SettingsViewController(std::shared_ptr<const SettingsServices> services)
    : SettingsPage(std::move(services), 473) {
    setContentSizeForViewInPopover(gfx::Size(kSettingsPopoverWidth, popoverHeight(book())));
}

const SettingsServices::PageMaker* SettingsViewController::pageMaker(const ui::IndexPath& ip) const {
    const RootRow* row = rootRowAt(ip);
    if (!row)
        return nullptr;
    const SettingsServices& s = *services();
    switch (row->page) {
    case RootPage::Contacts:
        return &s.makeContactsPage;
    case RootPage::Kinlink:
        return &s.makeKinlinkPage;
    case RootPage::Holidays:
        return &s.makeHolidaysPage;
    case RootPage::CalendarSync:
        return &s.makeCalendarSyncPage;
    case RootPage::Support:
        return &s.makeSupportPage;
    case RootPage::About:
        return &s.makeAboutPage;
    case RootPage::Notifications:
    case RootPage::General:
        break;
    }
    return nullptr;
}

bool SettingsViewController::rowIsEnabled(const ui::IndexPath& ip) const {
    const RootRow* row = rootRowAt(ip);
    if (!row)
        return false;
    if (row->page == RootPage::Notifications || row->page == RootPage::General)
        return true;
    const SettingsServices::PageMaker* make = pageMaker(ip);
    return make && *make;
}

// --- life-cycle ---------------------------------------------------------------------------------

void SettingsViewController::viewDidLoad() {
    analytics::Tallyo::logEvent("SettingsViewController_Load");
    SettingsPage::viewDidLoad();
    const bool phone = !dev::isPad();
    auto navigation = navigationController();
    if (phone && navigation) {
        if (gfx::ImagePtr bar = settingsImage("NavigationBar_Settings_iPhone.png"))
            navigation->navigationBar()->setBackgroundImage(bar->stretchable(kNavigationBarLeftCap, 0));
    }
    auto table = tableView();
    table->setBackgroundColor(GroupedTableView::kBackgroundColor);
    table->setRowHeight(kRowHeight);
    setNavigationBarTitle(*this, fnd::localizedString("Settings_Main_ScreenTitle", "Settings"));

    if (phone) {
        auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom);
        button->setImage(bundleImage("main", "BarButton_Icon_Menu.png"));
        button->setAccessibilityLabel(menuButtonName());
        setMorvainesButtonStyle(*button, ButtonStyleButtonItem);
        auto show = action(&SettingsViewController::showMenu);
        button->addAction([show](ui::Control&) { show(); }, ui::ControlEvent::TouchUpInside);
        navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(button));
        sizeToFitForMorvaines(*button);
    }
    if (navigation) {
        // The screen's rounded bottom corners over the pages.
        const gfx::ImagePtr mask = GraphicsHelpers::bottomOfScreenMaskStretchableImage();
        const gfx::Rect bounds = navigation->view()->bounds();
        auto corners = std::make_shared<ui::ImageView>(mask);
        const double height = mask ? mask->size().height : 0;
        corners->setFrame(gfx::Rect(0, bounds.height() - height, bounds.width(), height));
        corners->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin);
        navigation->view()->addSubview(corners);
    }
}

void SettingsViewController::viewWillAppear(bool animated) {
    if (!dev::isPad() && services()->attachMenuPan)
        services()->attachMenuPan(*this);
    SettingsPage::viewWillAppear(animated);
}

void SettingsViewController::viewWillDisappear(bool animated) {
    SettingsPage::viewWillDisappear(animated);
    if (!dev::isPad() && services()->detachMenuPan)
        services()->detachMenuPan(*this);
}

void SettingsViewController::showMenu() {
    if (services()->showMenu)
        services()->showMenu(*this);
}

// --- the table ----------------------------------------------------------------------------------

int SettingsViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return section >= 0 && section <= 2 ? kRootRowCounts[section] : 0;
}

std::optional<std::string> SettingsViewController::titleForHeaderInSection(ui::TableView&, int section) {
    switch (section) {
    case kAlertsEventsSection:
        return fnd::localizedString("Settings_Main_AlertsEventsSection", "Alerts & Events");
    case kOtherSettingsSection:
        return fnd::localizedString("Settings_Main_OtherSettingsSection", "Other Settings");
    case kMakerSection:
        return std::string(kMakerName);
    default:
        return std::nullopt;
    }
}

std::string SettingsViewController::calendarSyncDetail() const {
    const bool on = fnd::UserDefaults::standard().boolForKey(kCalendarSyncKey) &&
                    calstore::EventStore::authorizationStatusForEntityType(calstore::EntityType::Event) ==
                        calstore::AuthorizationStatus::Authorized;
    return on ? fnd::localizedString("On", "On") : fnd::localizedString("Off", "Off");
}

std::shared_ptr<ui::TableViewCell> SettingsViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                 const ui::IndexPath& ip) {
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Value1);
    const RootRow* row = rootRowAt(ip);
    if (!row)
        return cell;
    const bool enabled = rowIsEnabled(ip);
    auto text = cell->textLabel();
    text->setText(fnd::localizedString(row->textKey, row->english));
    text->setAdjustsFontSizeToFitWidth(true);
    text->setMinimumFontSize(17);
    cell->detailTextLabel()->setAdjustsFontSizeToFitWidth(true);
    cell->detailTextLabel()->setMinimumFontSize(16);
    if (row->page == RootPage::CalendarSync)
        cell->detailTextLabel()->setText(calendarSyncDetail());
    if (enabled) {
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    } else {
        // Not part of the application yet: shown, but it opens nothing.
        text->setTextColor(GroupedTableViewCell::kTitleColor.withAlpha(0.5));
        cell->detailTextLabel()->setTextColor(GroupedTableViewCell::kDetailColor.withAlpha(0.5));
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }

    if (ip.section != kMakerSection) {
        cell->imageView()->setImage(settingsImage(row->icon));
        cell->imageView()->setAlpha(enabled ? 1 : 0.5);
        return cell;
    }
    // The maker's logo stands left of both rows: each row draws it where the
    // Support row begins, and a button over it takes the touches there.
    cell->setIndentationLevel(1);
    cell->setIndentationWidth(kLogoIndentation);
    auto logo = std::make_shared<ui::ImageView>(settingsImage(row->icon));
    logo->setUserInteractionEnabled(true);
    if (row->page == RootPage::About) {
        logo->setFrame(gfx::Rect(gfx::Point(0, -kRowHeight), logo->frame().size));
        cell->setClipsToBounds(false);
    }
    cell->contentView()->addSubview(logo);
    auto cover = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    cover->setFrame(logo->frame());
    cell->contentView()->addSubview(cover);
    return cell;
}

std::optional<ui::IndexPath> SettingsViewController::willSelectRowAtIndexPath(ui::TableView&,
                                                                              const ui::IndexPath& ip) {
    return rowIsEnabled(ip) ? std::optional<ui::IndexPath>(ip) : std::nullopt;
}

void SettingsViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    const RootRow* row = rootRowAt(ip);
    if (!row || !rowIsEnabled(ip))
        return;
    // The row stays selected until the root shows again.
    switch (row->page) {
    case RootPage::Notifications:
        push([services = services()] {
            return std::make_shared<SettingsNotificationsViewController>(services);
        });
        return;
    case RootPage::General:
        push([services = services()] { return std::make_shared<SettingsGeneralViewController>(services); });
        return;
    case RootPage::Contacts:
        openContacts();
        return;
    case RootPage::CalendarSync:
        openCalendarSync();
        return;
    default:
        push(*pageMaker(ip));
        return;
    }
}

// --- opening pages ------------------------------------------------------------------------------

void SettingsViewController::push(const SettingsServices::PageMaker& make) {
    auto nav = navigationController();
    // Nothing over the root while another page is on its way in or out.
    if (!nav || nav->topViewController().get() != this || !make)
        return;
    if (auto page = make())
        nav->pushViewController(page, true);
}

void SettingsViewController::pushAfterAnswer(const SettingsServices::PageMaker& make,
                                             const std::function<void(std::function<void()>)>& ask) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ask([weak, make] {
        fnd::DispatchQueue::main()->async([weak, make] {
            if (auto self = std::static_pointer_cast<SettingsViewController>(weak.lock()))
                self->push(make);
        });
    });
}

void SettingsViewController::openContacts() {
    const SettingsServices::PageMaker& make = services()->makeContactsPage;
    if (contacts::AddressBook::authorizationStatus() != contacts::AuthorizationStatus::NotDetermined) {
        push(make);
        return;
    }
    auto handle = contacts::AddressBook::create();
    if (!handle) {
        push(make);
        return;
    }
    // The page opens whatever the answer; it explains a refusal itself.
    pushAfterAnswer(make, [handle = *handle](std::function<void()> answered) {
        handle->requestAccess([answered](bool, const fnd::Error&) { answered(); });
    });
}

void SettingsViewController::openCalendarSync() {
    const SettingsServices::PageMaker& make = services()->makeCalendarSyncPage;
    if (calstore::EventStore::authorizationStatusForEntityType(calstore::EntityType::Event) !=
        calstore::AuthorizationStatus::NotDetermined) {
        push(make);
        return;
    }
    pushAfterAnswer(make, [](std::function<void()> answered) {
        auto store = std::make_shared<calstore::EventStore>();
        store->requestAccessToEntityType(calstore::EntityType::Event,
                                         [answered](bool, std::optional<fnd::Error>) { answered(); });
    });
}

} // namespace morvaines
