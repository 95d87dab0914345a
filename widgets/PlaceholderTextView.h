#pragma once

// A multi-line text area that shows a grey placeholder while it holds no
// text. The platform layer has no text view yet, so this is a small one of
// its own: the text, its font and colour, drawn wrapped with an 8-point
// inset; edits made by the user go through userReplaceText(), which posts
// kTextViewTextDidChangeNotification as the platform's text view does.

#include "platform/foundation/ScopedObservation.h"
#include "platform/graphics/Font.h"
#include "platform/ui/View.h"

#include <optional>
#include <string>

namespace morvaines {

extern const char* const kTextViewTextDidChangeNotification;

class PlaceholderTextView : public ui::View {
public:
    explicit PlaceholderTextView(const gfx::Rect& frame = {});
    ~PlaceholderTextView() override;

    static constexpr gfx::Color kDefaultPlaceholderColor{0.702, 0.702, 0.702, 1};

    const std::string& text() const { return text_; }
    void setText(std::string text);
    // A user's edit: replaces the text and posts the change notification.
    void userReplaceText(std::string text);
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& f) { font_ = f; }

    const std::optional<std::string>& placeholder() const { return placeholder_; }
    void setPlaceholder(std::optional<std::string> placeholder);
    const std::optional<gfx::Color>& placeholderColor() const { return placeholderColor_; }
    // Stores only: a shown placeholder stays until the next text change.
    void setPlaceholderColor(std::optional<gfx::Color> c) { placeholderColor_ = c; }
    bool shouldDrawPlaceholder() const { return shouldDrawPlaceholder_; }

    bool canBecomeFirstResponder() const override { return true; }
    bool isTextInput() const override { return true; }
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "PlaceholderTextView"; }

private:
    void updateShouldDrawPlaceholder();

    std::string text_;
    gfx::Font font_{"System", 12};
    gfx::Color textColor_ = gfx::Color::black();
    std::optional<std::string> placeholder_;
    std::optional<gfx::Color> placeholderColor_ = kDefaultPlaceholderColor;
    bool shouldDrawPlaceholder_ = false;
    fnd::ScopedObservation textDidChange_;
};

// Finds the first responder in the view's tree (depth first, in subview
// order), resigns it and answers true; false when none is found.
bool findAndResignFirstResponder(ui::View& view);

} // namespace morvaines
