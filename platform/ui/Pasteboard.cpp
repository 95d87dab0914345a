#include "platform/ui/Pasteboard.h"

namespace ui {

Pasteboard& Pasteboard::general() {
    static Pasteboard pasteboard;
    return pasteboard;
}

std::string Pasteboard::string() const {
    return backing_.read ? backing_.read() : text_;
}

void Pasteboard::setString(const std::string& text) {
    if (backing_.write) {
        backing_.write(text);
    } else {
        text_ = text;
    }
}

} // namespace ui
