#include "calendarlib/CWGradientView.h"

namespace cw {

CWGradientView::CWGradientView() : CWGradientView(gfx::Rect()) {}

CWGradientView::CWGradientView(const gfx::Rect& frame) : ui::View(frame) {}

std::shared_ptr<ui::Layer> CWGradientView::makeLayer() const {
    return std::make_shared<ui::GradientLayer>();
}

ui::GradientLayer& CWGradientView::gradientLayer() const {
    // The layer is made on first use by makeLayer() above, so it is always a gradient layer.
    return static_cast<ui::GradientLayer&>(*const_cast<CWGradientView*>(this)->layer());
}

std::vector<gfx::Color> CWGradientView::colors() const {
    return gradientLayer().colors();
}

void CWGradientView::setColors(std::vector<gfx::Color> colors) {
    gradientLayer().setColors(std::move(colors));
    setNeedsDisplay();
}

std::vector<double> CWGradientView::locations() const {
    return gradientLayer().locations();
}

void CWGradientView::setLocations(std::vector<double> locations) {
    gradientLayer().setLocations(std::move(locations));
    setNeedsDisplay();
}

gfx::Point CWGradientView::startPoint() const {
    return gradientLayer().startPoint();
}

void CWGradientView::setStartPoint(const gfx::Point& p) {
    gradientLayer().setStartPoint(p);
    setNeedsDisplay();
}

gfx::Point CWGradientView::endPoint() const {
    return gradientLayer().endPoint();
}

void CWGradientView::setEndPoint(const gfx::Point& p) {
    gradientLayer().setEndPoint(p);
    setNeedsDisplay();
}

std::string CWGradientView::type() const {
    return gradientLayer().type();
}

void CWGradientView::setType(std::string type) {
    gradientLayer().setType(std::move(type));
    setNeedsDisplay();
}

} // namespace cw
