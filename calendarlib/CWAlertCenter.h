#pragma once

// A process-wide queue of short messages: one CWAlertView at a time in the
// key window, centred in the part of the window the keyboard leaves free. An
// alert grows in from twice its size in 0.15 s, stays 0.3 s a word (at least
// 1 s), then shrinks away; the next one follows. It turns with the status
// bar's orientation. Runs on the main thread, on the run loop's clock.

#include "calendarlib/CWAlertView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ScopedObservation.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cw {

class CWAlertCenter {
public:
    // Made on first use, for the life of the process.
    static CWAlertCenter& defaultCenter();

    CWAlertCenter();
    ~CWAlertCenter();
    CWAlertCenter(const CWAlertCenter&) = delete;
    CWAlertCenter& operator=(const CWAlertCenter&) = delete;

    void postAlertWithMessage(std::string message, gfx::ImagePtr image = nullptr);

    // Shows the first queued alert (nothing when the queue is empty).
    void showAlerts();

    bool isActive() const { return active_; }
    const std::shared_ptr<CWAlertView>& alertView() const { return alertView_; }
    // Where the alert is centred: the key window less the keyboard.
    const gfx::Rect& alertFrame() const { return alertFrame_; }

    // How long a message stays: 0.3 s a word (pieces between spaces and tabs), at least 1 s.
    static double readingTime(const std::string& message);
    // The part of the window `bounds` that the keyboard at `keyboard` leaves free.
    static gfx::Rect freeRect(const gfx::Rect& bounds, const gfx::Rect& keyboard);
    // The rotation (radians) for a status-bar orientation.
    static double rotationAngle(int orientation);

private:
    friend class CalendarLibTestApi; // tests read the queued alerts
    struct Alert {
        std::string message;
        gfx::ImagePtr image;
    };

    void animationStep2();
    void animationStep3();
    void keyboardWillAppear(const fnd::Notification& n);
    void keyboardWillDisappear(const fnd::Notification& n);
    void orientationWillChange(const fnd::Notification& n);
    gfx::Rect keyWindowBounds() const;

    std::deque<Alert> alerts_;
    bool active_ = false;
    std::shared_ptr<CWAlertView> alertView_;
    gfx::Rect alertFrame_;
    std::vector<fnd::ScopedObservation> observers_;
    // Cleared on destruction, so animations that end later find no centre.
    std::shared_ptr<CWAlertCenter*> self_;
};

} // namespace cw
