#pragma once

// A list-like frame: 10 cells, each a rounded, gradient-filled box with a
// title and a detail line, drawn the way the app's table cells draw.

#include "platform/graphics/Context.h"

#include <cstdio>
#include <string>

namespace gfxbench {

inline void drawSampleFrame(gfx::Context& ctx) {
    using namespace gfx;
    ctx.setFillColor(Color::fromRGBA255(214, 219, 227));
    ctx.fillRect({0, 0, 320, 480});
    const Gradient sheen = Gradient::make(
        {Color::white(1, 1), Color::fromRGBA255(236, 239, 244), Color::fromRGBA255(220, 225, 233)},
        {0, 0.5, 1});
    const Font title{"PTSans-Bold", 17};
    const Font detail{"PTSans-Regular", 13};
    for (int i = 0; i < 10; ++i) {
        Rect cell{10, 8 + i * 47.0, 300, 42};
        ctx.saveGState();
        ctx.setShadow({0, 1}, 2, Color::black(0.35));
        ctx.setFillColor(Color::white());
        ctx.addRoundedRect(cell, 8);
        ctx.fillPath();
        ctx.restoreGState();

        ctx.saveGState();
        ctx.addRoundedRect(cell, 8);
        ctx.clip();
        ctx.drawLinearGradient(sheen, {0, cell.minY()}, {0, cell.maxY()}, GradientNoExtend);
        ctx.restoreGState();

        ctx.setStrokeColor(Color::fromRGBA255(170, 176, 186));
        ctx.setLineWidth(1);
        ctx.addRoundedRect(cell.insetBy(0.5, 0.5), 7.5);
        ctx.strokePath();

        char name[64];
        std::snprintf(name, sizeof name, "Birthday of person number %d with a long name", i + 1);
        ctx.saveGState();
        ctx.setShadow({0, 1}, 0, Color::white(1, 0.8));
        ctx.setFillColor(Color::fromRGBA255(40, 44, 52));
        ctx.drawText(name, Point{cell.minX() + 12, cell.minY() + 3}, 220, title,
                     LineBreakMode::TailTruncation);
        ctx.restoreGState();
        ctx.setFillColor(Color::fromRGBA255(110, 116, 128));
        ctx.drawText("in " + std::to_string(i * 3 + 1) + " days, turns " + std::to_string(20 + i),
                     Point{cell.minX() + 12, cell.minY() + 23}, detail);

        // A badge pill with knocked-out digits.
        Rect pill{cell.maxX() - 46, cell.minY() + 11, 34, 20};
        ctx.setFillColor(Color::fromRGBA255(200, 40, 40));
        ctx.addRoundedRect(pill, 10);
        ctx.fillPath();
        ctx.saveGState();
        ctx.setBlendMode(BlendMode::Clear);
        ctx.drawText(std::to_string(i * 3 + 1), pill.offsetBy(0, 1), Font{"PTSans-NarrowBold", 15},
                     LineBreakMode::Clip, TextAlignment::Center);
        ctx.restoreGState();
    }
}

} // namespace gfxbench
