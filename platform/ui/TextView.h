#pragma once

// A scrolling, wrapping, optionally editable text. Typing goes through the
// delegate's shouldChangeTextInRange (one call per keystroke), then the text
// changes, textViewDidChange runs and the did-change notification is posted
// with the view as its object. Setting the text in code does neither.

#include "platform/graphics/Font.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextInput.h"

#include <memory>
#include <string>

namespace ui {

class TextView;

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool shouldChangeTextInRange(TextView&, TextRange, const std::string& replacement) {
        return true;
    }
    virtual void textViewDidChange(TextView&) {}
};

extern const char* const kTextViewTextDidBeginEditingNotification;
extern const char* const kTextViewTextDidChangeNotification;
extern const char* const kTextViewTextDidEndEditingNotification;

class TextView : public TextInput<ScrollView, TextView, TextViewDelegate> {
public:
    TextView();
    explicit TextView(const Rect& frame);

    void setText(std::string t);
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& f);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    gfx::TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(gfx::TextAlignment a);
    bool isEditable() const { return editable_; }
    void setEditable(bool e);
    unsigned dataDetectorTypes() const { return dataDetectorTypes_; }
    void setDataDetectorTypes(unsigned t) { dataDetectorTypes_ = t; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType r) { returnKeyType_ = r; }

    bool canBecomeFirstResponder() const override { return editable_; }
    // The return key types a line break.
    bool returnKey() override { return insertText("\n"); }
    std::optional<std::size_t> indexOnAdjacentLine(std::size_t index, int direction) const override;
    // The caret position nearest to a point in bounds (content) coordinates.
    std::size_t characterIndexAtPoint(const Point& p) const;
    // Where the caret stands before the character, in content coordinates.
    Rect caretRectForIndex(std::size_t index) const;
    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;

    // The text's size when wrapped to the view's width (the content size).
    Size textSize() const;
    void layoutSubviews() override;
    Size sizeThatFits(const Size& size) const override;
    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    std::string className() const override { return "TextView"; }

    static constexpr double kInset = 8;

protected:
    void textChanged() override;
    void selectionChanged() override;

private:
    gfx::TextLayout layout() const;

    gfx::Font font_ = gfx::Font::system(12);
    Color textColor_ = Color::black();
    gfx::TextAlignment alignment_ = gfx::TextAlignment::Left;
    bool editable_ = true;
    unsigned dataDetectorTypes_ = 0;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    std::size_t dragAnchor_ = 0;
};

extern template class TextInput<ScrollView, TextView, TextViewDelegate>;

} // namespace ui
