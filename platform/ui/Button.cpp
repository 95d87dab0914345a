/*
 * Keeps a value for each control-state combination in five maps (title, title colour, shadow
 * colour, image, background image) and resolves the one for the current state through lookup().
 * Every setter and every state change goes through refreshContent(), which pushes the resolved
 * values into the title label and image view and adds or removes them as subviews. On layout,
 * contentRectForBounds() and the two content-rect methods place the image and the title side by
 * side. drawRect() paints the background image, the built-in rounded-rect look or nothing, plus
 * the touch glow.
 */
#include "platform/ui/Button.h"

#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
const Color kRoundedTitleColor = Color::fromRGBA255(50, 79, 133);
const Color kHighlightFill = Color::fromRGBA255(2, 109, 228);
} // namespace

Button::Button(ButtonType type) : Button(Rect(), type) {}

Button::Button(const Rect& frame, ButtonType type) : Control(frame), type_(type) {
    setOpaque(false);
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(type == ButtonType::RoundedRect ? gfx::Font::boldSystem(15)
                                                         : gfx::Font::boldSystem(15));
    titleLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::Center);
    // Only RoundedRect gets a highlighted title colour; the other types have just a normal white
    // one, which the highlighted state falls back to.
    if (type == ButtonType::RoundedRect) {
        titleColors_[ControlState::Normal] = kRoundedTitleColor;
        titleColors_[ControlState::Highlighted] = Color::white();
    } else {
        titleColors_[ControlState::Normal] = Color::white();
    }
    // These types take a fixed 22×22 size at the given origin, whatever frame was passed.
    if (type == ButtonType::DetailDisclosure || type == ButtonType::InfoLight ||
        type == ButtonType::InfoDark || type == ButtonType::ContactAdd) {
        setFrame(Rect(frame.origin, Size(22, 22)));
    }
    // Loads the label and image view with the initial state's values, so a new button's parts
    // match its state before any setter runs.
    refreshContent();
}

// Lookup order is the exact state, then Disabled, Selected and Highlighted in that order (first
// bit present in `state` with an entry wins), then Normal, then none. For example,
// Highlighted|Selected with entries only for Selected and Highlighted gives Selected's value.
template <class T> std::optional<T> Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
    auto it = m.find(state);
    if (it != m.end()) {
        return it->second;
    }
    // Combined states fall back to a single matching state, then to normal.
    for (unsigned s : {ControlState::Disabled, ControlState::Selected, ControlState::Highlighted}) {
        if ((state & s) && (it = m.find(s)) != m.end()) {
            return it->second;
        }
    }
    it = m.find(ControlState::Normal);
    if (it != m.end()) {
        return it->second;
    }
    return std::nullopt;
}

// An empty optional erases the state's entry, so that state falls back through lookup() again
// rather than showing nothing.
void Button::setTitle(std::optional<std::string> title, unsigned state) {
    if (title) {
        titles_[state] = *title;
    } else {
        titles_.erase(state);
    }
    refreshContent();
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
    if (color) {
        titleColors_[state] = *color;
    } else {
        titleColors_.erase(state);
    }
    refreshContent();
}

void Button::setTitleShadowColor(std::optional<Color> color, unsigned state) {
    if (color) {
        titleShadowColors_[state] = *color;
    } else {
        titleShadowColors_.erase(state);
    }
    refreshContent();
}

void Button::setImage(ImagePtr image, unsigned state) {
    if (image) {
        images_[state] = std::move(image);
    } else {
        images_.erase(state);
    }
    refreshContent();
}

void Button::setBackgroundImage(ImagePtr image, unsigned state) {
    if (image) {
        backgroundImages_[state] = std::move(image);
    } else {
        backgroundImages_.erase(state);
    }
    refreshContent();
}

std::optional<std::string> Button::titleForState(unsigned state) const {
    return lookup(titles_, state);
}
std::optional<Color> Button::titleColorForState(unsigned state) const {
    return lookup(titleColors_, state);
}
std::optional<Color> Button::titleShadowColorForState(unsigned state) const {
    return lookup(titleShadowColors_, state);
}
// No image anywhere along the fallback chain gives a null pointer.
ImagePtr Button::imageForState(unsigned state) const {
    return lookup(images_, state).value_or(nullptr);
}
ImagePtr Button::backgroundImageForState(unsigned state) const {
    return lookup(backgroundImages_, state).value_or(nullptr);
}

std::string Button::currentTitle() const {
    return titleForState(state()).value_or("");
}
// White is used only when no matching state, Normal included, has a colour.
Color Button::currentTitleColor() const {
    return titleColorForState(state()).value_or(Color::white());
}
ImagePtr Button::currentImage() const {
    return imageForState(state());
}
ImagePtr Button::currentBackgroundImage() const {
    return backgroundImageForState(state());
}

// Insets only change the geometry, so a layout pass is enough and the content is not refreshed.
void Button::setContentEdgeInsets(const EdgeInsets& i) {
    contentEdgeInsets_ = i;
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(const EdgeInsets& i) {
    titleEdgeInsets_ = i;
    setNeedsLayout();
}

void Button::setImageEdgeInsets(const EdgeInsets& i) {
    imageEdgeInsets_ = i;
    setNeedsLayout();
}

// Control's setters only flag layout and display. These overrides also re-resolve the title,
// colours and image for the new state.
void Button::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    refreshContent();
}

void Button::setSelected(bool selected) {
    Control::setSelected(selected);
    refreshContent();
}

void Button::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    refreshContent();
}

// Called after every per-state setter and state change, so what the label and image view hold
// always follows the current state.
void Button::refreshContent() {
    const std::string title = currentTitle();
    titleLabel_->setText(title);
    titleLabel_->setTextColor(currentTitleColor());
    titleLabel_->setShadowColor(titleShadowColorForState(state()));
    imageView_->setImage(currentImage());
    // The parts are subviews only while they have something to show.
    if (!title.empty() && !titleLabel_->superviewPointer()) {
        addSubview(titleLabel_);
    } else if (title.empty() && titleLabel_->superviewPointer()) {
        titleLabel_->removeFromSuperview();
    }
    // Index 0 puts the image view beneath the other subviews, the title label among them.
    if (currentImage() && !imageView_->superviewPointer()) {
        insertSubview(imageView_, 0);
    } else if (!currentImage() && imageView_->superviewPointer()) {
        imageView_->removeFromSuperview();
    }
    // A disabled image is dimmed to half opacity unless adjustsImageWhenDisabled is off.
    // Re-enabling restores full opacity.
    if (!isEnabled() && adjustsImageWhenDisabled_) {
        imageView_->setAlpha(0.5);
    } else {
        imageView_->setAlpha(1);
    }
    setNeedsLayout();
    setNeedsDisplay();
}

// An empty title measures as zero, so it takes no width in the side-by-side layout.
Size Button::titleSize() const {
    const std::string title = currentTitle();
    return title.empty() ? Size() : gfx::measureText(title, titleLabel_->font());
}

Size Button::imageSize() const {
    auto img = currentImage();
    return img ? img->size() : Size();
}

Rect Button::backgroundRectForBounds(const Rect& b) const {
    return b;
}

Rect Button::contentRectForBounds(const Rect& b) const {
    return b.inset(contentEdgeInsets_);
}

// Image and title sit side by side (image first), aligned as a group.
Rect Button::imageRectForContentRect(const Rect& content) const {
    // The group is image width plus title width, positioned by the horizontal alignment. Example:
    // content x 0, width 100, image 20 wide, title 50: total 70, centred x = floor(30 / 2) = 15.
    const Size is = imageSize();
    const Size ts = titleSize();
    const double total = is.width + ts.width;
    double x = content.x();
    switch (contentHorizontalAlignment()) {
    case ContentHorizontalAlignment::Center:
    case ContentHorizontalAlignment::Fill:
        x = content.x() + std::floor((content.width() - total) / 2);
        break;
    case ContentHorizontalAlignment::Left:
        break;
    case ContentHorizontalAlignment::Right:
        x = content.maxX() - total;
        break;
    }
    // The image is centred vertically on its own height, not on the title's.
    double y = content.y() + std::floor((content.height() - is.height) / 2);
    if (contentVerticalAlignment() == ContentVerticalAlignment::Top) {
        y = content.y();
    } else if (contentVerticalAlignment() == ContentVerticalAlignment::Bottom) {
        y = content.maxY() - is.height;
    }
    return Rect(x, y, is.width, is.height).inset(imageEdgeInsets_);
}

// The title is clipped to the width left after the image, so a long title is shortened by the
// label's middle truncation. Example: content 100, image 20 gives avail 80. A 50-wide title
// starts, when centred, at 15 + 20 = 35. With Fill it starts at content x + 20 and is 80 wide.
Rect Button::titleRectForContentRect(const Rect& content) const {
    const Size is = imageSize();
    Size ts = titleSize();
    const double avail = std::max(0.0, content.width() - is.width);
    ts.width = std::min(ts.width, avail);
    const double total = is.width + ts.width;
    double x = content.x() + is.width;
    switch (contentHorizontalAlignment()) {
    case ContentHorizontalAlignment::Center:
        x = content.x() + std::floor((content.width() - total) / 2) + is.width;
        break;
    case ContentHorizontalAlignment::Fill:
        ts.width = avail;
        break;
    case ContentHorizontalAlignment::Left:
        break;
    case ContentHorizontalAlignment::Right:
        x = content.maxX() - ts.width;
        break;
    }
    double y = content.y() + std::floor((content.height() - ts.height) / 2);
    if (contentVerticalAlignment() == ContentVerticalAlignment::Top) {
        y = content.y();
    } else if (contentVerticalAlignment() == ContentVerticalAlignment::Bottom) {
        y = content.maxY() - ts.height;
    }
    return Rect(x, y, ts.width, ts.height).inset(titleEdgeInsets_);
}

// Both rects come from the same content rect, computed from the current bounds and content insets.
void Button::layoutSubviews() {
    const Rect content = contentRectForBounds(bounds());
    imageView_->setFrame(imageRectForContentRect(content));
    titleLabel_->setFrame(titleRectForContentRect(content));
}

// The proposed size is ignored. The image and title widths add up, the background image sets a
// minimum, and then the content insets are added. Title and image insets are not counted. Example:
// image 20×20, title 50×18, background 30×44 gives 70×44 before insets.
Size Button::sizeThatFits(const Size&) const {
    const Size is = imageSize();
    const Size ts = titleSize();
    Size s(is.width + ts.width, std::max(is.height, ts.height));
    if (auto bg = currentBackgroundImage()) {
        s.width = std::max(s.width, bg->size().width);
        s.height = std::max(s.height, bg->size().height);
    }
    s.width += contentEdgeInsets_.left + contentEdgeInsets_.right;
    s.height += contentEdgeInsets_.top + contentEdgeInsets_.bottom;
    return s;
}

void Button::drawRect(gfx::Context& ctx, const Rect&) {
    // A background image for the current state replaces the rounded-rect drawing. Custom and the
    // small types draw no background of their own.
    if (auto bg = currentBackgroundImage()) {
        ctx.drawImage(bg, backgroundRectForBounds(bounds()));
    } else if (type_ == ButtonType::RoundedRect) {
        // Insetting by half a point keeps the 1-wide stroke, which is centred on the path, inside
        // the bounds.
        const Rect r = bounds().insetBy(0.5, 0.5);
        ctx.saveGState();
        ctx.beginPath();
        ctx.addRoundedRect(r, 9);
        ctx.setFillColor(isHighlighted() ? kHighlightFill : Color::white());
        ctx.fillPath();
        ctx.beginPath();
        ctx.addRoundedRect(r, 9);
        ctx.setStrokeColor(Color::fromRGBA255(154, 154, 154));
        ctx.setLineWidth(1);
        ctx.strokePath();
        ctx.restoreGState();
    }
    // The glow is a half-transparent white circle 40 across, centred in the bounds, drawn above
    // the background only while highlighted.
    if (showsTouchWhenHighlighted_ && isHighlighted()) {
        const Point c = bounds().center();
        ctx.saveGState();
        ctx.setFillColor(Color::white(1, 0.5));
        ctx.beginPath();
        ctx.addEllipseInRect(Rect(c.x - 20, c.y - 20, 40, 40));
        ctx.fillPath();
        ctx.restoreGState();
    }
}

} // namespace ui
