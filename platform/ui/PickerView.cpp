#include "platform/ui/PickerView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SystemLook.h"

#include <algorithm>
#include <cmath>

namespace ui {

PickerView::PickerView() : PickerView(Rect(0, 0, 320, kHeight)) {}

PickerView::PickerView(const Rect& frame) : View(frame) {
    setOpaque(false);
}

int PickerView::numberOfRowsInComponent(int component) const {
    return component >= 0 && component < numberOfComponents() ? rows_[static_cast<std::size_t>(component)]
                                                              : 0;
}

int PickerView::selectedRowInComponent(int component) const {
    return component >= 0 && component < numberOfComponents() ? selected_[static_cast<std::size_t>(component)]
                                                              : -1;
}

void PickerView::selectRow(int row, int component, bool) {
    if (component < 0 || component >= numberOfComponents()) {
        return;
    }
    const int n = rows_[static_cast<std::size_t>(component)];
    selected_[static_cast<std::size_t>(component)] = n == 0 ? -1 : std::clamp(row, 0, n - 1);
    setNeedsDisplay();
}

void PickerView::reloadAllComponents() {
    auto ds = dataSource_.lock();
    const int n = ds ? std::max(0, ds->numberOfComponentsInPickerView(*this)) : 0;
    rows_.assign(static_cast<std::size_t>(n), 0);
    selected_.resize(static_cast<std::size_t>(n), 0);
    for (int c = 0; c < n; ++c) {
        reloadComponent(c);
    }
    setNeedsDisplay();
}

void PickerView::reloadComponent(int component) {
    auto ds = dataSource_.lock();
    if (!ds || component < 0 || component >= numberOfComponents()) {
        return;
    }
    const int n = std::max(0, ds->numberOfRowsInComponent(*this, component));
    rows_[static_cast<std::size_t>(component)] = n;
    int& sel = selected_[static_cast<std::size_t>(component)];
    sel = n == 0 ? -1 : std::clamp(sel, 0, n - 1);
    setNeedsDisplay();
}

std::string PickerView::titleForRow(int row, int component) {
    auto d = delegate_.lock();
    return d ? d->titleForRow(*this, row, component).value_or("") : "";
}

double PickerView::widthForComponent(int component) {
    auto d = delegate_.lock();
    if (auto w = d ? d->widthForComponent(*this, component) : std::nullopt) {
        return *w;
    }
    const int n = std::max(1, numberOfComponents());
    return std::floor((bounds().width() - 20) / n);
}

Rect PickerView::rectForComponent(int component) {
    double x = 10;
    for (int c = 0; c < component; ++c) {
        x += widthForComponent(c);
    }
    return Rect(x, 0, widthForComponent(component), bounds().height());
}

bool PickerView::userSelectRow(int row, int component) {
    if (row < 0 || row >= numberOfRowsInComponent(component)) {
        return false;
    }
    auto self = shared_from_this();
    selectRow(row, component, true);
    if (auto d = delegate_.lock()) {
        d->didSelectRow(*this, row, component);
    }
    return true;
}

double PickerView::rowHeight(int component) {
    auto d = delegate_.lock();
    return d ? d->rowHeightForComponent(*this, component).value_or(kRowHeight) : kRowHeight;
}

int PickerView::componentAt(double x) {
    for (int c = 0; c < numberOfComponents(); ++c) {
        const Rect r = rectForComponent(c);
        if (x >= r.minX() && x < r.maxX()) {
            return c;
        }
    }
    return -1;
}

void PickerView::settle(int component, double from, int row) {
    row = std::clamp(row, 0, std::max(0, numberOfRowsInComponent(component) - 1));
    animate(0.3, 0, AnimationOptions::CurveEaseOut,
            [&] { animateValue("spin" + std::to_string(component), from, row); });
    if (row != selectedRowInComponent(component)) {
        userSelectRow(row, component);
    } else {
        setNeedsDisplay();
    }
}

void PickerView::touchesBegan(const TouchSet& touches) {
    if (touches.empty()) {
        return;
    }
    const Point p = touches.front().locationInView(this);
    turn_ = Turn{};
    turn_.component = componentAt(p.x);
    if (turn_.component < 0 || numberOfRowsInComponent(turn_.component) == 0) {
        turn_.component = -1;
        return;
    }
    turn_.startY = turn_.lastY = p.y;
    turn_.lastTime = touches.front().timestamp;
    turn_.startSpin = turn_.spin = selectedRowInComponent(turn_.component);
}

void PickerView::touchesMoved(const TouchSet& touches) {
    if (turn_.component < 0 || touches.empty()) {
        return;
    }
    const double y = touches.front().locationInView(this).y;
    const double h = rowHeight(turn_.component);
    if (!turn_.moved && std::fabs(y - turn_.startY) < 4) {
        return;
    }
    turn_.moved = true;
    const double n = numberOfRowsInComponent(turn_.component);
    turn_.spin = std::clamp(turn_.startSpin - (y - turn_.startY) / h, -0.5, n - 0.5);
    const double dt = touches.front().timestamp - turn_.lastTime;
    if (dt >= 0.001) {
        turn_.speed = -(y - turn_.lastY) / h / dt;
        turn_.lastY = y;
        turn_.lastTime = touches.front().timestamp;
    }
    setNeedsDisplay();
}

void PickerView::touchesEnded(const TouchSet& touches) {
    const int component = turn_.component;
    if (component < 0 || touches.empty()) {
        return;
    }
    auto keep = shared_from_this();
    const Turn turn = turn_;
    turn_ = Turn{};
    if (turn.moved || !touches.front().mayTap) {
        // It turns on a little with its speed, then rests on the nearest row
        // (a finger that went sideways turned nothing and rests where it was).
        const double coast = touches.front().timestamp - turn.lastTime > 0.1 ? 0 : turn.speed * 0.25;
        settle(component, turn.spin, int(std::lround(turn.spin + coast)));
        return;
    }
    // A tap (a finger that stayed where it came down): the row under it turns to the middle.
    const double offset = touches.front().locationInView(this).y - bounds().midY();
    const double h = rowHeight(component);
    const double radius = (bounds().height() - 20) / 2;
    const double along = std::asin(std::clamp(offset / radius, -1.0, 1.0)) * radius;
    const int row = selectedRowInComponent(component) + int(std::lround(along / h));
    settle(component, selectedRowInComponent(component), row);
}

void PickerView::touchesCancelled(const TouchSet&) {
    if (turn_.component >= 0) {
        const int component = turn_.component;
        const double spin = turn_.spin;
        turn_ = Turn{};
        settle(component, spin, int(std::lround(spin)));
    }
}

bool PickerView::scrollWheel(const Point& delta, const Point& location) {
    const int component = componentAt(location.x);
    if (component < 0 || delta.y == 0 || numberOfRowsInComponent(component) == 0) {
        return false;
    }
    auto keep = shared_from_this();
    const int row = selectedRowInComponent(component);
    settle(component, row, row + (delta.y > 0 ? 1 : -1));
    return true;
}

void PickerView::drawRows(gfx::Context& ctx, int component, const Rect& wheel, double spin) {
    if (rowViews_.size() < rows_.size()) {
        rowViews_.resize(rows_.size());
    }
    auto delegate = delegate_.lock();
    std::vector<std::shared_ptr<View>> spare = std::move(rowViews_[static_cast<std::size_t>(component)]);
    std::vector<std::shared_ptr<View>> used;
    const double width = widthForComponent(component);
    look::drawWheelRows(ctx, wheel, spin, numberOfRowsInComponent(component), rowHeight(component),
                        [&](gfx::Context& c, int row, const Rect& r) {
                            std::shared_ptr<View> reusing;
                            if (!spare.empty()) {
                                reusing = std::move(spare.back());
                                spare.pop_back();
                            }
                            auto view = delegate ? delegate->viewForRow(*this, row, component, reusing) : nullptr;
                            if (!view) {
                                look::drawWheelRowTitle(c, titleForRow(row, component), r,
                                                        gfx::TextAlignment::Center);
                                return;
                            }
                            view->setFrame(Rect(0, 0, width, r.height()));
                            view->layoutIfNeeded();
                            // The row view spans the component; the wheel lies 2 points inside it.
                            c.saveGState();
                            c.translate(r.minX() - 2, r.minY());
                            renderView(*view, c);
                            c.restoreGState();
                            used.push_back(std::move(view));
                        });
    rowViews_[static_cast<std::size_t>(component)] = std::move(used);
}

void PickerView::drawRect(gfx::Context& ctx, const Rect&) {
    look::drawPickerFrame(ctx, bounds());
    const double mid = bounds().midY();
    for (int c = 0; c < numberOfComponents(); ++c) {
        const Rect wheel = rectForComponent(c).insetBy(2, 10);
        look::drawWheel(ctx, wheel);
        const int sel = selectedRowInComponent(c);
        if (sel >= 0) {
            const double spin =
                turn_.component == c ? turn_.spin : presentationValue("spin" + std::to_string(c), sel);
            drawRows(ctx, c, wheel, spin);
        }
        look::drawWheelShading(ctx, wheel);
    }
    if (showsSelectionIndicator_) {
        look::drawPickerSelectionBar(ctx, Rect(0, mid - kRowHeight / 2, bounds().width(), kRowHeight));
    }
}

} // namespace ui
