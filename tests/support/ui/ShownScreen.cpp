#include "tests/support/ui/ShownScreen.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"

#include <cmath>

namespace ui {

ShownScreen::ShownScreen(double scale) : scale_(scale) {
    Layer::setSnapshotProvider([this](const View& view) -> gfx::ImagePtr {
        if (!shown_)
            return nullptr;
        const gfx::Rect r = view.transformToRootParent().apply(view.bounds());
        const double s = scale_;
        const gfx::Rect pixels(std::floor(r.minX() * s), std::floor(r.minY() * s),
                               std::ceil(r.maxX() * s) - std::floor(r.minX() * s),
                               std::ceil(r.maxY() * s) - std::floor(r.minY() * s));
        const gfx::ImagePtr part = shown_->cropped(pixels);
        return part ? part->withScale(s) : nullptr;
    });
}

ShownScreen::~ShownScreen() {
    Layer::setSnapshotProvider(nullptr);
}

void ShownScreen::show() {
    shown_ = renderScreen(scale_);
}

gfx::ImagePtr ShownScreen::frameAfter(double seconds) const {
    return renderScreenAt(fnd::RunLoop::main().time() + seconds, scale_);
}

ShownScreen::Blend ShownScreen::blendBetween(const gfx::Image& before, const gfx::Image& frame,
                                             const gfx::Image& after) {
    Blend blend;
    for (int y = 0; y < before.pixelHeight(); ++y) {
        for (int x = 0; x < before.pixelWidth(); ++x) {
            const gfx::Color a = before.colorAt(x, y), m = frame.colorAt(x, y), b = after.colorAt(x, y);
            const double channels[][3] = {
                {a.red, m.red, b.red}, {a.green, m.green, b.green}, {a.blue, m.blue, b.blue}};
            bool differs = false, halfway = true;
            for (const auto& c : channels) {
                differs = differs || std::fabs(c[0] - c[2]) > 0.25;
                halfway = halfway && std::fabs(c[1] - (c[0] + c[2]) / 2) <= 0.1;
            }
            if (differs) {
                ++blend.differing;
                blend.halfway += halfway ? 1 : 0;
            }
        }
    }
    return blend;
}

} // namespace ui
