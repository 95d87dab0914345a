#pragma once

// What typing reaches: a text input that is the first responder. The
// desktop window's keyboard and the test driver both go through it, so every
// change passes the input's delegate check the same way. Ranges and indexes
// count Unicode characters (code points).

#include "platform/ui/Keyboard.h"

#include <cstddef>
#include <optional>
#include <string>

namespace ui {

struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

class KeyInput {
public:
    virtual ~KeyInput() = default;

    virtual bool isEditing() const = 0;
    virtual const std::string& text() const = 0;
    // The selection; a caret when its length is 0. Kept inside the text.
    virtual TextRange selectedRange() const = 0;
    virtual void setSelectedRange(TextRange range) = 0;

    // Each edit asks the delegate first and returns whether the text changed;
    // nothing happens unless editing. The caret ends after what was typed.
    virtual bool replaceRange(TextRange range, const std::string& replacement) = 0;
    // Replaces the selection (at the caret: inserts).
    bool insertText(const std::string& text) { return replaceRange(selectedRange(), text); }
    // The selection, else the character before (backward) or after the caret.
    bool deleteBackward();
    bool deleteForward();
    // The return key: a one-line input asks its delegate, a multi-line one
    // types a line break.
    virtual bool returnKey() = 0;
    // The on-screen keyboard it asks for.
    virtual KeyboardType inputKeyboardType() const { return KeyboardType::Default; }
    // Whether the text may leave it by copying (not for a password).
    virtual bool allowsCopying() const { return true; }
    // The caret index one line above (direction -1) or below (+1) `index`;
    // empty when there is no such line (a one-line input).
    virtual std::optional<std::size_t> indexOnAdjacentLine(std::size_t index, int direction) const {
        return std::nullopt;
    }

    // Whether the caret shows now: it blinks on a shown display and always
    // shows elsewhere. Drawn inputs ask this.
    static bool caretVisible();
    static void setCaretVisible(bool visible);
};

} // namespace ui
