/*
 * Keeps a process-wide list of the visible windows and a weak pointer to the key window, and
 * handles each window's root controller, first responder, deferred layout and touch routing.
 * Showing or hiding a window adds it to that list or removes it, and runs its root controller's
 * appearance transition. The root controller's view goes in at index 0 and fills contentFrame.
 * Touches go through sendTouches. A began phase hit-tests and gathers the gesture recognisers of
 * the target view and its ancestors. Each phase then goes to those recognisers first, and to the
 * view only while no recogniser that cancels view touches has recognised.
 */
#include "platform/ui/Window.h"

#include "platform/device/Screen.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Strong pointers in visible keep a shown window alive while it is shown. The key pointer is weak,
// so it never keeps a window alive by itself.
struct WindowList {
    std::vector<std::shared_ptr<Window>> visible; // in the order shown
    std::weak_ptr<Window> key;
};

// A function-local static is built on its first use, so it exists before any window touches it.
WindowList& windowList() {
    static WindowList list;
    return list;
}

} // namespace

Window::Window() : Window(dev::Screen::main().bounds()) {}

Window::Window(const Rect& frame) : View(frame) {
    // Calls the base setter, not the override. The override calls shared_from_this, which cannot
    // work inside a constructor, and a new window must not enter the visible list.
    View::setHidden(true);
}

Window::~Window() = default;

void Window::setWindowLevel(double level) {
    if (level != level_) {
        level_ = level;
        // Windows are drawn in the order of their levels.
        placeChanged();
    }
}

void Window::setHidden(bool hidden) {
    const bool was = isHidden();
    View::setHidden(hidden);
    // Setting the same value again returns here, so a window is never pushed into the list twice
    // or sent a second appearance transition.
    if (was == hidden) {
        return;
    }
    auto& list = windowList();
    // Requires that the window is owned by a shared_ptr.
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    if (hidden) {
        list.visible.erase(std::remove(list.visible.begin(), list.visible.end(), self), list.visible.end());
        // Hiding the key window leaves the process with no key window; no other window is
        // promoted.
        if (list.key.lock() == self) {
            list.key.reset();
        }
        if (rootViewController_) {
            // A non-animated disappearance: begin and end run back to back.
            rootViewController_->beginAppearanceTransition(false, false);
            rootViewController_->endAppearanceTransition();
        }
    } else {
        list.visible.push_back(self);
        if (rootViewController_) {
            rootViewController_->beginAppearanceTransition(true, false);
            rootViewController_->endAppearanceTransition();
        }
        setNeedsLayout();
    }
}

void Window::makeKeyWindow() {
    // Neither shows the window nor checks that it is visible.
    windowList().key = std::static_pointer_cast<Window>(shared_from_this());
}

void Window::makeKeyAndVisible() {
    // The window is shown first, so it is already in the list when it becomes key.
    setHidden(false);
    makeKeyWindow();
}

bool Window::isKeyWindow() const {
    return windowList().key.lock().get() == this;
}

std::shared_ptr<Window> Window::keyWindow() {
    return windowList().key.lock();
}

std::vector<std::shared_ptr<Window>> Window::windows() {
    // Sorts a copy, so the stored list keeps its show order. stable_sort keeps that order among
    // equal levels: Normal windows A then B stay A, B, with B in front.
    auto list = windowList().visible;
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
    return list;
}

void Window::removeAllWindows() {
    // Iterates a copy, because each setHidden(true) erases from the real list during the loop.
    auto list = windowList().visible;
    for (auto& w : list) {
        w->setHidden(true);
    }
    // Clears again: a listed window that is already hidden returns early from setHidden and would
    // otherwise stay in the list.
    windowList().visible.clear();
    windowList().key.reset();
}

Rect Window::contentFrame() const {
    // Below the status bar when it is shown (windows are as large as the screen).
    if (bounds().size == dev::Screen::main().bounds().size) {
        return dev::Screen::main().applicationFrame();
    }
    return bounds();
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& vc) {
    // The same controller, including null replaced by null, changes nothing.
    if (rootViewController_ == vc) {
        return;
    }
    auto old = rootViewController_;
    // Appearance callbacks run only while the window is showing.
    const bool shown = !isHidden();
    if (old) {
        // Whatever the old root presented goes with it.
        old->dropPresentedChain();
        if (shown) {
            old->beginAppearanceTransition(false, false);
        }
        // The check keeps a view that was never loaded from being loaded just to be removed.
        if (old->isViewLoaded()) {
            old->view()->removeFromSuperview();
        }
        if (shown) {
            old->endAppearanceTransition();
        }
    }
    rootViewController_ = vc;
    if (vc) {
        auto v = vc->view();
        v->setFrame(contentFrame());
        v->setAutoresizingMask(Autoresizing::FlexibleSize);
        if (shown) {
            vc->beginAppearanceTransition(true, false);
        }
        // Index 0 puts the root view behind any other subviews of the window.
        insertSubview(v, 0);
        if (shown) {
            vc->endAppearanceTransition();
        }
    }
}

bool Window::setFirstResponder(const std::shared_ptr<View>& view) {
    auto current = firstResponder();
    // Asking again for the current responder, or for null when there is none, succeeds without
    // resigning anything.
    if (current == view) {
        return true;
    }
    if (current) {
        // The flag is set only during the resign call, so isSwitchingResponder lets the resigning
        // view tell a hand-off from a plain resign.
        switching_ = true;
        const bool resigned = current->resignFirstResponder();
        switching_ = false;
        // On refusal the current first responder stays and firstResponder_ is unchanged.
        if (!resigned) {
            return false;
        }
    }
    firstResponder_ = view;
    // The keyboard stays up only when the new responder is a text input. Clearing with null also
    // hides it.
    if (Keyboard::isVisible() && (!view || !view->isTextInput())) {
        Keyboard::hide();
    }
    return true;
}

void Window::scheduleUpdate() {
    // Coalesces the calls: any number of them before the run loop turns give one layout pass.
    if (updateScheduled_) {
        return;
    }
    updateScheduled_ = true;
    // The posted task holds only a weak pointer, so a window destroyed before it runs is simply
    // skipped.
    std::weak_ptr<View> weak = weak_from_this();
    fnd::RunLoop::main().post([weak] {
        if (auto v = weak.lock()) {
            auto w = std::static_pointer_cast<Window>(v);
            // The flag is cleared before the layout, so a scheduleUpdate made during the layout
            // posts a new pass.
            w->updateScheduled_ = false;
            w->layoutIfNeeded();
        }
    });
}

void Window::sendTouches(TouchPhase phase, TouchSet& touches) {
    if (touches.empty()) {
        return;
    }
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    for (auto& t : touches) {
        t.phase = phase;
        t.window = self;
        if (phase == TouchPhase::Began) {
            // Only a began phase hit-tests. Later phases use the view each touch already carries.
            t.view = hitTest(t.windowLocation);
        }
    }
    followTapSlop(phase, touches);
    // The first touch's view is the target. If it is gone, nothing is delivered, although slop
    // tracking has already run.
    auto target = touches.front().view.lock();
    if (!target) {
        return;
    }
    if (phase == TouchPhase::Began) {
        // The recognisers of the view and its ancestors follow this sequence. A
        // control keeps its taps from the tap recognisers of its ancestors.
        recognizers_.clear();
        viewTouchesCancelled_ = false;
        const bool control = dynamic_cast<Control*>(target.get()) != nullptr;
        // Walks from the target up through every superview to the root.
        for (View* v = target.get(); v; v = v->superviewPointer()) {
            for (auto& g : v->gestureRecognizers()) {
                if (!g->isEnabled()) {
                    continue;
                }
                // Example: a button inside a view that has a tap recogniser keeps its own tap
                // recognisers, but the ancestor's tap recogniser is left out of this sequence.
                if (control && v != target.get() && dynamic_cast<TapGestureRecognizer*>(g.get())) {
                    continue;
                }
                // Recognisers left in a recognised or failed state from an earlier sequence start
                // over as Possible.
                if (g->state() != GestureRecognizerState::Possible) {
                    g->reset();
                }
                recognizers_.push_back(g);
            }
        }
    }
    // Iterating a copy keeps the loop valid even if a recogniser callback changes recognizers_.
    auto recognizers = recognizers_;
    for (auto& g : recognizers) {
        if (g->state() == GestureRecognizerState::Failed) {
            continue;
        }
        switch (phase) {
        case TouchPhase::Began:
            g->touchesBegan(touches);
            break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            g->touchesMoved(touches);
            break;
        case TouchPhase::Ended:
            g->touchesEnded(touches);
            break;
        case TouchPhase::Cancelled:
            g->touchesCancelled(touches);
            break;
        }
    }
    const bool ending = phase == TouchPhase::Ended || phase == TouchPhase::Cancelled;
    // Once cancelled, the view receives nothing more until the next began phase resets the flag.
    if (!viewTouchesCancelled_) {
        bool cancel = false;
        for (auto& g : recognizers) {
            cancel = cancel || (g->hasRecognized() && g->cancelsTouchesInView());
        }
        if (cancel) {
            viewTouchesCancelled_ = true;
            // On a began phase the view has not yet had touchesBegan, so it gets no cancel either.
            if (phase != TouchPhase::Began) {
                target->touchesCancelled(touches);
            }
        } else {
            deliver(*target, phase, touches);
        }
    }
    // Ended or cancelled closes the sequence: every recogniser is reset and the list is emptied.
    if (ending) {
        for (auto& g : recognizers) {
            g->reset();
        }
        recognizers_.clear();
    }
}

void Window::followTapSlop(TouchPhase phase, TouchSet& touches) {
    if (phase == TouchPhase::Began) {
        fingers_.clear();
    }
    for (std::size_t i = 0; i < touches.size(); ++i) {
        Touch& t = touches[i];
        // Fingers match touches by index. A touch at a new index gets a finger that starts where
        // it is now.
        if (i == fingers_.size()) {
            fingers_.push_back(Finger{t.windowLocation});
        }
        Finger& f = fingers_[i];
        const Point d = t.windowLocation - f.start;
        // Once false, mayTap stays false for the sequence. Example: a finger that started at (0,0)
        // and is now at (3,4) has moved 5, so it may still tap only while 5 < kTapSlop.
        f.mayTap = f.mayTap && std::hypot(d.x, d.y) < kTapSlop;
        t.mayTap = f.mayTap;
    }
}

void Window::deliver(View& target, TouchPhase phase, const TouchSet& touches) {
    switch (phase) {
    case TouchPhase::Began:
        target.touchesBegan(touches);
        break;
    case TouchPhase::Moved:
    // A stationary phase is delivered as a move.
    case TouchPhase::Stationary:
        target.touchesMoved(touches);
        break;
    case TouchPhase::Ended:
        target.touchesEnded(touches);
        break;
    case TouchPhase::Cancelled:
        target.touchesCancelled(touches);
        break;
    }
}

} // namespace ui
