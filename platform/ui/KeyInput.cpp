#include "platform/ui/KeyInput.h"

#include "platform/device/Screen.h"
#include "platform/ui/HardwareKeyboard.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"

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
    if (visible == gCaretVisible) {
        return;
    }
    gCaretVisible = visible;
    // The input being edited draws the caret.
    if (auto* view = dynamic_cast<View*>(HardwareKeyboard::editingInput())) {
        view->setNeedsDisplay();
    } else {
        dev::Screen::main().setNeedsDisplay();
    }
}

} // namespace ui
