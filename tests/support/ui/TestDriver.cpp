#include "tests/support/ui/TestDriver.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "tests/support/foundation/RunLoopTestApi.h"

#include <algorithm>

namespace testsupport {

using namespace ui;

namespace {

// Visible views of a tree, front-most first.
void collect(const std::shared_ptr<View>& v, std::vector<std::shared_ptr<View>>& out) {
    if (v->isHidden() || v->alpha() < 0.01) {
        return;
    }
    const auto& subs = v->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        collect(*it, out);
    }
    out.push_back(v);
}

// Whether a touch at a view that takes no touches itself (a label, a
// picture) lands where its holder takes it: every view above it takes
// touches and `hit` is its superview or inside it (a badge drawn over a
// row's text passes the touch on to the row like the text does).
bool landsInHolder(const View& view, const View& hit) {
    auto holder = view.superview();
    if (view.isUserInteractionEnabled() || !holder || !hit.isDescendantOf(holder.get())) {
        return false;
    }
    for (auto v = holder; v; v = v->superview()) {
        if (!v->isUserInteractionEnabled()) {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<std::shared_ptr<View>> TestDriver::allVisibleViews() const {
    const_cast<TestDriver*>(this)->layout();
    std::vector<std::shared_ptr<View>> out;
    auto windows = Window::windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        std::vector<std::shared_ptr<View>> part;
        const auto& subs = (*it)->subviews();
        for (auto s = subs.rbegin(); s != subs.rend(); ++s) {
            collect(*s, part);
        }
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

std::shared_ptr<View> TestDriver::find(const std::function<bool(const View&)>& pred) const {
    for (auto& v : allVisibleViews()) {
        if (pred(*v)) {
            return v;
        }
    }
    return nullptr;
}

std::shared_ptr<View> TestDriver::findByTag(long tag) const {
    return find([tag](const View& v) { return v.tag() == tag; });
}

std::shared_ptr<View> TestDriver::findByTitle(const std::string& title) const {
    // Buttons first: a button's title label has the same text.
    if (auto b = find([&](const View& v) {
            auto button = dynamic_cast<const Button*>(&v);
            return button && (button->currentTitle() == title || button->accessibilityLabel() == title);
        })) {
        return b;
    }
    return find([&](const View& v) {
        if (auto label = dynamic_cast<const Label*>(&v)) {
            return label->text() == title;
        }
        if (auto field = dynamic_cast<const TextField*>(&v)) {
            return field->placeholder() == title || field->text() == title;
        }
        return false;
    });
}

std::shared_ptr<View> TestDriver::findByAccessibilityLabel(const std::string& label) const {
    return find([&](const View& v) {
        return v.accessibilityLabel() == label || v.accessibilityIdentifier() == label;
    });
}

void TestDriver::layout() {
    for (auto& w : Window::windows()) {
        w->layoutIfNeeded();
    }
}

Rect TestDriver::screenFrame(const View& view) {
    return view.transformToRootParent().apply(view.bounds());
}

std::shared_ptr<Window> TestDriver::reachable(View& view, Point* inWindow) {
    layout();
    auto window = view.window();
    if (!window || window->isHidden() || !isVisibleInTree(view)) {
        return nullptr;
    }
    *inWindow = view.convertPointToView(view.bounds().center(), window.get());
    // No window in front may take the touch.
    const Point onScreen = window->transformToRootParent().apply(*inWindow);
    auto windows = Window::windows();
    for (auto it = windows.rbegin(); it != windows.rend() && *it != window; ++it) {
        if ((*it)->hitTest((*it)->transformToRootParent().inverted().apply(onScreen))) {
            return nullptr;
        }
    }
    // What is under the finger must be the view or inside it, or, for a view
    // that takes no touches itself, inside the view holding it (a person
    // tapping a row's text taps the row).
    auto hit = window->hitTest(*inWindow);
    if (!hit || !(hit.get() == &view || hit->isDescendantOf(&view) || landsInHolder(view, *hit))) {
        return nullptr;
    }
    return window;
}

bool TestDriver::sequence(View& view, const std::vector<Point>& screenPath, double step, int tapCount,
                          double holdSeconds) {
    Point start;
    auto window = reachable(view, &start);
    if (!window) {
        return false;
    }
    auto keepView = view.shared_from_this();
    const AffineTransform screenToWindow = window->transformToRootParent().inverted();
    double time = fnd::RunLoop::main().currentDate().timeIntervalSinceReferenceDate();
    TouchSet touches(1);
    touches[0].windowLocation = start;
    touches[0].previousWindowLocation = start;
    touches[0].tapCount = tapCount;
    touches[0].timestamp = time;
    window->sendTouches(TouchPhase::Began, touches);
    if (holdSeconds > 0) {
        advance(holdSeconds);
        time += holdSeconds;
    }
    for (const Point& p : screenPath) {
        time += step;
        touches[0].previousWindowLocation = touches[0].windowLocation;
        touches[0].windowLocation = screenToWindow.apply(p);
        touches[0].timestamp = time;
        window->sendTouches(TouchPhase::Moved, touches);
    }
    touches[0].timestamp = time;
    window->sendTouches(TouchPhase::Ended, touches);
    return true;
}

bool TestDriver::touch(View& view, std::optional<Point> moveTo) {
    std::vector<Point> path;
    if (moveTo) {
        path.push_back(*moveTo);
    }
    return sequence(view, path, 1.0 / 60, 1, 0);
}

bool TestDriver::multiTap(const std::shared_ptr<View>& view, int count) {
    for (int i = 1; i <= count; ++i) {
        if (!view || !sequence(*view, {}, 0, i, 0)) {
            return false;
        }
    }
    return true;
}

bool TestDriver::pan(const std::shared_ptr<View>& view, const std::vector<Point>& path,
                     std::optional<Point> finalVelocity) {
    if (!view) {
        return false;
    }
    std::vector<Point> points = path;
    if (finalVelocity) {
        Point last = points.empty() ? screenFrame(*view).center() : points.back();
        points.push_back(Point(last.x + finalVelocity->x / 60, last.y + finalVelocity->y / 60));
    }
    return sequence(*view, points, 1.0 / 60, 1, 0);
}

bool TestDriver::swipe(const std::shared_ptr<View>& view, unsigned direction, double distance) {
    if (!view) {
        return false;
    }
    const Point c = screenFrame(*view).center();
    Point d;
    if (direction & SwipeDirection::Right) {
        d.x = distance;
    } else if (direction & SwipeDirection::Left) {
        d.x = -distance;
    } else if (direction & SwipeDirection::Down) {
        d.y = distance;
    } else if (direction & SwipeDirection::Up) {
        d.y = -distance;
    }
    return sequence(*view, {Point(c.x + d.x / 2, c.y + d.y / 2), Point(c.x + d.x, c.y + d.y)}, 0.05, 1, 0);
}

bool TestDriver::longPress(const std::shared_ptr<View>& view, double seconds) {
    return view && sequence(*view, {}, 0, 1, seconds);
}

bool TestDriver::tap(View& view) {
    return touch(view, std::nullopt);
}

bool TestDriver::tap(const std::shared_ptr<View>& view) {
    return view && tap(*view);
}

std::shared_ptr<View> TestDriver::tapAt(Point screenPoint) {
    layout();
    auto windows = Window::windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        auto& w = *it;
        const Point p = w->transformToRootParent().inverted().apply(screenPoint);
        auto hit = w->hitTest(p);
        if (!hit) {
            continue;
        }
        TouchSet touches(1);
        touches[0].windowLocation = p;
        touches[0].previousWindowLocation = p;
        w->sendTouches(TouchPhase::Began, touches);
        w->sendTouches(TouchPhase::Ended, touches);
        return hit;
    }
    return nullptr;
}

bool TestDriver::tapTitle(const std::string& title) {
    return tap(findByTitle(title));
}

bool TestDriver::tapTag(long tag) {
    return tap(findByTag(tag));
}

bool TestDriver::tapAccessibilityLabel(const std::string& label) {
    return tap(findByAccessibilityLabel(label));
}

bool TestDriver::dragFrom(const std::shared_ptr<View>& view, Point to) {
    return view && touch(*view, to);
}

namespace {

// Feeds UTF-8 text one character at a time; returns how many were taken.
template <class Input> std::size_t typeCharacters(Input& input, const std::string& text) {
    std::size_t taken = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 1;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0xF0) {
            len = 4;
        } else if (c >= 0xE0) {
            len = 3;
        } else if (c >= 0xC0) {
            len = 2;
        }
        if (input.insertText(text.substr(i, len))) {
            ++taken;
        }
        i += len;
    }
    return taken;
}

} // namespace

// Focuses the input (a tap when it is not editing yet, else directly) and types into it.
template <class Input>
static std::size_t focusAndType(TestDriver& driver, const std::shared_ptr<Input>& input,
                                const std::string& text) {
    if (!input) {
        return 0;
    }
    if (!input->isEditing()) {
        driver.tap(input);
        if (!input->isEditing()) {
            input->becomeFirstResponder();
        }
        if (!input->isEditing()) {
            return 0;
        }
    }
    return typeCharacters(*input, text);
}

std::size_t TestDriver::type(const std::shared_ptr<TextView>& view, const std::string& text) {
    return focusAndType(*this, view, text);
}

std::size_t TestDriver::type(const std::shared_ptr<TextField>& field, const std::string& text) {
    return focusAndType(*this, field, text);
}

bool TestDriver::paste(const std::shared_ptr<TextField>& field, const std::string& text) {
    if (!field) {
        return false;
    }
    if (!field->isEditing() && !field->becomeFirstResponder()) {
        return false;
    }
    return field->insertText(text);
}

std::size_t TestDriver::backspace(const std::shared_ptr<TextField>& field, std::size_t count) {
    std::size_t done = 0;
    for (std::size_t i = 0; field && i < count; ++i) {
        done += field->deleteBackward() ? 1 : 0;
    }
    return done;
}

bool TestDriver::pressReturn(const std::shared_ptr<TextField>& field) {
    return field && field->pressReturn();
}

bool TestDriver::tapRow(const std::shared_ptr<TableView>& table, const IndexPath& ip) {
    if (!table || ip.section >= table->numberOfSections() ||
        ip.row >= table->numberOfRowsInSection(ip.section)) {
        return false;
    }
    layout();
    const Rect row = table->rectForRowAtIndexPath(ip);
    if (!table->bounds().contains(row)) {
        table->scrollToRowAtIndexPath(ip, TableViewScrollPosition::Middle, false);
    }
    table->layoutIfNeeded();
    auto cell = table->cellForRowAtIndexPath(ip);
    if (!cell || !tap(cell->contentView())) {
        return false;
    }
    return table->indexPathForSelectedRow() == ip;
}

bool TestDriver::tapAccessory(const std::shared_ptr<TableView>& table, const IndexPath& ip) {
    if (!table) {
        return false;
    }
    table->scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
    table->layoutIfNeeded();
    auto cell = table->cellForRowAtIndexPath(ip);
    return cell && cell->currentAccessoryView() && tap(cell->currentAccessoryView());
}

bool TestDriver::deleteRow(const std::shared_ptr<TableView>& table, const IndexPath& ip) {
    if (!table) {
        return false;
    }
    layout();
    table->scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
    table->layoutIfNeeded();
    auto cell = table->cellForRowAtIndexPath(ip);
    if (!cell) {
        return false;
    }
    // In editing mode the row's delete control brings up its delete button,
    // else a swipe across the row does.
    const bool offered = table->isEditing() ? cell->editingControl() && tap(cell->editingControl())
                                            : swipe(cell, SwipeDirection::Left);
    layout();
    return offered && cell->deleteConfirmationButton() && tap(cell->deleteConfirmationButton());
}

bool TestDriver::setSwitch(const std::shared_ptr<Switch>& sw, bool on) {
    if (!sw) {
        return false;
    }
    if (sw->isOn() != on) {
        tap(sw);
    }
    return sw->isOn() == on;
}

bool TestDriver::selectSegment(const std::shared_ptr<SegmentedControl>& control, int index) {
    if (!control || index < 0 || index >= control->numberOfSegments()) {
        return false;
    }
    layout();
    auto window = control->window();
    if (!window) {
        return false;
    }
    const Point inWindow = control->convertPointToView(control->rectForSegment(index).center(), window.get());
    TouchSet touches(1);
    touches[0].windowLocation = inWindow;
    touches[0].previousWindowLocation = inWindow;
    if (window->hitTest(inWindow).get() != control.get()) {
        return false;
    }
    window->sendTouches(TouchPhase::Began, touches);
    window->sendTouches(TouchPhase::Ended, touches);
    return control->isMomentary() || control->selectedSegmentIndex() == index;
}

bool TestDriver::slide(const std::shared_ptr<Slider>& slider, double value) {
    if (!slider) {
        return false;
    }
    layout();
    const Point target =
        slider->transformToRootParent().apply(Point(slider->xForValue(value), slider->bounds().midY()));
    return dragFrom(slider, target);
}

void TestDriver::drag(const std::shared_ptr<ScrollView>& scrollView, Point translation, Point velocity) {
    if (scrollView) {
        scrollView->dragBy(translation, velocity);
        runUntilIdle();
    }
}

bool TestDriver::tapBack() {
    auto bars = findAll<NavigationBar>();
    for (auto& bar : bars) {
        if (bar->backButton()->superviewPointer() == bar.get()) {
            return tap(bar->backButton());
        }
    }
    return false;
}

bool TestDriver::pick(const std::shared_ptr<PickerView>& picker, int component, int row) {
    return picker && isVisibleInTree(*picker) && picker->window() && picker->userSelectRow(row, component);
}

bool TestDriver::pickDate(const std::shared_ptr<DatePicker>& picker, fnd::Date date) {
    if (!picker || !picker->window() || !isVisibleInTree(*picker) || !picker->isEnabled()) {
        return false;
    }
    picker->userPickDate(date);
    return true;
}

bool TestDriver::tapOutsidePopover() {
    auto list = PopoverController::visiblePopovers();
    if (list.empty()) {
        return false;
    }
    list.back()->tapOutside();
    return true;
}

static std::shared_ptr<View> eventReceiver() {
    auto key = Window::keyWindow();
    if (!key) {
        return nullptr;
    }
    auto fr = key->firstResponder();
    return fr ? fr : std::static_pointer_cast<View>(key);
}

bool TestDriver::shake() {
    auto receiver = eventReceiver();
    if (!receiver) {
        return false;
    }
    receiver->motionBegan(MotionEventSubtype::Shake);
    receiver->motionEnded(MotionEventSubtype::Shake);
    return true;
}

bool TestDriver::remoteControl(RemoteControlEventSubtype event) {
    auto receiver = eventReceiver();
    if (!receiver) {
        return false;
    }
    receiver->remoteControlReceived(event);
    return true;
}

std::shared_ptr<AlertView> TestDriver::topAlert() const {
    auto list = AlertView::visibleAlerts();
    return list.empty() ? nullptr : list.back();
}

std::shared_ptr<ActionSheet> TestDriver::topActionSheet() const {
    auto list = ActionSheet::visibleSheets();
    return list.empty() ? nullptr : list.back();
}

std::vector<std::string> TestDriver::alertTitles() const {
    std::vector<std::string> out;
    for (auto& a : AlertView::visibleAlerts()) {
        out.push_back(a->title());
    }
    return out;
}

// The front alert, else the front action sheet; null when neither shows.
static std::shared_ptr<ModalPanel> frontPanel(const TestDriver& driver) {
    if (auto alert = driver.topAlert()) {
        return alert;
    }
    return driver.topActionSheet();
}

// Taps the panel's button with the title, or answers directly when something
// covers it (a newer alert); false when the panel has no such button.
static bool answerPanel(TestDriver& driver, ModalPanel& panel, const std::string& buttonTitle) {
    const int index = panel.indexOfButtonWithTitle(buttonTitle);
    if (index < 0) {
        return false;
    }
    if (!driver.tap(panel.buttons()[static_cast<std::size_t>(index)])) {
        panel.tapButtonAtIndex(index);
    }
    return true;
}

bool TestDriver::answerAlert(const std::string& buttonTitle) {
    auto panel = frontPanel(*this);
    return panel && answerPanel(*this, *panel, buttonTitle);
}

bool TestDriver::answerAlert(const std::string& alertTitle, const std::string& buttonTitle) {
    for (auto& alert : AlertView::visibleAlerts()) {
        if (alert->title() == alertTitle) {
            return answerPanel(*this, *alert, buttonTitle);
        }
    }
    return false;
}

bool TestDriver::answerAlertAtIndex(int buttonIndex) {
    auto panel = frontPanel(*this);
    if (!panel || buttonIndex < 0 || buttonIndex >= panel->numberOfButtons()) {
        return false;
    }
    panel->tapButtonAtIndex(buttonIndex);
    return true;
}

void TestDriver::advance(double seconds) {
    fnd::RunLoopTestApi::advance(seconds);
    fnd::RunLoop::main().runUntilIdle();
}

void TestDriver::runUntilIdle() {
    fnd::RunLoop::main().runUntilIdle();
}

std::string TestDriver::text(const View& view) {
    if (auto l = dynamic_cast<const Label*>(&view)) {
        return l->text();
    }
    if (auto b = dynamic_cast<const Button*>(&view)) {
        return b->currentTitle();
    }
    if (auto f = dynamic_cast<const TextField*>(&view)) {
        return f->text();
    }
    return {};
}

fnd::Status TestDriver::renderScreen(const std::filesystem::path& png) {
    layout();
    return writeScreenPNG(png);
}

} // namespace testsupport
