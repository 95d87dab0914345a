#include "platform/ui/TextView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace ui {

const char* const kTextViewTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
const char* const kTextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
const char* const kTextViewTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";

namespace {
// The delegate's callbacks and the notifications of the shared editing steps.
const TextView::Calls kDelegateCalls{
    &TextViewDelegate::textViewShouldBeginEditing, &TextViewDelegate::textViewDidBeginEditing,
    &TextViewDelegate::textViewShouldEndEditing,   &TextViewDelegate::textViewDidEndEditing,
    &TextViewDelegate::shouldChangeTextInRange,    kTextViewTextDidBeginEditingNotification,
    kTextViewTextDidEndEditingNotification};
} // namespace

TextView::TextView() : TextView(Rect(0, 0, 320, 200)) {}

TextView::TextView(const Rect& frame) : TextInput(frame, kDelegateCalls) {
    setBackgroundColor(Color::white());
}

void TextView::setText(std::string t) {
    text_ = std::move(t);
    setNeedsLayout();
    setNeedsDisplay();
}

void TextView::setFont(const gfx::Font& f) {
    font_ = f;
    setNeedsLayout();
    setNeedsDisplay();
}

void TextView::setTextColor(const Color& c) {
    textColor_ = c;
    setNeedsDisplay();
}

void TextView::setTextAlignment(gfx::TextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
}

void TextView::setEditable(bool e) {
    editable_ = e;
    if (!e && isFirstResponder()) {
        resignFirstResponder();
    }
}

void TextView::textChanged() {
    setNeedsLayout();
    setNeedsDisplay();
    if (auto d = delegate_.lock()) {
        d->textViewDidChange(*this);
    }
    fnd::NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, this);
}

void TextView::touchesEnded(const TouchSet& touches) {
    if (editable_ && !touches.empty() && bounds().contains(touches.front().locationInView(this))) {
        becomeFirstResponder();
    }
}

Size TextView::textSize() const {
    const double width = std::max(0.0, bounds().width() - 2 * kInset);
    if (text_.empty()) {
        return Size(width, font_.lineHeight());
    }
    return gfx::measureText(text_, font_, Size(width, gfx::kUnbounded), gfx::LineBreakMode::WordWrap);
}

void TextView::layoutSubviews() {
    const Size s = textSize();
    setContentSize(Size(bounds().width(), s.height + 2 * kInset));
}

Size TextView::sizeThatFits(const Size& size) const {
    const double width = size.width > 0 ? size.width : bounds().width();
    const double inner = std::max(0.0, width - 2 * kInset);
    const Size s = text_.empty() ? Size(inner, font_.lineHeight())
                                 : gfx::measureText(text_, font_, Size(inner, gfx::kUnbounded),
                                                    gfx::LineBreakMode::WordWrap);
    return Size(width, s.height + 2 * kInset);
}

void TextView::drawRect(gfx::Context& ctx, const Rect&) {
    if (text_.empty()) {
        return;
    }
    const double width = std::max(0.0, bounds().width() - 2 * kInset);
    auto layout = gfx::TextLayout::box(text_, font_, Size(width, gfx::kUnbounded),
                                       gfx::LineBreakMode::WordWrap, alignment_);
    ctx.setFillColor(textColor_);
    // Content coordinates: the scrolled bounds show the part in view.
    ctx.drawTextLayout(layout, Point(kInset, kInset));
}

} // namespace ui
