#pragma once

// A window that turns shake gestures and remote-control events into
// notifications on the default notification centre.

#include "platform/ui/Window.h"

namespace cw {

inline constexpr const char* kCWWindowShakeBegan = "CWWindowShakeBegan";
inline constexpr const char* kCWWindowShakeCancelled = "CWWindowShakeCancelled";
inline constexpr const char* kCWWindowShakeEnded = "CWWindowShakeEnded";
inline constexpr const char* kCWWindowRemoteControlEvent = "CWWindowRemoteControlEvent";

// A motion or remote-control event as the platform delivers it to a window
// (the headless ui layer has no such events of its own).
enum class CWEventSubtype {
    None = 0,
    MotionShake = 1,
    RemoteControlPlay = 100,
    RemoteControlPause = 101,
    RemoteControlStop = 102,
    RemoteControlTogglePlayPause = 103,
    RemoteControlNextTrack = 104,
    RemoteControlPreviousTrack = 105,
};

struct CWEvent {
    CWEventSubtype subtype = CWEventSubtype::None;
    double timestamp = 0;
};

class CWWindow : public ui::Window {
public:
    using ui::Window::Window;

    // The view's motion calls stay callable beside these.
    using ui::Window::motionBegan;
    using ui::Window::motionCancelled;
    using ui::Window::motionEnded;
    // Each posts its shake notification with the window as object, for any motion.
    virtual void motionBegan(const CWEvent& event);
    virtual void motionCancelled(const CWEvent& event);
    virtual void motionEnded(const CWEvent& event);
    // Posts "CWWindowRemoteControlEvent" with the event as object (its address)
    // and a copy of it as the notification's payload.
    virtual void remoteControlReceivedWithEvent(const CWEvent& event);

    std::string className() const override { return "CWWindow"; }
};

} // namespace cw
