// One picture per widget family for a person to look at. They are written
// to tests/widgets/renders/ only when MORVAINES_WRITE_RENDERS=1; otherwise
// the test just renders them.

#include "WidgetTestSupport.h"
#include "platform/device/Screen.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "tests/support/GoldenImage.h"
#include "widgets/BadgeView.h"
#include "widgets/BlockAlertView.h"
#include "widgets/BlockBackground.h"
#include "widgets/ButtonStyle.h"
#include "widgets/EventListSectionHeader.h"
#include "widgets/GraphicsHelpers.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/KinlinkMatchButton.h"
#include "widgets/MenuTableViewCell.h"
#include "widgets/NavigationBarTitle.h"
#include "widgets/SplitLabel.h"

using namespace morvaines;
using gfx::Color;
using gfx::Rect;

namespace {

class Rows : public ui::TableViewDataSource {
public:
    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int s) override { return s == 0 ? 1 : 3; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&,
                                                             const ui::IndexPath& ip) override {
        auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Subtitle, "c");
        static const char* names[] = {"Anna Novák", "Petr Svoboda", "Eva Dvořák"};
        cell->textLabel()->setText(ip.section == 0 ? "Sync with Contacts" : names[ip.row]);
        if (ip.section == 1) {
            cell->setDetailText("Birthday in " + std::to_string(3 + ip.row * 4) + " days", 0);
            cell->setBadgeCount(ip.row + 1);
        }
        cell->setAccessoryType(ip.row == 1 ? ui::TableViewCellAccessoryType::Checkmark
                                           : ui::TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int s) override {
        return s == 1 ? std::optional<std::string>("Upcoming") : std::nullopt;
    }
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int s) override {
        return s == 1 ? std::optional<std::string>("Rows draw their own group backgrounds.") : std::nullopt;
    }
};

class Delegate : public ui::TableViewDelegate {
public:
    GroupedTableView* table = nullptr;
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {
        return 56;
    }
    std::optional<double> heightForHeaderInSection(ui::TableView&, int s) override {
        return table->sectionHeaderHeight(s);
    }
    std::optional<double> heightForFooterInSection(ui::TableView&, int s) override {
        return table->sectionFooterHeight(s);
    }
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView&, int s) override {
        return table->sectionHeader(s);
    }
    std::shared_ptr<ui::View> viewForFooterInSection(ui::TableView&, int s) override {
        return table->sectionFooter(s);
    }
};

gfx::ImagePtr photo() {
    std::vector<uint32_t> px(80 * 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            px[size_t(y * 80 + x)] = Color(x / 80.0, 0.4 + y / 150.0, 1 - x / 80.0).premultipliedARGB32();
    return gfx::Image::create(80, 60, std::move(px));
}

void keep(const std::string& name, ui::View& view) {
    gfx::ImagePtr image = ui::renderImage(view, 2);
    ASSERT_TRUE(image) << name;
    EXPECT_TRUE(testsupport::matchesGolden(*image, rendersFolder() / (name + ".png")));
}

std::shared_ptr<ui::View> board(double w, double h, Color color = GroupedTableView::kBackgroundColor) {
    auto v = std::make_shared<ui::View>(Rect(0, 0, w, h));
    v->setBackgroundColor(color);
    return v;
}

} // namespace

TEST_F(WidgetTest, RenderWidgetFamilies) {
    dev::Screen::main().configure(gfx::Size(320, 480), 2);

    { // Framed photos in the eight orientations, screen masks and button styles.
        auto v = board(320, 250);
        for (int o = 0; o < 8; ++o) {
            auto framed = GraphicsHelpers::framedImage(photo()->withOrientation(gfx::Image::Orientation(o)),
                                                       60, 6, Color::white());
            auto iv = std::make_shared<ui::ImageView>(framed);
            iv->setFrame(Rect(10 + (o % 4) * 76, 10 + (o / 4) * 70, 60, 60));
            v->addSubview(iv);
        }
        auto top = std::make_shared<ui::ImageView>(GraphicsHelpers::topOfScreenMaskStretchableImage());
        top->setFrame(Rect(0, 0, 320, 6));
        v->addSubview(top);
        for (int style = 0; style <= 8; ++style) {
            auto b = std::make_shared<ui::Button>();
            b->setTitle(style == 7 ? "Delete" : style == 5 ? "Back" : "Done");
            setMorvainesButtonStyle(*b, style);
            sizeToFitForMorvaines(*b);
            Rect f = b->frame();
            b->setFrame(Rect(10 + (style % 5) * 62, 160 + (style / 5) * 46, f.width(), f.height()));
            v->addSubview(b);
        }
        keep("graphics-helpers-and-buttons", *v);
    }
    { // Badge view.
        auto v = board(120, 40, Color::fromRGBA255(50, 57, 75));
        auto badge = std::make_shared<BadgeView>(Rect(10, 6, 100, 28));
        badge->setBadgeString(std::string("12"));
        v->addSubview(badge);
        keep("badge-view", *v);
    }
    { // Grouped table with cells in every position, header and footer.
        auto source = std::make_shared<Rows>();
        auto delegate = std::make_shared<Delegate>();
        auto table = std::make_shared<GroupedTableView>(Rect(0, 0, 320, 340));
        delegate->table = table.get();
        table->setDataSource(source);
        table->setDelegate(delegate);
        table->layoutIfNeeded();
        table->setNeedsLayout();
        keep("grouped-table", *table);
    }
    { // Navigation bar title, list header, match buttons.
        auto v = board(320, 150);
        auto bar = board(320, 44, Color::fromRGBA255(58, 65, 83));
        auto title = std::make_shared<NavigationBarTitle>(Rect(60, 0, 200, 44));
        title->setTitle(std::string("Morvaines+ Events"));
        bar->addSubview(title);
        v->addSubview(bar);
        auto header = std::make_shared<EventListSectionHeader>(Rect(0, 50, 320, 24));
        header->setTitle("April 2026");
        v->addSubview(header);
        for (int i = 0; i < 2; ++i) {
            auto match = std::make_shared<KinlinkMatchButton>(Rect(10 + i * 150, 80, 140, 50));
            match->setMatched(i == 0);
            match->setMatchTitle(i == 0 ? "Anna Novák" : "Not matched");
            v->addSubview(match);
        }
        keep("bars-headers-match-buttons", *v);
    }
    { // Menu rows (rest and selected) with knocked-out badges, and a section header.
        auto v = board(320, 118, Color::fromRGBA255(50, 57, 75));
        auto header = std::make_shared<MenuControllerSectionHeader>(Rect(0, 0, 320, 30));
        header->setTitle("Events");
        v->addSubview(header);
        for (int i = 0; i < 2; ++i) {
            auto cell = MenuTableViewCell::make(ui::TableViewCellStyle::Default, "m");
            cell->setFrame(Rect(0, 30 + i * 44, 320, 44));
            // The rows as the menu screen dresses them.
            const Color text = Color::fromRGBA255(214, 219, 227, 0.75);
            cell->textLabel()->setText(i == 0 ? "Birthdays" : "Holidays");
            cell->textLabel()->setFont(gfx::Font("PTSans-Regular", 17));
            cell->textLabel()->setTextColor(text);
            cell->textLabel()->setHighlightedTextColor(text.withAlpha(1));
            cell->textLabel()->setShadowColor(Color(0, 0, 0, 0.5));
            cell->textLabel()->setShadowOffset(gfx::Size(0, 1));
            cell->setBadgeCount(i == 0 ? 3 : 14);
            cell->setSelected(i == 1);
            v->addSubview(cell);
        }
        keep("menu", *v);
    }
    { // Split label.
        auto v = board(320, 50);
        auto label = std::make_shared<SplitLabel>(Rect(0, 5, 320, 40));
        label->setLeftText(std::string("Morvaines"));
        label->setRightText(std::string("+ 2.0"));
        label->setLeftFont(gfx::Font("PTSans-Bold", 28));
        label->setRightFont(gfx::Font("PTSans-Regular", 28));
        label->setLeftTextColor(Color(0.213, 0.213, 0.218));
        label->setRightTextColor(Color(0.44, 0.47, 0.475));
        label->setShadowColor(Color::white(1, 0.5));
        label->setTextAlignment(1);
        v->addSubview(label);
        keep("split-label", *v);
    }
    { // Block alert on the dimmed background.
        auto background = BlockBackground::sharedInstance();
        resetBlockBackground();
        auto alert = BlockAlertView::alertWithTitle(std::string("Delete event?"),
                                                    std::string("The reminders of this event go with it."));
        alert->setCancelButtonWithTitle("Keep", nullptr);
        alert->setDestructiveButtonWithTitle("Delete", nullptr);
        alert->setVignetteBackground(true);
        alert->show();
        advance(0.6);
        keep("block-alert", *background);
        alert->dismissWithClickedButtonIndex(-1, false);
        resetBlockBackground();
    }
}
