/*
 * Builds the About page's table: a header view with the application icon, name, version line and
 * maker's signature, then a store section of two fixed rows and an other-apps section with one row
 * per entry of SettingsBundleInfo::main().otherApps. Selecting a row turns it into a store URL
 * through the static URL builders, which each run their whole string through escapedStoreURL, and
 * hands that URL to openSettingsLink. The header is built once, in viewDidLoad, from the table's
 * width at that moment. After that, its flexible width and autoresizing masks follow any later
 * resizes.
 */
#include "screens/settings/SettingsAboutViewController.h"

#include "analytics/Tallyo.h"
#include "model/ZoveVize.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/ImageResources.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "screens/settings/SettingsBundleInfo.h"
#include "screens/settings/SettingsImages.h"
#include "screens/settings/SettingsSupportViewController.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/NavigationBarTitle.h"
#include "widgets/SplitLabel.h"

namespace morvaines {

namespace {

// The application's icon as the home screen shows it.
constexpr double kAppIconSize = 57;

// A whole URL with the characters that a URL can't hold percent-escaped (UTF-8).
std::string escapedStoreURL(const std::string& text) {
    // The whole URL, scheme and query included, goes through this one call with one character
    // list, so a store identifier is escaped together with the fixed text around it.
    return fnd::percentEncode(text, ":/?#[]@!$&'()*+,;=");
}

// Shared style of the header's plain labels: centred, transparent, with a half-white shadow and
// the header colour, and stretching with the header's width; only the name label adds a shadow
// offset afterwards.
std::shared_ptr<ui::Label> aboutHeaderLabel(const std::string& text, const gfx::Font& font,
                                            const gfx::Rect& frame) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setBackgroundColor(gfx::Color::clear());
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setShadowColor(gfx::Color::white(0.5));
    label->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    label->setFont(font);
    label->setTextColor(SettingsAboutViewController::kHeaderColor);
    label->setText(text);
    return label;
}

// The two-part variant used for the version and signature lines; both halves take the header
// colour, and the caller supplies the texts and fonts of each half.
std::shared_ptr<SplitLabel> aboutSplitLabel(const gfx::Rect& frame) {
    auto label = std::make_shared<SplitLabel>(frame);
    label->setBackgroundColor(gfx::Color::clear());
    label->setTextAlignment(1);
    label->setShadowColor(gfx::Color::white(0.5));
    label->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    label->setLeftTextColor(SettingsAboutViewController::kHeaderColor);
    label->setRightTextColor(SettingsAboutViewController::kHeaderColor);
    return label;
}

} // namespace

const gfx::Color SettingsAboutViewController::kHeaderColor{0.4, 0.43, 0.435, 1.0};

SettingsAboutViewController::SettingsAboutViewController(std::shared_ptr<const SettingsServices> services)
    : SettingsPage(std::move(services), 473) {
    // The popover is 517 tall instead of 473 when the book reports iCloud as available; the base
    // page is constructed with 473 either way.
    setContentSizeForViewInPopover(gfx::Size(kSettingsPopoverWidth, book().iCloudAvailable() ? 517 : 473));
}

std::string SettingsAboutViewController::reviewURL(const std::string& storeID) {
    return escapedStoreURL(
        "itms-apps://itunes.apple.com/WebObjects/MZStore.woa/wa/viewContentsUserReviews?id=" + storeID +
        "&onlyLatestVersion=true&pageNumber=0&sortOrdering=1&type=Purple+Software");
}

std::string SettingsAboutViewController::giftURL(const std::string& storeID) {
    return escapedStoreURL("itms-appss://buy.itunes.apple.com/WebObjects/MZFinance.woa/wa/"
                           "giftSongsWizard?gift=1&salableAdamId=" +
                           storeID + "&productType=C&pricingParameter=STDQ");
}

std::string SettingsAboutViewController::storePageURL(const std::string& storeID) {
    return escapedStoreURL("https://itunes.apple.com/app/id" + storeID);
}

void SettingsAboutViewController::viewDidLoad() {
    // The load is logged before the base page's own viewDidLoad runs.
    analytics::Tallyo::logEvent("SettingsAboutViewController_Load");
    SettingsPage::viewDidLoad();
    addHeaderToTableView();
    setNavigationBarTitle(*this, fnd::localizedString("Settings_About_ScreenTitle", "About"));
    installSettingsBackButton(*this);
}

void SettingsAboutViewController::addHeaderToTableView() {
    const SettingsBundleInfo& info = SettingsBundleInfo::main();
    // The header's width is read from the table's bounds now; the flexible width and margin masks
    // set below keep it and its labels fitted afterwards.
    auto table = tableView();
    const double width = table->bounds().width();
    auto header = std::make_shared<ui::View>(gfx::Rect(0, 0, width, 32));
    header->setBackgroundColor(gfx::Color::clear());
    header->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    header->setAlpha(1);
    header->setContentMode(ui::ContentMode::Redraw);

    auto icon = std::make_shared<ui::ImageView>(
        gfx::loadImageResource("Icon", dev::Screen::main().scale(), gfx::Size(kAppIconSize, kAppIconSize)));
    // If the icon resource yields no image, the layout still reserves a 57 by 57 square, so the
    // text below it keeps its place.
    const gfx::Size iconSize = icon->image() ? icon->image()->size() : gfx::Size(kAppIconSize, kAppIconSize);
    // Centred horizontally below a 24-point top margin; the flexible side margins keep it centred
    // when the width changes.
    icon->setFrame(gfx::Rect((width - iconSize.width) / 2, 24, iconSize.width, iconSize.height));
    icon->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin);
    header->addSubview(icon);
    // Worked layout with a 57-point icon: the name sits at y 85, the version at 104, the
    // crafted-by line at 126 and the signature at 147, which gives a header 183 tall. Each step
    // adds a label's height plus a signed gap, so the negative gaps let neighbouring labels
    // overlap by a point or a few.
    double y = 24 + iconSize.height + 4;

    auto name =
        aboutHeaderLabel("Morvaines+", gfx::Font("PTSans-Bold", 20), gfx::Rect(16, y, width - 32, 20));
    name->setShadowOffset(gfx::Size(0, 1));
    header->addSubview(name);
    y += 20 - 1;

    auto version = aboutSplitLabel(gfx::Rect(16, y, width - 32, 20));
    version->setLeftText(fnd::formatLocalized("Settings_About_Version", "Version %@ (%@)",
                                              fnd::kDefaultStringsTable,
                                              {fnd::Value(info.version), fnd::Value(info.build)}));
    version->setLeftFont(gfx::Font("PTSans-Regular", 13));
    // Only a beta build gets a bold right half, showing the beta version after a space; otherwise
    // the right side stays empty.
    if (info.beta) {
        version->setRightText(" " + info.betaVersion);
        version->setRightFont(gfx::Font("PTSans-Bold", 13));
    }
    header->addSubview(version);
    y += 20 + 2;

    header->addSubview(
        aboutHeaderLabel(fnd::localizedString("Settings_About_ProudlyCrafted", "proudly crafted for you by"),
                         gfx::Font("PTSans-Italic", 13), gfx::Rect(16, y, width - 32, 26)));
    y += 26 - 5;

    auto maker = aboutSplitLabel(gfx::Rect(16, y, width - 32, 19));
    maker->setShrinkToFit(true);
    maker->setLeftText("tarnwick");
    maker->setLeftFont(gfx::Font("PTSans-Bold", 20));
    maker->setRightText(" code");
    maker->setRightFont(gfx::Font("PTSans-Regular", 20));
    header->addSubview(maker);
    y += 19 + 17;

    // The frame is set only once y has gathered every row's height, and the header is installed
    // after that.
    header->setFrame(gfx::Rect(0, 0, width, y));
    table->setTableHeaderView(header);
}

// Two fixed rows in the store section, one row per other app, and none for any other section
// index.
int SettingsAboutViewController::numberOfRowsInSection(ui::TableView&, int section) {
    if (section == kStoreSection)
        return 2;
    return section == kOtherAppsSection ? static_cast<int>(SettingsBundleInfo::main().otherApps.size()) : 0;
}

std::optional<double> SettingsAboutViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                           const ui::IndexPath& ip) {
    return ip.section == kOtherAppsSection ? 52 : 44;
}

std::optional<std::string> SettingsAboutViewController::titleForHeaderInSection(ui::TableView&, int section) {
    if (section == kOtherAppsSection)
        return fnd::localizedString("Settings_About_OtherApps", "Other Apps");
    return std::nullopt;
}

std::shared_ptr<ui::TableViewCell>
SettingsAboutViewController::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    const auto& apps = SettingsBundleInfo::main().otherApps;
    // Rows are range-checked against the app list; a row outside it falls through to the plain
    // centred cell, like every store row.
    if (ip.section == kOtherAppsSection && ip.row >= 0 && ip.row < static_cast<int>(apps.size())) {
        const SettingsBundleInfo::OtherApp& app = apps[std::size_t(ip.row)];
        auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Subtitle);
        cell->textLabel()->setText(app.name);
        cell->detailTextLabel()->setText(fnd::localizedString(app.descriptionKey, app.englishDescription));
        cell->imageView()->setImage(settingsImage(app.icon));
        return cell;
    }
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Default);
    cell->textLabel()->setTextAlignment(gfx::TextAlignment::Center);
    if (ip.section == kStoreSection)
        cell->textLabel()->setText(
            ip.row == 0 ? fnd::localizedString("Settings_About_ReviewOniTunes", "Review on iTunes")
                        : fnd::localizedString("Settings_About_GiftToFrind", "Gift to a Friend"));
    return cell;
}

void SettingsAboutViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    const SettingsBundleInfo& info = SettingsBundleInfo::main();
    if (ip.section == kStoreSection) {
        // Row 0 opens the review URL and any other store row opens the gift URL, both for this
        // application's own store ID, matching the titles in cellForRowAtIndexPath.
        openSettingsLink(ip.row == 0 ? reviewURL(info.appStoreID) : giftURL(info.appStoreID));
    } else if (ip.section == kOtherAppsSection && ip.row >= 0 &&
               ip.row < static_cast<int>(info.otherApps.size())) {
        // An other-app row opens that app's store page, bounded by the same list check as
        // cellForRowAtIndexPath.
        openSettingsLink(storePageURL(info.otherApps[std::size_t(ip.row)].storeID));
    }
    // Every tap is deselected with animation, including taps that opened nothing.
    table.deselectRowAtIndexPath(ip, true);
}

} // namespace morvaines
