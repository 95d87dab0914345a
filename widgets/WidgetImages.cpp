#include "widgets/WidgetImages.h"

#include "platform/device/Screen.h"
#include "platform/graphics/ImageResources.h"

namespace morvaines {

gfx::ImagePtr bundleImage(const std::string& folder, const std::string& name) {
    if (name.empty())
        return nullptr;
    gfx::ImagePtr image =
        gfx::loadImageResource("images/" + folder + "/" + name, dev::Screen::main().scale());
    // Callers know the picture by its plain name.
    return image ? image->withName(name) : nullptr;
}

} // namespace morvaines
