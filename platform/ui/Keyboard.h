#pragma once

// The on-screen keyboard: shown while a text input is the first responder.
// Showing and hiding post the will/did notifications with the keyboard's
// frames (screen coordinates) in the user info, as text ("{{x, y}, {w, h}}")
// under the platform's keys, and as a KeyboardInfo in the payload.

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Geometry.h"

#include <string>

namespace ui {

extern const char* const kKeyboardWillShowNotification;
extern const char* const kKeyboardDidShowNotification;
extern const char* const kKeyboardWillHideNotification;
extern const char* const kKeyboardDidHideNotification;
extern const char* const kKeyboardFrameBeginUserInfoKey;
extern const char* const kKeyboardFrameEndUserInfoKey;
extern const char* const kKeyboardAnimationDurationUserInfoKey;

struct KeyboardInfo {
    gfx::Rect beginFrame;
    gfx::Rect endFrame;
    double duration = 0.25;
};

// "{{x, y}, {w, h}}" and back (a zero rect for text that is not one).
std::string stringFromRect(const gfx::Rect& r);
gfx::Rect rectFromString(const std::string& s);
// The keyboard info of a keyboard notification (from the payload, else the user info).
KeyboardInfo keyboardInfo(const fnd::Notification& n);

class Keyboard {
public:
    static bool isVisible();
    // The frame on screen when shown (by screen size and idiom).
    static gfx::Rect frame();
    static void show();
    static void hide();
    // Forgets the state without notifications (tests).
    static void reset();
};

} // namespace ui
