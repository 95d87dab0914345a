#include "calendarlib/CWShapeView.h"

namespace cw {

CWShapeView::CWShapeView() : CWShapeView(gfx::Rect()) {}

CWShapeView::CWShapeView(const gfx::Rect& frame) : ui::View(frame) {}

std::shared_ptr<ui::Layer> CWShapeView::makeLayer() const {
    return std::make_shared<ui::ShapeLayer>();
}

ui::ShapeLayer& CWShapeView::shapeLayer() const {
    return static_cast<ui::ShapeLayer&>(*const_cast<CWShapeView*>(this)->layer());
}

std::optional<ui::Path> CWShapeView::path() const {
    return shapeLayer().path();
}

void CWShapeView::setPath(std::optional<ui::Path> path) {
    shapeLayer().setPath(std::move(path));
    setNeedsDisplay();
}

} // namespace cw
