#include "platform/ui/PickerView.h"

#include "platform/graphics/Context.h"

#include <algorithm>
#include <cmath>

namespace ui {

PickerView::PickerView() : PickerView(Rect(0, 0, 320, kHeight)) {}

PickerView::PickerView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::white(0.2));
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

void PickerView::drawRect(gfx::Context& ctx, const Rect&) {
    const double mid = bounds().midY();
    for (int c = 0; c < numberOfComponents(); ++c) {
        const Rect r = rectForComponent(c).insetBy(2, 10);
        ctx.setFillColor(Color::white());
        ctx.fillRect(r);
        auto d = delegate_.lock();
        const double h = d ? d->rowHeightForComponent(*this, c).value_or(kRowHeight) : kRowHeight;
        const int sel = selectedRowInComponent(c);
        if (sel < 0) {
            continue;
        }
        ctx.saveGState();
        ctx.clipToRect(r);
        for (int row = std::max(0, sel - 3); row < std::min(numberOfRowsInComponent(c), sel + 4); ++row) {
            const double y = mid - h / 2 + (row - sel) * h;
            ctx.setFillColor(Color::black(row == sel ? 1 : 0.5));
            const gfx::Font font = gfx::Font::boldSystem(20);
            ctx.drawText(titleForRow(row, c),
                         Rect(r.x() + 8, y + (h - font.lineHeight()) / 2, r.width() - 16, h), font,
                         gfx::LineBreakMode::TailTruncation, gfx::TextAlignment::Center);
        }
        ctx.restoreGState();
    }
    if (showsSelectionIndicator_) {
        ctx.setFillColor(Color::fromRGBA255(130, 150, 200, 0.35));
        ctx.fillRect(Rect(0, mid - kRowHeight / 2, bounds().width(), kRowHeight));
    }
}

} // namespace ui
