#pragma once

// A physical keyboard: typed text and editing keys for the key window's
// first responder when it edits text (every change through its delegate, as
// on-screen typing), and Escape for the front alert or action sheet, which
// it answers with its cancel button. The desktop window feeds it.

#include "platform/ui/KeyInput.h"

#include <string>

namespace ui {

enum class Key {
    Backspace,
    Delete,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    Return,
    Escape,
    SelectAll,
    Copy,
    Cut,
    Paste,
};

struct KeyModifiers {
    bool shift = false; // extends the selection
    bool word = false;  // moves or deletes by word; Home and End: the whole text
};

class HardwareKeyboard {
public:
    // Types into the editing first responder; whether the text was taken.
    static bool typeText(const std::string& utf8);
    // Whether the key did something.
    static bool pressKey(Key key, KeyModifiers modifiers = {});
    // The key window's first responder while it edits text; null otherwise.
    static KeyInput* editingInput();
};

} // namespace ui
