#include "platform/ui/KeyInput.h"

#include "platform/ui/TextInput.h"

namespace ui {

namespace {
bool gCaretVisible = true;
} // namespace

bool KeyInput::deleteBackward() {
    const TextRange s = selectedRange();
    if (s.length > 0) {
        return replaceRange(s, "");
    }
    return s.location > 0 && replaceRange(TextRange{s.location - 1, 1}, "");
}

bool KeyInput::deleteForward() {
    const TextRange s = selectedRange();
    if (s.length > 0) {
        return replaceRange(s, "");
    }
    return s.location < characterCount(text()) && replaceRange(TextRange{s.location, 1}, "");
}

bool KeyInput::caretVisible() {
    return gCaretVisible;
}

void KeyInput::setCaretVisible(bool visible) {
    gCaretVisible = visible;
}

} // namespace ui
