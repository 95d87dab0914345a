/*
 * Holds the enabled, selected and highlighted flags, folded by state() into a ControlState
 * bitmask, and a list of target-action entries, each with an event mask. The touch handlers look
 * only at the first touch. They move the highlight, call the tracking hooks (beginTracking,
 * continueTracking, endTracking, cancelTracking) while tracking_ is set, and then send the
 * matching control events. Actions run in the order they were registered.
 */
#include "platform/ui/Control.h"

#include <algorithm>

namespace ui {

// Disabling also clears the highlight directly, without calling setHighlighted(). Setting the same
// value again does nothing.
void Control::setEnabled(bool enabled) {
    if (enabled_ != enabled) {
        enabled_ = enabled;
        if (!enabled) {
            highlighted_ = false;
        }
        setNeedsLayout();
        setNeedsDisplay();
    }
}

void Control::setSelected(bool selected) {
    if (selected_ != selected) {
        selected_ = selected;
        setNeedsLayout();
        setNeedsDisplay();
    }
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted_ != highlighted) {
        highlighted_ = highlighted;
        setNeedsLayout();
        setNeedsDisplay();
    }
}

// Flags combine. A disabled, selected control reports Normal|Disabled|Selected, and Button's
// lookup resolves that combination.
unsigned Control::state() const {
    unsigned s = ControlState::Normal;
    if (highlighted_) {
        s |= ControlState::Highlighted;
    }
    if (!enabled_) {
        s |= ControlState::Disabled;
    }
    if (selected_) {
        s |= ControlState::Selected;
    }
    return s;
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment a) {
    hAlign_ = a;
    setNeedsLayout();
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment a) {
    vAlign_ = a;
    setNeedsLayout();
}

// An empty action or a zero mask is ignored. A repeated registration is kept as a second entry, so
// that action runs twice.
void Control::addTarget(const void* target, Action action, unsigned events) {
    if (action && events) {
        actions_.push_back({target, std::move(action), events});
    }
}

// A null target strips the events from every entry. An entry keeps only its remaining events and
// is dropped once none are left. Example: TouchDown|TouchUpInside minus TouchDown keeps the entry
// for TouchUpInside.
void Control::removeTarget(const void* target, unsigned events) {
    for (auto& e : actions_) {
        if (!target || e.target == target) {
            e.events &= ~events;
        }
    }
    actions_.erase(
        std::remove_if(actions_.begin(), actions_.end(), [](const Entry& e) { return e.events == 0; }),
        actions_.end());
}

void Control::sendActionsForControlEvents(unsigned events) {
    // Copies: an action may add or remove actions, or drop the control.
    auto self = shared_from_this();
    std::vector<Action> toRun;
    for (const auto& e : actions_) {
        if (e.events & events) {
            toRun.push_back(e.action);
        }
    }
    for (auto& a : toRun) {
        a(*this);
    }
}

// The union of the event masks of all entries. It is zero when there are none.
unsigned Control::allControlEvents() const {
    unsigned all = 0;
    for (const auto& e : actions_) {
        all |= e.events;
    }
    return all;
}

std::size_t Control::actionCount(unsigned events) const {
    return static_cast<std::size_t>(std::count_if(
        actions_.begin(), actions_.end(), [events](const Entry& e) { return (e.events & events) != 0; }));
}

// Example: bounds 0,0,44,44 count as inside from −70 to 114 on each axis.
bool Control::trackingPointInside(const Point& p) const {
    // Touches may wander a little outside before they count as outside.
    return bounds().insetBy(-70, -70).contains(p);
}

// Disabled controls ignore new touches entirely. Only the first touch counts.
void Control::touchesBegan(const TouchSet& touches) {
    if (!enabled_ || touches.empty()) {
        return;
    }
    const Touch& t = touches.front();
    tracking_ = true;
    touchInside_ = true;
    setHighlighted(true);
    // A false from beginTracking() stops the later continue and end hooks, but TouchDown is still
    // sent. A tap count above 1 adds TouchDownRepeat.
    if (!beginTracking(t)) {
        tracking_ = false;
    }
    sendActionsForControlEvents(t.tapCount > 1 ? ControlEvent::TouchDown | ControlEvent::TouchDownRepeat
                                               : ControlEvent::TouchDown);
}

void Control::touchesMoved(const TouchSet& touches) {
    if (!enabled_ || touches.empty()) {
        return;
    }
    const Touch& t = touches.front();
    const bool inside = trackingPointInside(t.locationInView(this));
    const bool wasInside = touchInside_;
    touchInside_ = inside;
    setHighlighted(inside);
    if (tracking_ && !continueTracking(t)) {
        tracking_ = false;
    }
    unsigned events = inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside;
    // Enter and Exit are sent only on the move that crosses the tracking boundary. Inside or
    // Outside is sent on every move.
    if (inside != wasInside) {
        events |= inside ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit;
    }
    sendActionsForControlEvents(events);
}

void Control::touchesEnded(const TouchSet& touches) {
    if (touches.empty()) {
        return;
    }
    // A control disabled mid-touch just stops tracking. It gets no endTracking() call and sends no
    // touch-up event.
    if (!enabled_) {
        tracking_ = false;
        return;
    }
    const Touch& t = touches.front();
    const bool inside = trackingPointInside(t.locationInView(this));
    touchInside_ = inside;
    setHighlighted(false);
    if (tracking_) {
        endTracking(t);
    }
    tracking_ = false;
    sendActionsForControlEvents(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

// Runs even when disabled, so a highlight and tracking state left over from the touch are always
// cleared before TouchCancel is sent.
void Control::touchesCancelled(const TouchSet&) {
    setHighlighted(false);
    if (tracking_) {
        cancelTracking();
    }
    tracking_ = false;
    sendActionsForControlEvents(ControlEvent::TouchCancel);
}

} // namespace ui
