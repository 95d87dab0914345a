#include "platform/ui/Renderer.h"

#include "platform/graphics/CairoContext.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

static void drawContent(View& view, gfx::Context& ctx, double alpha) {
    ctx.setAlpha(alpha);
    if (view.clipsToBounds()) {
        ctx.clipToRect(view.bounds());
    }
    if (auto bg = view.backgroundColor(); bg && bg->alpha > 0) {
        ctx.saveGState();
        ctx.setFillColor(*bg);
        ctx.fillRect(view.bounds());
        ctx.restoreGState();
    }
    ctx.saveGState();
    view.displayInContext(ctx);
    ctx.restoreGState();
    for (auto& sub : std::vector<std::shared_ptr<View>>(view.subviews())) {
        renderSubtree(*sub, ctx, alpha);
    }
}

void renderSubtree(View& view, gfx::Context& ctx, double inheritedAlpha) {
    if (view.isHidden() || view.alpha() < 0.01) {
        return;
    }
    ctx.saveGState();
    ctx.concat(view.transformToSuperview());
    drawContent(view, ctx, inheritedAlpha * view.alpha());
    ctx.restoreGState();
}

void renderView(View& view, gfx::Context& ctx) {
    view.layoutIfNeeded();
    if (view.isHidden() && !dynamic_cast<Window*>(&view)) {
        return;
    }
    ctx.saveGState();
    ctx.translate(-view.bounds().x(), -view.bounds().y());
    drawContent(view, ctx, view.alpha());
    ctx.restoreGState();
}

gfx::ImagePtr renderImage(View& view, double scale) {
    if (scale <= 0) {
        scale = Screen::main().scale();
    }
    gfx::CairoContext ctx(view.bounds().size, scale);
    renderView(view, ctx);
    return ctx.makeImage();
}

std::vector<uint8_t> renderPNG(View& view, double scale) {
    if (scale <= 0) {
        scale = Screen::main().scale();
    }
    gfx::CairoContext ctx(view.bounds().size, scale);
    renderView(view, ctx);
    return ctx.pngData();
}

bool writePNG(View& view, const std::filesystem::path& path, fnd::Error* error, double scale) {
    if (scale <= 0) {
        scale = Screen::main().scale();
    }
    gfx::CairoContext ctx(view.bounds().size, scale);
    renderView(view, ctx);
    return ctx.writePNG(path, error);
}

static void drawScreen(gfx::Context& ctx) {
    ctx.setFillColor(gfx::Color::black());
    ctx.fillRect(Screen::main().bounds());
    for (auto& w : Window::windows()) {
        w->layoutIfNeeded();
        renderSubtree(*w, ctx, 1);
    }
}

gfx::ImagePtr renderScreen(double scale) {
    if (scale <= 0) {
        scale = Screen::main().scale();
    }
    gfx::CairoContext ctx(Screen::main().bounds().size, scale);
    drawScreen(ctx);
    return ctx.makeImage();
}

bool writeScreenPNG(const std::filesystem::path& path, fnd::Error* error, double scale) {
    if (scale <= 0) {
        scale = Screen::main().scale();
    }
    gfx::CairoContext ctx(Screen::main().bounds().size, scale);
    drawScreen(ctx);
    return ctx.writePNG(path, error);
}

} // namespace ui
