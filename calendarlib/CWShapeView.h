#pragma once

// A view painted by a shape layer, with the layer's path offered as the
// view's property (the layer fills it, black unless told otherwise).

#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

#include <optional>

namespace cw {

class CWShapeView : public ui::View {
public:
    CWShapeView();
    explicit CWShapeView(const gfx::Rect& frame);

    // In the view's bounds coordinates; empty: nothing drawn.
    std::optional<ui::Path> path() const;
    void setPath(std::optional<ui::Path> path);
    // The layer itself, for its fill and stroke.
    ui::ShapeLayer& shapeLayer() const;

    std::string className() const override { return "CWShapeView"; }

protected:
    std::shared_ptr<ui::Layer> makeLayer() const override;
};

} // namespace cw
