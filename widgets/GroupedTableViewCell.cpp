#include "widgets/GroupedTableViewCell.h"

#include "widgets/WidgetImages.h"
#include "widgets/WidgetStyle.h"

#include <cmath>

namespace morvaines {

using gfx::Color;
using gfx::Font;
using gfx::Rect;
using ui::TableViewCellAccessoryType;

const Color GroupedTableViewCell::kTitleColor{0.213, 0.213, 0.218};
const Color GroupedTableViewCell::kDetailColor{0.44, 0.47, 0.475};

const Font& GroupedTableViewCell::titleFont() {
    static const Font font("PTSans-Bold", 18);
    return font;
}

std::shared_ptr<GroupedTableViewCell> GroupedTableViewCell::make(ui::TableViewCellStyle style,
                                                                 std::string reuseIdentifier) {
    auto cell = std::make_shared<GroupedTableViewCell>(style, std::move(reuseIdentifier));
    cell->finishSetUp();
    return cell;
}

GroupedTableViewCell::GroupedTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    setContentMode(ui::ContentMode::Redraw);
    setBackgroundColor(Color::clear());
    textLabel()->setBackgroundColor(Color::clear());
    textLabel()->setTextColor(kTitleColor);
    textLabel()->setHighlightedTextColor(kTitleColor);
    textLabel()->setFont(titleFont());
    Font detailFont("PTSans-Regular", style == ui::TableViewCellStyle::Subtitle ? 14 : 17);
    if (auto detail = detailTextLabel()) {
        detail->setTextColor(kDetailColor);
        detail->setHighlightedTextColor(kDetailColor);
        detail->setFont(detailFont);
        detail->setBackgroundColor(Color::clear());
    }
    auto background = std::make_shared<GroupedTableViewCellBackground>(bounds());
    background->setContentMode(ui::ContentMode::Redraw);
    setBackgroundView(background);
    auto selectedBackground = std::make_shared<GroupedTableViewCellBackground>(bounds());
    selectedBackground->setSelected(true);
    setSelectedBackgroundView(selectedBackground);

    auto makeExtra = [&] {
        auto label = std::make_shared<ui::Label>(Rect());
        auto detail = detailTextLabel();
        label->setFont(detail ? detail->font() : detailFont);
        label->setBackgroundColor(detail ? detail->backgroundColor() : std::optional<Color>(Color::clear()));
        label->setTextColor(detail ? detail->textColor() : kDetailColor);
        label->setHighlightedTextColor(detail ? detail->highlightedTextColor()
                                              : std::optional<Color>(kDetailColor));
        contentView()->addSubview(label);
        return label;
    };
    detailTextLabel2_ = makeExtra();
    detailTextLabel3_ = makeExtra();
}

void GroupedTableViewCell::finishSetUp() {
    auto self = std::static_pointer_cast<GroupedTableViewCell>(shared_from_this());
    badgeView_ = std::make_shared<GroupedTableViewCellBadgeView>(contentView()->bounds(), self);
    badgeView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    badgeView_->setContentMode(ui::ContentMode::Redraw);
    badgeView_->setContentStretch(Rect(1, 0, 0, 0));
    contentView()->addSubview(badgeView_);
}

void GroupedTableViewCell::setPosition(int position) {
    if (position_ == position)
        return;
    position_ = position;
    for (const auto& view : {backgroundView(), selectedBackgroundView()}) {
        if (auto background = std::dynamic_pointer_cast<GroupedTableViewCellBackground>(view)) {
            background->setPosition(position);
            background->setNeedsDisplay();
        }
    }
}

void GroupedTableViewCell::setBadgeCount(int count) {
    changeBadgeCount(badgeCount_, count, badgeView_.get());
}

void GroupedTableViewCell::setHighlighted(bool highlighted, bool animated) {
    TableViewCell::setHighlighted(highlighted, animated);
    updateAccessoryHighlight();
    if (badgeView_)
        badgeView_->setNeedsDisplay();
}

void GroupedTableViewCell::setSelected(bool selected, bool animated) {
    TableViewCell::setSelected(selected, animated);
    updateAccessoryHighlight();
}

// The platform highlights only the standard labels; the accessory pictures
// follow the cell's look here.
void GroupedTableViewCell::updateAccessoryHighlight() {
    bool on = (isHighlighted() || isSelected()) && selectionStyle() != ui::TableViewCellSelectionStyle::None;
    for (const auto& view : {accessoryView(), editingAccessoryView()})
        if (auto image = std::dynamic_pointer_cast<ui::ImageView>(view))
            image->setHighlighted(on);
}

void GroupedTableViewCell::setDetailText(const std::string& text, int index) {
    std::shared_ptr<ui::Label> label = index == 0   ? detailTextLabel()
                                       : index == 1 ? detailTextLabel2_
                                       : index == 2 ? detailTextLabel3_
                                                    : nullptr;
    if (label)
        label->setText(text);
}

std::shared_ptr<ui::ImageView>
GroupedTableViewCell::accessoryImageView(TableViewCellAccessoryType type) const {
    const char* stem = type == TableViewCellAccessoryType::DisclosureIndicator
                           ? "GroupedTableViewCell_Disclosure"
                           : "GroupedTableViewCell_Checkmark";
    auto view = std::make_shared<ui::ImageView>(widgetImage(std::string(stem) + ".png"));
    view->setHighlightedImage(widgetImage(std::string(stem) + "Selected.png"));
    view->setContentMode(ui::ContentMode::Center);
    return view;
}

void GroupedTableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    if (type == TableViewCellAccessoryType::DisclosureIndicator ||
        type == TableViewCellAccessoryType::Checkmark) {
        setAccessoryView(accessoryImageView(type));
        updateAccessoryHighlight();
        return;
    }
    setAccessoryView(nullptr);
    TableViewCell::setAccessoryType(type);
}

void GroupedTableViewCell::setEditingAccessoryType(TableViewCellAccessoryType type) {
    if (type == TableViewCellAccessoryType::DisclosureIndicator ||
        type == TableViewCellAccessoryType::Checkmark) {
        setEditingAccessoryView(accessoryImageView(type));
        updateAccessoryHighlight();
        return;
    }
    setEditingAccessoryView(nullptr);
    TableViewCell::setEditingAccessoryType(type);
}

void GroupedTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    auto title = textLabel();
    auto detail = detailTextLabel();
    for (const auto& label : {title, detail, detailTextLabel2_, detailTextLabel3_})
        if (label)
            label->setBackgroundColor(Color::clear());

    auto image = imageView();
    double m = topImageAnchorMargin_;
    gfx::Size imageSize = image->image() ? image->image()->size() : gfx::Size();
    Rect imageFrame = image->frame();
    if (m > 0)
        image->setFrame(Rect(imageFrame.x(), m, imageSize.width, imageSize.height));
    else
        image->setFrame(Rect(imageFrame.x(), std::trunc((bounds().height() - imageSize.height) * 0.5),
                             imageSize.width, imageSize.height));

    if (!(detailTextLabel2_->text().empty() && !(m > 0))) {
        double pitch = detailSpacing_;
        if (pitch <= 0.1)
            pitch = detailTextLabel2_->font().lineHeight();
        Rect t = title->frame();
        title->setFrame(Rect(t.x(), 3, t.width(), t.height()));
        t = title->frame();
        double detailX = t.x(), detailY = t.y() + title->font().lineHeight();
        if (detail) {
            Rect d = detail->frame();
            bool wraps = detail->lineBreakMode() == gfx::LineBreakMode::WordWrap ||
                         detail->lineBreakMode() == gfx::LineBreakMode::CharacterWrap;
            detail->setFrame(Rect(detailX, detailY, d.width(), wraps ? d.height() : pitch));
            detailX = detail->frame().x();
        }
        double width = contentView()->bounds().width() - detailX;
        detailTextLabel2_->setHidden(false);
        detailTextLabel2_->setFrame(Rect(t.x(), detailY + pitch, width, pitch));
        if (!detailTextLabel3_->text().empty()) {
            detailTextLabel3_->setHidden(false);
            detailTextLabel3_->setFrame(Rect(t.x(), detailTextLabel2_->frame().y() + pitch, width, pitch));
        } else {
            detailTextLabel3_->setHidden(true);
        }
    } else {
        detailTextLabel2_->setHidden(true);
    }

    if (m < 0.1 &&
        (position_ == GroupedTableViewCellPositionSingle || position_ == GroupedTableViewCellPositionTop)) {
        Rect f = image->frame();
        image->setFrame(
            Rect(f.x(), std::trunc((frame().height() - f.height()) * 0.5) - 1, f.width(), f.height()));
    }
}

} // namespace morvaines
