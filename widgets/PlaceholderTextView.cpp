#include "widgets/PlaceholderTextView.h"

#include "platform/graphics/Context.h"

namespace morvaines {

const char* const kTextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";

PlaceholderTextView::PlaceholderTextView(const gfx::Rect& frame) : View(frame) {
    textDidChange_ =
        fnd::ScopedObservation(fnd::NotificationCenter::defaultCenter(), kTextViewTextDidChangeNotification,
                               this, [this](const fnd::Notification&) { updateShouldDrawPlaceholder(); });
    placeholderColor_ = kDefaultPlaceholderColor;
    shouldDrawPlaceholder_ = false;
}

PlaceholderTextView::~PlaceholderTextView() = default;

void PlaceholderTextView::setText(std::string text) {
    text_ = std::move(text);
    setNeedsDisplay();
    updateShouldDrawPlaceholder();
}

void PlaceholderTextView::userReplaceText(std::string text) {
    text_ = std::move(text);
    setNeedsDisplay();
    fnd::NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, this);
}

void PlaceholderTextView::setPlaceholder(std::optional<std::string> placeholder) {
    if (placeholder == placeholder_)
        return;
    placeholder_ = std::move(placeholder);
    updateShouldDrawPlaceholder();
}

void PlaceholderTextView::updateShouldDrawPlaceholder() {
    bool show = placeholder_ && placeholderColor_ && text_.empty();
    if (show == shouldDrawPlaceholder_)
        return;
    shouldDrawPlaceholder_ = show;
    setNeedsDisplay();
}

void PlaceholderTextView::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    gfx::Rect frame = this->frame();
    if (!text_.empty()) {
        ctx.setFillColor(textColor_);
        ctx.drawText(text_, gfx::Rect(8, 8, frame.width() - 16, frame.height() - 16), font_);
    }
    if (shouldDrawPlaceholder_ && placeholder_) {
        if (placeholderColor_)
            ctx.setFillColor(*placeholderColor_);
        ctx.drawText(*placeholder_, gfx::Rect(8, 8, frame.width() - 16, frame.height() - 16), font_,
                     gfx::LineBreakMode::WordWrap);
    }
}

bool findAndResignFirstResponder(ui::View& view) {
    if (view.isFirstResponder()) {
        view.resignFirstResponder();
        return true;
    }
    for (const auto& sub : view.subviews())
        if (findAndResignFirstResponder(*sub))
            return true;
    return false;
}

} // namespace morvaines
