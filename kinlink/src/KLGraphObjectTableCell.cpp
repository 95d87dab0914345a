/*
 * Builds and lays out a table row for a graph object on a subtitle-style cell. The setters only
 * store text, picture or boldness and mark the cell for layout. layoutSubviews then applies the
 * fonts and places each label from fixed point offsets, so a change shows on the next layout pass.
 * The suffix label and the activity indicator are made only when first needed.
 */
#include "kinlink/src/KLGraphObjectTableCell.h"

#include "platform/graphics/TextLayout.h"

namespace kinlink {

namespace {

// Sizes are in points: the 40-point picture is inset 1 point, so it spans 1 to 41, and text beside
// it starts at 46.
constexpr double kPictureEdge = 1;
constexpr double kPictureSize = 40;
constexpr double kTextWithPicture = 46;
constexpr double kTextWithoutPicture = 4;
constexpr double kTextRightMargin = 4;
// The subtitle runs from 23 to 38, and a 20-point title at 3 above it ends at 23, where the
// subtitle begins.
constexpr double kSubtitleTop = 23;
constexpr double kSubtitleHeight = 15;
constexpr double kTitleTopWithSubtitle = 3;
// A title alone at 11 sits about centered in the 43-point row: 11 above, 12 below.
constexpr double kTitleTopAlone = 11;
constexpr double kTitleHeight = 20;
constexpr double kTitleFontSize = 16;
constexpr double kSubtitleFontSize = 12;

gfx::Font cellTitleFont(bool bold) {
    return bold ? gfx::Font::boldSystem(kTitleFontSize) : gfx::Font::system(kTitleFontSize);
}

} // namespace

KLGraphObjectTableCell::KLGraphObjectTableCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Subtitle, std::move(reuseIdentifier)) {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // Clipping with aspect fill makes a non-square image fill the square, with its overflow cut
    // off.
    imageView()->setClipsToBounds(true);
    imageView()->setContentMode(ui::ContentMode::ScaleAspectFill);
    textLabel()->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    detailTextLabel()->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    detailTextLabel()->setTextColor(gfx::Color(0.4, 0.6, 0.8, 1.0));
    contentView()->setClipsToBounds(true);
}

void KLGraphObjectTableCell::startAnimatingActivityIndicator() {
    // Made once and reused; flexible margins on all sides keep it centered as the cell resizes.
    if (!activityIndicator_) {
        activityIndicator_ =
            std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
        activityIndicator_->setHidesWhenStopped(true);
        activityIndicator_->setAutoresizingMask(
            ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin |
            ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleBottomMargin);
        activityIndicator_->sizeToFit();
        addSubview(activityIndicator_);
    }
    const ui::Rect b = bounds();
    activityIndicator_->setCenter(b.center());
    activityIndicator_->startAnimating();
}

void KLGraphObjectTableCell::stopAnimatingActivityIndicator() {
    if (activityIndicator_)
        activityIndicator_->stopAnimating();
}

void KLGraphObjectTableCell::updateFonts() {
    // Called from layoutSubviews, so the bold setters take effect on the next layout.
    textLabel()->setFont(cellTitleFont(boldTitle_));
    detailTextLabel()->setFont(gfx::Font::system(kSubtitleFontSize));
    if (titleSuffixLabel_)
        titleSuffixLabel_->setFont(cellTitleFont(boldTitleSuffix_));
}

void KLGraphObjectTableCell::createTitleSuffixLabel() {
    if (titleSuffixLabel_)
        return;
    titleSuffixLabel_ = std::make_shared<ui::Label>();
    titleSuffixLabel_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    contentView()->addSubview(titleSuffixLabel_);
}

void KLGraphObjectTableCell::setTitle(std::optional<std::string> title) {
    // A missing title or subtitle becomes an empty string, which layout treats as absent.
    textLabel()->setText(title.value_or(std::string()));
    setNeedsLayout();
}

void KLGraphObjectTableCell::setSubtitle(std::optional<std::string> subtitle) {
    detailTextLabel()->setText(subtitle.value_or(std::string()));
    setNeedsLayout();
}

std::optional<std::string> KLGraphObjectTableCell::titleSuffix() const {
    // Empty suffix text reads back as no suffix, just like a cell that never had the label.
    if (!titleSuffixLabel_ || titleSuffixLabel_->text().empty())
        return std::nullopt;
    return titleSuffixLabel_->text();
}

void KLGraphObjectTableCell::setTitleSuffix(std::optional<std::string> suffix) {
    // No label is made for a missing suffix; an existing one is emptied instead, and layout then
    // hides it.
    if (suffix)
        createTitleSuffixLabel();
    if (titleSuffixLabel_)
        titleSuffixLabel_->setText(suffix.value_or(std::string()));
    setNeedsLayout();
}

void KLGraphObjectTableCell::setPicture(gfx::ImagePtr picture) {
    imageView()->setImage(std::move(picture));
    setNeedsLayout();
}

void KLGraphObjectTableCell::setBoldTitle(bool bold) {
    boldTitle_ = bold;
    setNeedsLayout();
}

void KLGraphObjectTableCell::setBoldTitleSuffix(bool bold) {
    boldTitleSuffix_ = bold;
    setNeedsLayout();
}

void KLGraphObjectTableCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    updateFonts();

    const bool hasPicture = imageView()->image() != nullptr;
    // Without a picture the view gets zero height as well as being hidden, and the text starts at
    // 4.
    imageView()->setFrame(ui::Rect(kPictureEdge, kPictureEdge, kPictureSize, hasPicture ? kPictureSize : 0));
    imageView()->setHidden(!hasPicture);

    const double contentWidth = contentView()->bounds().width();
    const double textX = hasPicture ? kTextWithPicture : kTextWithoutPicture;
    // A 320-point content view with a picture leaves 320 - 46 - 4 = 270 for the text.
    const double columnWidth = contentWidth - textX - kTextRightMargin;

    const bool hasSubtitle = !detailTextLabel()->text().empty();
    detailTextLabel()->setFrame(ui::Rect(textX, kSubtitleTop, columnWidth, kSubtitleHeight));
    detailTextLabel()->setHidden(!hasSubtitle);

    const double titleY = hasSubtitle ? kTitleTopWithSubtitle : kTitleTopAlone;
    const bool hasSuffix = titleSuffixLabel_ && !titleSuffixLabel_->text().empty();
    if (!hasSuffix) {
        textLabel()->setFrame(ui::Rect(textX, titleY, columnWidth, kTitleHeight));
    } else {
        const gfx::Font font = cellTitleFont(boldTitle_);
        // The title is as wide as its text plus one space, and the suffix takes the rest: a
        // 120-point title and a 4-point space put the suffix at 170, 146 wide, with the width held
        // at 0 or more.
        const double titleWidth =
            gfx::measureText(textLabel()->text(), font).width + gfx::measureText(" ", font).width;
        textLabel()->setFrame(ui::Rect(textX, titleY, titleWidth, kTitleHeight));
        titleSuffixLabel_->setFrame(
            ui::Rect(textX + titleWidth, titleY, std::max(0.0, columnWidth - titleWidth), kTitleHeight));
    }
    // The suffix label is hidden whenever it has no text, and the title then spans the whole
    // column.
    if (titleSuffixLabel_)
        titleSuffixLabel_->setHidden(!hasSuffix);
}

} // namespace kinlink
