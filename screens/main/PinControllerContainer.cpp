#include "screens/main/PinControllerContainer.h"

namespace morvaines {

void PinControllerContainer::loadView() {
    auto view = std::make_shared<ui::View>(gfx::Rect(0, 0, kCoverSize, kCoverSize));
    view->setBackgroundColor(gfx::Color::fromRGBA255(237, 242, 244));
    setView(view);
}

} // namespace morvaines
