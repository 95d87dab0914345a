#include "platform/ui/Keyboard.h"

#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/ui/NumberPad.h"
#include "platform/ui/Window.h"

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
KeyboardType gType = KeyboardType::Default;
std::shared_ptr<Window> gWindow;

// Whether the keys of a kind are drawn here: the number pad, on the phone
// and on the tablet (where a mouse is the only way to type for some).
bool drawn(KeyboardType type) {
    return type == KeyboardType::NumberPad;
}

void removeKeys() {
    if (auto window = std::exchange(gWindow, nullptr))
        window->setHidden(true);
}

// The drawn keys for the kind shown now, if it has them.
void showKeys() {
    if (!drawn(gType)) {
        removeKeys();
        return;
    }
    const gfx::Rect frame = Keyboard::frame();
    if (gWindow) {
        gWindow->setFrame(frame);
        return;
    }
    gWindow = std::make_shared<Window>(frame);
    gWindow->setWindowLevel(WindowLevel::Keyboard);
    auto pad = std::make_shared<NumberPad>(gfx::Rect(0, 0, frame.width(), frame.height()));
    gWindow->addSubview(pad);
    gWindow->setHidden(false);
}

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

// Moves the keyboard onto the screen from just below it, or back there, with
// the will and did notifications around the change; nothing when it is there.
void slide(bool onScreen) {
    if (gVisible == onScreen) {
        return;
    }
    const gfx::Rect shown = Keyboard::frame();
    const gfx::Rect below = shown.offsetBy(0, shown.height());
    KeyboardInfo info;
    info.beginFrame = onScreen ? below : shown;
    info.endFrame = onScreen ? shown : below;
    post(onScreen ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, info);
    gVisible = onScreen;
    post(onScreen ? kKeyboardDidShowNotification : kKeyboardDidHideNotification, info);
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
    const gfx::Rect screen = dev::Screen::main().bounds();
    const double h = dev::Device::current().userInterfaceIdiom() == dev::UserInterfaceIdiom::Pad ? 264 : 216;
    return {0, screen.height() - h, screen.width(), h};
}

void Keyboard::show(KeyboardType type) {
    gType = type;
    slide(true);
    showKeys();
}

void Keyboard::hide() {
    slide(false);
    removeKeys();
}

KeyboardType Keyboard::type() {
    return gType;
}

std::shared_ptr<Window> Keyboard::window() {
    return gWindow;
}

void Keyboard::reset() {
    gVisible = false;
    gType = KeyboardType::Default;
    removeKeys();
}

} // namespace ui
