#pragma once

// What the one-line text field and the multi-line text view share while
// editing: the text, the editing state, the caret and selection, typing
// through the delegate's check, and asking to begin and end editing (with
// the keyboard shown and hidden). Ranges count Unicode characters (code
// points).

#include "platform/graphics/Geometry.h"
#include "platform/ui/KeyInput.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace ui {

class Window;

// Characters (code points) in UTF-8 text, and the byte offset of a character index.
std::size_t characterCount(const std::string& utf8);
std::size_t byteOffset(const std::string& utf8, std::size_t characterIndex);
// Replaces a character range of `text` after `allow` agreed (it may change
// the text itself, so the range is checked before and after asking). False
// when the range is outside the text or `allow` refused.
bool replaceCharacters(std::string& text, TextRange range, const std::string& replacement,
                       const std::function<bool()>& allow);

// The delegate's callbacks a text input of kind `Self` uses, and the names of
// the notifications it posts when editing begins and ends.
template <class Self, class Delegate> struct TextInputCalls {
    bool (Delegate::*shouldBeginEditing)(Self&);
    void (Delegate::*didBeginEditing)(Self&);
    bool (Delegate::*shouldEndEditing)(Self&);
    void (Delegate::*didEndEditing)(Self&);
    bool (Delegate::*shouldChangeText)(Self&, TextRange, const std::string&);
    const char* didBeginEditingNotification;
    const char* didEndEditingNotification;
};

// `Base` is the view the input is made on (a control, a scroll view), `Self`
// the input itself and `Delegate` the delegate it asks.
template <class Base, class Self, class Delegate> class TextInput : public Base, public KeyInput {
public:
    using Calls = TextInputCalls<Self, Delegate>;

    const std::string& text() const override { return text_; }
    bool isEditing() const override { return editing_; }
    void setDelegate(std::weak_ptr<Delegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<Delegate> delegate() const { return delegate_.lock(); }

    // Typing, as the keyboard does it (see KeyInput): each goes through the
    // delegate and returns whether the change was made. Editing begins with
    // the caret at the end of the text.
    bool replaceRange(TextRange range, const std::string& replacement) override;
    TextRange selectedRange() const override;
    void setSelectedRange(TextRange range) override;

    bool isTextInput() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // Leaving its window stops editing whatever the delegate says.
    void willMoveToWindow(Window* newWindow) override;

protected:
    TextInput(const gfx::Rect& frame, const Calls& calls) : Base(frame), calls_(calls) {}

    // The input's own steps once editing began or ended, before the delegate hears of it.
    virtual void editingBegan() {}
    virtual void editingEnded() {}
    // After the text changed by typing.
    virtual void textChanged() = 0;
    // After the caret or the selection moved.
    virtual void selectionChanged() {}

    std::string text_;
    bool editing_ = false;
    TextRange selection_;
    std::weak_ptr<Delegate> delegate_;

private:
    Self& self() { return static_cast<Self&>(*this); }
    bool ask(bool (Delegate::*question)(Self&));
    void tell(void (Delegate::*news)(Self&), const char* notification);
    void finishEditing();

    Calls calls_;
};

} // namespace ui
