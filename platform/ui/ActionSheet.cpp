#include "platform/ui/ActionSheet.h"

#include "platform/graphics/TextLayout.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr double kMargin = 20;
constexpr double kButtonHeight = 44;
const Color kPanelColor = Color::fromRGBA255(40, 45, 55, 0.92);
const Color kButtonColor = Color::white(0.95);
const Color kDestructiveColor = Color::fromRGBA255(200, 30, 30);
const Color kCancelColor = Color::fromRGBA255(60, 60, 65);

std::vector<std::shared_ptr<ActionSheet>>& shownSheets() {
    static std::vector<std::shared_ptr<ActionSheet>> list;
    return list;
}

} // namespace

ActionSheet::ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : View(Rect(0, 0, 320, 100)), title_(std::move(title)), delegate_(std::move(delegate)) {
    setBackgroundColor(kPanelColor);
    if (destructiveButtonTitle) {
        destructiveButtonIndex_ = 0;
        buttonTitles_.push_back(*destructiveButtonTitle);
    }
    for (auto& t : otherButtonTitles) {
        buttonTitles_.push_back(std::move(t));
    }
    if (cancelButtonTitle) {
        cancelButtonIndex_ = numberOfButtons();
        buttonTitles_.push_back(*cancelButtonTitle);
    }
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(gfx::Font::system(13));
    titleLabel_->setTextColor(Color::white(0.85));
    titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setLineBreakMode(gfx::LineBreakMode::WordWrap);
    addSubview(titleLabel_);
}

void ActionSheet::setTitle(std::string t) {
    title_ = std::move(t);
    rebuild();
}

int ActionSheet::addButtonWithTitle(const std::string& title) {
    buttonTitles_.push_back(title);
    rebuild();
    return numberOfButtons() - 1;
}

std::string ActionSheet::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < numberOfButtons() ? buttonTitles_[static_cast<std::size_t>(index)] : "";
}

int ActionSheet::indexOfButtonWithTitle(const std::string& title) const {
    auto it = std::find(buttonTitles_.begin(), buttonTitles_.end(), title);
    return it == buttonTitles_.end() ? -1 : static_cast<int>(it - buttonTitles_.begin());
}

void ActionSheet::setCancelButtonIndex(int i) {
    cancelButtonIndex_ = i;
    rebuild();
}

void ActionSheet::setDestructiveButtonIndex(int i) {
    destructiveButtonIndex_ = i;
    rebuild();
}

int ActionSheet::firstOtherButtonIndex() const {
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (i != cancelButtonIndex_ && i != destructiveButtonIndex_) {
            return i;
        }
    }
    return -1;
}

void ActionSheet::rebuild() {
    titleLabel_->setText(title_);
    for (auto& b : buttons_) {
        b->removeFromSuperview();
    }
    buttons_.clear();
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto b = std::make_shared<Button>();
        b->setTitle(buttonTitles_[static_cast<std::size_t>(i)]);
        const bool special = i == cancelButtonIndex_ || i == destructiveButtonIndex_;
        b->setTitleColor(special ? Color::white() : Color::black());
        b->titleLabel()->setFont(gfx::Font::boldSystem(19));
        b->setBackgroundColor(i == destructiveButtonIndex_ ? kDestructiveColor
                              : i == cancelButtonIndex_    ? kCancelColor
                                                           : kButtonColor);
        b->setAccessibilityLabel(buttonTitles_[static_cast<std::size_t>(i)]);
        b->setTag(i);
        // A popover has no cancel button: a tap outside does that.
        b->setHidden(inPopover_ && i == cancelButtonIndex_);
        std::weak_ptr<View> weak = weak_from_this();
        b->addAction(
            [weak, i](Control&) {
                if (auto self = std::static_pointer_cast<ActionSheet>(weak.lock())) {
                    self->tapButtonAtIndex(i);
                }
            },
            ControlEvent::TouchUpInside);
        buttons_.push_back(b);
        addSubview(b);
    }
    setNeedsLayout();
}

void ActionSheet::layoutSubviews() {
    const double width = bounds().width() - 2 * kMargin;
    double y = 10;
    if (!title_.empty()) {
        const double h = gfx::measureText(title_, titleLabel_->font(), Size(width, gfx::kUnbounded),
                                          gfx::LineBreakMode::WordWrap)
                             .height;
        titleLabel_->setFrame(Rect(kMargin, y, width, h));
        y += h + 10;
    }
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i) {
        auto& b = buttons_[static_cast<std::size_t>(i)];
        if (b->isHidden()) {
            continue;
        }
        if (i == cancelButtonIndex_) {
            y += 8;
        }
        b->setFrame(Rect(kMargin, y, width, kButtonHeight));
        y += kButtonHeight + 8;
    }
}

void ActionSheet::present(const std::shared_ptr<View>& inView, bool popover) {
    if (visible_) {
        return;
    }
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    inPopover_ = popover && Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad;
    rebuild();
    if (auto d = delegate_.lock()) {
        d->willPresentActionSheet(*this);
    }
    // Height from the content.
    const double width = inPopover_ ? 320 : Screen::main().bounds().width();
    double h = 10;
    if (!title_.empty()) {
        h += gfx::measureText(title_, titleLabel_->font(), Size(width - 2 * kMargin, gfx::kUnbounded),
                              gfx::LineBreakMode::WordWrap)
                 .height +
             10;
    }
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (!(inPopover_ && i == cancelButtonIndex_)) {
            h += kButtonHeight + 8 + (i == cancelButtonIndex_ ? 8 : 0);
        }
    }
    h += 10;
    window_ = std::make_shared<Window>();
    window_->setWindowLevel(WindowLevel::Alert);
    const Rect screen = Screen::main().bounds();
    if (inPopover_) {
        // The anchor on screen (through the window's own place on the screen).
        const Rect anchor = inView ? inView->transformToRootParent().apply(sourceRect_) : Rect();
        const double x = std::clamp(anchor.midX() - width / 2, 0.0, std::max(0.0, screen.width() - width));
        const double y = std::min(anchor.maxY() + 10, std::max(0.0, screen.height() - h));
        setFrame(Rect(x, y, width, h));
    } else {
        window_->setBackgroundColor(Color::black(0.4));
        setFrame(Rect(0, screen.height() - h, width, h));
    }
    window_->addSubview(self);
    window_->makeKeyAndVisible();
    visible_ = true;
    shownSheets().push_back(self);
    if (auto d = delegate_.lock()) {
        d->didPresentActionSheet(*this);
    }
}

void ActionSheet::showInView(const std::shared_ptr<View>& view) {
    present(view, false);
}

void ActionSheet::showFromRect(const Rect& rect, const std::shared_ptr<View>& view, bool) {
    sourceRect_ = rect;
    present(view, true);
}

void ActionSheet::showFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, bool) {
    std::shared_ptr<View> anchor = item ? item->customView() : nullptr;
    sourceRect_ = anchor ? anchor->bounds() : Rect(0, 0, 44, 44);
    present(anchor, true);
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool) {
    if (!visible_) {
        return;
    }
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    if (auto d = delegate_.lock()) {
        d->willDismissWithButtonIndex(*this, index);
    }
    visible_ = false;
    auto& list = shownSheets();
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    removeFromSuperview();
    if (window_) {
        window_->setHidden(true);
        window_.reset();
    }
    auto windows = Window::windows();
    if (!windows.empty()) {
        windows.back()->makeKeyWindow();
    }
    if (auto d = delegate_.lock()) {
        d->didDismissWithButtonIndex(*this, index);
    }
}

void ActionSheet::tapButtonAtIndex(int index) {
    if (!visible_ || index < 0 || index >= numberOfButtons()) {
        return;
    }
    auto self = shared_from_this();
    if (auto d = delegate_.lock()) {
        d->clickedButtonAtIndex(*this, index);
    }
    dismissWithClickedButtonIndex(index, true);
}

void ActionSheet::tapOutside() {
    if (!visible_ || !inPopover_) {
        return;
    }
    auto self = shared_from_this();
    if (auto d = delegate_.lock()) {
        d->clickedButtonAtIndex(*this, cancelButtonIndex_);
    }
    dismissWithClickedButtonIndex(cancelButtonIndex_, true);
}

std::vector<std::shared_ptr<ActionSheet>> ActionSheet::visibleSheets() {
    return shownSheets();
}

void ActionSheet::removeAll() {
    auto list = shownSheets();
    shownSheets().clear();
    for (auto& s : list) {
        s->visible_ = false;
        s->removeFromSuperview();
        if (s->window_) {
            s->window_->setHidden(true);
            s->window_.reset();
        }
    }
}

} // namespace ui
