#include "platform/ui/NavigationBar.h"

#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/SystemLook.h"
#include "platform/ui/SystemText.h"

#include <algorithm>
#include <cmath>

namespace ui {

std::string barButtonItemName(const BarButtonItem& item) {
    if (!item.title().empty()) {
        return item.title();
    }
    if (auto s = item.systemItem()) {
        static const char* const names[] = {
            "Done",  "Cancel", "Edit",     "Save",      "Add",          "",        "",     "Compose",
            "Reply", "Action", "Organize", "Bookmarks", "Search",       "Refresh", "Stop", "Camera",
            "Trash", "Play",   "Pause",    "Rewind",    "Fast Forward", "Undo",    "Redo"};
        const char* name = names[static_cast<int>(*s)];
        return *name ? systemText(name) : std::string();
    }
    return {};
}

NavigationBar::NavigationBar() : NavigationBar(Rect(0, 0, 320, kHeight)) {}

NavigationBar::NavigationBar(const Rect& frame) : View(frame) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(look::barFonts().title);
    titleLabel_->setTextColor(Color::white());
    titleLabel_->setShadowColor(Color::black(0.5));
    titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
    titleLabel_->setAdjustsFontSizeToFitWidth(true);
    titleLabel_->setMinimumFontSize(look::kBarTitleMinimumFontSize);
    backButton_ = std::make_shared<Button>();
    backButton_->titleLabel()->setFont(look::barFonts().button);
    backButton_->setTitleShadowColor(Color::black(0.5));
    styleBackButton();
    backButton_->addAction(
        [this](Control&) {
            if (backHandler_) {
                auto handler = backHandler_;
                handler();
            } else {
                popItem();
            }
        },
        ControlEvent::TouchUpInside);
}

std::function<void()> NavigationBar::refresher() {
    std::weak_ptr<View> weak = weak_from_this();
    return [weak] {
        if (auto bar = weak.lock()) {
            static_cast<NavigationBar*>(bar.get())->refresh();
        }
    };
}

NavigationBar::~NavigationBar() {
    for (auto& i : items_) {
        i->setChangeHandler({});
    }
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items) {
    for (auto& i : items_) {
        i->setChangeHandler({});
    }
    items_ = std::move(items);
    refresh();
}

void NavigationBar::pushItem(std::shared_ptr<NavigationItem> item) {
    if (!item) {
        return;
    }
    items_.push_back(std::move(item));
    refresh();
}

void NavigationBar::popItem() {
    if (items_.empty()) {
        return;
    }
    items_.back()->setChangeHandler({});
    items_.pop_back();
    refresh();
}

std::shared_ptr<NavigationItem> NavigationBar::topItem() const {
    return items_.empty() ? nullptr : items_.back();
}

std::shared_ptr<NavigationItem> NavigationBar::backItem() const {
    return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
}

void NavigationBar::setBarStyle(BarStyle s) {
    barStyle_ = s;
    styleBackButton();
    refresh();
}

void NavigationBar::setTintColor(std::optional<Color> c) {
    tintColor_ = c;
    styleBackButton();
    refresh();
}

void NavigationBar::setBackgroundImage(gfx::ImagePtr i) {
    backgroundImage_ = std::move(i);
    setNeedsDisplay();
}

Color barTint(BarStyle style, const std::optional<Color>& tint) {
    if (tint) {
        return *tint;
    }
    return style == BarStyle::Default ? look::defaultBarTint() : Color::fromRGBA255(20, 20, 24);
}

std::shared_ptr<Button> makeBarButton(const std::shared_ptr<BarButtonItem>& item, const Color& tint,
                                      bool bordered) {
    auto button = std::make_shared<Button>();
    const std::string name = barButtonItemName(*item);
    button->setTitle(item->title());
    if (item->image()) {
        button->setImage(item->image());
    }
    const gfx::Font& font = look::barFonts().button;
    button->titleLabel()->setFont(font);
    button->setTitleShadowColor(Color::black(0.5));
    button->setAccessibilityLabel(name);
    button->setTag(item->tag());
    button->setEnabled(item->isEnabled());
    const auto system = item->systemItem();
    const bool done =
        item->style() == BarButtonItemStyle::Done ||
        (system && (*system == BarButtonSystemItem::Done || *system == BarButtonSystemItem::Save));
    if (bordered) {
        button->setBackgroundImage(look::barButtonImage(tint, look::BarButtonShape::Plain, done, false));
        button->setBackgroundImage(look::barButtonImage(tint, look::BarButtonShape::Plain, done, true),
                                   ControlState::Highlighted);
    } else {
        button->setShowsTouchWhenHighlighted(true);
        button->titleLabel()->setFont(font.withSize(font.pointSize + 3));
    }
    std::weak_ptr<BarButtonItem> weak = item;
    button->addAction(
        [weak](Control&) {
            if (auto i = weak.lock()) {
                i->trigger();
            }
        },
        ControlEvent::TouchUpInside);
    Size s = button->sizeThatFits(Size());
    s.width = item->width() > 0 ? item->width() : std::max(s.width + 20, bordered ? 44.0 : 30.0);
    if (item->systemItem() == BarButtonSystemItem::Add && item->title().empty() && !item->image()) {
        button->setTitle(std::string("+"));
        button->titleLabel()->setFont(gfx::Font::boldSystem(22));
    }
    button->setFrame(Rect(0, 0, s.width, 30));
    return button;
}

std::shared_ptr<View> NavigationBar::viewForItem(const std::shared_ptr<BarButtonItem>& item) {
    if (!item) {
        return nullptr;
    }
    item->setChangeHandler(refresher());
    if (item->customView()) {
        return item->customView();
    }
    return makeBarButton(item, barTint(barStyle_, tintColor_), true);
}

void NavigationBar::styleBackButton() {
    const Color tint = barTint(barStyle_, tintColor_);
    backButton_->setBackgroundImage(look::barButtonImage(tint, look::BarButtonShape::Back, false, false));
    backButton_->setBackgroundImage(look::barButtonImage(tint, look::BarButtonShape::Back, false, true),
                                    ControlState::Highlighted);
    // The title sits in the square part, right of the point.
    backButton_->setContentEdgeInsets(EdgeInsets(0, 8, 0, 0));
}

void NavigationBar::refresh() {
    for (auto& v : {leftView_, rightView_, titleView_}) {
        if (v && v->superviewPointer() == this) {
            v->removeFromSuperview();
        }
    }
    backButton_->removeFromSuperview();
    titleLabel_->removeFromSuperview();
    leftView_.reset();
    rightView_.reset();
    titleView_.reset();
    auto top = topItem();
    if (!top) {
        setNeedsLayout();
        return;
    }
    top->setChangeHandler(refresher());
    if (auto back = backItem()) {
        back->setChangeHandler(refresher()); // its title is the back button's
    }
    leftView_ = viewForItem(top->leftBarButtonItem());
    rightView_ = viewForItem(top->rightBarButtonItem());
    if (!leftView_ && !top->hidesBackButton()) {
        if (auto back = backItem()) {
            std::string title =
                back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
            if (title.empty()) {
                title = systemText("Back");
            }
            backButton_->setTitle(title);
            backButton_->setAccessibilityLabel(title);
            const Size s = gfx::measureText(title, backButton_->titleLabel()->font());
            backButton_->setFrame(Rect(0, 0, std::min(std::ceil(s.width) + 24, 110.0), 30));
            addSubview(backButton_);
        }
    }
    if (leftView_) {
        addSubview(leftView_);
    }
    if (rightView_) {
        addSubview(rightView_);
    }
    if (top->titleView()) {
        titleView_ = top->titleView();
        addSubview(titleView_);
    } else {
        titleLabel_->setText(top->title());
        addSubview(titleLabel_);
    }
    setNeedsLayout();
    setNeedsDisplay();
}

void NavigationBar::layoutSubviews() {
    const Rect b = bounds();
    double leftEdge = 5, rightEdge = b.width() - 5;
    auto place = [&](const std::shared_ptr<View>& v, bool left) {
        if (!v || v->superviewPointer() != this) {
            return;
        }
        const Size s = v->bounds().size;
        const double y = std::floor((b.height() - s.height) / 2);
        if (left) {
            v->setFrame(Rect(leftEdge, y, s.width, s.height));
            leftEdge += s.width + 5;
        } else {
            v->setFrame(Rect(rightEdge - s.width, y, s.width, s.height));
            rightEdge -= s.width + 5;
        }
    };
    place(backButton_, true);
    place(leftView_, true);
    place(rightView_, false);
    // The title is centred on the bar, pushed aside by the buttons when it would overlap them.
    std::shared_ptr<View> title = titleView_ ? titleView_ : std::static_pointer_cast<View>(titleLabel_);
    if (title->superviewPointer() == this) {
        Size s = titleView_ ? titleView_->bounds().size
                            : gfx::measureText(titleLabel_->text(), titleLabel_->font());
        s.width = std::min(s.width, std::max(0.0, rightEdge - leftEdge));
        double x = std::floor((b.width() - s.width) / 2);
        x = std::clamp(x, leftEdge, std::max(leftEdge, rightEdge - s.width));
        const double h = titleView_ ? s.height : b.height();
        title->setFrame(Rect(x, std::floor((b.height() - h) / 2), s.width, h));
    }
}

void NavigationBar::drawRect(gfx::Context& ctx, const Rect&) {
    if (backgroundImage_) {
        ctx.drawImage(backgroundImage_, bounds());
        return;
    }
    look::drawBarBackground(ctx, bounds(), barTint(barStyle_, tintColor_), true);
}

} // namespace ui
