#include "platform/ui/Toolbar.h"

#include "platform/ui/SystemLook.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

bool isSpace(const BarButtonItem& item, BarButtonSystemItem kind) {
    return item.systemItem() && *item.systemItem() == kind;
}

} // namespace

Toolbar::Toolbar() : Toolbar(Rect(0, 0, 320, kHeight)) {}

Toolbar::Toolbar(const Rect& frame) : View(frame) {}

Toolbar::~Toolbar() {
    for (auto& i : items_) {
        i->setChangeHandler({});
    }
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    for (auto& i : items_) {
        i->setChangeHandler({});
    }
    items_ = std::move(items);
    refresh();
}

void Toolbar::setBarStyle(BarStyle s) {
    barStyle_ = s;
    refresh();
}

void Toolbar::setTintColor(std::optional<Color> c) {
    tintColor_ = c;
    refresh();
}

std::shared_ptr<View> Toolbar::viewForItem(const BarButtonItem& item) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == &item) {
            return views_[i];
        }
    }
    return nullptr;
}

void Toolbar::refresh() {
    for (auto& v : views_) {
        if (v && v->superviewPointer() == this) {
            v->removeFromSuperview();
        }
    }
    views_.clear();
    const Color tint = barTint(barStyle_, tintColor_);
    std::weak_ptr<View> weak = weak_from_this();
    for (auto& item : items_) {
        item->setChangeHandler([weak] {
            if (auto bar = weak.lock()) {
                static_cast<Toolbar*>(bar.get())->refresh();
            }
        });
        std::shared_ptr<View> view;
        if (item->customView()) {
            view = item->customView();
        } else if (!isSpace(*item, BarButtonSystemItem::FlexibleSpace) &&
                   !isSpace(*item, BarButtonSystemItem::FixedSpace)) {
            view = makeBarButton(item, tint, item->style() != BarButtonItemStyle::Plain);
        }
        if (view) {
            addSubview(view);
        }
        views_.push_back(view);
    }
    setNeedsLayout();
    setNeedsDisplay();
}

void Toolbar::layoutSubviews() {
    const Rect b = bounds();
    constexpr double kMargin = 6, kGap = 8;
    // The room the fixed parts take, then the flexible spaces share the rest.
    double fixed = 0;
    int flexible = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (isSpace(*items_[i], BarButtonSystemItem::FlexibleSpace)) {
            ++flexible;
        } else if (isSpace(*items_[i], BarButtonSystemItem::FixedSpace)) {
            fixed += items_[i]->width();
        } else if (views_[i]) {
            fixed += views_[i]->bounds().width() + kGap;
        }
    }
    const double free = std::max(0.0, b.width() - 2 * kMargin - fixed + kGap);
    const double share = flexible > 0 ? free / flexible : 0;
    double x = kMargin;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (isSpace(*items_[i], BarButtonSystemItem::FlexibleSpace)) {
            x += share;
        } else if (isSpace(*items_[i], BarButtonSystemItem::FixedSpace)) {
            x += items_[i]->width();
        } else if (auto& v = views_[i]) {
            const Size s = v->bounds().size;
            v->setFrame(Rect(std::floor(x), std::floor((b.height() - s.height) / 2), s.width, s.height));
            x += s.width + kGap;
        }
    }
}

void Toolbar::drawRect(gfx::Context& ctx, const Rect&) {
    look::drawBarBackground(ctx, bounds(), barTint(barStyle_, tintColor_), false);
}

} // namespace ui
