#pragma once

// The general pasteboard: the text a person copies and pastes. While a
// desktop window shows the screen it is the desktop's clipboard; otherwise
// the text is kept in the process.

#include <functional>
#include <string>

namespace ui {

class Pasteboard {
public:
    static Pasteboard& general();

    std::string string() const;
    void setString(const std::string& text);

    // Where the text really lives; empty functions keep it in the process.
    struct Backing {
        std::function<std::string()> read;
        std::function<void(const std::string&)> write;
    };
    void setBacking(Backing backing) { backing_ = std::move(backing); }

private:
    std::string text_;
    Backing backing_;
};

} // namespace ui
