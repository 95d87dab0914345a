#include "screens/main/MenuViewController.h"

#include "model/Backups.h"
#include "model/ModelTypes.h"
#include "platform/data/ManagedObject.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Model.h"
#include "platform/device/Screen.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/EndRequest.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "screens/main/MenuBook.h"
#include "screens/main/SlidingViewController.h"
#include "widgets/ButtonStyle.h"
#include "widgets/MenuTableViewCell.h"
#include "widgets/WidgetImages.h"

#include <cstdio>

namespace morvaines {

namespace {

// A menu row: its text (key and English default) and icon.
struct Row {
    const char* textKey;
    const char* english;
    const char* icon;
};

const Row kSectionRows[] = {
    {"EventList_AllEvents", "All Events", "MenuIcon_AllEvents.png"},
    {"EventList_Birthdays", "Birthdays", "MenuIcon_Birthdays.png"},
    {"EventList_Anniversaries", "Anniversaries", "MenuIcon_Anniversaries.png"},
    {"EventList_OtherEvents", "Other Events", "MenuIcon_OtherEvents.png"},
    {"Settings_Holidays_ScreenTitle", "Holidays", "MenuIcon_Holidays.png"},
    {"Calendar_ScreenTitle", "Calendar", "MenuIcon_Calendar.png"},
};
const Row kSettingsRow = {"Settings_Main_ScreenTitle", "Settings", "MenuIcon_Settings.png"};

// Posted by a store kept in iCloud after it took in changes (never here).
constexpr const char* kStoreDidImportUbiquitousContentChangesNotification =
    "NSPersistentStoreDidImportUbiquitousContentChangesNotification";

// The bundle folder of the main screens' pictures.
constexpr const char* kImageFolder = "main";
constexpr double kIconAlpha = 0.9;
constexpr double kSettingsImageAlpha = 0.85;
constexpr double kBadgeFadeDuration = 0.125;
constexpr double kTabletFadeDuration = 0.1;
constexpr double kSettingsButtonFadeDuration = 0.35;
constexpr double kOpenDelay = 0.01;

const Row* rowAt(const ui::IndexPath& ip) {
    const bool pad = dev::isPad();
    if (ip.section == 0 && ip.row >= 0 && ip.row < static_cast<int>(std::size(kSectionRows))) {
        return &kSectionRows[ip.row];
    }
    if (ip.section == 1 && ip.row == 0 && !pad) {
        return &kSettingsRow;
    }
    return nullptr;
}

bool isEventView(const data::EntityDescription* entity) {
    return entity && entity->name() == kEventViewEntity;
}

} // namespace

const gfx::Color MenuViewController::kBackgroundColor = gfx::Color::fromRGBA255(50, 57, 75);
const gfx::Color MenuViewController::kTextColor = gfx::Color::fromRGBA255(214, 219, 227, 0.75);

MenuViewController::MenuViewController(std::shared_ptr<MenuBook> book, MenuScreens screens)
    : book_(std::move(book)), screens_(std::move(screens)) {
    badgeCounts_.fill(-1);
}

std::shared_ptr<MenuViewController> MenuViewController::self() {
    return std::static_pointer_cast<MenuViewController>(shared_from_this());
}

std::string MenuViewController::titleForRow(const ui::IndexPath& ip) {
    const Row* row = rowAt(ip);
    return row ? fnd::localizedString(row->textKey, row->english) : std::string();
}

double MenuViewController::revealAmount() const {
    auto container = slidingViewController(*this);
    return container ? container->anchorRightRevealAmount() : SlidingViewController::kMenuWidth;
}

bool MenuViewController::isPad() const {
    return dev::isPad();
}

// --- set-up ------------------------------------------------------------------------------

void MenuViewController::viewDidLoad() {
    auto table = tableView();
    table->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    table->setBackgroundColor(kBackgroundColor);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->setScrollsToTop(false);
    table->setScrollEnabled(true);
    table->setRowHeight(kRowHeight);
    std::weak_ptr<MenuViewController> weak = self();

    if (isPad()) {
        auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom);
        button->addAction(
            [weak](ui::Control&) {
                if (auto s = weak.lock()) {
                    s->showSettings();
                }
            },
            ui::ControlEvent::TouchUpInside);
        button->setTitle("  " + fnd::localizedString(kSettingsRow.textKey, kSettingsRow.english));
        setMorvainesButtonStyle(*button, ButtonStyleSettings);
        button->setImage(bundleImage(kImageFolder, kSettingsRow.icon));
        sizeToFitForMorvaines(*button);
        button->setFrame(ui::Rect(10, table->bounds().height() - 54, revealAmount() - 30, 44));
        button->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin);
        settingsButton_ = button;
        styleSettingsButton(false);
        table->addSubview(button);
    } else {
        auto swipe = std::make_shared<ui::SwipeGestureRecognizer>([weak](ui::GestureRecognizer& g) {
            auto s = weak.lock();
            if (s && g.state() == ui::GestureRecognizerState::Ended) {
                s->resetTopMenu();
            }
        });
        swipe->setDirection(ui::SwipeDirection::Left);
        table->addGestureRecognizer(swipe);
    }

    auto& center = fnd::NotificationCenter::defaultCenter();
    auto changed = [weak](const fnd::Notification& n) {
        if (auto s = weak.lock()) {
            s->dataModelChanged(n);
        }
    };
    auto count = [weak](const fnd::Notification&) {
        if (auto s = weak.lock()) {
            s->updateCounts();
        }
    };
    const void* context = book_ ? book_->mainThreadContext().get() : nullptr;
    observers_.emplace_back(center, data::kContextObjectsDidChangeNotification, context, changed);
    observers_.emplace_back(center, data::kContextDidSaveNotification, context, changed);
    observers_.emplace_back(center, kStoreDidImportUbiquitousContentChangesNotification, nullptr, count);
    observers_.emplace_back(center, kMorvainesBigChangeDidEndNotification, nullptr, count);
    observers_.emplace_back(center, kSettingCloseNotification, nullptr, [weak](const fnd::Notification& n) {
        if (auto s = weak.lock()) {
            s->settingsCloseNotification(n);
        }
    });
}

void MenuViewController::viewDidUnload() {
    observers_.clear();
}

void MenuViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    if (selectedIndexPath_) {
        tableView()->selectRowAtIndexPath(selectedIndexPath_, false, ui::TableViewScrollPosition::None);
    }
}

void MenuViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    updateCounts();
}

bool MenuViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const {
    return isPad() || o == ui::InterfaceOrientation::Portrait;
}

void MenuViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    TableViewController::didRotateFromInterfaceOrientation(from);
    // The settings popover follows its button to where the rotation put it.
    if (popover_ && popover_->isPopoverVisible() && settingsButton_) {
        popover_->presentFromRect(settingsButton_->frame(), view(), ui::PopoverArrowDirection::Down, true);
    }
}

// --- the table ---------------------------------------------------------------------------

int MenuViewController::numberOfSectionsInTableView(ui::TableView&) {
    return isPad() ? 1 : 2;
}

int MenuViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return section == 0 ? static_cast<int>(std::size(kSectionRows)) : 1;
}

std::shared_ptr<ui::TableViewCell> MenuViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                             const ui::IndexPath& ip) {
    char identifier[16];
    std::snprintf(identifier, sizeof identifier, "%02d%02d", ip.section, ip.row);
    auto cell = std::dynamic_pointer_cast<MenuTableViewCell>(table.dequeueReusableCell(identifier));
    if (!cell) {
        cell = MenuTableViewCell::make(ui::TableViewCellStyle::Default, identifier);
        auto label = cell->textLabel();
        label->setTextColor(kTextColor);
        label->setHighlightedTextColor(kTextColor.withAlpha(1));
        label->setShadowColor(gfx::Color::black(0.5));
        label->setShadowOffset(gfx::Size(0, 1));
        label->setFont(gfx::Font("PTSans-Regular", 17));
        label->setBackgroundColor(gfx::Color::clear());
        cell->badgeView()->setFrame(ui::Rect(revealAmount() - 120, 0, 100, 44));
        const bool listRow = ip.section == 0 && ip.row < kListRows;
        cell->setBadgeCount(listRow ? badgeCounts_[static_cast<std::size_t>(ip.row)] : -1);
    }
    if (const Row* row = rowAt(ip)) {
        cell->textLabel()->setText(titleForRow(ip));
        cell->imageView()->setImage(bundleImage(kImageFolder, row->icon));
        cell->imageView()->setAlpha(kIconAlpha);
    }
    return cell;
}

std::optional<double> MenuViewController::heightForHeaderInSection(ui::TableView&, int) {
    return kSectionHeaderHeight;
}

std::shared_ptr<ui::View> MenuViewController::viewForHeaderInSection(ui::TableView& table, int section) {
    auto header = std::make_shared<MenuControllerSectionHeader>(
        ui::Rect(0, 0, table.bounds().width(), kSectionHeaderHeight));
    header->setTitle(section == 0 ? fnd::localizedString("MainMenu_MorvainesSection", "Morvaines") : "");
    return header;
}

void MenuViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    if (ip.section == 1 && isPad()) {
        presentSettingsPopover(
            ui::Rect(table.rectForRowAtIndexPath(ip).origin, ui::Size(revealAmount() - 44, 44)),
            ui::PopoverArrowDirection::Left);
        return;
    }
    if (ip != selectedIndexPath_) {
        std::weak_ptr<MenuViewController> weak = self();
        fnd::DispatchQueue::main()->after(kOpenDelay, [weak, ip] {
            if (auto s = weak.lock()) {
                s->handleIndexPathSelected(ip, true, false);
            }
        });
    } else if (!isPad()) {
        if (auto container = slidingViewController(*this)) {
            container->resetTopView();
        }
    }
}

void MenuViewController::scrollViewDidEndDecelerating(ui::ScrollView&) {
    updateCounts();
}

// --- opening screens ---------------------------------------------------------------------

void MenuViewController::setTopViewControllerAfterDidFinishLoading() {
    const auto value = fnd::UserDefaults::standard().integerForKey(kLastScreenSelectedKey);
    const ui::IndexPath ip{static_cast<int>(value / 10), static_cast<int>(value % 10)};
    selectedIndexPath_ = ip;
    handleIndexPathSelected(ip, false, true);
    tableView()->selectRowAtIndexPath(ip, false, ui::TableViewScrollPosition::None);
}

std::shared_ptr<ui::ViewController> MenuViewController::makeScreen(const ui::IndexPath& ip) {
    if (!rowAt(ip)) {
        return nullptr;
    }
    if (ip.section == 1) {
        return screens_.makeSettings ? screens_.makeSettings(self()) : nullptr;
    }
    if (ip.row == kCalendarRow) {
        return screens_.makeCalendar ? screens_.makeCalendar() : nullptr;
    }
    return screens_.makeEventList ? screens_.makeEventList(ip.row) : nullptr;
}

void MenuViewController::handleIndexPathSelected(const ui::IndexPath& ip, bool animated, bool startup) {
    if (!startup) {
        selectedIndexPath_ = ip;
        if (ip.section == 0) {
            auto& defaults = fnd::UserDefaults::standard();
            defaults.set(kLastScreenSelectedKey,
                         fnd::Value(static_cast<std::int64_t>(ip.section * 10 + ip.row)));
            (void)defaults.synchronize();
        }
        if (book_) {
            book_->clearTransitioningStateForAllObjects();
        }
    }
    auto container = slidingViewController(*this);
    auto screen = makeScreen(ip);
    if (!container || !screen) {
        return;
    }
    container->setTopViewController(ui::NavigationController::withRoot(screen));
    if (isPad()) {
        ui::addFadeTransition(*container->view()->layer(), kTabletFadeDuration);
    }
    if (animated && !startup) {
        container->anchorTopViewToRightAndAnimateBackToCenter();
    } else if (startup && isPad()) {
        container->resetTopView();
    }
}

void MenuViewController::resetTopMenu() {
    if (auto container = slidingViewController(*this)) {
        container->resetTopView();
    }
}

// --- badges ------------------------------------------------------------------------------

void MenuViewController::updateCounts() {
    // The counts read every row (seconds on a slow machine, the store held)
    // for a menu no one sees once the end is asked for: none begins then,
    // and those under way stop and show nothing.
    if (!book_ || fnd::EndRequest::isRequested()) {
        return;
    }
    const std::uint64_t generation = ++countGeneration_;
    std::weak_ptr<MenuViewController> weak = self();
    fnd::DispatchQueue::global()->async([weak, book = book_, generation] {
        std::array<int, kListRows> counts{};
        for (int filter = 0; filter < kListRows; ++filter) {
            if (fnd::EndRequest::isRequested()) {
                return;
            }
            counts[static_cast<std::size_t>(filter)] = static_cast<int>(book->alertedEventsCount(filter));
        }
        if (fnd::EndRequest::isRequested()) {
            return;
        }
        fnd::DispatchQueue::main()->async([weak, counts, generation] {
            auto s = weak.lock();
            if (s && s->countGeneration_.load() == generation) {
                s->setBadgeCounts(counts);
            }
        });
    });
}

void MenuViewController::setBadgeCounts(const std::array<int, kListRows>& counts) {
    badgeCounts_ = counts;
    auto table = tableView();
    for (int row = 0; row < kListRows; ++row) {
        if (auto cell =
                std::dynamic_pointer_cast<MenuTableViewCell>(table->cellForRowAtIndexPath({0, row}))) {
            cell->setBadgeCount(counts[static_cast<std::size_t>(row)]);
        }
    }
    ui::addFadeTransition(*view()->layer(), kBadgeFadeDuration);
}

void MenuViewController::dataModelChanged(const fnd::Notification& n) {
    if (const auto* changes = std::any_cast<std::shared_ptr<const data::ObjectsDidChangeInfo>>(&n.payload)) {
        for (const auto* list :
             {&(*changes)->inserted, &(*changes)->deleted, &(*changes)->updated, &(*changes)->refreshed}) {
            for (const auto& object : *list) {
                if (object && isEventView(&object->entity())) {
                    updateCounts();
                    return;
                }
            }
        }
    } else if (const auto* saved = std::any_cast<std::shared_ptr<const data::ContextSaveInfo>>(&n.payload)) {
        for (const auto* list : {&(*saved)->inserted, &(*saved)->deleted, &(*saved)->updated}) {
            for (const auto& id : *list) {
                if (isEventView(id.entity())) {
                    updateCounts();
                    return;
                }
            }
        }
    }
}

// --- settings ----------------------------------------------------------------------------

void MenuViewController::settingsCloseNotification(const fnd::Notification&) {
    std::weak_ptr<MenuViewController> weak = self();
    fnd::DispatchQueue::main()->async([weak] {
        auto s = weak.lock();
        if (auto container = s ? slidingViewController(*s) : nullptr) {
            container->anchorTopViewTo(SlidingViewSideRight);
        }
    });
}

void MenuViewController::showSettings() {
    if (!settingsButton_) {
        return;
    }
    forceHighlightAfterTouchUp(settingsButton_);
    settingsButton_->setTitleColor(gfx::Color::white(0.5));
    presentSettingsPopover(settingsButton_->frame(), ui::PopoverArrowDirection::Down);
}

void MenuViewController::presentSettingsPopover(const ui::Rect& rect, unsigned arrowDirections) {
    if (!screens_.makeSettings) {
        return;
    }
    auto settings = screens_.makeSettings(self());
    auto navigation = ui::NavigationController::withRoot(settings);
    // The root's size below the navigation bar.
    const gfx::Size content = settings->contentSizeForViewInPopover();
    navigation->setContentSizeForViewInPopover(
        gfx::Size(content.width, content.height + ui::NavigationBar::kHeight));
    popover_ = std::make_shared<ui::PopoverController>(navigation);
    popover_->setDelegate(std::static_pointer_cast<ui::PopoverControllerDelegate>(self()));
    popover_->presentFromRect(rect, view(), arrowDirections, true);
}

void MenuViewController::styleSettingsButton(bool highlighted) {
    if (!settingsButton_) {
        return;
    }
    settingsButton_->setHighlighted(highlighted);
    settingsButton_->setSelected(highlighted);
    settingsButton_->setTitleColor(kTextColor);
    settingsButton_->imageView()->setAlpha(kSettingsImageAlpha);
}

void MenuViewController::settingsViewControllerDidFinish(ui::ViewController&) {
    if (auto window = view()->window();
        window && window->rootViewController() && window->rootViewController()->presentedViewController()) {
        window->rootViewController()->dismissViewController(true);
    }
    styleSettingsButton(false);
}

bool MenuViewController::popoverControllerShouldDismissPopover(ui::PopoverController&) {
    styleSettingsButton(false);
    if (settingsButton_) {
        ui::addFadeTransition(*settingsButton_->layer(), kSettingsButtonFadeDuration);
    }
    return true;
}

void MenuViewController::popoverControllerDidDismissPopover(ui::PopoverController&) {
    popover_.reset();
}

} // namespace morvaines
