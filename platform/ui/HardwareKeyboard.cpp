#include "platform/ui/HardwareKeyboard.h"

#include "platform/foundation/Text.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace ui {

namespace {

// The end of a shift-selection that stays put while the other end moves.
struct Anchor {
    const KeyInput* input = nullptr;
    std::size_t index = 0;
};
Anchor gAnchor;

std::u32string codePoints(const std::string& utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

bool isWordCharacter(char32_t c) {
    if (c < 0x80) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
               c == '\'';
    }
    return !fnd::isWhitespaceOrNewline(c);
}

// The start of the word before `i`, or the end of the word after it.
std::size_t wordBoundary(const std::u32string& text, std::size_t i, int direction) {
    if (direction < 0) {
        while (i > 0 && !isWordCharacter(text[i - 1])) {
            --i;
        }
        while (i > 0 && isWordCharacter(text[i - 1])) {
            --i;
        }
    } else {
        while (i < text.size() && !isWordCharacter(text[i])) {
            ++i;
        }
        while (i < text.size() && isWordCharacter(text[i])) {
            ++i;
        }
    }
    return i;
}

// The start or the end of the line (between line breaks) holding `i`.
std::size_t lineBoundary(const std::u32string& text, std::size_t i, int direction) {
    if (direction < 0) {
        while (i > 0 && text[i - 1] != U'\n') {
            --i;
        }
    } else {
        while (i < text.size() && text[i] != U'\n') {
            ++i;
        }
    }
    return i;
}

// Where a caret moved by the key from `from` lands.
std::size_t movedIndex(const KeyInput& input, const std::u32string& text, std::size_t from, Key key,
                       KeyModifiers mods) {
    switch (key) {
    case Key::Left:
        return mods.word ? wordBoundary(text, from, -1) : from > 0 ? from - 1 : 0;
    case Key::Right:
        return mods.word ? wordBoundary(text, from, 1) : std::min(from + 1, text.size());
    case Key::Home:
        return mods.word ? 0 : lineBoundary(text, from, -1);
    case Key::End:
        return mods.word ? text.size() : lineBoundary(text, from, 1);
    case Key::Up:
    case Key::Down: {
        const int direction = key == Key::Up ? -1 : 1;
        if (auto at = input.indexOnAdjacentLine(from, direction)) {
            return std::min(*at, text.size());
        }
        return direction < 0 ? 0 : text.size();
    }
    default:
        return from;
    }
}

bool moveCaret(KeyInput& input, Key key, KeyModifiers mods) {
    const auto text = codePoints(input.text());
    const TextRange sel = input.selectedRange();
    if (!mods.shift) {
        gAnchor = {};
        if (sel.length > 0 && (key == Key::Left || key == Key::Right) && !mods.word) {
            // An arrow first collapses the selection to its side.
            input.setSelectedRange(TextRange{key == Key::Left ? sel.location : sel.end(), 0});
            return true;
        }
        const std::size_t from = key == Key::Left || key == Key::Up ? sel.location : sel.end();
        input.setSelectedRange(TextRange{movedIndex(input, text, from, key, mods), 0});
        return true;
    }
    // Extending: the anchor stays, the other end moves.
    if (gAnchor.input != &input || (gAnchor.index != sel.location && gAnchor.index != sel.end())) {
        gAnchor = {&input, sel.location};
    }
    const std::size_t active = gAnchor.index == sel.location ? sel.end() : sel.location;
    const std::size_t moved = movedIndex(input, text, active, key, mods);
    const std::size_t lo = std::min(moved, gAnchor.index), hi = std::max(moved, gAnchor.index);
    input.setSelectedRange(TextRange{lo, hi - lo});
    return true;
}

bool deleteByWord(KeyInput& input, int direction) {
    const TextRange sel = input.selectedRange();
    if (sel.length > 0) {
        return input.replaceRange(sel, "");
    }
    const auto text = codePoints(input.text());
    const std::size_t to = wordBoundary(text, sel.location, direction);
    const std::size_t lo = std::min(to, sel.location), hi = std::max(to, sel.location);
    return hi > lo && input.replaceRange(TextRange{lo, hi - lo}, "");
}

std::string selectedText(const KeyInput& input) {
    const TextRange sel = input.selectedRange();
    const std::string& text = input.text();
    const std::size_t from = byteOffset(text, sel.location);
    return text.substr(from, byteOffset(text, sel.end()) - from);
}

// The alert or action sheet in front, answered with its cancel button.
bool cancelFrontPanel() {
    auto windows = Window::windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        for (auto& sub : (*it)->subviews()) {
            auto panel = std::dynamic_pointer_cast<ModalPanel>(sub);
            if (!panel || !panel->isVisible()) {
                continue;
            }
            if (panel->cancelButtonIndex() < 0) {
                return false;
            }
            panel->tapButtonAtIndex(panel->cancelButtonIndex());
            return true;
        }
    }
    return false;
}

} // namespace

KeyInput* HardwareKeyboard::editingInput() {
    auto window = Window::keyWindow();
    auto responder = window ? window->firstResponder() : nullptr;
    auto input = dynamic_cast<KeyInput*>(responder.get());
    return input && input->isEditing() ? input : nullptr;
}

bool HardwareKeyboard::typeText(const std::string& utf8) {
    KeyInput* input = editingInput();
    if (!input || utf8.empty()) {
        return false;
    }
    gAnchor = {};
    return input->insertText(utf8);
}

bool HardwareKeyboard::pressKey(Key key, KeyModifiers mods) {
    if (key == Key::Escape) {
        return cancelFrontPanel();
    }
    KeyInput* input = editingInput();
    if (!input) {
        return false;
    }
    // The input may go away while its delegate runs.
    std::shared_ptr<View> keep;
    if (auto view = dynamic_cast<View*>(input)) {
        keep = view->shared_from_this();
    }
    switch (key) {
    case Key::Backspace:
        gAnchor = {};
        return mods.word ? deleteByWord(*input, -1) : input->deleteBackward();
    case Key::Delete:
        gAnchor = {};
        return mods.word ? deleteByWord(*input, 1) : input->deleteForward();
    case Key::Left:
    case Key::Right:
    case Key::Up:
    case Key::Down:
    case Key::Home:
    case Key::End:
        return moveCaret(*input, key, mods);
    case Key::Return:
        gAnchor = {};
        return input->returnKey();
    case Key::SelectAll:
        gAnchor = {input, 0};
        input->setSelectedRange(TextRange{0, characterCount(input->text())});
        return true;
    case Key::Copy:
    case Key::Cut:
        if (!input->allowsCopying() || input->selectedRange().length == 0) {
            return false;
        }
        Pasteboard::general().setString(selectedText(*input));
        return key == Key::Copy || input->replaceRange(input->selectedRange(), "");
    case Key::Paste: {
        gAnchor = {};
        const std::string text = Pasteboard::general().string();
        // A paste is one change, whatever its length.
        return !text.empty() && input->replaceRange(input->selectedRange(), text);
    }
    case Key::Escape:
        break;
    }
    return false;
}

} // namespace ui
