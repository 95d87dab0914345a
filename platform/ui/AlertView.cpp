#include "platform/ui/AlertView.h"

#include "platform/device/Screen.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Animation.h"
#include "platform/ui/SystemLook.h"
#include "platform/ui/SystemText.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr double kWidth = 284;
constexpr double kAlertMargin = 12;
constexpr double kAlertButtonHeight = 43;

} // namespace

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : DelegatingModalPanel(Rect(0, 0, kWidth, 100), std::move(delegate)), title_(std::move(title)),
      message_(std::move(message)) {
    setOpaque(false);
    if (cancelButtonTitle) {
        cancelButtonIndex_ = 0;
        buttonTitles_.push_back(*cancelButtonTitle);
    }
    for (auto& t : otherButtonTitles) {
        buttonTitles_.push_back(std::move(t));
    }
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(gfx::Font::boldSystem(17));
    titleLabel_->setTextColor(Color::white());
    titleLabel_->setShadowColor(Color::black(0.6));
    titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setLineBreakMode(gfx::LineBreakMode::WordWrap);
    messageLabel_ = std::make_shared<Label>();
    messageLabel_->setFont(gfx::Font::system(15));
    messageLabel_->setTextColor(Color::white());
    messageLabel_->setShadowColor(Color::black(0.6));
    messageLabel_->setTextAlignment(gfx::TextAlignment::Center);
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setLineBreakMode(gfx::LineBreakMode::WordWrap);
    addSubview(titleLabel_);
    addSubview(messageLabel_);
}

std::shared_ptr<AlertView> AlertView::make(std::string title, std::string message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles) {
    return std::make_shared<AlertView>(std::move(title), std::move(message), std::move(delegate),
                                       std::move(cancelButtonTitle), std::move(otherButtonTitles));
}

void AlertView::setTitle(std::string t) {
    title_ = std::move(t);
    rebuild();
}

void AlertView::setMessage(std::string m) {
    message_ = std::move(m);
    rebuild();
}

void AlertView::setAlertViewStyle(AlertViewStyle s) {
    style_ = s;
    for (auto& f : fields_) {
        f->removeFromSuperview();
    }
    fields_.clear();
    auto makeField = [this](const std::string& placeholder, bool secure) {
        auto f = std::make_shared<TextField>(Rect(0, 0, kWidth - 2 * kAlertMargin, 29));
        f->setBorderStyle(TextBorderStyle::Bezel);
        f->setContentVerticalAlignment(ContentVerticalAlignment::Center);
        f->setPlaceholder(placeholder);
        f->setSecureTextEntry(secure);
        f->setFont(gfx::Font::system(15));
        fields_.push_back(f);
        addSubview(f);
    };
    switch (s) {
    case AlertViewStyle::Default:
        break;
    case AlertViewStyle::SecureTextInput:
        makeField("", true);
        break;
    case AlertViewStyle::PlainTextInput:
        makeField("", false);
        break;
    case AlertViewStyle::LoginAndPasswordInput:
        makeField(systemText("Login"), false);
        makeField(systemText("Password"), true);
        break;
    }
    rebuild();
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(int index) const {
    return index >= 0 && index < static_cast<int>(fields_.size()) ? fields_[static_cast<std::size_t>(index)]
                                                                  : nullptr;
}

void AlertView::rebuild() {
    titleLabel_->setText(title_);
    messageLabel_->setText(message_);
    makeButtons([this](Button& b, int i) {
        const auto kind =
            i == cancelButtonIndex_ ? look::PanelButtonKind::Cancel : look::PanelButtonKind::Default;
        b.setTitleColor(Color::white());
        b.setTitleShadowColor(Color::black(0.6));
        b.titleLabel()->setFont(i == cancelButtonIndex_ ? gfx::Font::boldSystem(17) : gfx::Font::system(17));
        b.setBackgroundImage(look::alertButtonImage(kind, false));
        b.setBackgroundImage(look::alertButtonImage(kind, true), ControlState::Highlighted);
    });
    // The size follows the content.
    const double textWidth = kWidth - 2 * kAlertMargin;
    double h = kAlertMargin;
    if (!title_.empty()) {
        h += gfx::measureText(title_, titleLabel_->font(), Size(textWidth, gfx::kUnbounded),
                              gfx::LineBreakMode::WordWrap)
                 .height +
             6;
    }
    if (!message_.empty()) {
        h += gfx::measureText(message_, messageLabel_->font(), Size(textWidth, gfx::kUnbounded),
                              gfx::LineBreakMode::WordWrap)
                 .height +
             6;
    }
    h += fields_.size() * 35.0;
    const bool sideBySide = numberOfButtons() == 2 && fields_.empty();
    // Without buttons the alert keeps the room of one row of them: that is
    // where a waiting alert holds its spinner.
    const int rows = sideBySide ? 1 : std::max(1, numberOfButtons());
    h += rows * (kAlertButtonHeight + 8) + kAlertMargin;
    const Rect screen = dev::Screen::main().bounds();
    setFrame(
        Rect(std::floor((screen.width() - kWidth) / 2), std::floor((screen.height() - h) / 2), kWidth, h));
    setNeedsLayout();
}

void AlertView::layoutSubviews() {
    const double textWidth = kWidth - 2 * kAlertMargin;
    double y = kAlertMargin;
    auto place = [&](const std::shared_ptr<Label>& l) {
        if (l->text().empty()) {
            l->setFrame(Rect(kAlertMargin, y, textWidth, 0));
            return;
        }
        const double h = gfx::measureText(l->text(), l->font(), Size(textWidth, gfx::kUnbounded),
                                          gfx::LineBreakMode::WordWrap)
                             .height;
        l->setFrame(Rect(kAlertMargin, y, textWidth, h));
        y += h + 6;
    };
    place(titleLabel_);
    place(messageLabel_);
    for (auto& f : fields_) {
        f->setFrame(Rect(kAlertMargin, y, textWidth, 29));
        y += 35;
    }
    y += 2;
    if (buttons_.size() == 2 && fields_.empty()) {
        const double w = (textWidth - 8) / 2;
        // The cancel button sits on the left.
        const int left = cancelButtonIndex_ == 1 ? 1 : 0;
        buttons_[static_cast<std::size_t>(left)]->setFrame(Rect(kAlertMargin, y, w, kAlertButtonHeight));
        buttons_[static_cast<std::size_t>(1 - left)]->setFrame(
            Rect(kAlertMargin + w + 8, y, w, kAlertButtonHeight));
        return;
    }
    // Stacked: the cancel button last.
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i) {
        if (i == cancelButtonIndex_) {
            continue;
        }
        buttons_[static_cast<std::size_t>(i)]->setFrame(Rect(kAlertMargin, y, textWidth, kAlertButtonHeight));
        y += kAlertButtonHeight + 8;
    }
    if (cancelButtonIndex_ >= 0 && cancelButtonIndex_ < static_cast<int>(buttons_.size())) {
        buttons_[static_cast<std::size_t>(cancelButtonIndex_)]->setFrame(
            Rect(kAlertMargin, y, textWidth, kAlertButtonHeight));
    }
}

void AlertView::show() {
    if (isVisible()) {
        return;
    }
    auto self = shared_from_this();
    rebuild();
    if (auto d = delegate_.lock()) {
        d->willPresentAlertView(*this);
    }
    putOnScreen(true);
    // It pops up: grows past its size and settles, fading in.
    setTransform(AffineTransform::scaling(0.7, 0.7));
    setAlpha(0);
    animate(0.25, 0, AnimationOptions::CurveEaseOut, [this] {
        setTransform(AffineTransform());
        setAlpha(1);
    });
    if (auto d = delegate_.lock()) {
        if (auto first = firstOtherButtonIndex(); first >= 0 && !fields_.empty()) {
            buttons_[static_cast<std::size_t>(first)]->setEnabled(
                d->alertViewShouldEnableFirstOtherButton(*this));
        }
    }
    if (!fields_.empty()) {
        fields_.front()->becomeFirstResponder();
    }
    if (auto d = delegate_.lock()) {
        d->didPresentAlertView(*this);
    }
}

void AlertView::drawRect(gfx::Context& ctx, const Rect&) {
    look::drawAlertPanel(ctx, bounds());
}

} // namespace ui
