/*
 * Builds the view for one table row: a content view that holds an image and one or two labels
 * placed by the cell's style, an accessory at the right, a round editing control at the left while
 * editing, and a delete confirmation button. Each setter stores its state and then rebuilds the
 * affected subview or requests a layout, and layoutSubviews places everything from that state.
 * Layout reads the owning table's style and section index width. Taps on the disclosure button,
 * the editing control and the delete button are passed to the owning TableView, which decides what
 * they do. drawRect paints the selection fill and the bottom separator.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Animation.h"
#include "platform/ui/SystemLook.h"
#include "platform/ui/SystemText.h"
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

namespace {

// kSelectionBlue is both the default selection fill and the detail disclosure button's background;
// kSelectionGray is the fill for the gray selection style.
const Color kSelectionBlue = Color::fromRGBA255(5, 140, 245);
const Color kSelectionGray = Color::fromRGBA255(190, 190, 190);
const Color kValue1DetailColor = Color::fromRGBA255(56, 84, 135);
const Color kValue2TextColor = Color::fromRGBA255(82, 102, 145);

// The chevron or the checkmark drawn for an accessory type.
class AccessoryIndicator : public View {
public:
    // Checkmarks get a 14 by 14 box and every other indicator gets 10 by 14. The indicator takes
    // no touches and is hidden from accessibility, because the row itself carries the meaning.
    explicit AccessoryIndicator(TableViewCellAccessoryType type)
        : View(Rect(0, 0, type == TableViewCellAccessoryType::Checkmark ? 14 : 10, 14)), type_(type) {
        setOpaque(false);
        setUserInteractionEnabled(false);
        setIsAccessibilityElement(false);
    }
    TableViewCellAccessoryType type() const { return type_; }
    // The checkmark is drawn in the detail color. Every other type that reaches this view (any
    // type except None and DetailDisclosureButton) draws a gray chevron whose tip is at the box's
    // middle height.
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

// How far the content moves right while editing, and how wide the strip at
// the row's left that the editing control takes.
constexpr double kEditingInset = 32;
// The delete confirmation button: its height, its least width, the room
// beside its title and its distance from the row's right end.
constexpr double kDeleteButtonHeight = 30;
// The button's width is the title width plus padding on both sides, but never less than this
// minimum. layoutSubviews shows a worked example.
constexpr double kDeleteButtonMinimumWidth = 63;
constexpr double kDeleteButtonPadding = 12;
constexpr double kDeleteButtonMargin = 8;
// This is the duration shared by the control's quarter turn and the delete button's fade-in.
constexpr double kEditingAnimationDuration = 0.25;

// The white bar across the delete control (turning with it), or the plus of
// the insert control.
class EditingMark : public View {
public:
    // The two bars cross at the middle of the 13 by 13 box. The horizontal bar (1,5,11,3) and the
    // upright bar (5,1,3,11) are both centered on (6.5, 6.5).
    explicit EditingMark(bool plus) : View(Rect(0, 0, 13, 13)), plus_(plus) {
        setOpaque(false);
        setUserInteractionEnabled(false);
    }
    void drawRect(gfx::Context& ctx, const Rect&) override {
        look::drawRowEditingMark(ctx, Rect(1, 5, 11, 3));
        if (plus_) {
            look::drawRowEditingMark(ctx, Rect(5, 1, 3, 11));
        }
    }
    std::string className() const override { return "TableViewCellEditingMark"; }

private:
    bool plus_;
};

// The round control at a row's left while editing: a red disc with a white
// bar (delete), the bar turned upright while the row asks to confirm, or a
// green disc with a white plus (insert). The whole strip takes the touch.
class EditingControl : public Control {
public:
    // The control starts at the default row height. The cell's layoutSubviews stretches it to the
    // row's real height, so the whole left strip takes touches.
    explicit EditingControl(bool insert)
        : Control(Rect(0, 0, kEditingInset, TableViewCell::kDefaultHeight)), insert_(insert),
          mark_(std::make_shared<EditingMark>(insert)) {
        setOpaque(false);
        addSubview(mark_);
    }
    bool isInsert() const { return insert_; }
    // Turning rotates the bar a quarter turn (minus pi/2) so it stands upright while the row shows
    // its delete button. Turning back restores the identity transform.
    void setTurned(bool turned, bool animated) {
        auto turn = [this, turned] {
            mark_->setTransform(turned ? AffineTransform::rotation(-std::numbers::pi / 2)
                                       : AffineTransform::identity());
        };
        if (animated) {
            animate(kEditingAnimationDuration, turn);
        } else {
            turn();
        }
    }
    void layoutSubviews() override { mark_->setCenter(discCenter()); }
    void drawRect(gfx::Context& ctx, const Rect&) override {
        look::drawRowEditingDisc(ctx, discCenter(), insert_);
    }
    std::string className() const override { return "TableViewCellEditControl"; }

private:
    // Adding 0.5 puts the disc's center on a half point. For example, a 44-high row gives a center
    // y of 22.5.
    Point discCenter() const { return Point(17.5, std::floor(bounds().height() / 2) + 0.5); }
    bool insert_;
    std::shared_ptr<EditingMark> mark_;
};

} // namespace

// The content view is sized to the cell, resizes with it and is see-through, so the cell's own
// drawing (the selection fill and separator) shows behind the labels.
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
    // Only the Default style lacks a detail label. The other styles create one, and later code
    // checks for null before using it.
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

// The action holds the cell only weakly, so it does not keep the cell alive. It does nothing once
// the cell is gone or is not in a table. Otherwise it calls the given TableView member function
// with this cell, on touch up inside.
void TableViewCell::tellTableOnTap(Control& control, void (TableView::*tapped)(TableViewCell&)) {
    std::weak_ptr<View> weakCell = weak_from_this();
    control.addAction(
        [weakCell, tapped](Control&) {
            auto cell = std::static_pointer_cast<TableViewCell>(weakCell.lock());
            if (cell) {
                if (auto table = cell->tableView()) {
                    ((*table).*tapped)(*cell);
                }
            }
        },
        ControlEvent::TouchUpInside);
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

// Any previously shown accessory is removed first, so at most one is ever a subview. While
// editing, the editing pair is used; otherwise the normal pair is used. A custom view takes
// precedence over the type, and None shows nothing. Each call builds a new button or indicator.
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
        tellTableOnTap(*button, &TableView::accessoryButtonTappedForCell);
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

// The animated flag is ignored, so the appearance changes at once. Setting the same value again
// does no work.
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

// The selected and highlighted states look the same. Only the None selection style suppresses
// both.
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

// When editing ends, the delete confirmation is hidden before the control is updated. The
// accessory then switches back to the non-editing type and view.
void TableViewCell::setEditing(bool editing, bool animated) {
    if (editing_ != editing) {
        editing_ = editing;
        if (!editing && showingDeleteConfirmation_) {
            setShowingDeleteConfirmation(false, {}, animated);
        }
        updateEditingControl();
        updateAccessory();
    }
}

void TableViewCell::setEditingStyle(TableViewCellEditingStyle style) {
    if (editingStyle_ != style) {
        editingStyle_ = style;
        updateEditingControl();
        setNeedsLayout();
    }
}

// An existing control is dropped when editing stops, when the style becomes None, or when the
// style switches between insert and delete. A new control starts already turned if the delete
// button is showing.
void TableViewCell::updateEditingControl() {
    const bool wanted = editing_ && editingStyle_ != TableViewCellEditingStyle::None;
    const bool insert = editingStyle_ == TableViewCellEditingStyle::Insert;
    // This static cast relies on editingControl_ only ever being set here, to an EditingControl.
    auto current = std::static_pointer_cast<EditingControl>(editingControl_);
    if (current && (!wanted || current->isInsert() != insert)) {
        current->removeFromSuperview();
        editingControl_.reset();
    }
    if (!wanted || editingControl_) {
        return;
    }
    auto control = std::make_shared<EditingControl>(insert);
    tellTableOnTap(*control, &TableView::editingControlTappedForCell);
    control->setTurned(showingDeleteConfirmation_, false);
    editingControl_ = control;
    addSubview(control);
    setNeedsLayout();
}

// The title is refreshed even when the button is already showing, so showing it again can rename
// it. The rest of the method only runs when the state actually changes. The flag is true exactly
// while deleteButton_ exists, which the hide branch depends on.
void TableViewCell::setShowingDeleteConfirmation(bool show, const std::string& title, bool animated) {
    if (show && deleteButton_) {
        deleteButton_->setTitle(title);
        deleteButton_->setAccessibilityLabel(title);
    }
    if (showingDeleteConfirmation_ == show) {
        return;
    }
    showingDeleteConfirmation_ = show;
    if (auto control = std::dynamic_pointer_cast<EditingControl>(editingControl_)) {
        control->setTurned(show, animated);
    }
    if (!show) {
        deleteButton_->removeFromSuperview();
        deleteButton_.reset();
        setNeedsLayout();
        return;
    }
    auto button = std::make_shared<Button>();
    button->setBackgroundImage(look::deleteConfirmationButtonImage(false));
    button->setBackgroundImage(look::deleteConfirmationButtonImage(true), ControlState::Highlighted);
    button->titleLabel()->setFont(gfx::Font::boldSystem(16));
    button->titleLabel()->setShadowOffset(Size(0, -1));
    button->setTitleColor(Color::white());
    button->setTitleShadowColor(Color::black(0.45));
    button->setTitle(title);
    button->setAccessibilityLabel(title);
    tellTableOnTap(*button, &TableView::deleteConfirmationTappedForCell);
    deleteButton_ = button;
    addSubview(button);
    // Only showing is animated, as a fade from 0 to 1. Hiding removes the button at once.
    if (animated) {
        button->setAlpha(0);
        animate(kEditingAnimationDuration, [button] { button->setAlpha(1); });
    }
    setNeedsLayout();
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

// Index 0 keeps the background below every other subview.
void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
    replaceSubview(backgroundView_, std::move(v), 0);
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
    // The selected background goes just above the background, or at the bottom when there is no
    // background. Either way it sits below the content view, and its visibility follows the
    // current selection state.
    replaceSubview(selectedBackgroundView_, std::move(v), backgroundView_ ? 1 : 0);
    updateSelectionAppearance();
    setNeedsLayout();
}

// Reuse clears the selection, the highlight and the delete button. Editing state, the accessory
// and the labels' text are kept for the data source to set again.
void TableViewCell::prepareForReuse() {
    setSelected(false);
    setHighlighted(false);
    setShowingDeleteConfirmation(false, {});
}

// The area is the accessory's width plus 10 on each side, so a chevron needs 10 + 20 = 30. It is 0
// while the delete button is showing, because the button takes that room.
double TableViewCell::accessoryAreaWidth() const {
    if (!shownAccessory_ || showingDeleteConfirmation_) {
        return 0;
    }
    return shownAccessory_->bounds().width() + 20;
}

void TableViewCell::layoutSubviews() {
    const Rect b = bounds();
    // The content moves right by 32 only while editing and only when the row indents. Otherwise
    // the editing control overlaps the content.
    const double editingInset = editing_ && indentsWhileEditing_ ? kEditingInset : 0;
    const auto table = tableView();
    // A grouped row's rounded background moves right with its content,
    // leaving the editing control on the table's background.
    const bool grouped = table && table->style() == TableViewStyle::Grouped;
    // For example, a grouped row 300 wide while editing gets a background at x 32 with a width of
    // 268.
    const Rect background =
        grouped ? Rect(editingInset, 0, std::max(0.0, b.width() - editingInset), b.height()) : b;
    if (backgroundView_) {
        backgroundView_->setFrame(background);
    }
    if (selectedBackgroundView_) {
        selectedBackgroundView_->setFrame(background);
    }
    if (editingControl_) {
        editingControl_->setFrame(Rect(0, 0, kEditingInset, b.height()));
        // Named by what it does to the row, for those who can't see it.
        const bool insert = editingStyle_ == TableViewCellEditingStyle::Insert;
        const std::string& row = textLabel_->text();
        editingControl_->setAccessibilityLabel(
            row.empty() ? systemText(insert ? "Insert" : "Delete")
                        : systemFormat(insert ? "Insert %@" : "Delete %@", {fnd::Value(row)}));
    }
    // The table's section index lies over the right edge: content, accessory
    // and the delete button end left of it.
    const double rowRight = b.width() - (table ? table->sectionIndexWidth() : 0);
    double rightArea = accessoryAreaWidth();
    if (deleteButton_) {
        // For example, a title measuring 40.2 gives ceil 41 plus 24, which is 65 and above the
        // minimum of 63. With a 320-wide table and no section index, the button sits at x 247. The
        // right area becomes 65 + 16 = 81, so an indented editing row's content is 320 - 32 - 81 =
        // 207 wide.
        const double w = std::max(
            kDeleteButtonMinimumWidth,
            std::ceil(
                gfx::measureText(deleteButton_->currentTitle(), deleteButton_->titleLabel()->font()).width) +
                2 * kDeleteButtonPadding);
        deleteButton_->setFrame(Rect(rowRight - kDeleteButtonMargin - w,
                                     std::floor((b.height() - kDeleteButtonHeight) / 2), w,
                                     kDeleteButtonHeight));
        rightArea = w + 2 * kDeleteButtonMargin;
    }
    contentView_->setFrame(
        Rect(editingInset, 0, std::max(0.0, rowRight - editingInset - rightArea), b.height()));
    // The accessory stays laid out but is hidden while the delete button shows. It sits 10 left of
    // the row's right end and is centered vertically.
    if (shownAccessory_) {
        const Size s = shownAccessory_->bounds().size;
        shownAccessory_->setHidden(showingDeleteConfirmation_);
        shownAccessory_->setFrame(
            Rect(rowRight - 10 - s.width, std::floor((b.height() - s.height) / 2), s.width, s.height));
    }

    const Rect c = contentView_->bounds();
    // The text starts 10 in plus one indentation width per level. An image pushes it right by the
    // image's width plus a 10 gap. Without an image, the image view gets a zero frame.
    double x = 10 + indentationLevel_ * indentationWidth_;
    if (auto img = imageView_->image()) {
        const Size s = img->size();
        imageView_->setFrame(Rect(x, std::floor((c.height() - s.height) / 2), s.width, s.height));
        x += s.width + 10;
    } else {
        imageView_->setFrame(Rect(x, 0, 0, 0));
    }
    const double right = c.width() - 10;
    // avail is clamped at 0, so a very narrow content view gives the labels no width instead of a
    // negative one.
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
        // A multi-line title may grow to fit its text, but only as far as the height the detail
        // leaves, and never below one line. The detail then takes at most the height that remains.
        double th = textLabel_->text().empty() && hasDetail ? 0 : textHeight(*textLabel_);
        double dh = hasDetail ? textHeight(*detailTextLabel_) : 0;
        if (th > 0 && textLabel_->numberOfLines() != 1)
            th = std::min(std::max(th, c.height() - dh),
                          std::max(th, std::ceil(textLabel_->sizeThatFits(Size(avail, 0)).height)));
        if (hasDetail && detailTextLabel_->numberOfLines() != 1)
            dh = std::min(
                std::max(0.0, c.height() - th),
                std::max(dh, std::ceil(detailTextLabel_->sizeThatFits(Size(avail, c.height())).height)));
        // The title and detail are centered together as one block. Any extra space is split
        // evenly, with floor giving the odd point to the bottom.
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
        // Value2 gives the title a fixed 67-wide right-aligned column, then leaves a 6 gap before
        // the detail, which takes the rest.
        const double column = 67;
        textLabel_->setFrame(Rect(x, 0, column, c.height()));
        const double dx = x + column + 6;
        detailTextLabel_->setFrame(Rect(dx, 0, std::max(0.0, right - dx), c.height()));
        break;
    }
    }
}

// The flat selection fill is drawn only when there is no selected background view. The 1-point
// separator at the bottom edge uses the table's color, or the default gray when the cell is not in
// a table.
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
