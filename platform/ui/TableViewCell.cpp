#include "platform/ui/TableViewCell.h"

#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/SystemText.h"
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

const Color kSelectionBlue = Color::fromRGBA255(5, 140, 245);
const Color kSelectionGray = Color::fromRGBA255(190, 190, 190);
const Color kValue1DetailColor = Color::fromRGBA255(56, 84, 135);
const Color kValue2TextColor = Color::fromRGBA255(82, 102, 145);

// The chevron or the checkmark drawn for an accessory type.
class AccessoryIndicator : public View {
public:
    explicit AccessoryIndicator(TableViewCellAccessoryType type)
        : View(Rect(0, 0, type == TableViewCellAccessoryType::Checkmark ? 14 : 10, 14)), type_(type) {
        setOpaque(false);
        setUserInteractionEnabled(false);
        setIsAccessibilityElement(false);
    }
    TableViewCellAccessoryType type() const { return type_; }
    void drawRect(gfx::Context& ctx, const Rect&) override {
        ctx.setLineWidth(3);
        ctx.beginPath();
        if (type_ == TableViewCellAccessoryType::Checkmark) {
            ctx.setStrokeColor(kValue1DetailColor);
            ctx.moveTo(Point(1, 7));
            ctx.addLineTo(Point(5, 12));
            ctx.addLineTo(Point(13, 2));
        } else {
            ctx.setStrokeColor(Color::white(0.5));
            ctx.moveTo(Point(2, 1));
            ctx.addLineTo(Point(8, 7));
            ctx.addLineTo(Point(2, 13));
        }
        ctx.strokePath();
    }
    std::string className() const override { return "AccessoryIndicator"; }

private:
    TableViewCellAccessoryType type_;
};

} // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, kDefaultHeight)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::white());
    contentView_ = std::make_shared<View>(bounds());
    contentView_->setAutoresizingMask(Autoresizing::FlexibleSize);
    contentView_->setOpaque(false);
    addSubview(contentView_);
    imageView_ = std::make_shared<ImageView>();
    textLabel_ = std::make_shared<Label>();
    textLabel_->setHighlightedTextColor(Color::white());
    switch (style) {
    case TableViewCellStyle::Default:
        textLabel_->setFont(gfx::Font::boldSystem(20));
        break;
    case TableViewCellStyle::Value1:
        textLabel_->setFont(gfx::Font::boldSystem(17));
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setFont(gfx::Font::system(17));
        detailTextLabel_->setTextColor(kValue1DetailColor);
        detailTextLabel_->setTextAlignment(gfx::TextAlignment::Right);
        break;
    case TableViewCellStyle::Value2:
        textLabel_->setFont(gfx::Font::boldSystem(12));
        textLabel_->setTextColor(kValue2TextColor);
        textLabel_->setTextAlignment(gfx::TextAlignment::Right);
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setFont(gfx::Font::boldSystem(15));
        break;
    case TableViewCellStyle::Subtitle:
        textLabel_->setFont(gfx::Font::boldSystem(18));
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setFont(gfx::Font::system(14));
        detailTextLabel_->setTextColor(Color::white(0.5));
        break;
    }
    if (detailTextLabel_) {
        detailTextLabel_->setHighlightedTextColor(Color::white());
    }
    // The parts are always in the content view; empty ones draw nothing.
    contentView_->addSubview(imageView_);
    contentView_->addSubview(textLabel_);
    if (detailTextLabel_) {
        contentView_->addSubview(detailTextLabel_);
    }
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType t) {
    accessoryType_ = t;
    updateAccessory();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
    accessoryView_ = std::move(v);
    updateAccessory();
}

void TableViewCell::setEditingAccessoryType(TableViewCellAccessoryType t) {
    editingAccessoryType_ = t;
    updateAccessory();
}

void TableViewCell::setEditingAccessoryView(std::shared_ptr<View> v) {
    editingAccessoryView_ = std::move(v);
    updateAccessory();
}

void TableViewCell::updateAccessory() {
    if (shownAccessory_) {
        shownAccessory_->removeFromSuperview();
        shownAccessory_.reset();
    }
    const auto type = editing_ ? editingAccessoryType_ : accessoryType_;
    const auto& custom = editing_ ? editingAccessoryView_ : accessoryView_;
    if (custom) {
        shownAccessory_ = custom;
    } else if (type == TableViewCellAccessoryType::DetailDisclosureButton) {
        auto button = std::make_shared<Button>(ButtonType::DetailDisclosure);
        button->setAccessibilityLabel(systemText("More Info"));
        button->setBackgroundColor(kSelectionBlue);
        std::weak_ptr<View> weakCell = weak_from_this();
        button->addAction(
            [weakCell](Control&) {
                auto cell = std::static_pointer_cast<TableViewCell>(weakCell.lock());
                if (cell) {
                    if (auto table = cell->tableView()) {
                        table->accessoryButtonTappedForCell(*cell);
                    }
                }
            },
            ControlEvent::TouchUpInside);
        shownAccessory_ = button;
    } else if (type != TableViewCellAccessoryType::None) {
        shownAccessory_ = std::make_shared<AccessoryIndicator>(type);
    }
    if (shownAccessory_) {
        addSubview(shownAccessory_);
    }
    setNeedsLayout();
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle s) {
    selectionStyle_ = s;
    updateSelectionAppearance();
}

void TableViewCell::setSelected(bool selected, bool) {
    if (selected_ != selected) {
        selected_ = selected;
        updateSelectionAppearance();
    }
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    if (highlighted_ != highlighted) {
        highlighted_ = highlighted;
        updateSelectionAppearance();
    }
}

void TableViewCell::updateSelectionAppearance() {
    const bool show = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    textLabel_->setHighlighted(show);
    if (detailTextLabel_) {
        detailTextLabel_->setHighlighted(show);
    }
    if (selectedBackgroundView_) {
        selectedBackgroundView_->setHidden(!show);
    }
    setNeedsDisplay();
}

void TableViewCell::setEditing(bool editing, bool) {
    if (editing_ != editing) {
        editing_ = editing;
        updateAccessory();
    }
}

void TableViewCell::setShouldIndentWhileEditing(bool indent) {
    if (indentsWhileEditing_ != indent) {
        indentsWhileEditing_ = indent;
        setNeedsLayout();
    }
}

void TableViewCell::setIndentationLevel(int l) {
    indentationLevel_ = l;
    setNeedsLayout();
}

void TableViewCell::setIndentationWidth(double w) {
    indentationWidth_ = w;
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
    replaceSubview(backgroundView_, std::move(v), 0);
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
    replaceSubview(selectedBackgroundView_, std::move(v), backgroundView_ ? 1 : 0);
    updateSelectionAppearance();
    setNeedsLayout();
}

void TableViewCell::prepareForReuse() {
    setSelected(false);
    setHighlighted(false);
}

double TableViewCell::accessoryAreaWidth() const {
    if (!shownAccessory_) {
        return 0;
    }
    return shownAccessory_->bounds().width() + 20;
}

void TableViewCell::layoutSubviews() {
    const Rect b = bounds();
    if (backgroundView_) {
        backgroundView_->setFrame(b);
    }
    if (selectedBackgroundView_) {
        selectedBackgroundView_->setFrame(b);
    }
    const double editingInset = editing_ && indentsWhileEditing_ ? 32 : 0;
    const double accessory = accessoryAreaWidth();
    // The table's section index lies over the right edge: content and
    // accessory end left of it.
    const auto table = tableView();
    const double rowRight = b.width() - (table ? table->sectionIndexWidth() : 0);
    contentView_->setFrame(
        Rect(editingInset, 0, std::max(0.0, rowRight - editingInset - accessory), b.height()));
    if (shownAccessory_) {
        const Size s = shownAccessory_->bounds().size;
        shownAccessory_->setFrame(
            Rect(rowRight - 10 - s.width, std::floor((b.height() - s.height) / 2), s.width, s.height));
    }

    const Rect c = contentView_->bounds();
    double x = 10 + indentationLevel_ * indentationWidth_;
    if (auto img = imageView_->image()) {
        const Size s = img->size();
        imageView_->setFrame(Rect(x, std::floor((c.height() - s.height) / 2), s.width, s.height));
        x += s.width + 10;
    } else {
        imageView_->setFrame(Rect(x, 0, 0, 0));
    }
    const double right = c.width() - 10;
    const double avail = std::max(0.0, right - x);
    auto textHeight = [](const Label& l) { return std::ceil(l.font().lineHeight()); };
    switch (style_) {
    case TableViewCellStyle::Default:
        textLabel_->setFrame(Rect(x, 0, avail, c.height()));
        break;
    case TableViewCellStyle::Subtitle: {
        // An empty title takes no room; a title or a detail of several lines
        // takes what its text needs, up to the cell's height.
        const bool hasDetail = !detailTextLabel_->text().empty();
        double th = textLabel_->text().empty() && hasDetail ? 0 : textHeight(*textLabel_);
        double dh = hasDetail ? textHeight(*detailTextLabel_) : 0;
        if (th > 0 && textLabel_->numberOfLines() != 1)
            th = std::min(std::max(th, c.height() - dh),
                          std::max(th, std::ceil(textLabel_->sizeThatFits(Size(avail, 0)).height)));
        if (hasDetail && detailTextLabel_->numberOfLines() != 1)
            dh = std::min(
                std::max(0.0, c.height() - th),
                std::max(dh, std::ceil(detailTextLabel_->sizeThatFits(Size(avail, c.height())).height)));
        const double top = std::floor((c.height() - th - dh) / 2);
        textLabel_->setFrame(Rect(x, top, avail, th));
        detailTextLabel_->setFrame(Rect(x, top + th, avail, dh));
        break;
    }
    case TableViewCellStyle::Value1: {
        // The title keeps its width; a detail too long for the rest is cut.
        const double tw = std::min(avail, gfx::measureText(textLabel_->text(), textLabel_->font()).width);
        const double dw =
            std::min(std::max(0.0, avail - tw - 10),
                     gfx::measureText(detailTextLabel_->text(), detailTextLabel_->font()).width);
        textLabel_->setFrame(Rect(x, 0, tw, c.height()));
        detailTextLabel_->setFrame(Rect(right - dw, 0, dw, c.height()));
        break;
    }
    case TableViewCellStyle::Value2: {
        const double column = 67;
        textLabel_->setFrame(Rect(x, 0, column, c.height()));
        const double dx = x + column + 6;
        detailTextLabel_->setFrame(Rect(dx, 0, std::max(0.0, right - dx), c.height()));
        break;
    }
    }
}

void TableViewCell::drawRect(gfx::Context& ctx, const Rect&) {
    const Rect b = bounds();
    const bool show = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    if (show && !selectedBackgroundView_) {
        ctx.setFillColor(selectionStyle_ == TableViewCellSelectionStyle::Gray ? kSelectionGray
                                                                              : kSelectionBlue);
        ctx.fillRect(b);
    }
    auto table = tableView();
    if (!table || table->separatorStyle() != TableViewCellSeparatorStyle::None) {
        ctx.setFillColor(table ? table->separatorColor() : Color::white(0.88));
        ctx.fillRect(Rect(b.x(), b.maxY() - 1, b.width(), 1));
    }
}

} // namespace ui
