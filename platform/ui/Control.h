#pragma once

// A view that turns touches into actions: touch down, up inside or outside,
// drags and value changes, sent to the targets registered for those events.

#include "platform/ui/View.h"

#include <functional>
#include <vector>

namespace ui {

namespace ControlEvent {
constexpr unsigned TouchDown = 1 << 0;
constexpr unsigned TouchDownRepeat = 1 << 1;
constexpr unsigned TouchDragInside = 1 << 2;
constexpr unsigned TouchDragOutside = 1 << 3;
constexpr unsigned TouchDragEnter = 1 << 4;
constexpr unsigned TouchDragExit = 1 << 5;
constexpr unsigned TouchUpInside = 1 << 6;
constexpr unsigned TouchUpOutside = 1 << 7;
constexpr unsigned TouchCancel = 1 << 8;
constexpr unsigned ValueChanged = 1 << 12;
constexpr unsigned EditingDidBegin = 1 << 16;
constexpr unsigned EditingChanged = 1 << 17;
constexpr unsigned EditingDidEnd = 1 << 18;
constexpr unsigned EditingDidEndOnExit = 1 << 19;
constexpr unsigned AllTouchEvents = 0x00000FFF;
constexpr unsigned AllEditingEvents = 0x000F0000;
constexpr unsigned AllEvents = 0xFFFFFFFF;
} // namespace ControlEvent

// Bits of a control's state; Normal is the empty set.
namespace ControlState {
constexpr unsigned Normal = 0;
constexpr unsigned Highlighted = 1 << 0;
constexpr unsigned Disabled = 1 << 1;
constexpr unsigned Selected = 1 << 2;
} // namespace ControlState

enum class ContentHorizontalAlignment { Center = 0, Left = 1, Right = 2, Fill = 3 };
enum class ContentVerticalAlignment { Center = 0, Top = 1, Bottom = 2, Fill = 3 };

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;

    using View::View;

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    unsigned state() const;

    ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a);
    ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(ContentVerticalAlignment a);

    // Registers an action for the events; `target` identifies it for removal (may be null).
    void addTarget(const void* target, Action action, unsigned events);
    void addAction(Action action, unsigned events) { addTarget(nullptr, std::move(action), events); }
    // Removes the target's actions for the events; a null target removes every action for them.
    void removeTarget(const void* target, unsigned events);
    // Runs the actions registered for any of the events, in registration order.
    void sendActionsForControlEvents(unsigned events);
    // The events some action is registered for.
    unsigned allControlEvents() const;
    std::size_t actionCount(unsigned events) const;

    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    // Tracking hooks for subclasses; returning false from begin/continue ends tracking.
    virtual bool beginTracking(const Touch& touch) { return true; }
    virtual bool continueTracking(const Touch& touch) { return true; }
    virtual void endTracking(const Touch& touch) {}
    virtual void cancelTracking() {}

    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;

    std::string className() const override { return "Control"; }

protected:
    // Whether a touch at `p` (bounds coordinates) still counts as inside while tracking.
    virtual bool trackingPointInside(const Point& p) const;

private:
    struct Entry {
        const void* target;
        Action action;
        unsigned events;
    };
    std::vector<Entry> actions_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
};

} // namespace ui
