#include "widgets/GroupedTableViewCellBackground.h"

#include "platform/graphics/Context.h"
#include "widgets/WidgetStyle.h"

namespace morvaines {

using gfx::Color;
using gfx::Point;
using gfx::Rect;

const Color GroupedTableViewCellBackground::kLineColor{0.56, 0.56, 0.58};
const Color GroupedTableViewCellBackground::kFillColor = Color::fromRGBA255(237, 242, 244);
const Color GroupedTableViewCellBackground::kSelectedFillColor{0.55, 0.55, 0.57, 0.3};

GroupedTableViewCellBackground::GroupedTableViewCellBackground(const Rect& frame) : View(frame) {
    setContentMode(ui::ContentMode::Redraw);
    setOpaque(false);
}

void GroupedTableViewCellBackground::setPosition(int position) {
    if (position_ == position)
        return;
    position_ = position;
    setNeedsDisplay();
}

void GroupedTableViewCellBackground::drawRect(gfx::Context& ctx, const Rect&) {
    const Rect b = bounds();
    const double x0 = b.minX(), x1 = b.maxX(), y0 = b.minY(), y1 = b.maxY();
    const double xm = b.midX(), ym = b.midY(), W = b.width(), H = b.height();
    const double r = 6;

    enum class Shape { Single, Top, TopEdge, Bottom, BottomEdge, Middle, MiddleEdge };
    auto add = [&](Shape shape) {
        ctx.beginPath();
        switch (shape) {
        case Shape::Single:
            ctx.moveTo({x0, ym});
            ctx.addArcToPoint({x0, y0}, {xm, y0}, r);
            ctx.addArcToPoint({x1, y0}, {x1, ym}, r);
            ctx.addArcToPoint({x1, y1}, {xm, y1}, r);
            ctx.addArcToPoint({x0, y1}, {x0, ym}, r);
            ctx.closePath();
            break;
        case Shape::Top:
        case Shape::TopEdge:
            ctx.moveTo({x0, y1});
            ctx.addArcToPoint({x0, y0}, {xm, y0}, r);
            ctx.addArcToPoint({x1, y0}, {x1, y1}, r);
            ctx.addLineTo({x1, y1});
            if (shape == Shape::Top) {
                ctx.addLineTo({x0, y1});
                ctx.closePath();
            }
            break;
        case Shape::Bottom:
        case Shape::BottomEdge:
            ctx.moveTo({x0, y0 - 1});
            ctx.addArcToPoint({x0, y1}, {xm, y1}, r);
            ctx.addArcToPoint({x1, y1}, {x1, y0 - 1}, r);
            ctx.addLineTo({x1, y0 - 1});
            if (shape == Shape::Bottom) {
                ctx.addLineTo({x0, y0 - 1});
                ctx.closePath();
            }
            break;
        case Shape::Middle:
            ctx.moveTo({x0, y0 - 1});
            ctx.addLineTo({x1, y0 - 1});
            ctx.addLineTo({x1, y1});
            ctx.addLineTo({x0, y1});
            ctx.closePath();
            break;
        case Shape::MiddleEdge:
            ctx.moveTo({x0, y1});
            ctx.addLineTo({x0, y0 - 1});
            ctx.addLineTo({x1, y0 - 1});
            ctx.addLineTo({x1, y1});
            break;
        }
    };
    auto fillAndSheen = [&] {
        ctx.setFillColor(selected_ ? kSelectedFillColor : kFillColor);
        ctx.fillRect(b);
        if (selected_) {
            gfx::Gradient shade{{{0, Color::black(0.15)}, {1, Color::black(0)}}};
            ctx.drawLinearGradient(shade, {0, 0}, {0, 5}, gfx::GradientNoExtend);
        } else {
            drawSheen(ctx, 0, H, 0.25, 0.0125);
        }
    };
    auto highlight = [&](Shape shape) {
        if (selected_)
            return;
        add(shape);
        ctx.setStrokeColor(Color::white());
        ctx.setLineWidth(4);
        ctx.strokePath();
    };
    auto outline = [&](Shape shape) {
        add(shape);
        ctx.setStrokeColor(kLineColor);
        ctx.setLineWidth(2);
        ctx.strokePath();
    };
    auto clipTo = [&](Shape shape) {
        add(shape);
        ctx.clip();
    };

    ctx.saveGState();
    ctx.setShouldAntialias(true);
    ctx.setStrokeColor(kLineColor);
    ctx.setLineWidth(2);
    switch (position_) {
    case GroupedTableViewCellPositionSingle:
        clipTo(Shape::Single);
        fillAndSheen();
        highlight(Shape::Single);
        outline(Shape::Single);
        break;
    case GroupedTableViewCellPositionTop:
        clipTo(Shape::Top);
        fillAndSheen();
        if (!selected_) {
            highlight(Shape::Top);
            highlight(Shape::TopEdge);
            outline(Shape::TopEdge);
        } else {
            outline(Shape::Top);
            outline(Shape::TopEdge);
        }
        ctx.setLineWidth(1);
        ctx.setStrokeColor(kLineColor);
        ctx.strokeLine({x0, H - 0.5}, {x0 + W, H - 0.5});
        break;
    case GroupedTableViewCellPositionBottom:
        clipTo(Shape::Bottom);
        fillAndSheen();
        highlight(Shape::BottomEdge);
        outline(Shape::BottomEdge);
        break;
    case GroupedTableViewCellPositionMiddle:
        clipTo(Shape::Middle);
        fillAndSheen();
        highlight(Shape::MiddleEdge);
        outline(Shape::Middle);
        break;
    case GroupedTableViewCellPositionPlain:
        fillAndSheen();
        ctx.setFillColor(kLineColor.withAlpha(0.25));
        ctx.fillRect(Rect(0, H - 1, W, 1));
        if (!selected_) {
            ctx.setFillColor(Color::white(1, 0.5));
            ctx.fillRect(Rect(0, 0, W, 1));
        }
        break;
    default:
        break;
    }
    ctx.restoreGState();
}

} // namespace morvaines
