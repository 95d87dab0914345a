#include "tools/uidemo/DemoScreen.h"

#include "platform/device/Screen.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

#include <string>

namespace uidemo {

using namespace ui;

std::shared_ptr<DemoScreen> DemoScreen::make(int rows) {
    auto screen = std::make_shared<DemoScreen>();
    for (int row = 1; row <= rows; ++row) {
        screen->rows_.push_back(row);
    }
    screen->build();
    return screen;
}

void DemoScreen::build() {
    window_ = std::make_shared<Window>();
    const Rect area = dev::Screen::main().applicationFrame();
    auto root = std::make_shared<View>(area);
    root->setBackgroundColor(Color::white());
    root->setAutoresizingMask(Autoresizing::FlexibleSize);
    window_->addSubview(root);
    const double w = area.width(), h = area.height();

    auto bar = std::make_shared<NavigationBar>(Rect(0, 0, w, NavigationBar::kHeight));
    bar->setAutoresizingMask(Autoresizing::FlexibleWidth);
    bar->pushItem(std::make_shared<NavigationItem>("Demo"));
    root->addSubview(bar);

    auto strip = std::make_shared<View>(Rect(0, 44, w, 47));
    strip->setBackgroundColor(Color::fromRGBA255(219, 223, 230));
    strip->setAutoresizingMask(Autoresizing::FlexibleWidth);
    root->addSubview(strip);
    field_ = std::make_shared<TextField>(Rect(8, 8, w - 16, 31));
    field_->setBorderStyle(TextBorderStyle::RoundedRect);
    field_->setFont(gfx::Font::system(15));
    field_->setContentVerticalAlignment(ContentVerticalAlignment::Center);
    field_->setPlaceholder("Name");
    field_->setAutoresizingMask(Autoresizing::FlexibleWidth);
    strip->addSubview(field_);

    table_ = std::make_shared<TableView>(Rect(0, 91, w, h - 91 - 52));
    table_->setAutoresizingMask(Autoresizing::FlexibleSize);
    table_->setDataSource(shared_from_this());
    table_->setDelegate(shared_from_this());
    root->addSubview(table_);

    auto bottom = std::make_shared<View>(Rect(0, h - 52, w, 52));
    bottom->setBackgroundColor(Color::fromRGBA255(219, 223, 230));
    bottom->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    root->addSubview(bottom);
    alertButton_ = std::make_shared<Button>(Rect(w / 2 - 70, 7, 140, 38), ButtonType::RoundedRect);
    alertButton_->setTitle(std::string("Show Alert"));
    alertButton_->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin);
    std::weak_ptr<DemoScreen> weak = weak_from_this();
    alertButton_->addAction(
        [weak](Control&) {
            if (auto self = weak.lock()) {
                AlertView::make("Demo", "Choose an answer.", self, std::string("Cancel"), {"OK"})->show();
            }
        },
        ControlEvent::TouchUpInside);
    bottom->addSubview(alertButton_);
    window_->makeKeyAndVisible();
}

std::shared_ptr<TableViewCell> DemoScreen::cellForRowAtIndexPath(TableView& table, const IndexPath& ip) {
    auto cell = table.dequeueReusableCell("row");
    if (!cell) {
        cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "row");
    }
    const int number = rows_[static_cast<std::size_t>(ip.row)];
    cell->textLabel()->setText("Row " + std::to_string(number));
    cell->detailTextLabel()->setText(
        number % 3 == 1 ? "Birthday in " + std::to_string((number - 1) % 30 + 2) + " days" : "Anniversary");
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void DemoScreen::commitEditingStyle(TableView& table, TableViewCellEditingStyle style, const IndexPath& ip) {
    if (style == TableViewCellEditingStyle::Delete && ip.row >= 0 &&
        ip.row < static_cast<int>(rows_.size())) {
        rows_.erase(rows_.begin() + ip.row);
        table.deleteRows({ip}, TableViewRowAnimation::Automatic);
    }
}

void DemoScreen::didSelectRowAtIndexPath(TableView&, const IndexPath& ip) {
    chosenRows_.push_back(ip);
}

void DemoScreen::clickedButtonAtIndex(AlertView&, int index) {
    alertAnswers_.push_back(index);
}

} // namespace uidemo
