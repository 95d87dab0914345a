/*
 * Runs the update screen as a table controller: a store-style header with the application icon and
 * install button, one web cell per app version, and an optional footer button that reveals older
 * versions. Everything shown is read from the update manager. The manager's observer callbacks and
 * the app-becomes-active notification, both registered in viewDidLoad and removed in
 * viewDidUnload, drive the button state or a full redrawTableView. redrawTableView and
 * showPreviousVersionAction fill cells_, which backs every row; each cell reports its measured web
 * view size back, which reloads the table and resizes the footer. viewWillAppear registers the
 * screen with the manager and saves the status bar style, which viewWillDisappear and onAction
 * restore.
 */
#include "crashreport/client/VGUpdateViewController.h"

#include "crashreport/client/VGVigilLog.h"
#include "crashreport/client/VGVigilManager.h"
#include "crashreport/client/VGVigilSDKHelper.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"
#include "platform/graphics/CairoContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"

#include <cmath>

namespace vigil {

namespace {

const ui::Color kLightGrey = ui::Color::fromRGBA255(200, 202, 204);
const ui::Color kDarkGrey = ui::Color::fromRGBA255(140, 141, 142);
const ui::Color kButtonGrey = ui::Color::fromRGBA255(183, 183, 183);
// Spliced into the HTML that configureWebCell builds, so badges, titles and placeholders share one
// white text shadow.
constexpr const char* kTextShadowStyle = "text-shadow:rgba(255,255,255,0.6) 1px 1px 0px;";

// The first row until it is measured, and the others.
constexpr double kUnmeasuredFirstRowHeight = 250;
constexpr double kUnmeasuredRowHeight = 44;

// One look for the store button. key is a string-table key, colors is called each time the look is
// applied, and enabled sets whether the button takes taps.
struct ButtonLook {
    const char* key;
    std::vector<ui::Color> (*colors)();
    bool enabled;
};

// The install button's look in each state.
const ButtonLook kButtonLooks[] = {
    {"UpdateButtonOffline", STStoreButton::appStoreGrayColor, false},
    {"UpdateButtonCheck", STStoreButton::appStoreGreenColor, true},
    {"UpdateButtonSearching", STStoreButton::appStoreGrayColor, false},
    {"UpdateButtonUpdate", STStoreButton::appStoreBlueColor, true},
    {"UpdateButtonInstalling", STStoreButton::appStoreGrayColor, false},
};

} // namespace

// isAppStoreEnvironment_ is read from the shared manager once, here, and then keeps the button
// Offline in every later state restore.
VGUpdateViewController::VGUpdateViewController(std::shared_ptr<VGUpdateManager> updateManager, bool modal)
    : ui::TableViewController(ui::TableViewStyle::Plain), updateManager_(std::move(updateManager)),
      modal_(modal), isAppStoreEnvironment_(VGVigilManager::sharedVigilManager().isAppStoreEnvironment()) {
    setTitle(sdkLocalizedString("UpdateScreenTitle"));
    // Only a modal screen gets the Done button, and it puts it in the left slot; it calls
    // onAction.
    if (modal_) {
        ui::ViewController* self = this;
        navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withTitle(
            sdkLocalizedString("UpdateDone"), ui::BarButtonItemStyle::Done,
            [self](ui::BarButtonItem&) { static_cast<VGUpdateViewController*>(self)->onAction(); }));
    }
}

// A non-modal screen on the shared manager, so onAction pops it from its navigation controller.
std::shared_ptr<VGUpdateViewController> VGUpdateViewController::init() {
    return std::make_shared<VGUpdateViewController>(VGVigilManager::sharedVigilManager().updateManager(),
                                                    false);
}

VGUpdateViewController::~VGUpdateViewController() {
    // Releases the header and removes both observers, then detaches every cell's size callback.
    viewDidUnload();
    stopObservingCells();
}

void VGUpdateViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    // Each callback holds only a weak pointer, so a notification arriving after the controller is
    // gone locks to null and does nothing.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    didBecomeActive_ = fnd::ScopedObservation(
        fnd::NotificationCenter::defaultCenter(), dev::kApplicationDidBecomeActiveNotification, nullptr,
        [weak](const fnd::Notification&) {
            if (auto self = std::static_pointer_cast<VGUpdateViewController>(weak.lock()))
                self->appDidBecomeActive();
        });
    if (updateManager_) {
        managerObserver_ = updateManager_->addObserver([weak](std::string_view key) {
            if (auto self = std::static_pointer_cast<VGUpdateViewController>(weak.lock()))
                self->observeValueForKey(key);
        });
        // Records the registration so viewDidUnload removes managerObserver_ only once.
        kvoRegistered_ = true;
    }
    auto table = tableView();
    const double width = view()->bounds().width();
    table->setBackgroundColor(kLightGrey);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    // What shows above the header when the table is pulled down.
    auto above = std::make_shared<ui::View>(ui::Rect(0, -510, width, 600));
    // The frame runs from 510 points above the table's top to 90 below it, so pulling the table
    // down shows dark grey instead of the light background.
    above->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    above->setBackgroundColor(kDarkGrey);
    table->addSubview(above);

    appStoreHeader_ = std::make_shared<STAppStoreHeader>(ui::Rect(0, 0, width, STAppStoreHeader::kHeight));
    // Runs before the button exists. setAppStoreButtonState below fits the header again once the
    // button is in place.
    updateAppStoreHeader();
    gfx::ImagePtr icon = applicationIcon();
    // The gloss is added unless the Info dictionary marks the icon as prerendered.
    if (!fnd::Bundle::main().objectForInfoDictionaryKey("UIPrerenderedIcon").asBool())
        icon = addGlossToImage(icon);
    appStoreHeader_->setIconImage(icon);
    table->setTableHeaderView(appStoreHeader_);

    appStoreButton_ = STStoreButton::initWithPadding(ui::Point(5, 40));
    appStoreButton_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    appStoreButton_->setButtonDelegate(std::static_pointer_cast<VGUpdateViewController>(shared_from_this()));
    appStoreHeader_->addSubview(appStoreButton_);
    // The button gets a blank grey look first so alignToSuperview has data to size from. The Check
    // state that follows gives it its real label.
    appStoreButton_->setButtonData(
        STStoreButtonData::dataWithLabel("", STStoreButton::appStoreGrayColor(), false));
    appStoreButton_->alignToSuperview();
    // A starting state only. viewWillAppear's redrawTableView restores the state that matches the
    // manager.
    setAppStoreButtonState(StoreButtonStateCheck, false);
}

// Looks for icon names in this order: a top-level CFBundleIconFiles array, then CFBundleIcons →
// CFBundlePrimaryIcon → CFBundleIconFiles, then the single CFBundleIconFile, falling back to
// "Icon.png".
gfx::ImagePtr VGUpdateViewController::applicationIcon() {
    const fnd::Bundle& bundle = fnd::Bundle::main();
    fnd::Value files = bundle.objectForInfoDictionaryKey("CFBundleIconFiles");
    if (!files.isArray()) {
        const fnd::Value icons = bundle.objectForInfoDictionaryKey("CFBundleIcons");
        if (icons.isDictionary())
            files = icons["CFBundlePrimaryIcon"]["CFBundleIconFiles"];
    }
    const double scale = dev::Screen::main().scale();
    if (files.isArray()) {
        // An empty list yields no icon, and the single-file fallback is not tried.
        if (files.asArray().empty())
            return nullptr;
        // The wanted height follows the rounded screen scale. Scale 2.0 and 1.5 both round to 2
        // and want 114; scales 1 and 3 want 57.
        const double wanted = std::lround(scale) == 2 ? 114 : 57;
        for (const fnd::Value& name : files.asArray())
            if (auto image = gfx::Image::named(name.asString(), scale);
                image && image->size().height == wanted)
                return image;
        // When no image has the wanted height, the last listed name is used.
        return gfx::Image::named(files.asArray().back().asString(), scale);
    }
    std::string single = bundle.objectForInfoDictionaryKey("CFBundleIconFile").asString();
    return gfx::Image::named(single.empty() ? "Icon.png" : single, scale);
}

// Redraws the image at screen scale and lays the SDK's gradient over it at half alpha. If the
// gradient resource cannot be loaded, the result is a plain copy. Null input gives null.
gfx::ImagePtr VGUpdateViewController::addGlossToImage(const gfx::ImagePtr& image) {
    if (!image)
        return nullptr;
    const ui::Size size = image->size();
    gfx::CairoContext context(size, dev::Screen::main().scale());
    context.drawImage(image, ui::Rect(0, 0, size.width, size.height));
    if (auto gloss = sdkBundleImage("IconGradient.png", kVigilSDKResourcesBundle)) {
        context.setBlendMode(gfx::BlendMode::Normal);
        context.setAlpha(0.5);
        context.drawImage(gloss, ui::Rect(0, 0, size.width, size.height));
    }
    return context.makeImage();
}

void VGUpdateViewController::viewDidUnload() {
    appStoreHeader_.reset();
    didBecomeActive_.reset();
    // The flag keeps a second unload, such as the one the destructor runs, from removing the
    // observer twice.
    if (kvoRegistered_ && updateManager_) {
        updateManager_->removeObserver(managerObserver_);
        kvoRegistered_ = false;
    }
}

// Registers this screen as the manager's current one. It saves the status bar style before
// changing it, so viewWillDisappear and onAction can restore it.
void VGUpdateViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    if (isAppStoreEnvironment_)
        setAppStoreButtonState(StoreButtonStateOffline);
    if (updateManager_)
        updateManager_->setCurrentVigilViewController(
            std::static_pointer_cast<VGUpdateViewController>(shared_from_this()));
    ui::Application& app = ui::Application::shared();
    statusBarStyle_ = app.statusBarStyle();
    const auto nav = navigationController();
    // The bar is dark when the navigation bar uses any non-default style. Without a navigation
    // controller it stays default.
    const bool dark = nav && nav->navigationBar()->barStyle() != ui::BarStyle::Default;
    app.setStatusBarStyle(dark ? ui::StatusBarStyle::BlackOpaque : ui::StatusBarStyle::Default);
    redrawTableView();
}

void VGUpdateViewController::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    if (updateManager_)
        updateManager_->setCurrentVigilViewController(nullptr);
    ui::Application::shared().setStatusBarStyle(statusBarStyle_);
}

// The state is stored before the range check. A value outside 0–4 is still recorded, but the
// button's look is left unchanged, and so is a button that viewDidLoad has not created yet.
void VGUpdateViewController::setAppStoreButtonState(int state, bool animated) {
    appStoreButtonState_ = state;
    if (state < 0 || state > StoreButtonStateInstalling || !appStoreButton_)
        return;
    // kButtonLooks is indexed by the VGStoreButtonState value, so its order must match the enum.
    const ButtonLook& look = kButtonLooks[state];
    appStoreButton_->setButtonData(
        STStoreButtonData::dataWithLabel(sdkLocalizedString(look.key), look.colors(), look.enabled),
        animated);
    // A wider or narrower button leaves the texts beside it another column.
    fitAppStoreHeader();
}

// Priority: App Store environment → Offline, then an available update → Update, and otherwise →
// Check.
void VGUpdateViewController::restoreStoreButtonStateAnimated(bool animated) {
    if (isAppStoreEnvironment_)
        setAppStoreButtonState(StoreButtonStateOffline, animated);
    else if (updateManager_ && updateManager_->isUpdateAvailable())
        setAppStoreButtonState(StoreButtonStateUpdate, animated);
    else
        setAppStoreButtonState(StoreButtonStateCheck, animated);
}

void VGUpdateViewController::storeButtonFired(STStoreButton&) {
    if (!updateManager_)
        return;
    // Only Update and Check act. Taps in Offline, Searching or Installing are ignored, and those
    // looks are also disabled.
    switch (appStoreButtonState_) {
    case StoreButtonStateUpdate:
        // The button moves to Installing only when the manager reports that the download was
        // started.
        if (updateManager_->initiateAppDownload())
            setAppStoreButtonState(StoreButtonStateInstalling, true);
        break;
    case StoreButtonStateCheck:
        updateManager_->checkForUpdateShowFeedback(true);
        break;
    default:
        break;
    }
}

void VGUpdateViewController::appDidBecomeActive() {
    // An Installing button falls back to Update when the app becomes active again. Otherwise the
    // state is restored unless a check is still running, which keeps Searching.
    if (appStoreButtonState_ == StoreButtonStateInstalling)
        setAppStoreButtonState(StoreButtonStateUpdate, true);
    else if (!updateManager_ || !updateManager_->isCheckInProgress())
        restoreStoreButtonStateAnimated(true);
}

void VGUpdateViewController::updateAppStoreHeader() {
    if (!updateManager_ || !appStoreHeader_)
        return;
    const VGAppVersionMetaInfo& newest = updateManager_->newestAppVersion();
    appStoreHeader_->setHeaderLabel(newest.name.value_or(""));
    appStoreHeader_->setMiddleHeaderLabel(newest.versionString(), newest.versionWord(), newest.buildText());
    // The sub-header joins date and size with " - ". With no date it shows just the size, and with
    // no size just the date.
    std::string line = newest.dateString();
    if (newest.size) {
        if (!line.empty())
            line += " - ";
        line += newest.sizeInMB();
    }
    appStoreHeader_->setSubHeaderLabel(line);
    // New texts can change the height the header needs.
    fitAppStoreHeader();
}

void VGUpdateViewController::fitAppStoreHeader() {
    if (!appStoreHeader_)
        return;
    ui::Rect frame = appStoreHeader_->frame();
    const double height = appStoreHeader_->fittingHeight();
    // An unchanged height returns early, so the header view is not reassigned.
    if (frame.height() == height)
        return;
    frame.size.height = height;
    appStoreHeader_->setFrame(frame);
    // The rows and the footer move to the header's new bottom.
    auto table = tableView();
    if (table->tableHeaderView() == appStoreHeader_) {
        table->setTableHeaderView(appStoreHeader_);
        // The footer's height depends on the header's, so it is recomputed too.
        realignPreviousVersionButton();
    }
}

void VGUpdateViewController::stopObservingCells() {
    for (const auto& cell : cells_)
        cell->setWebViewSizeObserver({});
}

std::shared_ptr<STWebTableViewCell> VGUpdateViewController::makeCell(const VGAppVersionMetaInfo& version) {
    auto cell = std::make_shared<STWebTableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    // The cell starts at the table's width and at the unmeasured row height until its web view
    // reports its size.
    cell->setFrame(ui::Rect(0, 0, tableView()->bounds().width(), kUnmeasuredRowHeight));
    configureWebCell(*cell, version);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    cell->setWebViewSizeObserver([weak](STWebTableViewCell&) {
        if (auto self = std::static_pointer_cast<VGUpdateViewController>(weak.lock()))
            self->cellSizeChanged();
    });
    return cell;
}

void VGUpdateViewController::redrawTableView() {
    restoreStoreButtonStateAnimated(false);
    updateAppStoreHeader();
    // Old cells are detached before they are dropped, so their late size reports do not reload the
    // new rows.
    stopObservingCells();
    cells_.clear();
    if (updateManager_) {
        const auto& versions = updateManager_->appVersions();
        // Versions are added until the installed one is reached; the installed version gets a cell
        // only when it is first. For example, with [3.0, 2.0, 1.0], installed 2.0 shows 3.0,
        // installed 3.0 shows 3.0, and an absent version shows all three. With showAllVersions_
        // set, every version is shown.
        for (std::size_t i = 0; i < versions.size(); ++i) {
            const VGAppVersionMetaInfo& version = versions[i];
            if (!showAllVersions_ && version.version == updateManager_->currentAppVersion()) {
                if (i == 0)
                    cells_.push_back(makeCell(version));
                break;
            }
            cells_.push_back(makeCell(version));
        }
    }
    tableView()->reloadData();
    // The footer is decided after the reload, from the new cell count.
    showHidePreviousVersionsButton();
}

std::shared_ptr<ui::TableViewCell> VGUpdateViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                 const ui::IndexPath& ip) {
    // Rows outside cells_ yield null.
    if (ip.row < 0 || ip.row >= static_cast<int>(cells_.size())) {
        VG_DEBUG_LOG("Warning: cells_ and indexPath do not match? forgot calling redrawTableView?");
        return nullptr;
    }
    return cells_[static_cast<std::size_t>(ip.row)];
}

std::optional<double> VGUpdateViewController::heightForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& ip) {
    // The height is the cell's measured web view height. Zero means the row is not measured yet,
    // or the index is out of range.
    double height = 0;
    if (ip.row >= 0 && ip.row < static_cast<int>(cells_.size()))
        height = cells_[static_cast<std::size_t>(ip.row)]->webViewSize().height;
    // Also sets the table background as a side effect: button grey while older versions are
    // collapsed, reset to light grey whenever a row is unmeasured. realignPreviousVersionButton
    // calls this as well.
    if (updateManager_ && updateManager_->appVersions().size() > 1 && !showAllVersions_)
        table.setBackgroundColor(kButtonGrey);
    if (height == 0) {
        table.setBackgroundColor(kLightGrey);
        return ip.row == 0 ? kUnmeasuredFirstRowHeight : kUnmeasuredRowHeight;
    }
    return height;
}

void VGUpdateViewController::configureWebCell(STWebTableViewCell& cell,
                                              const VGAppVersionMetaInfo& version) const {
    // The newest version is found by address. Only a reference to the manager's own
    // newestAppVersion() entry counts, not an equal copy.
    const bool newest = updateManager_ && &version == &updateManager_->newestAppVersion();
    std::string installed;
    // The installed badge floats left on the newest version and right on the others.
    if (updateManager_ && version.version == updateManager_->currentAppVersion())
        installed = "<span style=\"float:" + std::string(newest ? "left" : "right") + ";" + kTextShadowStyle +
                    "\"><b>" + sdkLocalizedString("UpdateInstalled") + "</b></span>";
    std::string content;
    if (newest && version.notes && !version.notes->empty()) {
        // The newest version with notes shows a badge paragraph followed by the raw notes. When it
        // is not installed, the paragraph holds only a non-breaking space.
        content = fnd::formatString("<p>&nbsp;%@</p>", {fnd::Value(installed)}) + *version.notes;
    } else if (newest) {
        // The newest version without notes shows a centered placeholder at least 200 pixels tall.
        content = std::string("<div style=\"min-height:200px;vertical-align:middle;text-align:center;") +
                  kTextShadowStyle + "\">" + sdkLocalizedString("UpdateNoReleaseNotesAvailable") + "</div>";
    } else {
        // Older versions show a bold version string, the badge, a small date line and their notes.
        content = "<p><b style=\"" + std::string(kTextShadowStyle) + "\">" + version.versionString() +
                  "</b>" + installed + "<br/><small>" + version.dateString() + "</small></p><p>" +
                  version.notesOrEmptyString() + "</p>";
    }
    cell.setWebViewContent(content);
    cell.setCellBackgroundColor(kLightGrey);
    // The web view holds all the content, so the default text label is blanked.
    cell.addWebView();
    cell.textLabel()->setText("");
}

void VGUpdateViewController::cellSizeChanged() {
    // Reports from a screen that is not showing are ignored; viewWillAppear's redraw picks up the
    // sizes later.
    if (!isViewLoaded() || !view()->window())
        return;
    // The reload asks for the row heights again, now using the measured size.
    tableView()->reloadData();
    realignPreviousVersionButton();
}

void VGUpdateViewController::observeValueForKey(std::string_view key) {
    // Changes while off screen are dropped, since viewWillAppear redraws everything anyway.
    if (!isViewLoaded() || !view()->window())
        return;
    // A running check shows Searching. When it ends, the state is restored from the environment
    // and the manager.
    if (key == kVGCheckInProgressKey) {
        if (updateManager_->isCheckInProgress())
            setAppStoreButtonState(StoreButtonStateSearching, true);
        else
            restoreStoreButtonStateAnimated(true);
    } else if (key == kVGUpdateAvailableKey) {
        restoreStoreButtonStateAnimated(true);
    } else if (key == kVGAppVersionsKey) {
        redrawTableView();
    }
}

// The footer is removed, and the background reset, when there is at most one version or all
// versions are already shown.
void VGUpdateViewController::showHidePreviousVersionsButton() {
    auto table = tableView();
    if (!updateManager_ || updateManager_->appVersions().size() <= 1 || showAllVersions_) {
        table->setTableFooterView(nullptr);
        previousVersionsButton_.reset();
        table->setBackgroundColor(kLightGrey);
        return;
    }
    const double width = view()->bounds().width();
    auto footer = std::make_shared<ui::View>(ui::Rect(0, 0, width, kFooterHeight));
    footer->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    footer->setBackgroundColor(kLightGrey);
    // A 44-point button placed 6 points down a footer kFooterHeight tall.
    auto button = std::make_shared<ui::Button>(ui::Rect(0, 6, width, 44), ui::ButtonType::Custom);
    // The footer grows to the bottom of the screen; the button stays a row at its top.
    button->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleBottomMargin);
    button->layer()->setShadowColor(ui::Color::black());
    button->layer()->setShadowRadius(2);
    button->titleLabel()->setFont(gfx::Font::boldSystem(14));
    button->setTitle(sdkLocalizedString("UpdateShowPreviousVersions"));
    button->setTitleColor(ui::Color::black());
    button->setTitleColor(ui::Color::white(1), ui::ControlState::Highlighted);
    button->setBackgroundImage(sdkBundleImage("buttonHighlight.png", kVigilSDKResourcesBundle),
                               ui::ControlState::Highlighted);
    button->setBackgroundColor(kButtonGrey);
    // The action holds a weak pointer, like the other callbacks, so a tap after the controller is
    // gone does nothing.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    button->addAction(
        [weak](ui::Control&) {
            if (auto self = std::static_pointer_cast<VGUpdateViewController>(weak.lock()))
                self->showPreviousVersionAction();
        },
        ui::ControlEvent::TouchUpInside);
    footer->addSubview(button);
    previousVersionsButton_ = button;
    table->setTableFooterView(footer);
    realignPreviousVersionButton();
}

void VGUpdateViewController::realignPreviousVersionButton() {
    auto table = tableView();
    auto footer = table->tableFooterView();
    if (!footer)
        return;
    double rows = 0;
    for (int row = 0; row < static_cast<int>(cells_.size()); ++row)
        rows = std::trunc(rows + heightForRowAtIndexPath(*table, ui::IndexPath(0, row)).value_or(0));
    const double total = std::trunc(rows + (appStoreHeader_ ? appStoreHeader_->bounds().height() : 0));
    const double viewHeight = std::trunc(view()->bounds().height());
    ui::Rect frame = footer->frame();
    // The footer fills the space left below the rows when more than 100 points remain, and
    // otherwise is 50 tall. For example, a view 480 tall with a header of 120 and rows of 250
    // leaves 110 for the footer; rows of 300 leave 60, so the footer is 50.
    frame.size.height = viewHeight - total > 100 ? viewHeight - total : kFooterHeight;
    footer->setFrame(frame);
    // The footer is reassigned so the table takes up its new frame.
    table->setTableFooterView(footer);
}

// Appends to the collapsed cells_ the versions from the installed one onward. The installed
// version is skipped when it is first, since redrawTableView already gave it a cell. With [3,2,1],
// installed 2 turns [3] into [3,2,1]; with no installed match, nothing is appended.
void VGUpdateViewController::showPreviousVersionAction() {
    showAllVersions_ = true;
    if (updateManager_) {
        const auto& versions = updateManager_->appVersions();
        bool reached = false;
        for (std::size_t i = 0; i < versions.size(); ++i) {
            if (!reached) {
                if (versions[i].version != updateManager_->currentAppVersion())
                    continue;
                reached = true;
                if (i == 0)
                    continue; // the newest version has its cell
            }
            cells_.push_back(makeCell(versions[i]));
        }
    }
    tableView()->reloadData();
    // With showAllVersions_ now set, this removes the footer.
    showHidePreviousVersionsButton();
}

void VGUpdateViewController::onAction() {
    if (modal_) {
        // The presenter is searched in this order: presenting controller, then parent, then the
        // navigation controller's presenter.
        std::shared_ptr<ui::ViewController> presenter = presentingViewController();
        if (!presenter)
            presenter = parentViewController();
        if (auto nav = navigationController(); !presenter && nav)
            presenter = nav->presentingViewController();
        // Without a presenter, or when modalAnimated_ is off, the navigation view is removed from
        // its superview directly, and the manager forgets this screen.
        if (presenter && modalAnimated_) {
            presenter->dismissViewController(true);
        } else if (auto nav = navigationController()) {
            if (auto shown = nav->view())
                shown->removeFromSuperview();
            if (updateManager_)
                updateManager_->setCurrentVigilViewController(nullptr);
        }
    } else if (auto nav = navigationController()) {
        nav->popViewController(true);
    }
    // The saved style is restored on every path.
    ui::Application::shared().setStatusBarStyle(statusBarStyle_);
}

bool VGUpdateViewController::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation orientation) const {
    // Every orientation is allowed off the phone; on the phone, all but upside-down portrait.
    if (dev::Device::current().userInterfaceIdiom() != dev::UserInterfaceIdiom::Phone)
        return true;
    return orientation != ui::InterfaceOrientation::PortraitUpsideDown;
}

void VGUpdateViewController::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation to,
                                                                       double duration) {
    ui::TableViewController::willAnimateRotationToInterfaceOrientation(to, duration);
    // Each cell re-adds its web view for the new width.
    for (const auto& cell : cells_)
        cell->addWebView();
    // The header in its new width, the button at its new right edge.
    tableView()->layoutIfNeeded();
    // The texts wrap differently at the new width, so the header may need another height.
    fitAppStoreHeader();
}

} // namespace vigil
