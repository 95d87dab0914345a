#pragma once

// The drawn pictures of the application, loaded by the names the views use
// ("Button_Settings.png" ...) from a folder of the
// bundle's images at the main screen's scale.

#include "platform/graphics/Image.h"

#include <string>

namespace morvaines {

// The picture from images/<folder> (null when the bundle has no picture of
// that name); it keeps its plain name.
gfx::ImagePtr bundleImage(const std::string& folder, const std::string& name);

// The widget kit's pictures (images/widgets).
inline gfx::ImagePtr widgetImage(const std::string& name) {
    return bundleImage("widgets", name);
}

} // namespace morvaines
