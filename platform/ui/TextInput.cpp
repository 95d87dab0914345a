#include "platform/ui/TextInput.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace ui {

std::size_t characterCount(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

std::size_t byteOffset(const std::string& s, std::size_t index) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == index) {
                return i;
            }
            ++n;
        }
    }
    return s.size();
}

bool replaceCharacters(std::string& text, TextRange range, const std::string& replacement,
                       const std::function<bool()>& allow) {
    auto inside = [&] {
        const std::size_t count = characterCount(text);
        return range.location <= count && range.length <= count - range.location;
    };
    if (!inside() || !allow() || !inside()) {
        return false;
    }
    const std::size_t from = byteOffset(text, range.location);
    const std::size_t to = byteOffset(text, range.location + range.length);
    text.replace(from, to - from, replacement);
    return true;
}

template <class Base, class Self, class Delegate>
bool TextInput<Base, Self, Delegate>::ask(bool (Delegate::*question)(Self&)) {
    auto d = delegate_.lock();
    return !d || ((*d).*question)(self());
}

template <class Base, class Self, class Delegate>
void TextInput<Base, Self, Delegate>::tell(void (Delegate::*news)(Self&), const char* notification) {
    if (auto d = delegate_.lock()) {
        ((*d).*news)(self());
    }
    fnd::NotificationCenter::defaultCenter().post(notification, &self());
}

template <class Base, class Self, class Delegate>
bool TextInput<Base, Self, Delegate>::replaceRange(TextRange range, const std::string& replacement) {
    if (!editing_) {
        return false;
    }
    auto keep = this->shared_from_this();
    const bool replaced = replaceCharacters(text_, range, replacement, [&] {
        auto d = delegate_.lock();
        return !d || ((*d).*calls_.shouldChangeText)(self(), range, replacement);
    });
    if (replaced) {
        selection_ = TextRange{range.location + characterCount(replacement), 0};
        KeyInput::setCaretVisible(true);
        textChanged();
        selectionChanged();
    }
    return replaced;
}

template <class Base, class Self, class Delegate>
TextRange TextInput<Base, Self, Delegate>::selectedRange() const {
    // The text may have been set in code since: the selection stays inside it.
    const std::size_t count = characterCount(text_);
    const std::size_t location = std::min(selection_.location, count);
    return TextRange{location, std::min(selection_.length, count - location)};
}

template <class Base, class Self, class Delegate>
void TextInput<Base, Self, Delegate>::setSelectedRange(TextRange range) {
    selection_ = range;
    selection_ = selectedRange();
    KeyInput::setCaretVisible(true);
    this->setNeedsDisplay();
    selectionChanged();
}

template <class Base, class Self, class Delegate>
bool TextInput<Base, Self, Delegate>::becomeFirstResponder() {
    if (this->isFirstResponder()) {
        return true;
    }
    if (!this->canBecomeFirstResponder() || !this->window()) {
        return false;
    }
    auto keep = this->shared_from_this();
    if (!ask(calls_.shouldBeginEditing) || !Base::becomeFirstResponder()) {
        return false;
    }
    editing_ = true;
    editingBegan();
    selection_ = TextRange{characterCount(text_), 0};
    tell(calls_.didBeginEditing, calls_.didBeginEditingNotification);
    Keyboard::show(this->inputKeyboardType());
    return true;
}

template <class Base, class Self, class Delegate>
bool TextInput<Base, Self, Delegate>::resignFirstResponder() {
    if (!this->isFirstResponder()) {
        editing_ = false;
        return true;
    }
    auto keep = this->shared_from_this();
    if (!ask(calls_.shouldEndEditing)) {
        return false;
    }
    finishEditing();
    return true;
}

template <class Base, class Self, class Delegate>
void TextInput<Base, Self, Delegate>::willMoveToWindow(Window* newWindow) {
    if (!newWindow && this->isFirstResponder()) {
        auto keep = this->shared_from_this();
        finishEditing();
    }
}

template <class Base, class Self, class Delegate> void TextInput<Base, Self, Delegate>::finishEditing() {
    auto w = this->window();
    const bool switching = w && w->isSwitchingResponder();
    Base::resignFirstResponder();
    editing_ = false;
    editingEnded();
    tell(calls_.didEndEditing, calls_.didEndEditingNotification);
    if (!switching) {
        Keyboard::hide();
    }
}

template class TextInput<Control, TextField, TextFieldDelegate>;
template class TextInput<ScrollView, TextView, TextViewDelegate>;

} // namespace ui
