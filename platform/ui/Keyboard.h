#pragma once

// The on-screen keyboard: shown while a text input is the first responder.
// Showing and hiding post the will/did notifications with the keyboard's
// frames (screen coordinates) in the user info, as text ("{{x, y}, {w, h}}")
// under the platform's keys, and as a KeyboardInfo in the payload.
//
// The number pad an input asks for is drawn, in a window of its own
// over the keyboard's frame, and its keys type into the editing input as the
// desktop's keyboard does; the other keyboards are not drawn (the desktop's
// keyboard types for them).

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Geometry.h"

#include <memory>
#include <string>

namespace ui {

class Window;

enum class KeyboardType {
    Default = 0,
    ASCIICapable = 1,
    NumbersAndPunctuation = 2,
    URL = 3,
    NumberPad = 4,
    PhonePad = 5,
    NamePhonePad = 6,
    EmailAddress = 7,
    DecimalPad = 8
};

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
    // Shows the keyboard an input asks for; when it is up already, only
    // the drawn keys change.
    static void show(KeyboardType type = KeyboardType::Default);
    static void hide();
    // The kind shown (or last shown).
    static KeyboardType type();
    // The window of the drawn keys while they show (null otherwise).
    static std::shared_ptr<Window> window();

private:
    friend class ApplicationTestApi; // tests start each case with the keyboard down
    // Forgets the state without notifications.
    static void reset();
};

} // namespace ui
