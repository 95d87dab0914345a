#include "platform/ui/SearchBar.h"

#include "platform/graphics/Context.h"
#include "platform/ui/SystemLook.h"
#include "platform/ui/SystemText.h"

#include <cmath>

namespace ui {

namespace {
// The magnifier at the start of the search field.
class MagnifierView : public View {
public:
    using View::View;
    void drawRect(gfx::Context& ctx, const Rect&) override {
        look::drawMagnifier(ctx, Point(bounds().midX() + 1, bounds().midY()), 12,
                            Color::fromRGBA255(128, 128, 134));
    }
    std::string className() const override { return "SearchMagnifierView"; }
};
} // namespace

// Hands the field's questions on to the search bar's delegate.
class SearchBar::FieldDelegate : public TextFieldDelegate {
public:
    explicit FieldDelegate(SearchBar* bar) : bar_(bar) {}
    bool textFieldShouldBeginEditing(TextField&) override {
        auto d = bar_->delegate();
        return !d || d->searchBarShouldBeginEditing(*bar_);
    }
    void textFieldDidBeginEditing(TextField&) override {
        if (auto d = bar_->delegate()) {
            d->searchBarTextDidBeginEditing(*bar_);
        }
    }
    bool textFieldShouldEndEditing(TextField&) override {
        auto d = bar_->delegate();
        return !d || d->searchBarShouldEndEditing(*bar_);
    }
    void textFieldDidEndEditing(TextField&) override {
        if (auto d = bar_->delegate()) {
            d->searchBarTextDidEndEditing(*bar_);
        }
    }
    bool shouldChangeCharactersInRange(TextField&, TextRange range, const std::string& s) override {
        auto d = bar_->delegate();
        return !d || d->shouldChangeTextInRange(*bar_, range, s);
    }
    bool textFieldShouldClear(TextField&) override { return true; }
    bool textFieldShouldReturn(TextField&) override {
        if (auto d = bar_->delegate()) {
            d->searchBarSearchButtonClicked(*bar_);
        }
        return false;
    }

private:
    SearchBar* bar_; // the bar owns this delegate
};

SearchBar::SearchBar() : SearchBar(Rect(0, 0, 320, kHeight)) {}

SearchBar::SearchBar(const Rect& frame) : View(frame) {
    field_ = std::make_shared<TextField>();
    // The bar draws the pill-shaped field; the magnifier sits at its left.
    field_->setBorderStyle(TextBorderStyle::None);
    auto magnifier = std::make_shared<MagnifierView>(Rect(0, 0, 26, 20));
    magnifier->setOpaque(false);
    field_->setLeftView(magnifier);
    field_->setFont(gfx::Font::system(14));
    field_->setContentVerticalAlignment(ContentVerticalAlignment::Center);
    field_->setReturnKeyType(ReturnKeyType::Search);
    fieldDelegate_ = std::make_shared<FieldDelegate>(this);
    field_->setDelegate(fieldDelegate_);
    field_->addAction(
        [this](Control&) {
            if (auto d = delegate()) {
                d->textDidChange(*this, field_->text());
            }
        },
        ControlEvent::EditingChanged);
    addSubview(field_);
    cancel_ = std::make_shared<Button>();
    cancel_->setTitle(systemText("Cancel"));
    cancel_->titleLabel()->setFont(gfx::Font::boldSystem(12));
    cancel_->setTitleShadowColor(Color::black(0.5));
    styleCancelButton();
    cancel_->addAction(
        [this](Control&) {
            if (auto d = delegate()) {
                d->searchBarCancelButtonClicked(*this);
            }
        },
        ControlEvent::TouchUpInside);
}

const std::string& SearchBar::text() const {
    return field_->text();
}

void SearchBar::setText(std::string t) {
    field_->setText(std::move(t));
}

const std::string& SearchBar::placeholder() const {
    return field_->placeholder();
}

void SearchBar::setPlaceholder(std::string p) {
    field_->setPlaceholder(std::move(p));
}

void SearchBar::setShowsCancelButton(bool s, bool) {
    showsCancelButton_ = s;
    if (s && cancel_->superviewPointer() != this) {
        addSubview(cancel_);
    } else if (!s && cancel_->superviewPointer() == this) {
        cancel_->removeFromSuperview();
    }
    setNeedsLayout();
}

void SearchBar::setTintColor(std::optional<Color> c) {
    tintColor_ = c;
    styleCancelButton();
    setNeedsDisplay();
}

void SearchBar::styleCancelButton() {
    const Color tint = tintColor_.value_or(look::defaultSearchBarTint());
    cancel_->setBackgroundImage(
        look::barButtonImage(look::shade(tint, 0.8), look::BarButtonShape::Plain, false, false));
    cancel_->setBackgroundImage(
        look::barButtonImage(look::shade(tint, 0.8), look::BarButtonShape::Plain, false, true),
        ControlState::Highlighted);
}

void SearchBar::layoutSubviews() {
    const Rect b = bounds();
    double right = b.width() - 8;
    if (showsCancelButton_) {
        cancel_->setFrame(Rect(b.width() - 8 - 60, (b.height() - 30) / 2, 60, 30));
        right = cancel_->frame().minX() - 6;
    }
    field_->setFrame(Rect(8, std::floor((b.height() - 31) / 2), std::max(0.0, right - 8), 31));
    setNeedsDisplay(); // the field's pill follows it
}

void SearchBar::drawRect(gfx::Context& ctx, const Rect&) {
    look::drawSearchBarBackground(ctx, bounds(), tintColor_.value_or(look::defaultSearchBarTint()));
    look::drawSearchField(ctx, field_->frame());
}

} // namespace ui
