#include "crashreport/client/STStoreButton.h"

#include "platform/graphics/TextLayout.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Label.h"

#include <algorithm>

namespace vigil {

namespace {

constexpr double kMinimumHeight = 25;
constexpr double kLabelPadding = 24;

ui::Color rgb255(int r, int g, int b) {
    return ui::Color::fromRGBA255(r, g, b);
}

} // namespace

std::vector<ui::Color> STStoreButton::appStoreGreenColor() {
    return {ui::Color(0.482, 0.674, 0.406), ui::Color(0.299, 0.606, 0.163)};
}

std::vector<ui::Color> STStoreButton::appStoreBlueColor() {
    return {ui::Color(0.306, 0.380, 0.547), ui::Color(0.129, 0.220, 0.452)};
}

std::vector<ui::Color> STStoreButton::appStoreGrayColor() {
    return {rgb255(187, 189, 191), rgb255(210, 210, 210)};
}

STStoreButton::STStoreButton(const ui::Rect& frame) : ui::Button(frame, ui::ButtonType::Custom) {
    titleLabel()->setFont(gfx::Font::boldSystem(13));
    addAction([this](ui::Control&) { buttonPressed(); }, ui::ControlEvent::TouchUpInside);
    struct LayerSpec {
        double inset;
        double cornerRadius;
        std::vector<ui::Color> colors;
    };
    const LayerSpec specs[] = {
        {0, 2.5, {ui::Color::white(0.4), ui::Color::white(1)}},
        {0.5, 2.6, {ui::Color::white(1.0 / 3), ui::Color::white(2.0 / 3)}},
        {0.75, 2.5, {}},
    };
    // The layers stand under the title: the title label is a subview only
    // while there is a title, and it always goes above this one.
    gradientView_ = std::make_shared<ui::View>(ui::Rect(0, 0, frame.width(), frame.height()));
    gradientView_->setUserInteractionEnabled(false);
    gradientView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    insertSubview(gradientView_, 0);
    for (const LayerSpec& spec : specs) {
        auto layer = std::make_shared<ui::GradientLayer>();
        layer->setFrame(ui::Rect(spec.inset, spec.inset, frame.width() - 2 * spec.inset,
                                 frame.height() - 2 * spec.inset));
        layer->setCornerRadius(spec.cornerRadius);
        layer->setMasksToBounds(true);
        layer->setColors(spec.colors);
        gradientView_->layer()->addSublayer(layer);
        layers_.push_back(layer);
    }
    layers_.back()->setLocations({0, 1});
}

std::shared_ptr<STStoreButton> STStoreButton::initWithPadding(ui::Point padding) {
    auto button = std::make_shared<STStoreButton>(ui::Rect(0, 0, 40, 25));
    button->setCustomPadding(padding);
    return button;
}

void STStoreButton::setButtonData(std::shared_ptr<STStoreButtonData> data, bool animated) {
    buttonData_ = std::move(data);
    updateButtonAnimated(animated);
}

void STStoreButton::updateButtonAnimated(bool animated) {
    const std::string label = buttonData_ ? buttonData_->label() : std::string();
    if (animated) {
        setTitle(std::string());
        ui::beginAnimations("storeButtonUpdate");
        ui::setAnimationDuration(kAnimationDuration);
        ui::setAnimationBeginsFromCurrentState(true);
        std::weak_ptr<ui::View> weak = weak_from_this();
        ui::setAnimationDidStop([weak, label](const std::string&, bool finished, void*) {
            if (auto self = std::static_pointer_cast<STStoreButton>(weak.lock()); self && finished)
                self->setTitle(label);
        });
    } else {
        setTitle(label);
    }
    const bool enabled = buttonData_ && buttonData_->isEnabled();
    setEnabled(enabled);
    layers_.back()->setColors(buttonData_ ? buttonData_->colors() : std::vector<ui::Color>{});
    if (enabled) {
        setTitleShadowColor(ui::Color::white(0.2));
        titleLabel()->setShadowOffset(ui::Size(0, -0.6));
        setTitleColor(ui::Color::white(1));
        setTitleColor(ui::Color::white(1), ui::ControlState::Disabled);
    } else {
        titleLabel()->setShadowOffset(ui::Size(0, 0));
        setTitleColor(rgb255(148, 150, 151), ui::ControlState::Disabled);
        setTitleColor(rgb255(148, 150, 151));
    }
    const double width = sizeThatFits(bounds().size).width;
    for (const auto& gradient : layers_) {
        ui::Rect frame = gradient->frame();
        frame.size.width = width - 2 * frame.x();
        gradient->setFrame(frame);
    }
    setTitleEdgeInsets(ui::EdgeInsets{2, titleEdgeInsets().left, 0, 0});
    alignToSuperview();
    if (animated)
        ui::commitAnimations();
}

ui::Size STStoreButton::sizeThatFits(const ui::Size&) const {
    const std::string label = buttonData_ ? buttonData_->label() : std::string();
    if (label.empty())
        return {kLabelPadding, kMinimumHeight};
    const gfx::TextLayout text = gfx::TextLayout::singleLine(label, titleLabel()->font(), kMaximumLabelWidth,
                                                             gfx::LineBreakMode::MiddleTruncation);
    const ui::Size size = text.size();
    return {size.width + kLabelPadding, std::max(size.height, kMinimumHeight)};
}

void STStoreButton::boundsSizeDidChange(const ui::Size& oldSize) {
    ui::Button::boundsSizeDidChange(oldSize);
    // Each layer takes the button's size at its own origin (less its inset).
    for (const auto& gradient : layers_) {
        const double inset = gradient->frame().x();
        gradient->setFrame(
            ui::Rect(inset, inset, bounds().width() - 2 * inset, bounds().height() - 2 * inset));
    }
}

void STStoreButton::alignToSuperview() {
    sizeToFit();
    if (auto parent = superview()) {
        ui::Rect frame = this->frame();
        frame.origin =
            ui::Point(parent->bounds().width() - frame.width() - 2 * customPadding_.x, customPadding_.y);
        setFrame(frame);
        // What the superview draws beside the button (the header's texts)
        // makes room for its new size.
        parent->setNeedsDisplay();
    }
}

void STStoreButton::buttonPressed() {
    if (auto delegate = buttonDelegate_.lock())
        delegate->storeButtonFired(*this);
}

} // namespace vigil
