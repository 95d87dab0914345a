#include "platform/ui/Keyboard.h"

#include "platform/ui/Screen.h"

#include <cstdio>

namespace ui {

const char* const kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
const char* const kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
const char* const kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
const char* const kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
const char* const kKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
const char* const kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
const char* const kKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";

namespace {
bool gVisible = false;

std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

void post(const char* name, const KeyboardInfo& info) {
    fnd::Notification n;
    n.name = name;
    n.userInfo.set(kKeyboardFrameBeginUserInfoKey, fnd::Value(stringFromRect(info.beginFrame)));
    n.userInfo.set(kKeyboardFrameEndUserInfoKey, fnd::Value(stringFromRect(info.endFrame)));
    n.userInfo.set(kKeyboardAnimationDurationUserInfoKey, fnd::Value(info.duration));
    n.payload = info;
    fnd::NotificationCenter::defaultCenter().post(n);
}
} // namespace

std::string stringFromRect(const gfx::Rect& r) {
    return "{{" + number(r.x()) + ", " + number(r.y()) + "}, {" + number(r.width()) + ", " +
           number(r.height()) + "}}";
}

gfx::Rect rectFromString(const std::string& s) {
    double x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(s.c_str(), " {{%lf , %lf }, {%lf , %lf }}", &x, &y, &w, &h) == 4) {
        return {x, y, w, h};
    }
    return {};
}

KeyboardInfo keyboardInfo(const fnd::Notification& n) {
    if (auto info = std::any_cast<KeyboardInfo>(&n.payload)) {
        return *info;
    }
    KeyboardInfo info;
    const fnd::Dictionary& ui = n.userInfo;
    info.beginFrame = rectFromString(ui[kKeyboardFrameBeginUserInfoKey].asString());
    info.endFrame = rectFromString(ui[kKeyboardFrameEndUserInfoKey].asString());
    info.duration = ui[kKeyboardAnimationDurationUserInfoKey].asReal();
    return info;
}

bool Keyboard::isVisible() {
    return gVisible;
}

gfx::Rect Keyboard::frame() {
    const gfx::Rect screen = Screen::main().bounds();
    const double h = Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad ? 264 : 216;
    return {0, screen.height() - h, screen.width(), h};
}

void Keyboard::show() {
    if (gVisible) {
        return;
    }
    KeyboardInfo info;
    info.endFrame = frame();
    info.beginFrame = info.endFrame.offsetBy(0, info.endFrame.height());
    post(kKeyboardWillShowNotification, info);
    gVisible = true;
    post(kKeyboardDidShowNotification, info);
}

void Keyboard::hide() {
    if (!gVisible) {
        return;
    }
    KeyboardInfo info;
    info.beginFrame = frame();
    info.endFrame = info.beginFrame.offsetBy(0, info.beginFrame.height());
    post(kKeyboardWillHideNotification, info);
    gVisible = false;
    post(kKeyboardDidHideNotification, info);
}

void Keyboard::reset() {
    gVisible = false;
}

} // namespace ui
