#pragma once

// A window: the root of a view tree shown on the screen. Windows are hidden
// when made; the visible ones are kept by the process-wide window list (as the
// application keeps its windows) and ordered by level, highest in front.

#include "platform/ui/View.h"

#include <memory>
#include <vector>

namespace ui {

class ViewController;

namespace WindowLevel {
constexpr double Normal = 0;
// The drawn keyboard: above the windows and popovers, below the status bar and alerts.
constexpr double Keyboard = 500;
constexpr double StatusBar = 1000;
constexpr double Alert = 2000;
} // namespace WindowLevel

class Window : public View {
public:
    // A window as large as the main screen.
    Window();
    explicit Window(const Rect& frame);
    ~Window() override;

    double windowLevel() const { return level_; }
    void setWindowLevel(double level);

    void makeKeyWindow();
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    // Showing registers the window in the list; hiding removes it from it.
    void setHidden(bool hidden) override;

    // The key window, and the visible windows from the back to the front.
    static std::shared_ptr<Window> keyWindow();
    static std::vector<std::shared_ptr<Window>> windows();

    // Where a root or full-screen controller's view stands: the window less
    // the status bar when the window covers the screen.
    Rect contentFrame() const;
    // The root controller's view fills the window.
    const std::shared_ptr<ViewController>& rootViewController() const { return rootViewController_; }
    void setRootViewController(const std::shared_ptr<ViewController>& vc);

    std::shared_ptr<View> firstResponder() const { return firstResponder_.lock(); }
    // Resigns the current first responder first; false when it refuses.
    bool setFirstResponder(const std::shared_ptr<View>& view);
    void clearFirstResponder() { firstResponder_.reset(); }
    // True while the first responder is being handed from one view to another.
    bool isSwitchingResponder() const { return switching_; }

    // Asks for a layout pass on the main run loop's next turn (once).
    void scheduleUpdate();
    bool updateScheduled() const { return updateScheduled_; }
    // Lays out the whole tree now.
    void layoutTree() { layoutIfNeeded(); }

    // Delivers touches (window coordinates in each touch) to the view the first
    // touch began in, found by hit testing for a began phase, and to the gesture
    // recognisers of that view and its ancestors (see GestureRecognizer.h).
    void sendTouches(TouchPhase phase, TouchSet& touches);

    std::string className() const override { return "Window"; }

private:
    friend class ApplicationTestApi; // tests start each case with no window
    // Hides every window and forgets the key window.
    static void removeAllWindows();
    static void deliver(View& target, TouchPhase phase, const TouchSet& touches);
    // Marks each touch that has gone kTapSlop from where it came down as no
    // longer able to tap.
    void followTapSlop(TouchPhase phase, TouchSet& touches);

    double level_ = WindowLevel::Normal;
    std::shared_ptr<ViewController> rootViewController_;
    std::weak_ptr<View> firstResponder_;
    bool updateScheduled_ = false;
    bool switching_ = false;
    // The recognisers following the current touch sequence, and whether the
    // view's own touches were cancelled by one of them.
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    bool viewTouchesCancelled_ = false;
    // Where each finger of the current sequence came down, and whether it may
    // still tap. Kept here, not in the touches, so that the rule holds however
    // a caller builds the touches of each phase.
    struct Finger {
        Point start;
        bool mayTap = true;
    };
    std::vector<Finger> fingers_;
};

} // namespace ui
