#include "calendarlib/CWProgressAlertView.h"

#include "platform/device/Screen.h"
#include "platform/graphics/Context.h"
#include "platform/ui/ImageView.h"

#include <cmath>

namespace cw {

namespace {

// The panel: as wide as the platform's alerts, tall enough for the title and the bar.
constexpr gfx::Size kPanelSize{284, 80};

} // namespace

std::shared_ptr<CWProgressAlertView> CWProgressAlertView::make(const std::string& title) {
    return std::make_shared<CWProgressAlertView>(title);
}

CWProgressAlertView::CWProgressAlertView(const std::string& title) : ui::AlertView("", "") {
    label()->setText(title);
}

const std::shared_ptr<CWProgressBarView>& CWProgressAlertView::progressBar() {
    if (!progressBar_) {
        progressBar_ = std::make_shared<CWProgressBarView>(CWProgressBarView::Small);
        progressBar_->setFrame(gfx::Rect(gfx::Point(37, 42), progressBar_->frame().size));
    }
    return progressBar_;
}

void CWProgressAlertView::setProgressBar(std::shared_ptr<CWProgressBarView> bar) {
    if (progressBar_ && progressBar_ != bar) {
        progressBar_->removeFromSuperview();
    }
    progressBar_ = std::move(bar);
}

const std::shared_ptr<ui::Label>& CWProgressAlertView::label() {
    if (!label_) {
        label_ = std::make_shared<ui::Label>(gfx::Rect(20, 10, 245, 25));
        label_->setTextAlignment(gfx::TextAlignment::Center);
        label_->setBackgroundColor(gfx::Color::clear());
        label_->setTextColor(gfx::Color::white());
        label_->setFont(gfx::Font::boldSystem(16));
    }
    return label_;
}

void CWProgressAlertView::setLabel(std::shared_ptr<ui::Label> label) {
    if (label_ && label_ != label) {
        label_->removeFromSuperview();
    }
    label_ = std::move(label);
}

void CWProgressAlertView::show() {
    ui::AlertView::show();
    const gfx::Rect screen = dev::Screen::main().bounds();
    setFrame(gfx::Rect(std::floor((screen.width() - kPanelSize.width) / 2),
                       std::floor((screen.height() - kPanelSize.height) / 2), kPanelSize.width,
                       kPanelSize.height));
    for (const auto& sub : subviews()) {
        if (dynamic_cast<ui::ImageView*>(sub.get())) {
            sub->setHidden(true);
        }
    }
    setBackgroundColor(gfx::Color::clear());
    addSubview(progressBar());
    addSubview(label());
}

void CWProgressAlertView::hide() {
    dismissWithClickedButtonIndex(0, false);
}

void CWProgressAlertView::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
    ctx.setFillColor(gfx::Color::black(0.8));
    ctx.beginPath();
    ctx.addRoundedRect(rect.insetBy(6, 0), 10);
    ctx.fillPath();
}

} // namespace cw
